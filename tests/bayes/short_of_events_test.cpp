// A BY group without the events its BAYES model needs is not analysed, and
// every model says so alike: a warning and completion code 4 (exit status
// 1), whether the data are all censored, hold fewer events than the
// model's intervals or parameters, or fewer distinct event times than its
// intervals or knots. The Cox model, which has no intervals, samples the
// data that hold events.
#include <gtest/gtest.h>

#include <string>

#include "support/tolma_program.h"

namespace {

class ShortOfEventsTest : public LungProgramTest {
 protected:
  ShortOfEventsTest() {
    // lung's status 2 is an event: every observation censored, and only
    // the first five events kept.
    const Table lung = read_table(test_data("lung.csv"));
    std::string censored = "time,status,age,sex\n", few = censored;
    int events = 0;
    for (size_t i = 0; i < lung.rows.size(); ++i) {
      const std::string rest = "," + lung.text(i, "age") + "," + lung.text(i, "sex") + "\n";
      censored += lung.text(i, "time") + ",1" + rest;
      const bool event = lung.text(i, "status") == "2" && events < 5;
      events += event ? 1 : 0;
      few += lung.text(i, "time") + (event ? ",2" : ",1") + rest;
    }
    folder_.write("censored.csv", censored);
    folder_.write("few.csv", few);
    // Twelve events at three distinct times: more events than the
    // parameters, fewer times than eight intervals or nine knots.
    std::string tied = "time,status,age,sex\n";
    for (int i = 0; i < 24; ++i)
      tied += std::to_string(i < 12 ? 10 * (1 + i % 3) : 40 + i) + (i < 12 ? ",2," : ",1,") + std::to_string(50 + i) +
              "," + std::to_string(1 + i % 2) + "\n";
    folder_.write("tied.csv", tied);
  }
};

TEST_F(ShortOfEventsTest, EveryModelWarnsAndSkipsTheGroup) {
  struct Case {
    const char* data;
    const char* model;    // the BAYES options that choose it
    const char* warning;  // null: the group is analysed
  };
  const Case cases[] = {
      {"censored", "", "WARNING: There are no events: no model is fitted."},
      {"censored", "piecewise", "WARNING: The BY group has 0 events, not more than the 10 parameters"},
      {"censored", "spline", "WARNING: The BY group has too few events for the knots"},
      {"few", "", nullptr},
      {"few", "piecewise", "WARNING: The BY group has 5 events, not more than the 10 parameters"},
      {"few", "spline(df=8)", "WARNING: The BY group has too few events for the knots"},
      {"tied", "", nullptr},
      {"tied", "piecewise", "WARNING: There are fewer distinct event times than the 8 intervals"},
      {"tied", "spline(df=8)", "WARNING: The knots of the spline baseline are not strictly increasing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " " + c.model);
    const TolmaRun r = run(std::string("proc tolma data=") + c.data +
                           "; model time*status(1) = age sex; bayes seed=1 nbi=10 nmc=20 " + c.model + "; run;");
    if (c.warning == nullptr) {
      EXPECT_TRUE(r.has_table("Mle")) << r.log;
      EXPECT_EQ(r.log.find("not analysed"), std::string::npos) << r.log;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_NE(r.log.find(c.warning), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("ended with completion code 4"), std::string::npos) << r.log;
    EXPECT_FALSE(r.has_table("Mle"));
  }
}

}  // namespace
