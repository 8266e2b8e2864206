// The numbers a step reads from the data sets beside DATA= (INEST=,
// COVARIATES=, the BAYES statement's INITIAL= and INPUT=) through whole
// steps of tolma: every reader takes a character variable's text as a
// number, refuses one that is no number (or beyond a double's range) naming
// the data set, the variable and the observation, and reads the texts it
// reads as numbers when they all are; the texts that key the rows of the
// BAYES data sets (`_TYPE_`, `_NAME_`) must be character variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/tolma_program.h"

namespace {

class DataSetNumbersTest : public LungProgramTest {
 protected:
  DataSetNumbersTest() { folder_.write("kidney.csv", read_text_file(test_data("kidney.csv"))); }
};

constexpr char kCoxBayes[] =
    "proc tolma data=lung; model time*status(1) = age sex; bayes seed=5 nbi=10 nmc=20 diagnostics=none ";
constexpr char kFrailtyBayes[] =
    "proc tolma data=kidney; class id; model time*status(0) = age; random id; "
    "bayes seed=3 nbi=5 nmc=10 diagnostics=none ";

TEST_F(DataSetNumbersTest, EveryReaderRefusesATextThatIsNoNumber) {
  struct Case {
    const char* file;
    const char* rows;
    std::string program;
    const char* message;
  };
  const Case cases[] = {
      {"prior.csv", "_TYPE_,age,sex\nVAR,x,0.04\n",
       std::string(kCoxBayes) + "coeffprior=normal(input=prior) outpost=out; run;",
       "The value x of the variable age in observation 1 of the data set WORK.PRIOR is not a number."},
      {"starts.csv", "age,sex\nabc,0.1\n", std::string(kCoxBayes) + "initial=starts outpost=out; run;",
       "The value abc of the variable age in observation 1 of the data set WORK.STARTS is not a number."},
      {"starts.csv", "_SEED_,age,sex\n12x,0.01,0\n", std::string(kCoxBayes) + "initial=starts outpost=out; run;",
       "The value 12x of the variable _SEED_ in observation 1 of the data set WORK.STARTS is not a number."},
      {"g.csv", "_TYPE_,Lambda1,Lambda2,Lambda3\nSHAPE,1x,2,3\nISCALE,1,1,1\n",
       "proc tolma data=lung; model time*status(1) = sex; bayes seed=4 nbi=10 nmc=20 diagnostics=none "
       "piecewise=hazard(interval=(150 400) prior=gamma(input=g)) outpost=out; run;",
       "The value 1x of the variable Lambda1 in observation 1 of the data set WORK.G is not a number."},
      {"starts.csv", "age,Theta\n0.01,1e400\n0.02,x\n",
       std::string(kFrailtyBayes) + "initial=starts outpost=out; run;",
       "The value 1e400 of the variable Theta in observation 1 of the data set WORK.STARTS is beyond the range of a "
       "number."},
      {"est.csv", "age,sex\n0.01,-\n", "proc tolma data=lung inest=est outest=out; model time*status(1) = age sex; run;",
       "The value - of the variable sex in observation 1 of the data set WORK.EST is not a number."},
      {"sets.csv", "age,sex\n60,1\n70,female\n",
       "proc tolma data=lung; model time*status(1) = age sex; baseline out=out covariates=sets survival=s; run;",
       "The value female of the variable sex in observation 2 of the data set WORK.SETS is not a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    folder_.write(c.file, c.rows);
    std::filesystem::remove(folder_.file("OUT.csv"));
    const TolmaRun r = run(c.program);
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("ended with completion code 1008"), std::string::npos) << r.log;
    EXPECT_FALSE(std::filesystem::exists(folder_.file("OUT.csv")));
  }
}

// A numeric `_TYPE_` or `_NAME_` has no text to key its rows by: every
// reader refuses it, naming the data set and the variable, before a row is
// read (it was read as the bytes of a double, which matched no row type).
TEST_F(DataSetNumbersTest, EveryReaderRefusesANumericTypeOrName) {
  struct Case {
    const char* file;
    const char* rows;
    std::string program;
    const char* message;
  };
  const std::string piecewise =
      "proc tolma data=lung; model time*status(1) = sex; bayes seed=4 nbi=10 nmc=20 diagnostics=none "
      "piecewise=";
  const Case cases[] = {
      {"prior.csv", "_TYPE_,age,sex\n1,0.04,0.04\n",
       std::string(kCoxBayes) + "coeffprior=normal(input=prior) outpost=out; run;",
       "The variable _TYPE_ of the data set WORK.PRIOR is numeric: it must be a character variable."},
      {"prior.csv", "_TYPE_,_NAME_,age,sex\nCOV,1,1,0\nCOV,2,0,1\n",
       std::string(kCoxBayes) + "coeffprior=normal(input=prior) outpost=out; run;",
       "The variable _NAME_ of the data set WORK.PRIOR is numeric: it must be a character variable."},
      {"g.csv", "_TYPE_,Lambda1,Lambda2,Lambda3\n1,1,2,3\n2,1,1,1\n",
       piecewise + "hazard(interval=(150 400) prior=gamma(input=g)) outpost=out; run;",
       "The variable _TYPE_ of the data set WORK.G is numeric: it must be a character variable."},
      {"h.csv", "_TYPE_,_NAME_,Alpha1,Alpha2,Alpha3\nCOV,1,1,0,0\nCOV,2,0,1,0\nCOV,3,0,0,1\n",
       piecewise + "loghazard(interval=(150 400) prior=normal(input=h)) outpost=out; run;",
       "The variable _NAME_ of the data set WORK.H is numeric: it must be a character variable."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    folder_.write(c.file, c.rows);
    std::filesystem::remove(folder_.file("OUT.csv"));
    const TolmaRun r = run(c.program);
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("ended with completion code 1008"), std::string::npos) << r.log;
    EXPECT_FALSE(std::filesystem::exists(folder_.file("OUT.csv")));
  }
}

// INEST= and the frailty model's INITIAL= read the BY group's first
// observation only: a character column whose texts there are numbers gives
// those numbers, as the same numbers in a numeric column do. (MAXITER=0
// stops the fit at its start with a warning.)
TEST_F(DataSetNumbersTest, TextsThatAreNumbersReadAsTheirNumbers) {
  const std::string fit = "proc tolma data=lung inest=est; model time*status(1) = age sex / maxiter=0 itprint; run;";
  folder_.write("est.csv", "age,sex\n 0.01 ,+.5\nthe first row,holds the values\n");
  TolmaRun r = run(fit);
  ASSERT_EQ(r.status, 1) << r.log;
  const Table from_texts = r.table("IterHistory");
  folder_.write("est.csv", "age,sex\n0.01,0.5\n");
  r = run(fit);
  ASSERT_EQ(r.status, 1) << r.log;
  const Table from_numbers = r.table("IterHistory");
  EXPECT_EQ(from_texts.number(0, "age"), 0.01);
  EXPECT_EQ(from_texts.number(0, "sex"), 0.5);
  EXPECT_EQ(from_texts.text(0, "LogLikelihood"), from_numbers.text(0, "LogLikelihood"));

  folder_.write("starts.csv", "age,id1,Theta\n0.01,-0.5,4e-1\nthe first row,holds,the values\n");
  r = run(std::string(kFrailtyBayes) + "initial=starts; run;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table starts = r.table("InitialValues");
  EXPECT_EQ(starts.number(0, "age"), 0.01);
  EXPECT_EQ(starts.number(0, "id1"), -0.5);
  EXPECT_EQ(starts.number(0, "Theta"), 0.4);
}

}  // namespace
