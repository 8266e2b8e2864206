// Every failure path of the module's host calls, on whole steps: each
// program of the table below runs once as it is, to count the host calls
// and the pool allocations its step makes, and then once for each of them
// failing in turn (the runtime's failure injection). Whatever fails, the
// step must write a message saying so, never end with 0, never crash, and
// leave the files of earlier output as they were. A failure that ends the
// step ends it with the code of its class; a failure that only ends its BY
// group (the group is skipped with 108, 116 ...) lets the step go on to the
// code it would have ended with anyway, or to the warning code 4. The one
// exception is a refused allocation that the module has a way around (a
// stratum read record by record when it cannot be held in memory): the step
// then gives exactly what it gives with nothing refused, the same
// completion code, log, listing and output files; so does a refused word
// of advice (the module's word that its read is its last of the input). A
// few of the programs also run with each host call running out of the
// host's own memory in turn: the step ends, and the next one runs as if
// nothing had happened.
//
// To extend the loop as a subsystem lands: a step runs as far as the module
// is built and the loop follows it there, so a program below already
// covers what its statements reach. A program that reaches a subsystem
// none of them reaches (ASSESS, BASELINE, BAYES, RANDOM, a selection
// method ...) gets a line in kPrograms, on one of the small data sets the
// fixture writes (or a new one, written the same way), with the output data
// sets its step writes. A new class of failure with a completion code of
// its own gets its code in kFailureCodes.
//
// Each program's loop is a test of its own, so CTest runs them side by
// side. By default every call and every allocation fails in turn, but for
// the middle of a long run of observation reads (kReadsFailedAtEachEnd). With
// TOLMA_FAILURE_INJECTION_STRIDE=K in the environment only the 1st, the
// (K+1)-th ... fail: the sanitizer run of `make test` sets it, where a full
// loop would take many minutes. TOLMA_FAILURE_INJECTION_ONLY=N fails only
// the N-th, to follow one failure in a debugger.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_set_store.h"
#include "host/fault_injection.h"
#include "likelihood/chunked_stratum_walk.h"
#include "step/step_driver.h"
#include "output/output_renderers.h"
#include "output/output_system.h"
#include "statements/parser_services.h"
#include "support/module_host.h"
#include "support/scratch_folder.h"
#include "programs/symbol_table.h"
#include "host/system_options.h"

namespace {

struct Program {
  const char* name;
  const char* text;                        // the statements after PROC
  std::vector<const char*> output_files;  // the files of the output data sets the step writes
  const char* test_switch = nullptr;       // a test switch set on for the step
  const char* cpu_count = nullptr;         // CPUCOUNT= for the step (else the machine's)
  const char* data_memory = nullptr;       // DATAMEMORY= for the step (else the default)
  // The step asks the host for the summaries of the input's columns, which
  // the module can do without (host calls with a way around).
  bool summarizes_columns = false;
  // The step reads the input in ranges the host copies (host calls with a
  // way around: the observations are then read one at a time).
  bool reads_in_ranges = false;
};

// Names the program in the test's name and its messages.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

const Program kPrograms[] = {
    {"LungClassBy",
     "tolma data=lung_by_sex outest=estimates; class ph_ecog; "
     "model time*status(1) = age ph_ecog / ties=efron; by sex;",
     {"estimates.csv"}},
    // With the TEST statements' detail tables (E, PRINT, AVERAGE) and the
    // contrast's coefficients.
    {"VeteranTestsAndHazardRatios",
     "tolma data=veteran_small; class celltype; "
     "model time*status(0) = trt celltype karno / type3(all) risklimits=pl; "
     "hazardratio celltype / diff=ref; contrast 'adeno vs large' celltype 1 -1 0 / estimate=both e; "
     "test trt = karno; avg: test trt, karno / e print average;",
     {}},
    // Under less-than-full-rank coding each CLASS comparison is first
    // tested for estimability.
    {"VeteranGlmHazardRatios",
     "tolma data=veteran_small; class celltype / param=glm; "
     "model time*status(0) = karno celltype; hazardratio celltype;",
     {}},
    // OUTEST= after a fit held short of convergence.
    {"LungOutestNotConverged",
     "tolma data=lung_small outest=estimates covout; model time*status(1) = age sex / maxiter=1;",
     {"estimates.csv"}},
    // Less-than-full-rank coding in BY groups: each group's start-vector
    // check and the Type 3 rows and contrasts that read what it recorded.
    {"LungGlmByGroupContrasts",
     "tolma data=lung_by_sex; class ph_ecog inst / param=glm; "
     "model time*status(1) = age ph_ecog inst / type3; contrast 'ecog 0 vs 1' ph_ecog 1 -1 0 0; by sex;",
     {}},
    // A design of continuous variables without missing values: the level
    // pass takes their ranges from the host's summaries of the columns, and
    // when the host refuses them, it reads the observations instead.
    {"LungRangesFromColumnSummaries",
     "tolma data=lung_small; model time*status(1) = age sex / ties=efron;",
     {},
     nullptr,
     nullptr,
     nullptr,
     true},
    {"LungRobustCovariance",
     "tolma data=lung_small covs(aggregate) outscores=scores; "
     "model time*status(1) = age sex / ties=breslow; id inst;",
     {"scores.csv"}},
    {"LungOutputStatistics",
     "tolma data=lung_small; model time*status(1) = age sex / ties=efron; "
     "output out=stats xbeta=xb stdxbeta=sxb survival=s resmart=mart resdev=dev ressch=_all_ "
     "dfbeta=_all_ ld=ldv;",
     {"stats.csv"}},
    // Rows the fit leaves out (a missing time, a missing status) whose
    // covariates the statements compute for their XBETA.
    {"OutputProgramUnusedRows",
     "tolma data=program_unused_rows; model time*status(0) = z; z = w / 2; "
     "output out=stats xbeta=xb stdxbeta=sxb survival=s;",
     {"stats.csv"}},
    // ORDER=SORTED: each row read where its observation stands in the group.
    {"LungOutputSorted",
     "tolma data=lung_small; model time*status(1) = age / ties=breslow; "
     "output out=stats xbeta=xb survival=s / order=sorted;",
     {"stats.csv"}},
    {"HeartProgrammingStatements",
     "tolma data=heart_small; model futime*fustat(0) = age transplant; "
     "if waittime = . or futime <= waittime then transplant = 0; else transplant = 1;",
     {}},
    // The same read again at every event time (MULTIPASS), the layout a
    // group falls back on when its risk sets would not fit the room for
    // work files.
    {"HeartProgrammingStatementsReread",
     "tolma data=heart_small multipass; model futime*fustat(0) = age transplant; "
     "if waittime = . or futime <= waittime then transplant = 0; else transplant = 1;",
     {}},
    // The statements beyond assignment and IF: RETAIN (a pass over the data
    // set before the fit), a temporary array, SELECT, DO WHILE, date
    // functions, LABEL, PUT and DELETE.
    {"HeartProgramLanguage",
     "tolma data=heart_small; model futime*fustat(0) = age transplant late; label age = 'Age at acceptance'; "
     "retain order 0; order + 1; array level{2} _temporary_ (0 1); "
     "select; when (waittime = . or futime <= waittime) transplant = level{1}; otherwise transplant = level{2}; end; "
     "k = 0; do while (k < 2); k + 1; end; late = (order > 20) + 0 * intck('month', mdy(1, 1, 2020), today()); "
     "if order = 1 then put 'first' age=; if age > 20 then delete;",
     {}},
    {"LungBaselineCovariateSets",
     "tolma data=lung_small plots(overlay=bystratum cl)=(survival cumhaz); "
     "model time*status(1) = age / ties=breslow; strata sex; "
     "baseline out=curves covariates=covariate_sets timelist=100 200 400 survival=_all_ cumhaz=_all_;",
     {"curves.csv"}},
    // Covariate sets named by their values in the graph they share.
    {"LungBaselineCovariateValues",
     "tolma data=lung_small plots(cl)=survival; model time*status(1) = age sex / ties=breslow; "
     "baseline covariates=covariate_sets;",
     {}},
    {"LungBaselineCurveGroups",
     "tolma data=lung_small plots(overlay=individual)=survival; model time*status(1) = age / ties=breslow; "
     "strata sex; baseline out=curves covariates=covariate_sets survival=s;",
     {"curves.csv"}},
    {"LungBaselineReferenceSets",
     "tolma data=lung_small plots=survival; model time*status(1) = age / ties=efron; strata sex; "
     "baseline out=curves survival=_all_ cumhaz=ch / method=efron cltype=loglog;",
     {"curves.csv"}},
    {"LungDirectAdjustedGroups",
     "tolma data=lung_small; class sex; model time*status(1) = age sex / ties=breslow; "
     "baseline out=adjusted outdiff=differences timelist=100 200 400 / diradj group=sex;",
     {"adjusted.csv", "differences.csv"}},
    {"LungDirectAdjustedStrata",
     "tolma data=lung_small; model time*status(1) = age / ties=efron; strata sex; "
     "baseline out=adjusted / diradj(outdiff=differences) cltype=loglog;",
     {"adjusted.csv", "differences.csv"}},
    {"LungDirectAdjustedPlotsByLevel",
     "tolma data=lung_small plots(overlay=bygroup cl)=survival; class sex; model time*status(1) = age sex; "
     "strata ph_ecog; baseline out=adjusted / diradj group=sex;",
     {"adjusted.csv"}},
    {"LungDirectAdjustedPlotsEachCurve",
     "tolma data=lung_small plots(overlay=individual)=survival; class sex; model time*status(1) = age sex; "
     "strata ph_ecog; baseline / diradj group=sex;",
     {}},
    {"LungBaselineRobustById",
     "tolma data=lung_small covs(aggregate); model time*status(1) = age / ties=efron; id inst; strata sex; "
     "baseline out=curves survival=_all_ cumhaz=_all_ / method=efron;",
     {"curves.csv"}},
    {"LungModelChecks",
     "tolma data=lung_small zph(transform=km global out=residuals) ev; "
     "model time*status(1) = age sex / ties=efron;",
     {"residuals.csv"}},
    // Statements that assign to the censoring and a CLASS variable (noted,
    // not used), under NOPRINT, which leaves EV and ZPH nothing to show. A
    // run of the statements that the host could not make must not pass for
    // an observation dropped: the estimates would change.
    {"LungQuietProgramAndModelChecks",
     "tolma data=lung_small noprint zph ev outest=estimates; class sex; "
     "model time*status(1) = agec sex / ties=breslow; agec = age / 10; sex = 1; status = status;",
     {"estimates.csv"}},
    // The fit starts at the values of INITIAL=.
    {"LungAssess",
     "tolma data=lung_small; model time*status(1) = age wt_loss / initial=0.01 0; "
     "assess var=(age wt_loss) ph / resample=20 npaths=2 seed=3;",
     {}},
    // EVENTCODE=: the censoring weights, the weighted likelihood, the
    // score residuals by subject and the robust covariance.
    {"PbcCompetingRisks",
     "tolma data=pbc_small covs(aggregate); id id; model time*status(0) = age bili / eventcode=2;",
     {}},
    // EVENTCODE= with its curves (point estimates and resampled limits,
    // graphs) and its OUTPUT statistics.
    // EVENTCODE(COX)=: the alternative engine reads the status values and
    // runs the ordinary road with the competing cause censored.
    {"PbcCauseSpecificEngine",
     "tolma data=pbc_small; model time*status(0) = age bili / eventcode(cox)=2 ties=efron; "
     "output out=stats xbeta=xb;",
     {"stats.csv"}},
    {"PbcCompetingRisksCurvesAndStatistics",
     "tolma data=pbc_small plots(cl)=cif; model time*status(0) = age bili / eventcode=2; "
     "baseline out=curves cif stdcif= normalsample=5 seed=1; "
     "output out=stats xbeta=xb stdxbeta=sxb ressco=sa sb ressch=ha hb cif=c;",
     {"curves.csv", "stats.csv"}},
    // The ROC bridge: the observations read back through the procedure's
    // model access, two ROC sub-models refitted through the optimizer,
    // Uno's concordance with its resampling and its differences, and the
    // time-dependent areas with their resampled limits, differences,
    // integrated areas and both output data sets.
    {"LungConcordanceAndRoc",
     "tolma data=lung_small concordance=uno(se diff seed=3 iter=20) tau=300 "
     "rocoptions(method=ipcw(cl seed=4 iter=5) auc aucdiff iauc at=100 200 outroc=roc outauc=auc); "
     "model time*status(1) = age sex; roc 'Age' age; roc 'Sex' sex;",
     {"roc.csv", "auc.csv"}},
    // The nearest-neighbour time-dependent areas, their scores' curves at
    // both times from one walk.
    {"LungNearestNeighbourRoc",
     "tolma data=lung_small rocoptions(method=nne auc at=100 200 outauc=auc); model time*status(1) = age sex;",
     {"auc.csv"}},
    // The best-subset search with a forced candidate, and the EXACT
    // likelihood's integrals of lung's tied times.
    {"LungBestSubsets",
     "tolma data=lung_small; model time*status(1) = age sex ph_ecog wt_loss / selection=score include=1 best=2;",
     {}},
    {"LungExactTies", "tolma data=lung_small; model time*status(1) = age sex / ties=exact;", {}},
    // Powers of age that the estimates cannot all support (the fit and the
    // Type 1 models made again without some), then a BY group without
    // events.
    {"LungNearlySingularAndNoEvents",
     "tolma data=lung_censored_group; "
     "model time*status(1) = age a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17 a18 a19 a20 / type1; "
     "array a{19} a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17 a18 a19 a20; "
     "do k = 1 to 19; a{k} = age**(k+1); end; by grp;",
     {}},
    // The CLASS levels and, with GLM coding, the level combinations on worker
    // threads (two CPUs: four workers, batches of 20 observations): their
    // set-up, their batches and their merge.
    {"LungThreadedLevels",
     "tolma data=lung_small; class ph_ecog sex / order=freq param=glm; "
     "model time*status(1) = age ph_ecog*sex / ties=efron;",
     {},
     "_testthreadzlev",
     "2"},
    // One stratum large enough to be walked in chunks on the fit's worker
    // threads (two CPUs: the calling thread and one helper): the workers'
    // set-up (at the records' centring, which they share first), the thread
    // options and the chunks' scratch.
    {"LargeStratumChunkedWalk",
     "tolma data=large_stratum; model time*status(0) = x1 x2 / ties=efron;",
     {},
     nullptr,
     "2"},
    // A DISCRETE stratum walked in chunks on the workers likewise: their
    // sums, the sums carried from chunk to chunk and their terms in the
    // scratch.
    {"StratumDiscreteChunks",
     "tolma data=discrete_stratum; model time*status(0) = x1 x2 / ties=discrete;",
     {},
     nullptr,
     "2"},
    // A covariate that the statements compute from the time, its risk sets
    // laid out per event time and held in memory, enough records for
    // their times to be walked in chunks on the workers: the scratch of
    // the times' blocks and chunks, and the thread options.
    {"EventTimeChunks",
     "tolma data=event_time_stratum; model time*status(0) = x1 late / ties=efron; "
     "if time > 150 then late = x2; else late = 0;",
     {},
     nullptr,
     "2"},
    // Entry and exit records (FAST) of subjects far riskier than the rest
    // that enter late, fitted from a start that spreads the linear
    // predictor over 40: the walks whose sums lose their digits, the
    // targets they keep to give their terms up, and the risk sets held by
    // level, in the fit and in the rows of the robust covariance.
    {"LateRiskyEntriesFast",
     "tolma data=late_entry fast covs inest=late_entry_start; model (start, stop)*status(0) = x / ties=efron;",
     {}},
    // INEST= whose columns are character, their first row numbers: the
    // texts bound to rooms of their own and read as numbers.
    {"LungInestFromTexts", "tolma data=lung_small inest=text_starts; model time*status(1) = age sex;", {}},
    // Shared frailty (RANDOM) on fifteen clusters: the random effect's
    // levels, the inner fits through the optimizer, the dense engine's
    // inverses, the variance's history and the frailty tables; gamma by
    // its search, lognormal by ML updates.
    {"KidneyGammaFrailty",
     "tolma data=kidney_small; class id; model time*status(0) = age sex / itprint; "
     "random id / dist=gamma solution;",
     {}},
    // The post-fitting bridge: each statement's rows from the procedure's
    // model access, the least-squares means over both margins, a simulated
    // adjustment, the slices of an interaction, the store and the scoring
    // code (written at the step's end, only when it went through).
    {"VeteranPostfitStatements",
     "tolma data=veteran_small; class celltype prior; model time*status(0) = celltype|prior karno; "
     "estimate 'adeno vs large' celltype 1 -1 0 / exp cl joint e; "
     "lsmeans celltype / diff adjust=simulate seed=2 cl at karno=60; lsmeans prior / om diff=control adjust=dunnett; "
     "lsmestimate celltype 'a' 1 -1 0 0 / adjust=bon; slice celltype*prior / sliceby=prior diff; "
     "store fitstore; code file='score.txt';",
     {"fitstore.tolmafit", "score.txt"}},
    // Statistics beyond the largest double: CONTRAST's and HAZARDRATIO's
    // notes, and the bridge's of a row, a mean and a joint test.
    {"VeteranStatisticsNotComputed",
     "tolma data=veteran_small; class celltype; model time*status(0) = celltype karno; "
     "contrast 'huge' karno 1e308 / estimate=both; hazardratio karno / units=1e308; "
     "estimate 'huge' karno 1e308, 'plain' karno 1 / cl exp joint; lsmeans celltype / at karno=1e308;",
     {}},
    {"KidneyLognormalFrailty",
     "tolma data=kidney_small; class id; model time*status(0) = age sex / itprint; random id / method=ml;",
     {}},
    // 45 clusters of two at ten event times: more parameters than the
    // optimizer's Newton-Raphson problems, so that the inner fits take their
    // own Newton steps through the low-rank form of the Hessian, and the
    // printed tables have the dense matrices made at the end.
    {"SmallClustersLognormalFrailty",
     "tolma data=small_clusters; class cluster; model time*status(0) = x1 x2; random cluster / method=ml;",
     {}},
    {"SmallClustersGammaFrailty",
     "tolma data=small_clusters; class cluster; model time*status(0) = x1 x2; random cluster / dist=gamma;",
     {}},
    // The Bayesian analysis: Gibbs sampling (adaptive rejection draws) with a
    // RELVAR= prior, the Gelman chains and the evaluation counts, and the
    // random-walk Metropolis engine with its tuning and history tables; both
    // write OUTPOST=, and report every posterior table, the diagnostic plots
    // and posterior hazard ratios.
    {"LungBayesGibbs",
     "tolma data=lung_small; class sex; model time*status(1) = age sex; hazardratio sex; "
     "bayes seed=3 nbi=5 nmc=10 coeffprior=normal(relvar=2) statistics=all diagnostics=all allchains neval "
     "plots=(trace autocorr density) outpost=posterior;",
     {"posterior.csv"}},
    {"LungBayesRandomWalk",
     "tolma data=lung_small; model time*status(1) = age; hazardratio age / units=5; "
     "bayes seed=3 nbi=5 nmc=10 sampling=rwm diagnostics=(gelman geweke) plots(unpack groupby=type)=(trace density) "
     "outpost=posterior;",
     {"posterior.csv"}},
    // The Zellner prior with a random Tau: the posterior-mode search through
    // the optimizer bridge, then the Gibbs sampler with Tau's draws.
    {"LungBayesZellner",
     "tolma data=lung_small; model time*status(1) = age sex; "
     "bayes seed=3 nbi=5 nmc=10 coeffprior=zellner(gamma) outpost=posterior;",
     {"posterior.csv"}},
    // The spline baseline: the knot pass, the fit through the optimizer
    // bridge, the spline parameters' prior, the Metropolis chains with the
    // Gelman chains, OUTEST= with its covariance rows, OUTPOST=, the
    // posterior tables, HAZARDRATIO and the posterior BASELINE curves.
    {"LungBayesSpline",
     "tolma data=lung_small outest=estimates covout; model time*status(1) = age sex; hazardratio age; "
     "baseline out=spline_baseline survival=_all_ timelist=100 300; "
     "bayes seed=3 nbi=5 nmc=10 spline(df=2 prior=normal(relvar=4)) coeffprior=normal(var=10) "
     "diagnostics=gelman outpost=posterior;",
     {"estimates.csv", "spline_baseline.csv", "posterior.csv"}},
    // The spline baseline's INPUT= priors: the coefficients' covariance and
    // the spline parameters' own MEAN and VAR rows, each bound once and read
    // for the group.
    {"LungBayesSplineInputPriors",
     "tolma data=lung_small; model time*status(1) = age sex; "
     "bayes seed=3 nbi=5 nmc=10 spline(df=2 prior=normal(input=spline_prior)) "
     "coeffprior=normal(input=spline_coeff_prior) outpost=posterior;",
     {"posterior.csv"}},
    // BASELINE under BAYES: the posterior curves of the strata's reference
    // sets, with plots.
    {"LungBayesBaseline",
     "tolma data=lung_small plots=survival; model time*status(1) = age; strata sex; "
     "baseline out=bayes_baseline outsample=bayes_sample survival=_all_ cumhaz=_all_ xbeta=xb timelist=10 200; "
     "bayes seed=3 nbi=5 nmc=10 diagnostics=none statistics=none;",
     {"bayes_baseline.csv", "bayes_sample.csv"}},
    // The piecewise-exponential model: its data pass, fit and initial
    // estimates, a joint INPUT= prior of the log hazards and the
    // coefficient, INITIAL= rows for the Gelman chains; on the hazard scale
    // a gamma prior from INPUT= under the Metropolis engine.
    {"LungBayesPiecewiseInputPrior",
     "tolma data=lung_small; model time*status(1) = age; "
     "bayes seed=3 nbi=5 nmc=10 piecewise=loghazard(n=3 prior=normal(input=joint_prior)) "
     "coeffprior=normal(input=joint_prior) initial=piecewise_starts diagnostics=gelman outpost=posterior;",
     {"posterior.csv"}},
    {"LungBayesPiecewiseGammaInput",
     "tolma data=lung_small; model time*status(1) = age; "
     "bayes seed=3 nbi=5 nmc=10 sampling=rwm piecewise=hazard(n=3 prior=gamma(input=gamma_prior)) "
     "outpost=posterior;",
     {"posterior.csv"}},
    // The piecewise model under a Zellner prior: the posterior-mode search
    // on the piecewise likelihood and its gradient.
    {"LungBayesPiecewiseZellner",
     "tolma data=lung_small; model time*status(1) = age sex; "
     "bayes seed=3 nbi=5 nmc=10 piecewise=hazard(n=3) coeffprior=zellner(g=0.01) outpost=posterior;",
     {"posterior.csv"}},
    // The same search with (start, stop] input: the exposures from each
    // record's entry.
    {"LateEntryBayesPiecewiseZellner",
     "tolma data=late_entry; model (start, stop)*status(0) = x; "
     "bayes seed=3 nbi=5 nmc=10 piecewise=loghazard(n=3) coeffprior=zellner(g=0.01) outpost=posterior;",
     {"posterior.csv"}},
    // The post-fitting statements after BAYES: the bridge reads the group's
    // draws back through the post-fit store's row routine and summarises
    // each row with the module's chain library; the store keeps the draws
    // and the code scores at their means. The random-walk engine's sample
    // holds the estimated coefficients only, which the reader spreads over
    // the design columns.
    {"VeteranBayesPostfitStatements",
     "tolma data=veteran_small; class celltype prior; model time*status(0) = celltype|prior karno; "
     "estimate 'adeno vs large' celltype 1 -1 0 / exp joint; lsmeans celltype / diff exp adjust=tukey; "
     "lsmestimate celltype 'a' 1 -1 0 0 / exp; slice celltype*prior / sliceby=prior; "
     "store bayesfit; code file='bayes_score.txt'; "
     "bayes seed=3 nbi=5 nmc=10 sampling=rwm outpost=posterior;",
     {"posterior.csv", "bayesfit.tolmafit", "bayes_score.txt"}},
    // The Bayesian frailty analysis after the frailty fit: the host's
    // sampler and recorder, the group's records held in it, the sampler's
    // run, the set-up tables, OUTPOST= and the OUTEST= rows.
    {"KidneyBayesFrailty",
     "tolma data=kidney_small outest=estimates; class id; model time*status(0) = age sex; random id; "
     "bayes seed=3 nbi=5 nmc=10 outpost=posterior;",
     {"posterior.csv", "estimates.csv"}},
    // Under a BY variable: the group's sample laid out under the step's
    // coefficients and frailties. (One group: a later group's draws would
    // change with the seed an earlier failed group did not draw.)
    {"KidneyBayesFrailtyBy",
     "tolma data=kidney_by_part; by part; class id; model time*status(0) = age sex; random id; "
     "bayes seed=3 nbi=5 nmc=10 outpost=posterior;",
     {"posterior.csv"}},
    // The Cox model under a BY variable, by the Gibbs sampler (with the
    // evaluation counts) and by the random-walk engine: the group's sample
    // laid out under the step's coefficients.
    {"KidneyBayesGibbsBy",
     "tolma data=kidney_by_part; by part; model time*status(0) = age sex; "
     "bayes seed=3 nbi=5 nmc=10 neval outpost=posterior;",
     {"posterior.csv"}},
    {"KidneyBayesRandomWalkBy",
     "tolma data=kidney_by_part; by part; model time*status(0) = age sex; "
     "bayes seed=3 nbi=5 nmc=10 sampling=rwm outpost=posterior;",
     {"posterior.csv"}},
    // The frailty analysis's data sets: the chain's start from INITIAL=
    // (the coefficients, frailties by name, Theta) and a coefficient prior's
    // covariance from INPUT=, factored for the sampler.
    {"KidneyBayesFrailtyDataSets",
     "tolma data=kidney_small; class id; model time*status(0) = age sex; random id; "
     "bayes seed=3 nbi=5 nmc=10 initial=frailty_starts coeffprior=normal(input=frailty_prior) outpost=posterior;",
     {"posterior.csv"}},
    // Model variables of the programming statements beside RANDOM, one of
    // them reading the time: the random effect's levels beside the
    // program's variables, the frailty fit over the records of each event
    // time, and the Bayesian frailty sampler's EFRON pass over them.
    {"KidneyFrailtyPrograms",
     "tolma data=kidney_small; class id; model time*status(0) = age2 sex st / ties=efron; "
     "age2 = age / 10; st = sex * (time > 100); random id; bayes seed=3 nbi=5 nmc=10;",
     {}},
    // The observation records held in the fit's block with their strata
    // numbers, sorted there by stratum and made into the fit's records.
    // A plain fit, whose observation read is its last read of the input:
    // the host may hand back the data set's memory behind it.
    {"LungPlainFitLastRead", "tolma data=lung_small; model time*status(1) = age sex / ties=efron;", {}},
    // The same read in ranges on the step's threads: a refused range, or a
    // refused move of the read past them, leaves the read to the
    // one-at-a-time road from where the ranges stopped.
    {"LungPlainFitReadInRanges",
     "tolma data=lung_small; model time*status(1) = age sex / ties=efron;",
     {},
     nullptr,
     "4",
     nullptr,
     false,
     true},
    {"LungStrataHeldInTheBlock",
     "tolma data=lung_small; class sex; model time*status(1) = age sex / ties=efron; strata ph_ecog;",
     {}},
    // The data set's values held in a work file, and the records streamed
    // from the step's work files at every iteration (NOTINCORE), stratum
    // by stratum, with the Type 3 tests' fits after the model's.
    {"LungPagedDataNotInCore",
     "tolma data=lung_small notincore; class sex; model time*status(1) = age sex / ties=efron type3(all); "
     "strata ph_ecog;",
     {},
     nullptr,
     nullptr,
     "1K"},
};

// Completion codes of failures: a BY group's data (108), a numerical failure
// (112), memory within a BY group (116), a failed host call (120), an input
// that cannot be read (1008), a set-up that failed (1012), step memory
// (1016), a utility file (1020).
const std::set<int32_t> kFailureCodes = {108, 112, 116, 120, 1008, 1012, 1016, 1020};

// What an earlier step left in the files of the step's output data sets.
constexpr char kEarlierOutput[] = "written,by\nan,earlier step\n";

// The lines of a bundled data set. A file that is not there (the test run
// outside CTest, without TOLMA_TEST_DATA naming tests/data) fails the test
// with its path rather than leaving the fixtures to work on no lines.
std::vector<std::string> read_lines(const std::string& file) {
  const std::string path = test_data_path(file);
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path + ": set TOLMA_TEST_DATA to the tests/data folder");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The header and the first `rows` rows of a bundled data set: a step on it
// makes fewer host calls than one on the whole.
std::string first_rows(const std::string& file, size_t rows) {
  std::vector<std::string> lines = read_lines(file);
  if (lines.size() > rows + 1) lines.resize(rows + 1);
  return join_lines(lines);
}

// 45 clusters of two records at whole-number times 1 .. 10, the times of a
// cluster shrinking with its number's remainder by 3 (a frailty).
std::string small_clusters_csv() {
  std::ostringstream out;
  out << "time,status,cluster,x1,x2\n";
  for (int32_t i = 0; i < 90; ++i) {
    const int32_t cluster = i % 45;
    out << 1 + (i * 7) % 10 / (1 + cluster % 3) << ',' << (i % 3 != 0) << ',' << cluster + 1 << ','
        << ((i * 37) % 101) / 25.0 - 2 << ',' << ((i * 53) % 17) / 4.0 - 2 << '\n';
  }
  return out.str();
}

// One stratum of `records` records at 400 times (heavy ties) with two
// covariates unrelated to the time, in a fixed pseudo-random pattern: a
// few hundred more than the fewest that a BRESLOW or EFRON fit walks in
// chunks make a stratum that it walks so; 2,600 one that a DISCRETE fit
// walks in two chunks; 180 give risk sets per event time of some 12,000
// records in all, which an EFRON fit walks in chunks of event times.
std::string stratum_csv(int32_t records) {
  std::ostringstream out;
  out << "time,status,x1,x2\n";
  for (int32_t i = 0; i < records; ++i)
    out << 1 + (i * 7919) % 400 << ',' << (i % 4 != 0) << ',' << ((i * 37) % 101) / 25.0 - 2 << ','
        << ((i * 53) % 17) / 4.0 - 2 << '\n';
  return out.str();
}

// Thirty subjects at risk from time 0 and six whose x lies some 35 higher,
// each entering late and leaving a time unit or two later.
std::string late_entry_csv() {
  std::ostringstream out;
  out << "start,stop,status,x\n";
  for (int32_t i = 1; i <= 30; ++i) out << "0," << 5 + (i * 7) % 30 << ',' << (i % 4 != 0) << ',' << (i % 9) / 4.0 - 1 << '\n';
  for (int32_t j = 1; j <= 6; ++j) out << 10 + 3 * j << ',' << 11 + 3 * j + j % 2 << ",1," << 33 + j << '\n';
  return out.str();
}

// lung.csv sorted by sex, for the BY groups.
std::string lung_sorted_by_sex() {
  std::vector<std::string> lines = read_lines("lung.csv");
  auto sex = [](const std::string& line) {
    std::stringstream cells(line);
    std::string cell;
    for (int i = 0; i < 5; ++i) std::getline(cells, cell, ',');
    return cell;
  };
  std::stable_sort(lines.begin() + 1, lines.end(),
                   [&](const std::string& a, const std::string& b) { return sex(a) < sex(b); });
  return join_lines(lines);
}

// The first 60 rows of lung.csv as BY group 1, and five more, censored
// (status 1), as group 2: a group without events.
std::string lung_with_censored_group() {
  std::vector<std::string> lines = read_lines("lung.csv");
  lines.resize(66);
  lines[0] += ",grp";
  for (size_t i = 1; i < lines.size(); ++i) {
    if (i > 60) {
      // status is the third cell
      const size_t first = lines[i].find(',', lines[i].find(',') + 1) + 1;
      lines[i] = lines[i].substr(0, first) + "1" + lines[i].substr(lines[i].find(',', first));
    }
    lines[i] += i > 60 ? ",2" : ",1";
  }
  return join_lines(lines);
}

// The first 30 rows of kidney.csv (patients 1 to 15) as BY group 1.
std::string kidney_in_one_part() {
  std::vector<std::string> lines = read_lines("kidney.csv");
  lines.resize(31);
  lines[0] = "part," + lines[0];
  for (size_t i = 1; i < lines.size(); ++i) lines[i] = "1," + lines[i];
  return join_lines(lines);
}

// Every line of `part` is a line of `whole`: a data set whose rows are
// some of the rows of the data set written with nothing failing.
bool lines_among(const std::string& part, const std::string& whole) {
  std::set<std::string> lines;
  std::stringstream whole_in(whole);
  for (std::string line; std::getline(whole_in, line);) lines.insert(line);
  std::stringstream part_in(part);
  for (std::string line; std::getline(part_in, line);)
    if (lines.count(line) == 0) return false;
  return !part.empty();
}

int64_t environment_number(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  const long long value = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
  return value > 0 ? value : fallback;
}

// Reads of one observation after another, with no other host call
// between, take the same road whichever of them fails: of a run longer than
// twice this many, only the first and the last this many are failed. The
// runs over the small data sets, a few hundred observations at most, are
// failed whole; a large data set's thousands are not failed one by one.
constexpr int64_t kReadsFailedAtEachEnd = 256;

// The host calls, by number, of the reads inside such long runs.
std::set<int64_t> middle_reads(const std::vector<int64_t>& reads) {
  std::set<int64_t> middle;
  for (size_t first = 0, end = 0; first < reads.size(); first = end) {
    for (end = first + 1; end < reads.size() && reads[end] == reads[end - 1] + 1;) ++end;
    for (size_t i = first + kReadsFailedAtEachEnd; i + kReadsFailedAtEachEnd < end; ++i) middle.insert(reads[i]);
  }
  return middle;
}

// The failures to inject, out of `count`: every one but `spared`, every
// K-th of them under a stride, or the one N asked for (to look at one
// failure in a debugger).
std::vector<int64_t> failures_to_inject(int64_t count, const std::set<int64_t>& spared = {}) {
  const int64_t only = environment_number("TOLMA_FAILURE_INJECTION_ONLY", 0);
  if (only > 0) return {only};
  const int64_t stride = environment_number("TOLMA_FAILURE_INJECTION_STRIDE", 1);
  std::vector<int64_t> numbers;
  for (int64_t n = 1; n <= count; n += stride)
    if (spared.count(n) == 0) numbers.push_back(n);
  return numbers;
}

// While a step runs with nothing failing, the number of each host call
// that reads an observation, in the order the step makes them.
struct NotedReads {
  rt::FaultInjection* faults;
  host_service::host_read_observation::type* read;
  std::vector<int64_t> numbers;
};
NotedReads* noted_reads = nullptr;

HostStatus note_read(ReadRequest* request) {
  noted_reads->numbers.push_back(noted_reads->faults->calls_counted());
  return noted_reads->read(request);
}

// The same for the calls the module has a way around when they fail, one
// noter a service, into one set: a refused summary of the input's columns
// sends the level pass through the observations, a refused word that a
// read is the input's last leaves the step as it was, and a refused range
// copy leaves the read to the one-at-a-time road; either way the step
// gives what it gives with nothing failing.
template <class Service, class Routine = typename Service::type>
struct NotedWayAround;

template <class Service, class... Arguments>
struct NotedWayAround<Service, HostStatus(Arguments...)> {
  static inline rt::FaultInjection* faults = nullptr;
  static inline HostStatus (*call)(Arguments...) = nullptr;
  static inline std::set<int64_t>* numbers = nullptr;
  static inline int64_t noted_calls = 0;  // since the noter was put in place

  static HostStatus note(Arguments... arguments) {
    ++noted_calls;
    numbers->insert(faults->calls_counted());
    return call(arguments...);
  }
  // Puts the noter in the service's place while `tables` serve a run.
  static void install(rt::ServiceTables& tables, std::set<int64_t>* into) {
    faults = &tables.faults();
    call = tables.installed<Service>();
    numbers = into;
    noted_calls = 0;
    tables.install<Service>(&note);
  }
  // Puts the service back.
  static void remove(rt::ServiceTables& tables) {
    tables.install<Service>(call);
    numbers = nullptr;
  }
};

using NotedSummaries = NotedWayAround<host_service::host_summarize_numeric_columns>;
using NotedAdvice = NotedWayAround<host_service::host_read_input_last_time>;
using NotedRanges = NotedWayAround<host_service::host_copy_observation_range>;

class FailureInjectionTest : public ModuleHostTest, public ::testing::WithParamInterface<Program> {
 protected:
  FailureInjectionTest() {
    work_.write("lung_by_sex.csv", lung_sorted_by_sex());
    work_.write("lung_small.csv", first_rows("lung.csv", 60));
    work_.write("kidney_small.csv", first_rows("kidney.csv", 30));
    work_.write("small_clusters.csv", small_clusters_csv());
    work_.write("kidney_by_part.csv", kidney_in_one_part());
    work_.write("lung_censored_group.csv", lung_with_censored_group());
    work_.write("veteran_small.csv", first_rows("veteran.csv", 60));
    work_.write("heart_small.csv", first_rows("heart_one_row.csv", 40));
    work_.write("pbc_small.csv", first_rows("pbc_cr.csv", 60));
    work_.write("covariate_sets.csv", "age,sex\n60,1\n70,2\n");
    work_.write("program_unused_rows.csv", "time,status,w\n1,1,2\n2,1,0\n3,0,2\n.,1,2\n2.5,.,2\n4,1,.\n");
    work_.write("large_stratum.csv", stratum_csv(kChunkedStratumRecords + 400));
    work_.write("discrete_stratum.csv", stratum_csv(2600));
    work_.write("event_time_stratum.csv", stratum_csv(180));
    work_.write("late_entry.csv", late_entry_csv());
    work_.write("late_entry_start.csv", "x\n1\n");
    work_.write("text_starts.csv", "age,sex\n0.01,-0.5\nthe first row,holds the starts\n");
    work_.write("joint_prior.csv",
                "_TYPE_,_NAME_,Alpha1,Alpha2,Alpha3,age\nMEAN,,-6,-6,-6,0\nCOV,Alpha1,4,0,0,0.01\n"
                "COV,Alpha2,0,4,0,0\nCOV,Alpha3,0,0,4,0\nCOV,age,0.01,0,0,0.01\n");
    work_.write("piecewise_starts.csv", "Alpha1,Alpha2,Alpha3,age\n-6,-5.8,-5.6,0.01\n-5.9,-5.7,-5.5,0.02\n");
    work_.write("gamma_prior.csv", "_TYPE_,Lambda1,Lambda2,Lambda3\nSHAPE,2,2,2\nISCALE,100,100,100\n");
    work_.write("spline_prior.csv", "_TYPE_,Gamma1,Gamma2,Gamma3\nMEAN,-5,1,0\nVAR,100,100,100\n");
    work_.write("spline_coeff_prior.csv", "_TYPE_,_NAME_,age,sex\nCOV,age,0.01,0.001\nCOV,sex,0.001,1\n");
    work_.write("frailty_starts.csv", "age,sex,id1,id2,Theta\n0.01,-0.5,0.1,-0.1,0.5\n");
    work_.write("frailty_prior.csv", "_TYPE_,_NAME_,age,sex\nCOV,age,0.01,0\nCOV,sex,0,1\n");
    host_.data_sets().library().set_work_folder(work_.path());
    host_.output().add_sink(std::make_unique<rt::ListingSink>(listing_));
    // The graph requests take their road (the graphs themselves are not
    // drawn here).
    host_.output().set_graphics_enabled(true);
  }
  ~FailureInjectionTest() override { host_.tables().disarm_faults(); }

  struct Outcome {
    int32_t code;
    int errors;  // error lines of the log
    bool fired;
    std::vector<std::string> log;      // without the line of the injection itself
    std::string listing;
    std::vector<std::string> outputs;  // the output data sets' files afterwards

    bool same_as(const Outcome& other) const {
      return code == other.code && log == other.log && listing == other.listing && outputs == other.outputs;
    }
  };

  Outcome run(const rt::FaultPlan& plan) {
    const Program& program = GetParam();
    for (const char* file : program.output_files) work_.write(file, kEarlierOutput);
    log_.clear();
    listing_.str("");
    if (program.test_switch != nullptr) host_.symbols().set_switch(program.test_switch, 1);
    if (program.cpu_count != nullptr) host_.options().set("CPUCOUNT", program.cpu_count);
    if (program.data_memory != nullptr) host_.options().set("DATAMEMORY", program.data_memory);
    host_.tables().arm_faults(plan);
    rt::set_step_source(program.text, 1);
    const int32_t code = run_step([] { run_procedure_step(); });
    host_.tables().disarm_faults();
    Outcome outcome{code, 0, host_.tables().faults().fired(), {}, listing_.str(), {}};
    for (const std::string& line : log_) {
      if (line.find("failure injection:") != std::string::npos) continue;
      outcome.errors += line.rfind("ERROR", 0) == 0 ? 1 : 0;
      outcome.log.push_back(line);
    }
    for (const char* file : program.output_files) outcome.outputs.push_back(work_.read(file));
    return outcome;
  }

  // Runs the program with nothing failing: the outcome, and the number of
  // host calls and of allocations its step makes; with `reads`, the
  // numbers of the calls that read an observation, with `ways_around` those
  // of the calls the module has a way around.
  Outcome run_whole(int64_t* calls, int64_t* allocations, std::vector<int64_t>* reads = nullptr,
                    std::set<int64_t>* ways_around = nullptr) {
    NotedReads noting{&host_.tables().faults(), host_.tables().installed<host_service::host_read_observation>(), {}};
    if (reads != nullptr) {
      noted_reads = &noting;
      host_.tables().install<host_service::host_read_observation>(&note_read);
    }
    if (ways_around != nullptr) {
      NotedSummaries::install(host_.tables(), ways_around);
      NotedAdvice::install(host_.tables(), ways_around);
      NotedRanges::install(host_.tables(), ways_around);
    }
    const Outcome whole = run(rt::FaultPlan{});
    host_.tables().install<host_service::host_read_observation>(noting.read);
    noted_reads = nullptr;
    if (ways_around != nullptr) {
      NotedSummaries::remove(host_.tables());
      NotedAdvice::remove(host_.tables());
      NotedRanges::remove(host_.tables());
    }
    if (reads != nullptr) *reads = std::move(noting.numbers);
    *calls = host_.tables().faults().calls_counted();
    *allocations = host_.tables().faults().allocations_counted();
    return whole;
  }

  // The step with one failure: what the loop asserts of every one.
  void check_failed_step(const Outcome& whole, const rt::FaultPlan& plan, const std::string& what) {
    const Outcome failed = run(plan);
    SCOPED_TRACE(what);
    EXPECT_TRUE(failed.fired);
    if (plan.failing_allocation != 0 && failed.same_as(whole)) return;
    EXPECT_NE(failed.code, 0);
    if (failed.code == whole.code || failed.code == kCodeWarning)
      EXPECT_GT(failed.errors, whole.errors) << "no message says what failed";
    else
      EXPECT_TRUE(kFailureCodes.count(failed.code) != 0 && failed.errors > 0) << "code " << failed.code << ::testing::PrintToString(failed.log);
    // A step that went on past a failed BY group writes the other groups'
    // rows; one that ended early keeps the earlier files, unless it had
    // already written them whole.
    const bool went_on = failed.code < kCodeStepEndsNow && failed.code != kCodeHostCallFailed;
    for (size_t i = 0; i < failed.outputs.size(); ++i)
      EXPECT_TRUE(failed.outputs[i] == kEarlierOutput || failed.outputs[i] == whole.outputs[i] ||
                  (went_on && lines_among(failed.outputs[i], whole.outputs[i])))
          << GetParam().output_files[i] << " damaged:\n"
          << failed.outputs[i];
  }

  ScratchFolder work_;
  std::ostringstream listing_;
};

TEST_P(FailureInjectionTest, EveryFailedHostCallIsReported) {
  int64_t calls = 0, allocations = 0;
  std::vector<int64_t> reads;
  std::set<int64_t> ways_around;
  const Outcome whole = run_whole(&calls, &allocations, &reads, &ways_around);
  ASSERT_EQ(whole.errors, 0) << "the program itself fails";
  ASSERT_GT(calls, 0);
  EXPECT_TRUE(!GetParam().summarizes_columns || !ways_around.empty()) << "no summary was asked for";
  EXPECT_TRUE(!GetParam().reads_in_ranges || NotedRanges::noted_calls > 0) << "no range was copied";
  for (int64_t n : failures_to_inject(calls, middle_reads(reads))) {
    if (ways_around.count(n) == 0) {
      check_failed_step(whole, {rt::kEveryHostCall, n, 0}, "host call " + std::to_string(n));
      continue;
    }
    const Outcome failed = run({rt::kEveryHostCall, n, 0});
    EXPECT_TRUE(failed.fired);
    EXPECT_TRUE(failed.same_as(whole)) << "host call " << n
                                       << " (a summary, the word of the last read or a range copy) refused: "
                                       << failed.code;
  }
}

TEST_P(FailureInjectionTest, EveryRefusedAllocationIsReported) {
  int64_t calls = 0, allocations = 0;
  const Outcome whole = run_whole(&calls, &allocations);
  ASSERT_GT(allocations, 0);
  for (int64_t n : failures_to_inject(allocations))
    check_failed_step(whole, {rt::kEveryHostCall, 0, n}, "allocation " + std::to_string(n));
}

INSTANTIATE_TEST_SUITE_P(Programs, FailureInjectionTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return info.param.name; });

// The host running out of its own memory in a call (its containers throw):
// the step ends with a failure code and a message, and the next step runs
// as if nothing had happened. One guard serves every call, so a few
// programs that reach the services, output objects and analyses most
// exposed to it (a table's rows, programming statements, ASSESS's paths,
// threaded levels) stand for the rest, each running out in every third of
// its calls.
class HostMemoryTest : public FailureInjectionTest {};

constexpr int64_t kHostMemoryCallStride = 3;

TEST_P(HostMemoryTest, EveryHostCallThatRunsOutOfMemoryEndsOnlyItsStep) {
  int64_t calls = 0, allocations = 0;
  const Outcome whole = run_whole(&calls, &allocations);
  ASSERT_GT(calls, 0);
  for (int64_t n : failures_to_inject(calls)) {
    if (n % kHostMemoryCallStride != 1) continue;
    rt::FaultPlan plan{rt::kEveryHostCall, 0, 0};
    plan.exhausted_call = n;
    const Outcome failed = run(plan);
    SCOPED_TRACE("host call " + std::to_string(n));
    EXPECT_TRUE(failed.fired);
    EXPECT_TRUE(kFailureCodes.count(failed.code) != 0) << "code " << failed.code;
    EXPECT_TRUE(std::any_of(failed.log.begin(), failed.log.end(), [](const std::string& line) {
      return line.find("There is not enough memory") != std::string::npos;
    }));
    EXPECT_TRUE(run(rt::FaultPlan{}).same_as(whole)) << "the next step is not the step run alone";
  }
}

const Program& program_named(std::string_view name) {
  for (const Program& program : kPrograms)
    if (name == program.name) return program;
  std::abort();
}

const Program kHostMemoryPrograms[] = {program_named("LungClassBy"), program_named("HeartProgrammingStatements"),
                                       program_named("LungAssess"), program_named("LungThreadedLevels")};

INSTANTIATE_TEST_SUITE_P(Programs, HostMemoryTest, ::testing::ValuesIn(kHostMemoryPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return info.param.name; });

}  // namespace
