// The data summaries of BY groups: what each table shows, in the listing,
// the HTML report and the CSV files, from groups the data preparation
// prepared and from strata written by hand where a case needs them.
#include <cstring>
#include <string>
#include <vector>

#include "dataprep/risk_set_records.h"
#include "frontend/summaries/data_summary_parts.h"
#include "frontend/statements/model_info_rows.h"
#include "frontend/ground/statement_requests.h"
#include "frontend/ground/step_memory.h"
#include "host/message_catalogues.h"
#include "host_status.h"
#include "tests/output/output_step_fixture.h"

namespace {

// Runs procedure steps and compares the tables they print. Some tests pass statements to
// run_summaries and read the result back from the listing, the CSV files and the HTML document.
// Others use run_setup to work on the ProcedureState inside a step, where they link strata by hand
// or change settings and then call the printing or row-visiting functions directly. Output gathers
// over a whole test, so a second table of the same name, from another group, stratum or step, is
// read from a file ending in _2.
class DataSummariesTest : public OutputStepTest {
 protected:
  // A stratum of the given totals, its key the 8-character label `key`.
  StratumNode* stratum(ProcedureState* s, double total, double events, double missing, const char* key,
                       StratumNode* after) {
    // One block holds the node and its text areas. Their widths come from the step's settings, so
    // the STRATA statement must already be in effect when this runs.
    auto* bytes = make_step_array<char>(&s->ledger, sizeof(StratumNode) + 8.0 + s->settings.strata_key_width + s->settings.strata_raw_width);
    auto* node = reinterpret_cast<StratumNode*>(bytes);
    node->freq_sum = total;
    node->event_freq = events;
    node->missing_event_freq = missing;
    // Copies as many bytes as the key width says, not up to the end of the string. The labels
    // passed in are therefore blank-padded to 8 characters, and the width must not exceed that.
    if (s->settings.strata_key_width > 0) std::memcpy(node->key_area(), key, static_cast<size_t>(s->settings.strata_key_width));
    // The list runs through links.left. Passing the node returned by the previous call appends to
    // it, while a null `after` makes the new node the head and drops whatever list was there.
    if (after != nullptr)
      after->links.left = &node->links;
    else
      s->data.strata_list = node;
    return node;
  }
};

TEST_F(DataSummariesTest, LungPrintsItsCountsInEveryForm) {
  EXPECT_EQ(run_summaries("proc tolma data=lung; model time*status(1) = age sex ph_ecog / ties=efron;"), 0);
  const std::string listing = listing_.str();
  EXPECT_NE(listing.find("Data Set            WORK.LUNG\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Censoring Value(s)  1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Ties Handling       EFRON\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("                        228                          227\n"), std::string::npos) << listing;
  // 227 used less 164 events leaves 63 censored, and 100 * 63 / 227 = 27.753..., shown here with
  // two decimals. The CSV file below keeps the full precision.
  EXPECT_NE(listing.find("  227    164        63             27.75\n"), std::string::npos) << listing;
  // Without a FREQ statement each observation counts once, so the frequency sums equal the
  // observation counts.
  EXPECT_EQ(tables_.read("NObs.csv"), "NObsRead,NObsUsed,SumFreqsRead,SumFreqsUsed\n228,227,228,227\n");
  EXPECT_EQ(tables_.read("CensoredSummary.csv"),
            "Total,Event,Censored,PctCens,EventMissing\n227,164,63,27.75330396475771,0\n");
  const std::string html = html_->document();
  for (const char* t : {"Quor.Tolma.ModelInfo", "Quor.Tolma.NObs", "Quor.Tolma.CensoredSummary"})
    EXPECT_NE(html.find(std::string("data-template=\"") + t + "\""), std::string::npos) << t;
  EXPECT_NE(html.find("<td class=\"n\">27.75</td>"), std::string::npos);
}

TEST_F(DataSummariesTest, FrequenciesAreCountedAsTheyAreGiven) {
  EXPECT_EQ(run_summaries("proc tolma data=veteran; freq prior; model time*status(0) = karno;"), 0);
  // prior is 0 or 10: the frequency sums count only the rows whose FREQ is
  // positive, ten times each.
  EXPECT_NE(listing_.str().find("Sum of Frequencies Read"), std::string::npos) << listing_.str();
  // All 137 rows count as read, but only the 40 with prior = 10 are used. The rows with prior = 0
  // add nothing, so both sums are 40 * 10 = 400.
  EXPECT_EQ(tables_.read("NObs.csv"), "NObsRead,NObsUsed,SumFreqsRead,SumFreqsUsed\n137,40,400,400\n");
  EXPECT_NE(listing_.str().find("Frequency Variable  prior\n"), std::string::npos) << listing_.str();
}

// Each BY group's tables carry its BY line, and their files its number;
// center C has no usable observation and no summaries.
TEST_F(DataSummariesTest, ByGroupsCarryTheirLinesAndFileNames) {
  // The unusable group sets the return code of the whole step, yet the tables of A and B are still
  // expected.
  EXPECT_EQ(run_summaries("proc tolma data=trial_by_center; by center; model days*event(0) = dose;"),
            kCodeDataProblem);
  const std::string listing = listing_.str();
  EXPECT_NE(listing.find("----- center=A -----"), std::string::npos) << listing;
  EXPECT_NE(listing.find("----- center=B -----"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("----- center=C -----"), std::string::npos) << listing;
  EXPECT_EQ(tables_.read("NObs.csv"), "NObsRead,NObsUsed,SumFreqsRead,SumFreqsUsed\n3,2,3,2\n");
  EXPECT_EQ(tables_.read("NObs_2.csv"), "NObsRead,NObsUsed,SumFreqsRead,SumFreqsUsed\n2,1,2,1\n");
  // The only used observation of center B is an event. With a total of 1 the percentage is a real
  // 0, unlike the missing value that a total of 0 gives.
  EXPECT_EQ(tables_.read("CensoredSummary_2.csv"), "Total,Event,Censored,PctCens,EventMissing\n1,1,0,0,0\n");
}

// Per stratum, with the Total row; the risk sets ascend in time within
// each stratum.
TEST_F(DataSummariesTest, StrataHaveTheirRowsAndRiskSets) {
  EXPECT_EQ(run_summaries("proc tolma data=veteran atrisk; strata trt; model time*status(0) = karno;"), 0);
  // The Total row's percentage is pooled: 100 * 9 / 137 = 6.569..., not the mean of the two
  // strata's percentages, which would be about 6.564. Its stratum number is the special missing
  // value .A and its trt is empty.
  EXPECT_EQ(tables_.read("CensoredSummary.csv"),
            "Stratum,trt,Total,Event,Censored,PctCens,EventMissing\n"
            "1,1,69,64,5,7.246376811594203,0\n2,2,68,64,4,5.882352941176471,0\n"
            ".A,,137,128,9,6.569343065693431,0\n");
  EXPECT_NE(listing_.str().find("  Total         137    128         9              6.57\n"), std::string::npos)
      << listing_.str();
  const std::string first = tables_.read("RiskSetInfo.csv");
  EXPECT_EQ(first.substr(0, first.find('\n')), "StratumNumber,time,Atrisk,Event");
  // The first risk set holds all 69 observations of stratum 1. One leaves at time 3, so 68 remain
  // at time 4. The leading line break ties the match to the start of a row.
  EXPECT_NE(first.find("\n1,3,69,1\n1,4,68,1\n"), std::string::npos) << first;  // ascending times
  EXPECT_NE(tables_.read("RiskSetInfo_2.csv").find("\n2,"), std::string::npos);
  EXPECT_NE(listing_.str().find("trt=1"), std::string::npos);
}

// A step whose every FREQ is 0 or whose every observation is unusable has
// no group to summarise: the preparation says so and the step ends.
TEST_F(DataSummariesTest, GroupsWithoutUsableObservationsEndTheStep) {
  // Two ways to have nothing usable: here the rows are complete but every f is 0, while in the
  // next file each row lacks either x or t.
  own_.write("zero_freq.csv", "t,s,x,f\n1,1,1,0\n2,0,2,0\n3,1,3,0\n");
  own_.write("unusable.csv", "t,s,x\n1,1,.\n2,0,.\n.,1,3\n");
  EXPECT_EQ(run_summaries("proc tolma data=own.zero_freq; freq f; model t*s(0) = x;"), kCodeDataProblem);
  EXPECT_EQ(run_summaries("proc tolma data=own.unusable; model t*s(0) = x;"), kCodeDataProblem);
  // One message from each of the two steps.
  EXPECT_EQ(messages(kCatalogueProcedure, 114).size(), 2u);
  EXPECT_EQ(tables_.read("NObs.csv"), "");
}

// Strata written by hand: patterns of equal (total, events) share a row; a
// skipped stratum takes no number; a total of 0 has no percentage, in the
// Total row too.
TEST_F(DataSummariesTest, EventSummariesFromStrataByHand) {
  // Strata 1 and 3 share the pattern (10, 4) and stratum 2 has (8, 2). Both patterns have 6
  // censored, so that count alone could not tell them apart. The (8, 2) row is expected first
  // although (10, 4) heads the list, so rows do not follow the order of the strata.
  EXPECT_EQ(run_setup("proc tolma data=veteran briefsummary; strata trt; model time*status(0) = karno;",
                      [&](ProcedureState* s) {
                        StratumNode* a = stratum(s, 10, 4, 0, "1       ", nullptr);
                        StratumNode* b = stratum(s, 8, 2, 0, "2       ", a);
                        stratum(s, 10, 4, 0, "3       ", b);
                        print_event_patterns(&s->settings, &s->data, &s->output);
                      }),
            0);
  EXPECT_EQ(tables_.read("CensoredSummary.csv"),
            "Pattern,Total,Event,Censored,PctCens,Freq\n1,8,2,6,75,1\n2,10,4,6,60,2\n");

  EXPECT_EQ(run_setup("proc tolma data=veteran; strata trt; model time*status(0) = karno;",
                      [&](ProcedureState* s) {
                        StratumNode* a = stratum(s, 0, 0, 0, "1       ", nullptr);
                        StratumNode* b = stratum(s, 5, 1, 0, "2       ", a);
                        // Its 5 observations and 1 event would show up in the table if the
                        // exclusion were ignored.
                        b->excluded = 1;
                        stratum(s, 0, 0, 0, "3       ", b);
                        // Clears the step's own totals to agree with the strata, so that the Total
                        // row meets a zero denominator as well.
                        s->data.freq_total = s->data.event_freq_total = s->data.missing_event_freq_total = 0;
                        print_event_summary(&s->settings, &s->data, &s->output);
                      }),
            0);
  // The row numbered 2 belongs to trt 3, because the excluded stratum uses up no number. Each
  // percentage is a missing value, written as a point, instead of a division by zero.
  EXPECT_EQ(tables_.read("CensoredSummary_2.csv"),
            "Stratum,trt,Total,Event,Censored,PctCens,EventMissing\n1,1,0,0,0,.,0\n2,3,0,0,0,.,0\n.A,,0,0,0,.,0\n");
  EXPECT_NE(listing_.str().find("  Total           0      0         0                 .\n"), std::string::npos)
      << listing_.str();
}

}  // namespace

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Callback for visit_model_info_rows. `rows` is the Rows object that model_info_rows passes as the
// last argument. Label and value are copied by their stated lengths, so padding blanks are kept
// and no terminator is needed.
void collect_row(StepSettings*, OutputSetup*, const ModelInfoRow& row, void* rows) {
  static_cast<Rows*>(rows)->emplace_back(std::string(row.label, static_cast<size_t>(row.label_length)),
                                         std::string(row.value, static_cast<size_t>(row.value_length)));
}

// Returns the rows in the order they are visited, so the tests check order as well as content.
Rows model_info_rows(ProcedureState* s) {
  Rows rows;
  visit_model_info_rows(&s->settings, &s->design, &s->data, &s->inference, &s->output, &collect_row, &rows);
  return rows;
}

TEST_F(DataSummariesTest, ModelInformationNamesWhatTheStepUses) {
  EXPECT_EQ(run_setup("proc tolma data=lung; freq inst; weight wt_loss;"
                      "model (age, time)*status(1) = sex / offset=meal_cal firth;",
                      [&](ProcedureState* s) {
                        // The pair (age, time) gives two rows with the same label. The censoring
                        // value keeps its padding to 8 characters, while the variable names come
                        // without any.
                        EXPECT_EQ(model_info_rows(s),
                                  (Rows{{"Data Set", "WORK.LUNG"},
                                        {"Dependent Variable", "age"},
                                        {"Dependent Variable", "time"},
                                        {"Censoring Variable", "status"},
                                        {"Censoring Value(s)", "1       "},
                                        {"Offset Variable", "meal_cal"},
                                        {"Frequency Variable", "inst"},
                                        {"Weight Variable", "wt_loss"},
                                        {"Ties Handling", "BRESLOW"},
                                        {"Penalty", "Firth's Penalized Likelihood"}}));
                        // A Bayesian analysis with frailties names its sampler instead.
                        BayesSettings bayes{};
                        bayes.nbi = 2000;
                        bayes.nmc = 10000;
                        bayes.thin = 1;
                        bayes.sampler = kSamplerGibbs;
                        RandomEffectSpec random{};
                        random.distribution = kFrailtyGamma;
                        s->settings.bayes = &bayes;
                        s->settings.random_spec = &random;
                        // Turns off the option set by the model statement, since this second case
                        // is meant to show the Bayesian rows without the penalty.
                        s->settings.firth = 0;
                        const Rows rows = model_info_rows(s);
                        // Compares just the last seven rows; those before them were covered by the
                        // first comparison.
                        const Rows tail(rows.end() - 7, rows.end());
                        EXPECT_EQ(tail, (Rows{{"Model", "Cox"},
                                              {"Ties Handling", "BRESLOW"},
                                              {"Sampling Algorithm", "Metropolis"},
                                              {"Burn-In Size", "2000"},
                                              {"MC Sample Size", "10000"},
                                              {"Thinning", "1"},
                                              {"Frailty Distribution", "GAMMA"}}));
                        // Both pointers refer to locals of this lambda and would dangle once it
                        // returns, so they are cleared before the step goes on.
                        s->settings.bayes = nullptr;
                        s->settings.random_spec = nullptr;
                      }),
            0);
}

// Censoring values of 8 characters ("%g"): 25 fill the first row (248
// columns); the 26th starts a continuation row without a label.
TEST_F(DataSummariesTest, CensoringValuesWrapAtTheValueWidth) {
  std::string values;
  // Builds 0.100001 to 0.100030. The shorter prefix from k = 10 on keeps each value at 8
  // characters, and six significant digits are as many as "%g" prints, so the values stay
  // distinct.
  for (int k = 1; k <= 30; ++k) values.append(k < 10 ? " 0.10000" : " 0.1000").append(std::to_string(k));
  EXPECT_EQ(run_setup("proc tolma data=lung; model time*status(" + values + ") = age;",
                      [&](ProcedureState* s) {
                        const Rows rows = model_info_rows(s);
                        // Data set, dependent variable, censoring variable, two rows of censoring
                        // values, and ties handling. A failed ASSERT leaves the lambda here,
                        // before the rows are indexed.
                        ASSERT_EQ(rows.size(), 6u);
                        EXPECT_EQ(rows[3].first, "Censoring Value(s)");
                        // 25 values of 8 characters and 24 gaps of 2 make 200 + 48 = 248. One more
                        // value would need 258.
                        EXPECT_EQ(rows[3].second.size(), 248u);
                        EXPECT_EQ(rows[4].first, "");
                        EXPECT_EQ(rows[4].second.substr(0, 8), "0.100026");
                      }),
            0);
}

}  // namespace
