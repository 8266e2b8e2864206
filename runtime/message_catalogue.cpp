/*
 * Finds the text of a message by its catalogue and number, and turns a call's variable arguments
 * into that text or into a list of typed values. Two stores are searched: a constant table, and a
 * list filled while the program runs, which is asked first and so can override the table. Each
 * table row's signature gives the kinds of its arguments in the order of the text's conversions;
 * the text drives the formatting, the signature drives the typed reading, and the two must agree.
 * A caller that wants both results from one argument list reads the typed values first, because
 * that reading works on a copy.
 */
#include "message_catalogue.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "host_format.h"

namespace rt {
namespace {

// Our own texts. Numbers at 9000 and above are the module's own messages,
// beyond the catalogues' numbered range.
const CatalogueEntry kCatalogue[] = {
    // Column and table labels (catalogue 0).
    {0, 1, "", LogClass::kNote, "The TOLMA Procedure"},
    {0, 6, "", LogClass::kNote, "Summary of the Number of Event and Censored Values"},
    {0, 7, "", LogClass::kNote, "Total"},
    {0, 8, "", LogClass::kNote, "Event"},
    {0, 9, "", LogClass::kNote, "Simple Statistics for Explanatory Variables"},
    {0, 11, "", LogClass::kNote, "Variable"},
    {0, 12, "", LogClass::kNote, "N"},
    {0, 13, "", LogClass::kNote, "Mean"},
    {0, 14, "", LogClass::kNote, "Standard Deviation"},
    {0, 15, "", LogClass::kNote, "Minimum"},
    {0, 16, "", LogClass::kNote, "Maximum"},
    {0, 17, "", LogClass::kNote, "Label"},
    {0, 18, "", LogClass::kNote, "Stratum"},
    {0, 19, "", LogClass::kNote, "Censored"},
    {0, 20, "", LogClass::kNote, "Percent Censored"},
    {0, 29, "", LogClass::kNote,
     "NOTE: The programming statements make covariates depend on time; the statistics describe the values "
     "computed at each observation's own time."},
    {0, 41, "", LogClass::kNote, "Analysis of Maximum Likelihood Estimates"},
    {0, 66, "", LogClass::kNote, "Residual Chi-Square Test"},
    {0, 67, "", LogClass::kNote, "Chi-Square"},
    {0, 68, "", LogClass::kNote, "DF"},
    {0, 69, "", LogClass::kNote, "Pr > ChiSq"},
    {0, 79, "", LogClass::kNote, "StdErr Ratio"},
    {0, 127, "", LogClass::kNote, "Global Score Test"},
    {0, 165, "", LogClass::kNote, "Average Effect for Test"},
    {0, 221, "", LogClass::kNote, "Step"},
    {0, 225, "", LogClass::kNote, "Number In"},
    {0, 226, "", LogClass::kNote, "Score Chi-Square"},
    {0, 227, "", LogClass::kNote, "Wald Chi-Square"},
    {0, 228, "", LogClass::kNote, "Pr > ChiSq"},
    {0, 231, "", LogClass::kNote, "Summary of Model Building"},
    {0, 236, "", LogClass::kNote, "Covariance Type"},
    {0, 248, "", LogClass::kNote, "Convergence Status"},
    {0, 249, "", LogClass::kNote, "Test Results"},
    {0, 251, "", LogClass::kNote, "Label"},
    {0, 252, "", LogClass::kNote, "Wald Chi-Square"},
    {0, 253, "", LogClass::kNote, "DF"},
    {0, 254, "", LogClass::kNote, "Pr > ChiSq"},
    {0, 255, "", LogClass::kNote, "Linear Hypotheses Testing Results"},
    {0, 259, "", LogClass::kNote, "Model Information"},
    {0, 283, "", LogClass::kNote,
     "NOTE: The statistics describe the observations read, not the risk sets of counting-process or delayed-entry "
     "input."},
    {0, 365, "", LogClass::kNote, "Analysis of Effects Eligible for Removal"},
    {0, 367, "", LogClass::kNote, "Analysis of Effects Eligible for Entry"},
    {0, 406, "", LogClass::kNote, "Analysis of Effects in the Model"},
    {0, 429, "", LogClass::kNote, "Type 1 Analysis"},
    {0, 445, "", LogClass::kNote, "Number of Observations"},
    {0, 446, "", LogClass::kNote, "Class Level Information"},
    {0, 447, "", LogClass::kNote, "Value"},
    {0, 449, "", LogClass::kNote, "Frequency of Class Levels"},
    {0, 534, "", LogClass::kNote, "Number of Observations Read"},
    {0, 535, "", LogClass::kNote, "Number of Observations Used"},
    {0, 536, "", LogClass::kNote, "Sum of Frequencies Read"},
    {0, 537, "", LogClass::kNote, "Sum of Frequencies Used"},
    {0, 564, "", LogClass::kNote, "Reference Set of Covariates for Plotting"},
    {0, 719, "", LogClass::kNote, "Risk Set Information"},
    {0, 776, "", LogClass::kNote, "Class Level Information for the Random Effect"},
    {0, 808, "", LogClass::kNote, "Test of Proportional Hazards"},
    {0, 809, "", LogClass::kNote, "Transform"},
    {0, 810, "", LogClass::kNote, "Correlation"},
    {0, 842, "", LogClass::kNote, "Predictive Inaccuracy without Covariates"},
    {0, 843, "", LogClass::kNote, "Predictive Inaccuracy with Covariates"},
    {0, 844, "", LogClass::kNote, "Explained Variation"},
    {0, 848, "", LogClass::kNote, "Joint Tests"},
    {0, 849, "", LogClass::kNote, "Type 3 Tests"},
    {0, 850, "", LogClass::kNote, "Summary of Failure Outcomes"},
    {0, 121, "", LogClass::kNote, "Criterion"},
    {0, 122, "", LogClass::kNote, "Without Covariates"},
    {0, 123, "", LogClass::kNote, "With Covariates"},
    {0, 124, "", LogClass::kNote, "Model Fit Statistics"},
    {0, 141, "", LogClass::kNote, "Tests of the Global Null Hypothesis"},
    {0, 142, "", LogClass::kNote, "Test"},
    {0, 143, "", LogClass::kNote, "Chi-Square"},
    {0, 144, "", LogClass::kNote, "DF"},
    {0, 145, "", LogClass::kNote, "Pr > ChiSq"},
    // The procedure (catalogue 405).
    {405, 25, "n", LogClass::kError, "The OFFSET= variable %*s is also a variable of the model's effects."},
    {405, 26, "nn", LogClass::kWarning, "%*s is not used with SELECTION=%*s."},
    {405, 27, "n", LogClass::kWarning, "The censoring variable %*s is also a variable of the model's effects."},
    {405, 28, "", LogClass::kNote,
     "NOFIT: the model is not fitted; only the global score test at the start is computed."},
    {405, 37, "", LogClass::kWarning, "ALPHA= is above 0.9999; 0.9999 is used for the confidence limits."},
    {405, 38, "", LogClass::kWarning, "ALPHA= is below 0.0001; 0.0001 is used for the confidence limits."},
    {405, 39, "", LogClass::kWarning, "ALPHA= of the MODEL statement is used only with RISKLIMITS."},
    {405, 40, "n", LogClass::kWarning, "%*s is not produced with SELECTION=SCORE."},
    {405, 63, "", LogClass::kWarning, "TEST statements are not carried out with SELECTION=SCORE."},
    {405, 80, "s", LogClass::kError, "A WEIGHT statement cannot be used with TIES=%s."},
    {405, 101, "", LogClass::kError, "No input data set: the PROC TOLMA statement needs DATA=."},
    {405, 102, "sn", LogClass::kWarning,
     "The variable %s of the input data set %*s is also a variable of the OUTEST= data set."},
    {405, 105, "", LogClass::kError, "No MODEL statement: a MODEL statement is required."},
    {405, 111, "", LogClass::kWarning, "ENTRYTIME= is ignored with the (start, stop) form of the response."},
    {405, 113, "n", LogClass::kError, "Variable %*s is not in the input data set."},
    {405, 116, "", LogClass::kNote, "The model has no effects."},
    {405, 119, "in", LogClass::kWarning,
     "There are %d %*s statements; only the first one is used."},
    {405, 131, "", LogClass::kWarning, "COVOUT is ignored: it needs an OUTEST= data set."},
    {405, 170, "ss", LogClass::kError, "%s of the %s statement cannot be used with EVENTCODE=."},
    {405, 173, "", LogClass::kError, "The ASSESS statement needs VAR= or PH."},
    {405, 189, "", LogClass::kWarning, "The ASSESS statement is ignored under NOPRINT."},
    {405, 191, "", LogClass::kNote, "With NOTRUNCATE, FREQ values are used as given, fractions included."},
    {405, 192, "s", LogClass::kWarning,
     "NOTRUNCATE is turned off under TIES=%s: FREQ values are truncated to integers."},
    {405, 195, "s", LogClass::kWarning, "The %s statement is ignored in a Bayesian analysis."},
    {405, 196, "", LogClass::kWarning,
     "ASSESS is ignored: the programming statements make covariates depend on the failure time."},
    {405, 197, "", LogClass::kWarning, "ASSESS is ignored for counting-process (start, stop) input."},
    {405, 198, "", LogClass::kWarning, "ASSESS is ignored with ENTRYTIME=."},
    {405, 343, "", LogClass::kWarning, "ASSESS is ignored: the model has no effects."},
    {405, 344, "s", LogClass::kWarning, "SEQUENTIAL is ignored with HIERARCHY=%s."},
    {405, 366, "", LogClass::kError, "UNITS= values of the HAZARDRATIO statement must be greater than 0."},
    {405, 368, "", LogClass::kWarning, "ASSESS is ignored with FREQ / NOTRUNCATE."},
    {405, 369, "", LogClass::kWarning, "ASSESS is ignored with a WEIGHT statement."},
    {405, 390, "", LogClass::kError, "The CLASS statement must come before the MODEL statement."},
    {405, 391, "n", LogClass::kError, "The %*s statement must come after the MODEL statement."},
    {405, 394, "s", LogClass::kWarning, "The ALPHA of CONTRAST '%s' is above 0.9999; 0.9999 is used."},
    {405, 396, "s", LogClass::kWarning, "The ALPHA of CONTRAST '%s' is below 0.0001; 0.0001 is used."},
    {405, 403, "", LogClass::kError, "PLOTS=MCF cannot be combined with PLOTS=SURVIVAL."},
    {405, 405, "", LogClass::kError, "The upper end of TIMERANGE= must exceed its lower end."},
    {405, 422, "i", LogClass::kError,
     "The first %d effects (INCLUDE=) contain effects that are left out of the model; "
     "the hierarchy rule does not allow it."},
    {405, 424, "i", LogClass::kError,
     "The first %d effects (START=) contain effects that are left out of the model; "
     "the hierarchy rule does not allow it."},
    {405, 426, "ii", LogClass::kWarning,
     "START= is larger than the number of effects; %d is used (the model has %d effects)."},
    {405, 427, "ii", LogClass::kWarning,
     "INCLUDE= is larger than the number of effects; %d is used (the model has %d effects)."},
    {405, 431, "", LogClass::kWarning, "TYPE1 is ignored with SELECTION=."},
    {405, 435, "", LogClass::kWarning, "MISSING is ignored for CLASS variables with PARAM=POLY or PARAM=ORTHPOLY."},
    {405, 439, "s", LogClass::kError, "PLOTS %s needs a BAYES statement; use CL without a value."},
    {405, 520, "", LogClass::kWarning, "Graphics are not enabled: PLOTS= is ignored."},
    {405, 553, "d", LogClass::kError, "PLCONV=%g must be greater than 0."},
    {405, 554, "", LogClass::kWarning, "PLCONV= is ignored without profile-likelihood limits (RISKLIMITS=PL or BOTH)."},
    {405, 557, "", LogClass::kError, "FIRTH needs a model with at least one design column."},
    {405, 558, "", LogClass::kError, "FIRTH can be used only with TIES=BRESLOW."},
    {405, 560, "", LogClass::kError, "SELECTION= cannot be used with FIRTH."},
    {405, 568, "", LogClass::kNote, "PLOTS= draws nothing under NOPRINT."},
    {405, 634, "", LogClass::kError, "PLOTS=MCF needs COVS(AGGREGATE)."},
    {405, 684, "s", LogClass::kWarning, "%s is ignored in a Bayesian analysis."},
    {405, 705, "", LogClass::kError, "FIRTH cannot be used with the robust covariance (COVS)."},
    {405, 718, "s", LogClass::kError, "The paged work file of %s could not be opened."},
    {405, 720, "i", LogClass::kError, "TRUNCATE= may be at most %d."},
    {405, 721, "i", LogClass::kError,
     "A STRATA variable has no interval cut points (after cut point %d)."},
    {405, 742, "ss", LogClass::kWarning, "%s of the %s statement is ignored with a RANDOM statement."},
    {405, 743, "s", LogClass::kWarning, "The %s statement is ignored with EVENTCODE=."},
    {405, 744, "s", LogClass::kWarning, "The %s statement is ignored with a RANDOM statement."},
    {405, 753, "", LogClass::kWarning,
     "TEST(ALL) of the CONTRAST statement gives Wald tests only with a RANDOM statement."},
    {405, 754, "", LogClass::kWarning, "TYPE3(ALL) gives Wald tests only with a RANDOM statement."},
    {405, 759, "s", LogClass::kNote,
     "%s of the MODEL statement is not used by the frailty fit of the RANDOM statement."},
    {405, 760, "", LogClass::kWarning,
     "Profile-likelihood limits are not available with a RANDOM statement; Wald limits are given."},
    {405, 761, "", LogClass::kNote, "ITPRINT shows the iteration history of the frailty fit."},
    {405, 781, "s", LogClass::kWarning, "PLOTS=%s is ignored with DIRADJ."},
    {405, 784, "", LogClass::kError, "PLOTS(OVERLAY=BYROW) cannot be used with DIRADJ."},
    {405, 793, "", LogClass::kWarning, "DIRADJ is ignored in a Bayesian analysis."},
    {405, 815, "i", LogClass::kError, "SEED= may be at most %d."},
    {405, 816, "ss", LogClass::kWarning, "%s of the %s statement is ignored with EVENTCODE=."},
    {405, 817, "s", LogClass::kError, "The %s statement cannot be used with EVENTCODE=."},
    {405, 818, "", LogClass::kWarning, "TEST(ALL) of the CONTRAST statement gives Wald tests only with EVENTCODE=."},
    {405, 837, "", LogClass::kWarning,
     "ZPH is ignored: the rank transform of time cannot be used with a WEIGHT statement."},
    {405, 838, "", LogClass::kWarning,
     "ZPH is ignored: the rank transform of time cannot be used with FREQ / NOTRUNCATE."},
    {405, 840, "", LogClass::kWarning, "TYPE3(ALL) gives Wald tests only with EVENTCODE=."},
    {405, 841, "", LogClass::kWarning,
     "Under EVENTCODE=, COVS without AGGREGATE gives the model-based covariance."},
    {405, 845, "s", LogClass::kError, "PLOTS=%s cannot be used with EVENTCODE=."},
    {405, 846, "", LogClass::kError, "PLOTS=CIF needs EVENTCODE=."},
    {405, 853, "", LogClass::kError, "The EVENTCODE= value is also a censoring value of the MODEL statement."},
    {405, 855, "", LogClass::kNote,
     "The likelihood-ratio and score Type 3 tests are not computed with the robust covariance (COVS)."},
    {405, 856, "", LogClass::kNote,
     "The likelihood-ratio Type 3 tests are not computed with the robust covariance (COVS)."},
    {405, 857, "", LogClass::kNote, "The score Type 3 tests are not computed with the robust covariance (COVS)."},
    {405, 861, "n", LogClass::kError, "The programming statements may not define an array named %*s."},
    {405, 864, "", LogClass::kError, "The EFFECTPLOT statement is not supported."},
    {405, 865, "", LogClass::kError, "The SEED= of CONCORDANCE=UNO may not be negative."},
    {405, 866, "", LogClass::kError, "The SEED= of ROCOPTIONS may not be negative."},
    {405, 867, "i", LogClass::kError, "The SEED= of CONCORDANCE=UNO must be below %d."},
    {405, 868, "i", LogClass::kError, "The SEED= of ROCOPTIONS must be below %d."},
    {405, 869, "", LogClass::kError, "The SPAN= of ROCOPTIONS must not be 0."},
    {405, 871, "s", LogClass::kWarning, "The ROC analysis is not done with %s."},
    {405, 872, "ss", LogClass::kWarning, "The ROC analysis is not done with %s of the %s statement."},
    {405, 873, "", LogClass::kWarning, "The ROC analysis is not done for counting-process (start, stop) input."},
    {405, 874, "", LogClass::kWarning, "The ROC analysis is not done with programming statements."},
    {405, 418, "", LogClass::kError,
     "There are no usable observations: a CLASS variable has no levels or a continuous variable no values."},
    {405, 750, "n", LogClass::kError, "The random effect %*s has a single level."},
    {405, 800, "", LogClass::kWarning,
     "The design columns of this BY group cannot be matched to the parameter names of the whole input, "
     "because a CLASS variable is ordered by ORDER=DATA; the BY group is skipped."},
    {405, 9001, "s", LogClass::kError, "%s is not available yet in this version."},
    {405, 9002, "d", LogClass::kError,
     "A work array of %.0f bytes is larger than the largest block that can be allocated "
     "(2147483647 bytes)."},
    {405, 9103, "sd", LogClass::kError,
     "%s%.0f is out of range: an option value must lie between -2147483648 and 2147483647."},
    {405, 9101, "sd", LogClass::kWarning,
     "The ALPHA of the %s statement is too small for confidence limits; %g is used."},
    {405, 9102, "", LogClass::kError,
     "The containment relations of the model effects could not be built for SELECTION=."},
    // The output set-up and the data summaries (catalogue 405).
    {405, 2, "", LogClass::kNote, "Penalty"},
    {405, 3, "", LogClass::kNote, "Offset Variable"},
    {405, 10, "", LogClass::kNote, "All Observations"},
    {405, 21, "", LogClass::kNote, "0"},
    {405, 30, "", LogClass::kNote, "Data Set"},
    {405, 31, "", LogClass::kNote, "Dependent Variable"},
    {405, 32, "", LogClass::kNote, "Censoring Variable"},
    {405, 33, "", LogClass::kNote, "Censoring Value(s)"},
    {405, 34, "", LogClass::kNote, "Frequency Variable"},
    {405, 35, "", LogClass::kNote, "Weight Variable"},
    {405, 36, "", LogClass::kNote, "Ties Handling"},
    {405, 55, "", LogClass::kNote, "Entry Time Variable"},
    {405, 82, "d", LogClass::kNote, "%g%% Hazard Ratio Lower Confidence Limit"},
    {405, 83, "d", LogClass::kNote, "%g%% Hazard Ratio Upper Confidence Limit"},
    {405, 85, "n", LogClass::kNote, "Score Residual for %*s"},
    {405, 86, "n", LogClass::kNote, "Schoenfeld Residual for %*s"},
    {405, 87, "n", LogClass::kNote, "DFBETA for %*s"},
    {405, 88, "", LogClass::kNote, "Likelihood Displacement"},
    {405, 89, "", LogClass::kNote, "Direction of Maximum Influence"},
    {405, 90, "n", LogClass::kNote, "Weighted Schoenfeld Residual for %*s"},
    {405, 91, "", LogClass::kNote, "Linear Predictor"},
    {405, 92, "", LogClass::kNote, "Standard Error of the Linear Predictor"},
    {405, 93, "", LogClass::kNote, "Number at Risk"},
    {405, 94, "", LogClass::kNote, "Survival Function Estimate"},
    {405, 95, "", LogClass::kNote, "Log of the Survival Function"},
    {405, 96, "", LogClass::kNote, "Log of the Negative Log of the Survival Function"},
    {405, 97, "", LogClass::kNote, "Martingale Residual"},
    {405, 98, "", LogClass::kNote, "Deviance Residual"},
    {405, 104, "", LogClass::kError, "A utility file of the step could not be created."},
    {405, 117, "", LogClass::kWarning,
     "OUTPUT OUT= is not written: the programming statements make covariates depend on the failure time."},
    {405, 118, "", LogClass::kWarning,
     "BASELINE OUT= is not written: the programming statements make covariates depend on the failure time."},
    {405, 169, "n", LogClass::kError, "%*s in VAR= of the ASSESS statement is not an effect of the model."},
    {405, 265, "s", LogClass::kError, "PLOTS(OVERLAY=%s) needs the COVARIATES= data set of a BASELINE statement."},
    {405, 300, "", LogClass::kNote, "Parameter Estimates of the Proportional Hazards Model"},
    {405, 302, "", LogClass::kNote, "Ties Handling"},
    {405, 304, "", LogClass::kNote, "Type of Statistics"},
    {405, 306, "", LogClass::kNote, "Row Name"},
    {405, 308, "", LogClass::kNote, "Log Likelihood"},
    {405, 310, "", LogClass::kNote, "Convergence Status"},
    {405, 342, "", LogClass::kNote, "Status Variable"},
    {405, 360, "", LogClass::kError, "The piecewise-exponential model of the BAYES statement cannot be used with STRATA."},
    {405, 364, "n", LogClass::kError,
     "%*s in VAR= of the ASSESS statement has a CLASS variable; only continuous effects can be assessed."},
    {405, 383, "", LogClass::kError,
     "The piecewise-exponential model of the BAYES statement cannot be used when programming statements read the "
     "failure time."},
    {405, 436, "s", LogClass::kWarning,
     "PLOTS=%s is ignored: the programming statements make covariates depend on the failure time."},
    {405, 448, "i", LogClass::kNote, "Design Variable %d"},
    {405, 513, "n", LogClass::kError,
     "%*s in AT of the HAZARDRATIO statement is neither a numeric variable nor a CLASS variable of the model."},
    {405, 551, "d", LogClass::kNote, "%g%% Hazard Ratio Profile-Likelihood Lower Limit"},
    {405, 552, "d", LogClass::kNote, "%g%% Hazard Ratio Profile-Likelihood Upper Limit"},
    {405, 559, "", LogClass::kNote, "Firth's Penalized Likelihood"},
    {405, 596, "n", LogClass::kError, "The CLASS variable %*s in AT needs quoted level values, ALL or REF."},
    {405, 597, "n", LogClass::kError, "The numeric variable %*s in AT needs numbers, not quoted values."},
    {405, 598, "n", LogClass::kError, "The numeric variable %*s in AT needs numbers, not ALL."},
    {405, 599, "n", LogClass::kError, "The numeric variable %*s in AT needs numbers, not REF."},
    {405, 600, "n", LogClass::kError,
     "The HAZARDRATIO variable %*s is neither a numeric variable nor a CLASS variable of the model."},
    {405, 602, "n", LogClass::kWarning, "UNITS= is not used for the CLASS variable %*s."},
    {405, 677, "", LogClass::kNote, "Model"},
    {405, 678, "", LogClass::kNote, "Burn-In Size"},
    {405, 679, "", LogClass::kNote, "MC Sample Size"},
    {405, 680, "", LogClass::kNote, "Thinning"},
    {405, 715, "s", LogClass::kNote, "The %s statement is ignored: no fit is stored with NOFIT or SELECTION=SCORE."},
    {405, 716, "s", LogClass::kNote, "The %s statement is ignored with the spline baseline of the BAYES statement."},
    {405, 722, "nn", LogClass::kNote,
     "%*s names the hazard-ratio variable itself in AT of the HAZARDRATIO statement %*s, but no effect uses it "
     "beyond its main effect."},
    {405, 729, "", LogClass::kNote, "Sampling Algorithm"},
    {405, 751, "nn", LogClass::kWarning, "%*s is a constructed effect; the HAZARDRATIO statement %*s is ignored."},
    {405, 752, "n", LogClass::kWarning, "%*s is a constructed effect; its HAZARDRATIO statement is ignored."},
    {405, 755, "", LogClass::kNote, "(levels not listed)"},
    {405, 773, "ii", LogClass::kNote,
     "Of the %d effects, the last %d cross CLASS variables; under HIERARCHY=NONE FORWARD may enter them before "
     "their parts."},
    {405, 774, "ii", LogClass::kNote,
     "Of the %d effects, the last %d cross CLASS variables; under HIERARCHY=NONE BACKWARD may remove their parts "
     "first."},
    {405, 775, "ii", LogClass::kNote,
     "Of the %d effects, the last %d cross CLASS variables; under HIERARCHY=NONE STEPWISE does not keep their "
     "parts in the model."},
    {405, 778, "", LogClass::kNote, "Frailty Distribution"},
    {405, 811, "", LogClass::kWarning,
     "ZPH is ignored: the programming statements make covariates depend on the failure time."},
    {405, 812, "", LogClass::kWarning,
     "EV is ignored: the programming statements make covariates depend on the failure time."},
    {405, 813, "", LogClass::kWarning, "EV is ignored for counting-process (start, stop) input."},
    {405, 827, "", LogClass::kNote, "Cumulative Incidence Function Estimate"},
    {405, 832, "", LogClass::kNote, "Event of Interest"},
    {405, 833, "", LogClass::kNote, "Competing Event"},
    {405, 834, "", LogClass::kNote, "Competing Events"},
    {405, 835, "", LogClass::kNote, "Censored Value"},
    {405, 836, "", LogClass::kNote, "Censored Values"},
    {405, 851, "s", LogClass::kNote, "%s is not computed: no model with covariates is fitted."},
    {405, 860, "n", LogClass::kNote,
     "%*s names the hazard-ratio variable itself in AT, but no effect uses it beyond its main effect."},
    {405, 862, "", LogClass::kNote, "Each counting-process observation is written as an entry and an exit record."},
    {405, 876, "", LogClass::kNote, "ROC Method"},
    {405, 879, "", LogClass::kNote, "ASSESS draws no plots: graphics are not enabled."},
    {405, 880, "", LogClass::kWarning,
     "With FIRTH the likelihood-ratio tests of the CONTRAST statements are not computed."},
    {405, 884, "", LogClass::kError, "The spline baseline of the BAYES statement cannot be used with STRATA."},
    {405, 885, "", LogClass::kError,
     "The spline baseline of the BAYES statement cannot be used with programming statements."},
    {405, 888, "n", LogClass::kError,
     "The spline baseline of the BAYES statement cannot be used with the LAG effect %*s."},
    {405, 889, "", LogClass::kError, "The spline baseline of the BAYES statement cannot be used with OFFSET=."},
    {405, 9007, "s", LogClass::kError, "The %s data set could not be created."},
    // The effects library (catalogue 174).
    {174, 1, "", LogClass::kError, "A continuous variable cannot be nested in parentheses; only CLASS variables can."},
    {174, 2, "n", LogClass::kError, "Every effect of the %*s statement must be an effect of the MODEL statement."},
    {174, 3, "", LogClass::kError, "An effect with continuous variables needs an EFFECT statement in this step."},
    {174, 4, "", LogClass::kError,
     "An effect expression is either a bar expression or one variable range or list; they cannot be mixed, and "
     "a constructed effect cannot end a range."},
    {174, 5, "s", LogClass::kError, "The %s statement must come before the first effect."},
    {174, 6, "n", LogClass::kError, "%*s is not a variable of the input data set or the name of an EFFECT statement."},
    {174, 7, "", LogClass::kError, "Each end of a variable range must be a single variable."},
    {174, 8, "n", LogClass::kError,
     "The character variable %*s cannot be a continuous effect; name it in the CLASS statement."},
    {174, 9, "", LogClass::kError, "A nested variable is given two different values in one effect."},
    {174, 10, "", LogClass::kWarning, "An effect name cannot be shortened to fit; the effect is named LONGNAME EFFECT."},
    {174, 11, "n", LogClass::kError, "The response effect member %*s is not a CLASS variable."},
    {174, 12, "nn", LogClass::kError, "%*s is not a response name of the %*s statement."},
    {174, 13, "nn", LogClass::kError, "%*s in the %*s statement is not a variable or a known name."},
    {174, 16, "", LogClass::kNote, "A degree bound (@n) without a bar is ignored."},
    {174, 17, "", LogClass::kError, "A range of factors ends before it starts."},
    {174, 18, "n", LogClass::kError, "%*s is not a factor name."},
    {174, 21, "i", LogClass::kError, "A list of effects cannot hold more than %d entries."},
    {174, 22, "n", LogClass::kError, "Two EFFECT statements are named %*s."},
    {174, 30, "n", LogClass::kError, "The EFFECT statement's name %*s is a variable of the input data set."},
    {174, 31, "n", LogClass::kError, "The nested variable %*s is not a variable of the input data set."},
    {174, 33, "i", LogClass::kError, "More than %d names that are not variables of the input data set."},
    {174, 93, "", LogClass::kError,
     "A prefix list (name:) cannot follow a bar, a range or '*', and must be followed by its colon."},
    {174, 94, "", LogClass::kError, "A variable range or prefix list needs an input data set (DATA=)."},
    // Levelization and design data (catalogue 172).
    {172, 14, "ni", LogClass::kWarning,
     "The levels of %*s are read as their first %d formatted characters; values that differ only after them "
     "form one level."},
    {172, 394, "n", LogClass::kError, "The REF= value of %*s is not one of its levels."},
    {172, 405, "", LogClass::kError,
     "The design would take more than 2147483647 bytes: a CLASS variable has too many levels, or the model too "
     "many design columns."},
    {405, 9003, "ss", LogClass::kError,
     "The bridge module %s is not available, so %s cannot be done."},
    {405, 9004, "i", LogClass::kError, "The memory pool of BY group %d could not be created."},
    {405, 9005, "i", LogClass::kError, "A work file of BY group %d could not be emptied."},
    {405, 9006, "", LogClass::kError, "The DATA= data set cannot be read as input: it has no observations."},
    // The data preparation of a BY group (catalogue 405).
    {405, 73, "iis", LogClass::kNote,
     "%d observation(s) of the %d%s stratum not used because of missing or invalid values."},
    {405, 74, "i", LogClass::kNote, "%d observation(s) not used because of missing or invalid values."},
    {405, 75, "iis", LogClass::kNote,
     "%d observation(s) of the %d%s stratum not used because of missing or invalid values of the times, "
     "the OFFSET= variable or the covariates."},
    {405, 76, "i", LogClass::kNote,
     "%d observation(s) not used because of missing or invalid values of the times, the OFFSET= variable "
     "or the covariates."},
    {405, 100, "", LogClass::kError, "No stratum has an observation: every observation has a missing STRATA value."},
    {405, 107, "s", LogClass::kError,
     "The work array of the tied groups for the %s statement could not be allocated."},
    {405, 114, "", LogClass::kError, "The BY group has no usable observation."},
    {405, 168, "i", LogClass::kNote, "%d observation(s) with missing STRATA values skipped."},
    {405, 287, "ds", LogClass::kError,
     "An event FREQ of %.0f is larger than TIES=%s can handle (the largest is 2147483647)."},
    {405, 295, "dis", LogClass::kNote,
     "%g events of the %d%s stratum have covariates that are missing at their own event time."},
    {405, 296, "d", LogClass::kNote, "%g events have covariates that are missing at their own event time."},
    {405, 341, "n", LogClass::kNote, "The CLASS variable %*s has a single level in this BY group."},
    {405, 362, "", LogClass::kError, "The work array of the robust covariance could not be allocated."},
    {405, 393, "", LogClass::kError, "The INEST= data set has no observation for this BY group."},
    {405, 395, "", LogClass::kError, "The INEST= data set has a missing initial value."},
    {405, 412, "", LogClass::kError, "The number of observations of the INEST= data set is not known."},
    {405, 413, "", LogClass::kError,
     "The INEST= data set has some but not all of the BY variables, or one of them with another type."},
    {405, 414, "", LogClass::kError, "The INEST= data set has no observations."},
    {405, 415, "", LogClass::kError, "The INEST= data set has none of the BY variables."},
    {405, 416, "n", LogClass::kError, "The INEST= data set has no variable %*s for that parameter."},
    {405, 433, "", LogClass::kError, "SELECTION=SCORE needs effects of one design column each."},
    {405, 706, "is", LogClass::kNote,
     "One event of the %d%s stratum has covariates that are missing at its own event time."},
    {405, 707, "", LogClass::kNote, "One event has covariates that are missing at its own event time."},
    {405, 9007, "s", LogClass::kError, "A work file of the BY group could not be %s."},
    {405, 9008, "", LogClass::kError, "The sort of a stratum's observations failed; the BY group cannot be prepared."},
    {405, 9009, "s", LogClass::kError, "The work array %s of the BY group could not be allocated."},
    // The alternative engine's checks (catalogue 325).
    {325, 3181, "s", LogClass::kError, "The alternative engine for EVENTCODE= does not support %s."},
    {325, 3182, "ss", LogClass::kError,
     "The alternative engine for EVENTCODE= does not support %s of the %s statement."},
    {325, 3184, "", LogClass::kError,
     "The alternative engine for EVENTCODE= does not support programming statements."},
    // The MCMC library (catalogue 943).
    {943, 5110, "nii", LogClass::kNote, "%*s: %d missing draws were dropped; %d draws are summarised."},
    {943, 5111, "n", LogClass::kWarning, "%*s has no draw that is not missing; its statistics are missing."},
    {943, 5915, "in", LogClass::kWarning,
     "Up to lag %d the autocorrelations of %*s stay significant; the effective sample size uses every lag up to it."},
    {943, 5950, "d", LogClass::kError, "The first Geweke fraction %g must lie strictly between 0 and 1."},
    {943, 5951, "d", LogClass::kError, "The last Geweke fraction %g must lie strictly between 0 and 1."},
    {943, 5952, "dd", LogClass::kError, "The Geweke fractions %g and %g must add up to less than 1."},
    {943, 5953, "d", LogClass::kError, "The Heidelberger-Welch stationarity alpha %g must lie strictly between 0 and 1."},
    {943, 5954, "d", LogClass::kError, "The Heidelberger-Welch half-width alpha %g must lie strictly between 0 and 1."},
    {943, 5955, "d", LogClass::kError, "The Heidelberger-Welch half-width epsilon %g must be greater than 0."},
    {943, 5957, "n", LogClass::kWarning, "The draws of %*s could not be sorted; its HPD intervals are missing."},
    {943, 5958, "n", LogClass::kWarning,
     "The draws of %*s could not be sorted; its Raftery-Lewis diagnostic is missing."},
    {943, 5959, "ii", LogClass::kNote,
     "The chain of %d draws is shorter than the %d the Raftery-Lewis diagnostic needs; it is not computed."},
    {943, 5960, "n", LogClass::kWarning,
     "The F quantile of the Gelman-Rubin upper limit for %*s could not be computed; the diagnostic is missing."},
    {943, 5961, "", LogClass::kWarning, "The series holds missing values: its spectral density is not estimated."},
    {943, 5962, "", LogClass::kWarning, "The series has fewer than 8 values: its spectral density is not estimated."},
    {943, 5964, "n", LogClass::kWarning,
     "The quantile indicator of %*s never changes; its Raftery-Lewis diagnostic is missing."},
    {943, 5965, "n", LogClass::kWarning,
     "The spectral variances of the Geweke segments of %*s are zero; its Geweke diagnostic is missing."},
    {943, 5966, "n", LogClass::kWarning,
     "The spectral density of the second half of %*s is zero; its Heidelberger-Welch diagnostic is missing."},
    {943, 5967, "n", LogClass::kWarning, "The Gelman-Rubin diagnostic of %*s needs at least two chains."},
    {943, 5968, "ni", LogClass::kWarning,
     "The Gelman-Rubin diagnostic of %*s needs chains of more than one draw; they have %d."},
    {943, 5969, "ni", LogClass::kWarning,
     "The chains of %*s are identical (%d chains); the Gelman-Rubin diagnostic is missing."},
    {943, 5971, "", LogClass::kWarning, "The spectral density fit did not converge."},
    {943, 5972, "i", LogClass::kWarning,
     "The chains are shorter than %d draws: the Geweke and Heidelberger-Welch diagnostics are not computed."},
    {943, 5973, "i", LogClass::kWarning,
     "A Geweke segment holds fewer than %d draws: the Geweke diagnostic is not computed."},
    {943, 5974, "n", LogClass::kWarning, "The draws of %*s hold missing values: the spectral diagnostics are missing."},
    {943, 5976, "n", LogClass::kWarning,
     "The spectral density fit of the second half of %*s failed; its Heidelberger-Welch diagnostic is missing."},
    {943, 5977, "i", LogClass::kWarning,
     "The last %d percent of the chain holds too few draws for the Geweke diagnostic."},
    {943, 5978, "i", LogClass::kWarning,
     "The first %d percent of the chain holds too few draws for the Geweke diagnostic."},
    {943, 5981, "in", LogClass::kWarning,
     "The spectral density fit of the last %d percent of %*s failed; its Geweke diagnostic is missing."},
    {943, 5982, "in", LogClass::kWarning,
     "The spectral density fit of the first %d percent of %*s failed; its Geweke diagnostic is missing."},
    {943, 5983, "n", LogClass::kWarning, "The half-width test of %*s is missing: the segment holds missing values."},
    {943, 5985, "n", LogClass::kWarning, "The half-width test of %*s is missing: the spectral density fit failed."},
    {943, 5986, "ni", LogClass::kWarning,
     "The half-width test of %*s is missing: the segment has fewer than %d draws."},
    {943, 5987, "", LogClass::kError, "There is not enough memory for the MCMC summaries."},
    {943, 5989, "", LogClass::kWarning,
     "The chains are too short for the Heidelberger-Welch diagnostic; it is not computed."},
    {943, 5990, "d", LogClass::kError, "The Raftery-Lewis quantile %g must lie strictly between 0 and 1."},
    {943, 5991, "d", LogClass::kError, "The Raftery-Lewis accuracy %g must be greater than 0."},
    {943, 5992, "d", LogClass::kError, "The Raftery-Lewis probability %g must lie strictly between 0 and 1."},
    {943, 5993, "d", LogClass::kError, "The Raftery-Lewis epsilon %g must lie strictly between 0 and 1."},
    {943, 5994, "d", LogClass::kError, "The Geweke alpha %g must lie strictly between 0 and 1."},
};

// Guards the list behind extra_entries. The mutex is not recursive, so code that holds it must not
// call find_message or register_message, which both take it themselves. It needs no run-time
// initialisation, so a registration made while another source file's static objects are being
// built can already lock it.
std::mutex extra_mutex;
// Gives access to the messages added at run time. The function does no locking of its own: a
// caller holds extra_mutex for as long as it walks or changes the list. The container is a deque
// because find_message hands out pointers to its elements: push_back on a deque leaves references
// to the existing elements valid, whereas a vector would move them when it grows and leave those
// pointers dangling.
std::deque<CatalogueEntry>& extra_entries() {
  // Built on the first call rather than at program start, so the list exists however early the
  // first registration comes, whatever order the source files' static objects are initialised in.
  static std::deque<CatalogueEntry> entries;
  // A reference, not a copy: register_message has to change the one shared list, and find_message
  // returns addresses inside it that must outlast the call.
  return entries;
}

}  // namespace

// Looks the pair up among the registered messages, then in the built-in table, and returns the
// entry in place, or null when neither has it. The caller does not own the result and must not
// free it. An entry's address stays good while the program runs, since entries are added or
// overwritten but never erased; a pointer to a registered entry shows the new contents once that
// pair is registered again, while a pointer to a table row goes on showing the built-in text.
const CatalogueEntry* find_message(int32_t catalogue, int32_t number) {
  {
    // The inner block ends the lock before the table is searched. The table is constant, so it
    // needs no lock, and a long walk through it then does not hold up other threads' lookups and
    // registrations.
    std::lock_guard<std::mutex> lock(extra_mutex);
    // Registered entries come first so that they take the place of built-in ones. With an entry
    // registered for 405/116, for example, this loop returns it and the table's "The model has no
    // effects." is not reached. The loop variable must stay a reference: the address returned has
    // to be that of the element in the deque, not of a local copy.
    for (const CatalogueEntry& e : extra_entries())
      if (e.catalogue == catalogue && e.number == number) return &e;
  }
  // A plain walk from the top, comparing both numbers, because the rows are grouped by subject and
  // not sorted: 0/121 stands after 0/850, and 405/418 after 405/874. A binary search would miss
  // rows unless the table were sorted first. The number alone is not a key, since catalogues reuse
  // numbers: 0/12 is a column label and 174/12 an error text. Should a pair match more than one
  // row, the upper row is the one returned.
  for (const CatalogueEntry& e : kCatalogue)
    if (e.catalogue == catalogue && e.number == number) return &e;
  // An unknown pair is an ordinary outcome, not a failure of the lookup. Both functions below that
  // work from an entry handle the null: one builds a substitute text, the other gives an empty
  // list.
  return nullptr;
}

// Adds a message, or replaces the one registered earlier under the same catalogue and number, so
// the list holds at most one entry for a pair and the last registration counts. The built-in table
// is left as it is; an entry with the number of a built-in message hides it from find_message. The
// signature must be a real string, empty when the text takes no arguments, because
// read_message_arguments walks it without a null check.
void register_message(const CatalogueEntry& entry) {
  // Held over both the search and the append. If the lock were let go between them, two threads
  // registering the same new pair could both find nothing and both append, and the list would then
  // hold the pair twice.
  std::lock_guard<std::mutex> lock(extra_mutex);
  // The reference is not const because a match is overwritten where it stands; a copy here would
  // lose the change.
  for (CatalogueEntry& e : extra_entries()) {
    // Both parts have to match. An entry for 174/12 must leave one for 405/12 alone, as they are
    // different messages.
    if (e.catalogue == entry.catalogue && e.number == entry.number) {
      // Assigned as a whole, so that signature, class and text change together: a new text with
      // the old signature would have its arguments read with the wrong types. The element keeps
      // its place in the deque, so its address does not change.
      e = entry;
      // Leaves before the append below, which would otherwise add a second entry for the pair. No
      // further match needs to be looked for, since this function is the only one that adds
      // entries and it keeps each pair unique.
      return;
    }
  }
  // Reached only when the pair is not yet in the list. The entry is copied in, so the caller's own
  // object may go away after the call. Appending at the end keeps the addresses that find_message
  // gave out earlier.
  extra_entries().push_back(entry);
}

// Builds the finished text of a message from the arguments of the call. They must match the
// conversions of the entry's text in number, order and type; nothing here checks them against the
// signature. The list is passed on without a copy, so the caller should treat it as used up
// afterwards: whoever also wants the typed values calls read_message_arguments before this.
std::string format_catalogued_message(int32_t catalogue, int32_t number, va_list args) {
  // Uses the common lookup, so a registered text is the one formatted when it hides a built-in
  // one.
  const CatalogueEntry* entry = find_message(catalogue, number);
  // A message without an entry still yields something a reader can trace: with catalogue 405 and
  // number 9999 in neither store, the result is "message 405/9999 (its text is not in the
  // runtime's catalogue)". The arguments are left unread here, because without an entry there is
  // nothing to tell their number or types, and reading a variable argument with the wrong type is
  // undefined.
  if (entry == nullptr)
    return "message " + std::to_string(catalogue) + "/" + std::to_string(number) +
           " (its text is not in the runtime's catalogue)";
  // The formatter gets the host's format text as it stands, including "%*s", which stands for two
  // arguments, a length and a pointer. Its result has more than one part or may have; only the
  // string is passed on.
  return format_host_text(entry->text, args).text;
}

// Reads the call's arguments as typed values, guided by the entry's signature instead of its text.
// Each known letter gives one element, in signature order, but not always one argument: 'i', 'd'
// and 's' take one, 'n' takes two. For 943/5110, with the signature "nii", four arguments are read
// (a length, a pointer and two integers) and three elements come back. A conversion that takes no
// argument, such as the "%%" in 405/82, has no letter.
std::vector<MessageArgument> read_message_arguments(const CatalogueEntry* entry, va_list args) {
  // Stays empty for a message whose signature is empty, so a caller cannot tell from the result
  // alone whether the entry was null or simply takes no arguments.
  std::vector<MessageArgument> out;
  // Accepts the null that find_message returns for an unknown pair, so that a caller can pass the
  // result straight on. This has to come before the copy of the argument list is made: a return
  // after va_copy would need its own va_end.
  if (entry == nullptr) return out;
  va_list ap;
  // Works on a copy so that the caller can still format the message from the same list. On some
  // platforms va_list is an array type, so the parameter is really a pointer to the caller's own
  // list; reading from it directly would move the caller's place forward, and the formatting after
  // it would start behind the last argument.
  va_copy(ap, args);
  // The signature is the only guide to how many arguments there are, since a variable argument
  // list carries neither a count nor types. A letter too many would read past what the caller
  // passed, which is undefined; a letter too few would leave the last arguments out of the result.
  for (const char* s = entry->signature; *s != 0; ++s) {
    // There is no default case: a letter other than these four adds no element and takes no
    // argument. A new kind of argument therefore needs its own case here before a signature may
    // use it; otherwise its argument stays unread and every later letter gets the one before its
    // own. For a signature "xi", the 'i' would read what was meant for 'x'.
    switch (*s) {
      // For the "%d" conversions. Callers must pass a plain int, or something smaller that is
      // promoted to it; a 64-bit value has to be converted at the call, as reading it as int is
      // undefined.
      case 'i':
        // The cast settles the type the element is built from, a 32-bit integer, so that it is
        // told apart from a double by its type and not by its value.
        out.emplace_back(static_cast<int32_t>(va_arg(ap, int)));
        break;
      // Covers "%g" as well as "%.0f": the signature records only the type, not how the number is
      // shown. Counts that may exceed the integer range also travel this way, such as the FREQ
      // value of 405/287, which is reported just because it is above 2147483647. The element keeps
      // the full value, while the text shows it rounded as its conversion says. A float argument
      // arrives as a double, so it fits here too.
      case 'd':
        out.emplace_back(va_arg(ap, double));
        break;
      // A string that ends with a zero byte, for a plain "%s". In 405/73, with the signature
      // "iis", the arguments 12, 3 and "rd" give the elements 12, 3 and "rd", which the text joins
      // as "12 observation(s) of the 3rd stratum". The braces are needed because the case declares
      // a variable, and a jump to a later case may not pass over its initialisation.
      case 's': {
        const char* text = va_arg(ap, const char*);
        // A null pointer becomes an empty string, as building a std::string from null is
        // undefined. An element is added even then, so the positions of the elements go on
        // matching the letters of the signature. The characters are copied into a string of their
        // own rather than kept as a pointer into the caller's buffer.
        out.emplace_back(std::string(text != nullptr ? text : ""));
        break;
      }
      // A name given as a length and a pointer, the pair behind "%*s". The characters need not end
      // with a zero byte, so the length is what bounds the reading.
      case 'n': {
        // The length comes first in the list, then the text. They are read in two statements to
        // fix that order; as two arguments of one call, the compiler could evaluate them in either
        // order and so mix up the integer and the pointer.
        const int length = va_arg(ap, int);
        // Read even when the length is zero or negative. Skipping it would leave the pointer in
        // the list, and the next letter would take it for its own argument.
        const char* text = va_arg(ap, const char*);
        // Takes at most `length` characters, and fewer if a zero byte comes earlier: length 3 with
        // "AGEGROUP" gives "AGE", and length 8 with "AGE" and its zero byte also gives "AGE".
        // strnlen looks at no byte past the length, which matters for text without a zero byte.
        // The test for a positive length comes before the cast, since a negative one would turn
        // into a huge size_t and lift the bound. A null pointer or a length of zero or less gives
        // an empty string, so the element still holds its place.
        out.emplace_back(text != nullptr && length > 0
                             ? std::string(text, strnlen(text, static_cast<size_t>(length)))
                             : std::string());
        break;
      }
    }
  }
  // Closes the copy made by va_copy, which the language requires in the same function. The breaks
  // in the loop leave only the switch, so the walk runs to the end of the signature and arrives
  // here; a return added inside the loop would have to close the copy first. The caller's own list
  // is not ended here, that stays with the function that started it.
  va_end(ap);
  // The elements stand in the order of the signature's letters, which in the table is the order of
  // the conversions in the text, so the first element belongs to the first conversion that takes
  // an argument.
  return out;
}

}  // namespace rt
