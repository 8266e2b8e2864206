// What each statement option puts into the parsed statement: one row per
// option of the PROC, CLASS, BY, ID, STRATA, FREQ, WEIGHT, ASSESS, TEST,
// CONTRAST, HAZARDRATIO, BAYES, MODEL, RANDOM, OUTPUT and BASELINE
// statements, tried with every spelling, and the slot, flag bit, list code
// or constant that reaches the StatementNode.
//
// Fixture variables, numbered from 1: time status age sex x1 x2 x3 x4 x5
// ph_ecog meal_cal wt_loss inst_name start stop.
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "grammar_descriptor.h"
#include "statement_parse_fixture.h"

namespace {

// Parses one small step for each spelling of each option and checks the single slot or flag it
// should set. A table row holds a statement template, its spellings and an expected result built
// by one of the short factory functions. The fixture puts the spelling into the template,
// surrounds it with the statements needed for a complete step, parses that, walks to the node that
// should carry the option and compares. Place decides both the position of the text in the step
// and the node that is read, so a wrong value there makes a row inspect another statement's slots.
enum class Place {
  kProc,         // the text is the PROC statement
  kProcRecord,   // a statement before MODEL that writes into the PROC record
  kBeforeModel,  // a statement before MODEL, inspected itself
  kModel,        // the text is the MODEL statement
  kAfterModel,   // a statement after MODEL, inspected itself
};

// Selects how the expected result is compared, and with it which members of Expect are read.
// kNumber and kConstant both look at one number but demand different presence marks, so a keyword
// code cannot pass for a typed value. kIntegers, kNumbers and kTexts compare whole lists,
// including order and length, whereas kText reads a single string. kAccepted asks only that the
// step parses.
enum class Check { kFlag, kNoFlag, kNumber, kConstant, kIntegers, kNumbers, kTexts, kText, kDataSet, kAccepted };

// One shape serves all the checks, with the unused members left at zero or empty. The factories
// below fill it by position, so a change in member order here must be carried through each of
// them.
struct Expect {
  Check check;
  // Slots and flag bytes are separate arrays of the node: 0 in a Flag row is the first flag byte,
  // and 0 in an Integers row is the first slot.
  int where;  // slot, or flag byte
  // For a data-set check this carries the expected kind instead, input or output, and is compared
  // for equality rather than used as a mask.
  int bit;    // flag bit value
  // Integer lists and constant codes are held here as well. A double represents each 32-bit
  // integer exactly, so converting a list back before the comparison loses nothing.
  std::vector<double> numbers;
  // Used by the two text checks; the single-text check reads only the first entry.
  std::vector<std::string> texts;
};

// Flag(0, 0x08) for COVS demands that bit in byte 0 and ignores the other seven. A row therefore
// does not notice an extra bit set beside the expected one.
Expect Flag(int byte, int bit) { return {Check::kFlag, byte, bit, {}, {}}; }
// Used where a word is accepted but must leave a bit alone: DEBUG parses, and bit 0x08 of byte 0,
// which COVS sets, stays clear.
Expect NoFlag(int byte, int bit) { return {Check::kNoFlag, byte, bit, {}, {}}; }
// For a value typed in the statement: XCBBCOUNT=3 is Number(31, 3). Signs and fractions are kept,
// as in SEED=-5 and ALPHA=0.1.
Expect Number(int slot, double v) { return {Check::kNumber, slot, 0, {v}, {}}; }
// For a keyword that the grammar turns into a code. ESTIMATOR=KM and ESTIMATOR=PL both give code 0
// in slot 55, and BRESLOW, NELSON and AALEN give 1; spellings that share a row are synonyms.
Expect Constant(int slot, double code) { return {Check::kConstant, slot, 0, {code}, {}}; }
// Covers variable numbers, keyword codes kept as zero or negative entries, and running counts.
// CONTRAST 'c' age 1 x1 -1 2, x2 3 shows the last kind: slot 3 holds {1, 3, 4}, the coefficient
// total after age, x1 and x2, and slot 4 holds {2, 3}, the effect total after each of the two
// rows.
Expect Integers(int slot, std::vector<double> v) { return {Check::kIntegers, slot, 0, std::move(v), {}}; }
// For lists of typed values, with ranges written out: AT=1 2 4 to 6 is expected as {1, 2, 4, 5,
// 6}.
Expect Numbers(int slot, std::vector<double> v) { return {Check::kNumbers, slot, 0, std::move(v), {}}; }
// For lists of names or quoted strings, in the order written: TEST age, x1 - 2*x2 = 3 yields age,
// x1 and x2.
Expect Texts(int slot, std::vector<std::string> t) { return {Check::kTexts, slot, 0, {}, std::move(t)}; }
// For a slot that holds one string, such as the label of a CONTRAST or the ROCLABEL of a MODEL.
Expect Text(int slot, std::string t) { return {Check::kText, slot, 0, {}, {std::move(t)}}; }
// The kind travels in the bit member. DATA=lung and INEST=lung are both inputs, told apart by
// slots 26 and 28.
Expect Input(int slot) { return {Check::kDataSet, slot, kDataSetInput, {}, {}}; }
// The same check with the output kind, so an option that opened its data set in the wrong
// direction would fail even though its slot is filled.
Expect Output(int slot) { return {Check::kDataSet, slot, kDataSetOutput, {}, {}}; }
// For words that have no slot or flag to compare here, such as TRACE. The parse must still return
// 0, so dropping the word from the grammar would be noticed.
Expect Accepted() { return {Check::kAccepted, 0, 0, {}, {}}; }

// A row stands for one meaning, not one keyword: words with the same effect share a row, and an
// option that sets both a flag and a value takes two. RESAMPLE, for instance, has a row for its
// flag and another for the number 200.
struct OptionCase {
  Place place;
  // The placeholder may stand anywhere, even for a whole operand or a label, so a row can vary the
  // value as well as the option name.
  const char* text;  // "{}" stands for each spelling
  // This list drives the inner loop, so an empty one would make the row pass without a single
  // parse. That is why templates without a placeholder still carry one dummy entry, such as "x" or
  // "TOLMA".
  std::vector<const char*> spellings;
  // The same result applies to each spelling of the row; a spelling with a different effect needs
  // a row of its own.
  Expect expect;
};

// ---------------------------------------------------------------- PROC
const std::vector<OptionCase> kProcCases = {
    {Place::kProc, "TOLMA {}=lung", {"DATA"}, Input(26)},
    {Place::kProc, "TOLMA DATA=lung {}=lung", {"INEST", "IN"}, Input(28)},
    {Place::kProc, "TOLMA DATA=lung {}=est", {"OUTEST", "OUT"}, Output(30)},
    {Place::kProc, "TOLMA DATA=lung {}=3", {"XCBBCOUNT"}, Number(31, 3)},
    {Place::kProc, "TOLMA DATA=lung PLOTS(OVERLAY={})=S", {"BYGROUP", "GROUP"}, Integers(32, {-1})},
    {Place::kProc, "TOLMA DATA=lung PLOTS(OVERLAY={})=S", {"BYSTRATUM", "STRATUM"}, Integers(32, {-2})},
    {Place::kProc, "TOLMA DATA=lung PLOTS(OVERLAY={})=S",
     {"BYROW", "ROW", "BYVECTOR", "VECTOR", "BYPATTERN", "PATTERN"}, Integers(32, {-3})},
    {Place::kProc, "TOLMA DATA=lung PLOTS(OVERLAY={})=S", {"INDIVIDUAL", "IND"}, Integers(32, {-4})},
    {Place::kProc, "TOLMA DATA=lung PLOTS({}=(1.5, 9))=S", {"TIMERANGE", "RANGE"}, Number(33, 1.5)},
    {Place::kProc, "TOLMA DATA=lung PLOTS({}=1.5, 9)=S", {"TIMERANGE", "RANGE"}, Number(34, 9)},
    {Place::kProc, "TOLMA DATA=lung {}=0.1", {"ALPHA"}, Number(35, 0.1)},
    {Place::kProc, "TOLMA DATA=lung PLOTS(CL={})=S", {"EQTAIL", "EQUALTAIL"}, Integers(36, {-1})},
    {Place::kProc, "TOLMA DATA=lung PLOTS(CL={})=S", {"HPD"}, Integers(36, {-2})},
    {Place::kProc, "TOLMA DATA=lung {}=scores", {"OUTSCORES"}, Output(37)},
    {Place::kProc, "TOLMA DATA=lung ZPH({}=IDENTITY)", {"TRANSFORM", "SCALE"}, Integers(38, {-1})},
    {Place::kProc, "TOLMA DATA=lung ZPH(TRANSFORM={})", {"RANK"}, Integers(38, {-2})},
    {Place::kProc, "TOLMA DATA=lung ZPH(TRANSFORM={})", {"KM"}, Integers(38, {-3})},
    {Place::kProc, "TOLMA DATA=lung ZPH(TRANSFORM={})", {"LOG"}, Integers(38, {-4})},
    {Place::kProc, "TOLMA DATA=lung ZPH(FIT={})", {"LOESS"}, Integers(39, {-1})},
    {Place::kProc, "TOLMA DATA=lung ZPH(FIT={})", {"SPLINE"}, Integers(39, {-2})},
    {Place::kProc, "TOLMA DATA=lung ZPH(FIT={})", {"NONE"}, Integers(39, {-3})},
    {Place::kProc, "TOLMA DATA=lung ZPH({}=zout)", {"OUT", "OUTBT"}, Output(40)},
    {Place::kProc, "TOLMA DATA=lung ESTIMATOR={}", {"KM", "PL"}, Constant(55, 0)},
    {Place::kProc, "TOLMA DATA=lung ESTIMATOR={}", {"BRESLOW", "NELSON", "AALEN"}, Constant(55, 1)},
    {Place::kProc, "TOLMA DATA=lung {}", {"NOPRINT", "NOP"}, Flag(0, 0x01)},
    {Place::kProc, "TOLMA DATA=lung {}", {"MULTIPASS"}, Flag(0, 0x02)},
    {Place::kProc, "TOLMA DATA=lung OUTEST=e {}", {"COVOUT"}, Flag(0, 0x04)},
    {Place::kProc, "TOLMA DATA=lung {}", {"COVS", "COVSANDWICH", "COVSAND", "COVJACK"}, Flag(0, 0x08)},
    {Place::kProc, "TOLMA DATA=lung {}", {"COVM", "COVMODEL", "COVMOD"}, Flag(0, 0x10)},
    {Place::kProc, "TOLMA DATA=lung {}", {"BRIEFSUMMARY", "BRIEF", "SUMMARYSUMMARY"}, Flag(0, 0x20)},
    {Place::kProc, "TOLMA DATA=lung COVS({})", {"AGGREGATE", "AGG", "COLLAPSE"}, Flag(0, 0x40)},
    {Place::kProc, "TOLMA DATA=lung PLOTS=NONE", {"TOLMA"}, Flag(1, 0x01)},
    {Place::kProc, "TOLMA DATA=lung PLOTS(CL)=S", {"TOLMA"}, Flag(1, 0x04)},
    {Place::kProc, "TOLMA DATA=lung {}=S", {"PLOTS", "PLOT"}, Flag(1, 0x08)},
    {Place::kProc, "TOLMA DATA=lung {}", {"XCBMINOPT"}, Flag(1, 0x10)},
    {Place::kProc, "TOLMA DATA=lung {}", {"SIMPLE"}, Flag(1, 0x20)},
    {Place::kProc, "TOLMA DATA=lung {}", {"NOSUMMARY"}, Flag(1, 0x40)},
    {Place::kProc, "TOLMA DATA=lung {}", {"NOSIMPLE"}, Flag(1, 0x80)},
    {Place::kProc, "TOLMA DATA=lung {}", {"ATRISK"}, Flag(2, 0x02)},
    {Place::kProc, "TOLMA DATA=lung {}", {"XCBMINPAGE"}, Flag(2, 0x04)},
    {Place::kProc, "TOLMA DATA=lung PLOTS({})=S", {"OVERLAY"}, Flag(2, 0x08)},
    {Place::kProc, "TOLMA DATA=lung PLOTS={}", {"CIF"}, Flag(2, 0x10)},
    {Place::kProc, "TOLMA DATA=lung PLOTS={}", {"MCF", "CMF"}, Flag(2, 0x20)},
    {Place::kProc, "TOLMA DATA=lung PLOTS=(survival {})", {"CUMHAZ"}, Flag(2, 0x40)},
    {Place::kProc, "TOLMA DATA=lung PLOTS={}", {"SURVIVAL", "SURV", "SUR", "S"}, Flag(2, 0x80)},
    {Place::kProc, "TOLMA DATA=lung {}", {"FAST"}, Flag(3, 0x01)},
    {Place::kProc, "TOLMA DATA=lung {}", {"PRINT_PLOTDATA"}, Flag(3, 0x02)},
    {Place::kProc, "TOLMA DATA=lung {}", {"NOTINCORE"}, Flag(3, 0x04)},
    {Place::kProc, "TOLMA DATA=lung {}", {"EV", "EXPLVAR", "SUREV", "PEV", "PVE"}, Flag(3, 0x08)},
    {Place::kProc, "TOLMA DATA=lung ZPH({})", {"NOPLOT"}, Flag(3, 0x10)},
    {Place::kProc, "TOLMA DATA=lung ZPH({})", {"NOTEST"}, Flag(3, 0x20)},
    {Place::kProc, "TOLMA DATA=lung ZPH({})", {"GLOBAL"}, Flag(3, 0x40)},
    {Place::kProc, "TOLMA DATA=lung {}", {"ZPH"}, Flag(3, 0x80)},
    {Place::kProc, "TOLMA DATA=lung {}=20", {"NAMELEN"}, Number(29, 20)},
    {Place::kProc, "TOLMA DATA=lung PLOTS={}", {"ROC"}, Flag(4, 0x80)},
    {Place::kProc, "TOLMA DATA=lung PLOTS={}", {"AUC"}, Flag(4, 0x40)},
    {Place::kProc, "TOLMA DATA=lung PLOTS={}", {"AUCDIFF"}, Flag(4, 0x20)},
    {Place::kProc, "TOLMA DATA=lung PLOTS=ROC({})", {"TICKS"}, Flag(5, 0x01)},
    {Place::kProc, "TOLMA DATA=lung {}", {"CONCORDANCE"}, Flag(4, 0x08)},
    {Place::kProc, "TOLMA DATA=lung CONCORDANCE={}", {"HARRELL"}, Flag(4, 0x04)},
    {Place::kProc, "TOLMA DATA=lung CONCORDANCE={}", {"UNO"}, Flag(4, 0x02)},
    {Place::kProc, "TOLMA DATA=lung CONCORDANCE=UNO({})", {"SE"}, Flag(4, 0x01)},
    {Place::kProc, "TOLMA DATA=lung CONCORDANCE=UNO({})", {"DIFF"}, Flag(4, 0x10)},
    {Place::kProc, "TOLMA DATA=lung CONCORDANCE=UNO({})", {"TESTUNO"}, Flag(14, 0x01)},
    {Place::kProc, "TOLMA DATA=lung CONCORDANCE=UNO({}=-5)", {"SEED"}, Number(42, -5)},
    {Place::kProc, "TOLMA DATA=lung CONCORDANCE=UNO({}=50)", {"ITER"}, Number(43, 50)},
    {Place::kProc, "TOLMA DATA=lung CONCORDANCE(ALPHA=0.1)", {"ALPHA"}, Number(44, 0.1)},
    {Place::kProc, "TOLMA DATA=lung {}=5", {"TAU"}, Number(45, 5)},
    {Place::kProc, "TOLMA DATA=lung {}(AUC)", {"ROCOPTIONS"}, Flag(6, 0x80)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD={})", {"CD", "RECURSIVE", "CHAMBLESS"}, Constant(52, 1)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD={})", {"UNO", "IPCW"}, Constant(52, 2)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD={})", {"KM"}, Constant(52, 3)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD={})", {"NNE"}, Constant(52, 4)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS({}=r)", {"OUTROC"}, Output(46)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS({}=a)", {"OUTAUC"}, Output(47)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS({}=1 2 4 to 6)", {"AT"}, Numbers(56, {1, 2, 4, 5, 6})},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS({})", {"AUC"}, Flag(5, 0x80)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS({})", {"AUCDIFF"}, Flag(5, 0x40)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS({})", {"IAUC"}, Flag(5, 0x20)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD=UNO({}))", {"CL"}, Flag(5, 0x08)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD=UNO({}=7))", {"SEED"}, Number(48, 7)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD=UNO({}=9))", {"ITER"}, Number(49, 9)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD=UNO({}=0.2))", {"ALPHA"}, Number(50, 0.2)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD=NNE({}=0.3))", {"SPAN"}, Number(51, 0.3)},
    {Place::kProc, "TOLMA DATA=lung ROCOPTIONS(METHOD=NNE({}))", {"ASYM"}, Flag(5, 0x04)},
    {Place::kProc, "TOLMA DATA=lung {}",
     {"PRINT", "TRACE", "DETAILS", "DETAIL", "FLOW", "PRINTALL", "NOPRINTALL", "NOTRACE", "NODETAILS", "NOFLOW",
      "NODEBUG"},
     Accepted()},
    // DEBUG is a trace switch: it does not ask for the robust covariance.
    {Place::kProc, "TOLMA DATA=lung {}", {"DEBUG"}, NoFlag(0, 0x08)},
};

// ---------------------------------------------------------------- CLASS, BY, ID
const std::vector<OptionCase> kClassCases = {
    {Place::kProcRecord, "CLASS sex age / {}=EFFECT", {"PARAM", "CODING"}, Integers(5, {0})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"ORTHEFFECT"}, Integers(5, {-1})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"REF", "REFERENCE"}, Integers(5, {-2})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"ORTHREF"}, Integers(5, {-3})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"POLY", "POLYNOMIAL"}, Integers(5, {-4})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"ORTHPOLY"}, Integers(5, {-5})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"GLM"}, Integers(5, {-6})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"ORDINAL", "ORD", "THERMOMETER", "THERM"}, Integers(5, {-7})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"ORTHORDINAL", "ORTHOTHERM"}, Integers(5, {-8})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"BATHTUB", "BATH"}, Integers(5, {-9})},
    {Place::kProcRecord, "CLASS sex / PARAM={}", {"ORTHBATHTUB", "ORTHBATH"}, Integers(5, {-10})},
    {Place::kProcRecord, "CLASS age sex({}=REF)", {"PARAM", "CODING"}, Integers(3, {2})},
    {Place::kProcRecord, "CLASS age sex(PARAM={})", {"ORTHPOLY"}, Integers(4, {-5})},
    {Place::kProcRecord, "CLASS sex / ORDER={}", {"FORMATTED"}, Integers(8, {0})},
    {Place::kProcRecord, "CLASS sex / ORDER={}", {"DATA"}, Integers(8, {-1})},
    {Place::kProcRecord, "CLASS sex / ORDER={}", {"FREQ"}, Integers(8, {-2})},
    {Place::kProcRecord, "CLASS sex / ORDER={}", {"INTERNAL"}, Integers(8, {-3})},
    {Place::kProcRecord, "CLASS age sex({}=FREQ)", {"ORDER"}, Integers(6, {2})},
    {Place::kProcRecord, "CLASS age sex(ORDER={})", {"INTERNAL"}, Integers(7, {-3})},
    {Place::kProcRecord, "CLASS sex / {}=FIRST", {"REF", "REFERENCE"}, Integers(12, {-1})},
    {Place::kProcRecord, "CLASS sex / REF={}", {"LAST"}, Integers(12, {-2})},
    {Place::kProcRecord, "CLASS sex / REF='{}'", {"Female"}, Integers(12, {-3})},
    {Place::kProcRecord, "CLASS sex / REF='{}'", {"Female"}, Texts(11, {"Female"})},
    {Place::kProcRecord, "CLASS age sex({}=LAST)", {"REF", "REFERENCE"}, Integers(9, {2})},
    {Place::kProcRecord, "CLASS age sex(REF='{}')", {"2"}, Integers(10, {-3})},
    {Place::kProcRecord, "CLASS age sex(REF='{}')", {"2"}, Texts(11, {"2"})},
    {Place::kProcRecord, "CLASS sex / {}", {"DESCENDING", "DESC"}, Integers(15, {1})},
    {Place::kProcRecord, "CLASS age sex({})", {"DESCENDING", "DESC"}, Integers(13, {2})},
    {Place::kProcRecord, "CLASS age sex({})", {"DESCENDING"}, Integers(14, {1})},
    {Place::kProcRecord, "CLASS sex / {}=3", {"CPREFIX"}, Integers(18, {3})},
    {Place::kProcRecord, "CLASS age sex({}=4)", {"CPREFIX"}, Integers(16, {2})},
    {Place::kProcRecord, "CLASS age sex({}=4)", {"CPREFIX"}, Integers(17, {4})},
    {Place::kProcRecord, "CLASS sex / {}=5", {"LPREFIX"}, Integers(21, {5})},
    {Place::kProcRecord, "CLASS age sex({}=6)", {"LPREFIX"}, Integers(19, {2})},
    {Place::kProcRecord, "CLASS age sex({}=6)", {"LPREFIX"}, Integers(20, {6})},
    {Place::kProcRecord, "CLASS sex / {}", {"MISSING"}, Integers(24, {1})},
    {Place::kProcRecord, "CLASS age sex({})", {"MISSING"}, Integers(22, {2})},
    {Place::kProcRecord, "CLASS age sex({})", {"MISSING"}, Integers(23, {1})},
    {Place::kProcRecord, "CLASS sex / {}", {"TRUNCATE"}, Flag(1, 0x02)},
    {Place::kProcRecord, "CLASS sex / {}=8", {"TRUNCATE"}, Number(25, 8)},
    {Place::kProcRecord, "{} sex x1-x2 age", {"CLASS"}, Integers(2, {4, 5, 6, 3})},
    {Place::kProcRecord, "{} sex age", {"BY"}, Integers(0, {4, 3})},
    {Place::kProcRecord, "{} inst_name", {"ID"}, Integers(27, {13})},
};

// ---------------------------------------------------------------- STRATA, FREQ, WEIGHT, ASSESS
const std::vector<OptionCase> kDataLayoutCases = {
    {Place::kBeforeModel, "{} sex age", {"STRATA", "STRATUM"}, Integers(1, {4, 3})},
    {Place::kBeforeModel, "STRATA sex age(60 40 50 to 52)", {"x"}, Numbers(2, {60, 40, 50, 51, 52})},
    {Place::kBeforeModel, "STRATA sex(1) age(60 40)", {"x"}, Integers(3, {1, 1, 2, 3})},
    {Place::kBeforeModel, "STRATA sex / {}", {"MISSING"}, Flag(0, 0x40)},
    {Place::kBeforeModel, "{} wt_loss", {"FREQ", "FREQUENCY"}, Integers(1, {12})},
    {Place::kBeforeModel, "FREQ wt_loss / {}", {"NOTRUNCATE", "NOTRUNC"}, Flag(0, 0x40)},
    {Place::kBeforeModel, "{} wt_loss", {"WEIGHT"}, Integers(1, {12})},
    {Place::kBeforeModel, "WEIGHT wt_loss / {}", {"NORMALIZE", "NORM"}, Flag(0, 0x40)},
    {Place::kAfterModel, "{} PH", {"ASSESS", "ASSESSMENT", "CRESID", "CUMULATIVERESIDUALS"}, Flag(0, 0x08)},
    {Place::kAfterModel, "ASSESS {}", {"PH", "PROPORTIONALHAZARDS"}, Flag(0, 0x08)},
    {Place::kAfterModel, "ASSESS PH / {}=50", {"NPATHS", "NPATH", "PATHS", "PATH"}, Number(2, 50)},
    {Place::kAfterModel, "ASSESS PH / {}", {"RESAMPLE", "RESAMPLES", "BOOTSTRAP"}, Flag(0, 0x40)},
    {Place::kAfterModel, "ASSESS PH / {}=200", {"RESAMPLE"}, Number(3, 200)},
    {Place::kAfterModel, "ASSESS PH / {}=123", {"SEED"}, Number(4, 123)},
    {Place::kAfterModel, "ASSESS VAR=(age) / {}", {"CRPANEL", "PANEL"}, Flag(0, 0x02)},
    {Place::kAfterModel, "ASSESS PH {}", {"PRINTPHANTOM"}, Flag(0, 0x04)},
};

// ---------------------------------------------------------------- TEST, CONTRAST, HAZARDRATIO
const std::vector<OptionCase> kRequestCases = {
    {Place::kAfterModel, "{}: TEST age, x1 - 2*x2 = 3", {"t1"}, Text(4, "t1")},
    {Place::kAfterModel, "TEST {}", {"age, x1 - 2*x2 = 3"}, Integers(1, {1, 0, 5, 1, 0, 2, 0, 4, 1, 3, 5})},
    {Place::kAfterModel, "TEST {}", {"age, x1 - 2*x2 = 3"}, Texts(2, {"age", "x1", "x2"})},
    {Place::kAfterModel, "TEST {}", {"age, x1 - 2*x2 = 3"}, Numbers(3, {1, 1, 2, 3})},
    {Place::kAfterModel, "TEST age / {}", {"PRINT"}, Flag(0, 0x40)},
    {Place::kAfterModel, "TEST age / {}", {"AVERAGE"}, Flag(0, 0x20)},
    {Place::kAfterModel, "TEST age / {}", {"AVERAGEONLY"}, Flag(0, 0x10)},
    {Place::kAfterModel, "TEST age / {}", {"E"}, Flag(0, 0x08)},
    {Place::kAfterModel, "CONTRAST '{}' age 1", {"label one"}, Text(5, "label one")},
    {Place::kAfterModel, "CONTRAST 'c' {}", {"age 1 x1 -1 2, x2 3"}, Numbers(2, {1, -1, 2, 3})},
    {Place::kAfterModel, "CONTRAST 'c' {}", {"age 1 x1 -1 2, x2 3"}, Integers(3, {1, 3, 4})},
    {Place::kAfterModel, "CONTRAST 'c' {}", {"age 1 x1 -1 2, x2 3"}, Integers(4, {2, 3})},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / {}", {"E"}, Flag(0, 0x40)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / {}=0.001", {"SINGULAR", "EPSILON"}, Number(6, 0.001)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / {}", {"ESTIMATE", "EST"}, Flag(0, 0x20)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / ESTIMATE={}", {"EXP"}, Constant(9, 1)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / ESTIMATE={}", {"PARM"}, Constant(9, 2)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / ESTIMATE={}", {"BOTH"}, Constant(9, 3)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / {}", {"TEST"}, Flag(0, 0x10)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / TEST({})", {"LR", "LIKELIHOODRATIO"}, Flag(0, 0x08)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / TEST({})", {"SCORE"}, Flag(0, 0x04)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / TEST({})", {"WALD"}, Flag(0, 0x02)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / TEST({})", {"ALL"}, Flag(0, 0x01)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / TEST({})", {"NONE"}, Flag(1, 0x80)},
    {Place::kAfterModel, "CONTRAST 'c' age 1 / {}=0.2", {"ALPHA"}, Number(10, 0.2)},
    {Place::kAfterModel, "{} 'hr' age", {"HAZARDRATIO", "HAZARDRATIOS"}, Text(1, "hr")},
    {Place::kAfterModel, "HAZARDRATIO {}", {"age"}, Text(2, "age")},
    {Place::kAfterModel, "HAZARDRATIO age / AT({})", {"sex=1 2 x1='a' 'b' x2=ALL x3=REF"},
     Texts(3, {"sex", "x1", "x2", "x3"})},
    {Place::kAfterModel, "HAZARDRATIO age / AT({})", {"sex=1 2 x1='a' 'b' x2=ALL x3=REF"},
     Integers(15, {0, 1, 2, 3})},
    {Place::kAfterModel, "HAZARDRATIO age / AT({})", {"sex=1 2 x1='a' 'b' x2=ALL x3=REF"},
     Integers(4, {3, 3, 2, 1})},
    {Place::kAfterModel, "HAZARDRATIO age / AT({})", {"sex=1 2 x1='a' 'b' x2=ALL x3=REF"}, Numbers(5, {1, 2})},
    {Place::kAfterModel, "HAZARDRATIO age / AT({})", {"sex=1 2 x1='a' 'b' x2=ALL x3=REF"}, Integers(6, {1, 2})},
    {Place::kAfterModel, "HAZARDRATIO age / AT({})", {"sex=1 2 x1='a' 'b' x2=ALL x3=REF"}, Texts(7, {"a", "b"})},
    {Place::kAfterModel, "HAZARDRATIO age / AT({})", {"sex=1 2 x1='a' 'b' x2=ALL x3=REF"}, Integers(8, {2, 2})},
    {Place::kAfterModel, "HAZARDRATIO age / {}=WALD", {"CL", "CLTYPE"}, Integers(9, {-1})},
    {Place::kAfterModel, "HAZARDRATIO age / CL={}", {"PL"}, Integers(9, {-2})},
    {Place::kAfterModel, "HAZARDRATIO age / CL={}", {"BOTH"}, Integers(9, {-3})},
    {Place::kAfterModel, "HAZARDRATIO age / DIFF={}", {"REF", "REFERENCE"}, Integers(10, {-1})},
    {Place::kAfterModel, "HAZARDRATIO age / DIFF={}",
     {"ALL", "DISTINCTPAIRS", "DISTINCT", "COMB", "COMBINATION", "COMBINATIONS"}, Integers(10, {-2})},
    {Place::kAfterModel, "HAZARDRATIO age / DIFF={}",
     {"PAIRWISE", "PERM", "PERMU", "PERMUTATION", "PERMUTATIONS"}, Integers(10, {-3})},
    {Place::kAfterModel, "HAZARDRATIO age / {}=0.1", {"ALPHA"}, Number(11, 0.1)},
    {Place::kAfterModel, "HAZARDRATIO age / {}=0.001", {"PLCONV", "CONV"}, Number(12, 0.001)},
    {Place::kAfterModel, "HAZARDRATIO age / {}=40", {"PLMAXITER", "PLMAXIT", "MAXIT"}, Number(13, 40)},
    {Place::kAfterModel, "HAZARDRATIO age / {}=1e-9", {"PLSINGULAR", "SINGULAR"}, Number(14, 1e-9)},
    {Place::kAfterModel, "HAZARDRATIO age / {}=10 -5", {"UNITS", "UNIT"}, Numbers(16, {10, -5})},
    {Place::kAfterModel, "HAZARDRATIO age / {}=0", {"RECIPROCAL"}, Number(17, 0)},
    {Place::kAfterModel, "HAZARDRATIO age / {}", {"E"}, Flag(0, 0x40)},
};

// ---------------------------------------------------------------- BAYES
const std::vector<OptionCase> kBayesCases = {
    {Place::kAfterModel, "BAYES {}=UNIFORM",
     {"COEFFPRIOR", "COEFF", "CPRIOR", "COEFFPRIORS", "COEF", "COEFPRIOR", "COEFPRIORS", "CPRIORS", "BETAPRIOR",
      "BETAPRIORS"},
     Flag(0, 0x10)},
    {Place::kAfterModel, "BAYES COEFFPRIOR={}", {"UNIFORM", "FLAT"}, Flag(0, 0x10)},
    {Place::kAfterModel, "BAYES COEFFPRIOR={}", {"NORMAL"}, Flag(0, 0x08)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=NORMAL({}=lung)", {"INPUT"}, Input(2)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=NORMAL({})", {"RELVAR"}, Flag(0, 0x04)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=NORMAL({}=50)", {"RELVAR"}, Number(3, 50)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=NORMAL({})", {"VAR"}, Flag(0, 0x02)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=NORMAL({}=1000)", {"VAR"}, Number(4, 1000)},
    {Place::kAfterModel, "BAYES COEFFPRIOR={}", {"ZELLNER"}, Flag(6, 0x04)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=ZELLNER({}=0.5)", {"G"}, Number(39, 0.5)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=ZELLNER({})", {"GAMMA"}, Flag(6, 0x02)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=ZELLNER(GAMMA({}=2))", {"SHAPE"}, Number(40, 2)},
    {Place::kAfterModel, "BAYES COEFFPRIOR=ZELLNER(GAMMA({}=3))", {"ISCALE"}, Number(41, 3)},
    {Place::kAfterModel, "BAYES {}=IMPROPER", {"DISPERSIONPRIOR", "DISPPRIOR", "DPRIOR"}, Flag(7, 0x40)},
    {Place::kAfterModel, "BAYES DISPERSIONPRIOR={}", {"IMPROPER"}, Constant(45, 0)},
    {Place::kAfterModel, "BAYES DISPERSIONPRIOR={}", {"IGAMMA"}, Constant(45, 1)},
    {Place::kAfterModel, "BAYES DISPERSIONPRIOR={}", {"GAMMA"}, Constant(45, 2)},
    {Place::kAfterModel, "BAYES DISPERSIONPRIOR=IGAMMA({}=2, SCALE=3)", {"SHAPE"}, Number(46, 2)},
    {Place::kAfterModel, "BAYES DISPERSIONPRIOR=IGAMMA(SHAPE 2 {} 3)", {"SCALE"}, Number(47, 3)},
    {Place::kAfterModel, "BAYES DISPERSIONPRIOR=GAMMA(SHAPE=2, {}=4)", {"ISCALE"}, Number(47, 4)},
    {Place::kAfterModel, "BAYES {}=lung", {"INITIAL"}, Input(9)},
    {Place::kAfterModel, "BAYES {}=500", {"NBI", "BURNIN"}, Number(10, 500)},
    {Place::kAfterModel, "BAYES {}=5000", {"NMC", "SAMPLE"}, Number(12, 5000)},
    {Place::kAfterModel, "BAYES {}=2", {"THIN", "THINNING"}, Number(23, 2)},
    {Place::kAfterModel, "BAYES {}=1234", {"SEED"}, Number(15, 1234)},
    {Place::kAfterModel, "BAYES {}=-3 -1 0 1 3", {"ABSCISSA", "ABSC"}, Numbers(30, {-3, -1, 0, 1, 3})},
    {Place::kAfterModel, "BAYES {}=NO", {"METROPOLIS", "METRO"}, Constant(31, 1)},
    {Place::kAfterModel, "BAYES METROPOLIS={}", {"YES"}, Constant(31, 2)},
    {Place::kAfterModel, "BAYES SAMPLING={}", {"ARMS", "GIBBS"}, Constant(38, 1)},
    {Place::kAfterModel, "BAYES SAMPLING={}", {"RWM"}, Constant(38, 2)},
    {Place::kAfterModel, "BAYES {}", {"NEVAL"}, Flag(5, 0x04)},
    {Place::kAfterModel, "BAYES {}", {"ALLCHAINS", "ALLCHAIN"}, Flag(5, 0x02)},
    {Place::kAfterModel, "BAYES {}", {"TESTBY"}, Flag(6, 0x20)},
    {Place::kAfterModel, "BAYES {}", {"SANITYCHECK"}, Flag(0, 0x40)},
    {Place::kAfterModel, "BAYES {}", {"PRINTPOSTERIOR"}, Flag(0, 0x20)},
    {Place::kAfterModel, "BAYES {}=10", {"BLOCKSIZE", "BLKSIZE"}, Number(48, 10)},
    {Place::kAfterModel, "BAYES {}=(age sex)", {"PARMS", "PARM"}, Texts(22, {"age", "sex"})},
    {Place::kAfterModel, "BAYES {}=ALL", {"DIAGNOSTICS", "D", "DIAGNOSTIC", "DIAG", "DIA"}, Flag(2, 0x01)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"NONE"}, Flag(3, 0x80)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"ESS", "(ESS GEWEKE)"}, Flag(3, 0x40)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"AUTOCORR", "AC"}, Flag(3, 0x04)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=AUTOCORR({}=1 5 to 7)", {"LAGS"}, Numbers(33, {1, 5, 6, 7})},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"ESS"}, Flag(3, 0x01)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"GELMAN", "GR"}, Flag(3, 0x20)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=GELMAN({}=4)", {"NCHAIN", "N"}, Number(11, 4)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=GELMAN({}=0.1)", {"ALPHA"}, Number(32, 0.1)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"GEWEKE"}, Flag(3, 0x10)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=GEWEKE({}=0.2)", {"FRACTION1", "FRAC1", "F1"}, Number(20, 0.2)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=GEWEKE({}=0.6)", {"FRACTION2", "FRAC2", "F2"}, Number(21, 0.6)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"HEIDELBERGER", "HW"}, Flag(3, 0x02)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=HW({}=0.1)", {"SALPHA", "STATIONARY_ALPHA"}, Number(24, 0.1)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=HW({}=0.2)", {"HALPHA", "HALFWIDTH_ALPHA"}, Number(25, 0.2)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=HW({}=0.3)", {"EPSILON", "EPS"}, Number(26, 0.3)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"MCERROR", "MCSE"}, Flag(5, 0x01)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS={}", {"RAFTERY", "RL"}, Flag(3, 0x08)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=RL({}=0.05)", {"QUANTILE", "Q"}, Number(16, 0.05)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=RL({}=0.01)", {"ACCURACY", "R"}, Number(17, 0.01)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=RL({}=0.9)", {"PROBABILITY", "S"}, Number(18, 0.9)},
    {Place::kAfterModel, "BAYES DIAGNOSTICS=RL({}=0.002)", {"EPSILON", "EPS"}, Number(19, 0.002)},
    {Place::kAfterModel, "BAYES {}(ALPHA=0.1 0.05)=ALL", {"STATISTICS", "STATS", "SUMMARIES", "SUMMARY", "SUM"},
     Numbers(1, {0.1, 0.05})},
    {Place::kAfterModel, "BAYES STATISTICS({}=2.5 97.5)=ALL", {"PERCENT", "PERCENTAGE"}, Numbers(35, {2.5, 97.5})},
    {Place::kAfterModel, "BAYES STATISTICS={}", {"ALL"}, Flag(4, 0x80)},
    {Place::kAfterModel, "BAYES STATISTICS={}", {"NONE"}, Flag(4, 0x40)},
    {Place::kAfterModel, "BAYES STATISTICS={}", {"BRIEF", "(SUMMARY CORR)"}, Flag(4, 0x20)},
    {Place::kAfterModel, "BAYES STATISTICS={}", {"BRIEF"}, Flag(7, 0x20)},
    {Place::kAfterModel, "BAYES STATISTICS={}", {"SUMMARY", "SUM", "STAT", "DESC", "DESCRIPTIVE"}, Flag(4, 0x10)},
    {Place::kAfterModel, "BAYES STATISTICS={}", {"INTERVAL", "INTERVALS", "I", "INT"}, Flag(4, 0x08)},
    {Place::kAfterModel, "BAYES STATISTICS={}", {"CORR", "POSTCORR"}, Flag(4, 0x04)},
    {Place::kAfterModel, "BAYES STATISTICS={}", {"COV", "POSTCOV"}, Flag(6, 0x08)},
    {Place::kAfterModel, "BAYES {}=TRACE", {"PLOTS", "PLOT", "P"}, Flag(6, 0x10)},
    {Place::kAfterModel, "BAYES PLOTS({})=TRACE", {"UNPACKPANEL", "UNPACK", "UNP"}, Flag(4, 0x02)},
    {Place::kAfterModel, "BAYES PLOTS({}=TYPE)=TRACE", {"GROUPBY", "GROUP"}, Flag(4, 0x01)},
    {Place::kAfterModel, "BAYES PLOTS({})=TRACE", {"SMOOTH"}, Flag(6, 0x80)},
    {Place::kAfterModel, "BAYES PLOTS({})=TRACE", {"FRINGE"}, Flag(6, 0x40)},
    {Place::kAfterModel, "BAYES PLOTS({}=20)=TRACE", {"LAGS", "LAG"}, Number(34, 20)},
    {Place::kAfterModel, "BAYES PLOTS={}", {"ALL"}, Flag(5, 0x80)},
    {Place::kAfterModel, "BAYES PLOTS={}", {"NONE"}, Flag(5, 0x40)},
    {Place::kAfterModel, "BAYES PLOTS={}", {"TRACE", "T"}, Flag(5, 0x20)},
    {Place::kAfterModel, "BAYES PLOTS={}", {"AUTOCORR", "A", "AUTOCORRELATION", "ACF"}, Flag(5, 0x10)},
    {Place::kAfterModel, "BAYES PLOTS=(TRACE {})", {"DENSITY", "D", "KERNEL", "K"}, Flag(5, 0x08)},
    {Place::kAfterModel, "BAYES {}", {"PIECEWISE", "PCH", "PIECEWISEEXPONENTIAL", "PCBH"}, Flag(0, 0x01)},
    {Place::kAfterModel, "BAYES PIECEWISE={}", {"HAZARD", "HAZ"}, Flag(1, 0x80)},
    {Place::kAfterModel, "BAYES PIECEWISE={}", {"LOGHAZARD", "LOGHAZ"}, Flag(2, 0x40)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD({}=5)", {"N", "NINTERVAL", "NINT"}, Number(13, 5)},
    {Place::kAfterModel, "BAYES PIECEWISE=LOGHAZARD({}=(5 10 10 20))", {"INTERVAL", "INTERVALS"},
     Numbers(14, {5, 10, 10, 20})},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD({}=IMPROPER)", {"PRIOR"}, Flag(1, 0x40)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR={})", {"IMPROPER"}, Flag(1, 0x08)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR={})", {"UNIFORM"}, Flag(1, 0x20)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR={})", {"GAMMA"}, Flag(1, 0x04)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR={})", {"ARGAMMA"}, Flag(1, 0x10)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR=GAMMA({}=lung))", {"INPUT"}, Input(5)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR=GAMMA({}))", {"RELSHAPE"}, Flag(1, 0x02)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR=GAMMA({}=0.5))", {"RELSHAPE"}, Number(6, 0.5)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR=ARGAMMA({}))", {"SHAPE"}, Flag(1, 0x01)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR=GAMMA({}=2))", {"SHAPE"}, Number(7, 2)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR=GAMMA({}))", {"ISCALE"}, Flag(2, 0x80)},
    {Place::kAfterModel, "BAYES PIECEWISE=HAZARD(PRIOR=ARGAMMA({}=3))", {"ISCALE"}, Number(8, 3)},
    {Place::kAfterModel, "BAYES PIECEWISE=LOGHAZARD({}=UNIFORM)", {"PRIOR"}, Flag(2, 0x20)},
    {Place::kAfterModel, "BAYES PIECEWISE=LOGHAZARD(PRIOR={})", {"UNIFORM", "FLAT"}, Flag(2, 0x10)},
    {Place::kAfterModel, "BAYES PIECEWISE=LOGHAZARD(PRIOR={})", {"NORMAL"}, Flag(2, 0x08)},
    {Place::kAfterModel, "BAYES PIECEWISE=LOGHAZARD(PRIOR=NORMAL({}=lung))", {"INPUT"}, Input(27)},
    {Place::kAfterModel, "BAYES PIECEWISE=LOGHAZARD(PRIOR=NORMAL({}))", {"RELVAR"}, Flag(2, 0x04)},
    {Place::kAfterModel, "BAYES PIECEWISE=LOGHAZARD(PRIOR=NORMAL({}=9))", {"RELVAR"}, Number(28, 9)},
    {Place::kAfterModel, "BAYES SPLINE(PRIOR=NORMAL({}))", {"VAR"}, Flag(2, 0x02)},
    {Place::kAfterModel, "BAYES SPLINE(PRIOR=NORMAL({}=8))", {"VAR"}, Number(29, 8)},
    {Place::kAfterModel, "BAYES {}", {"SPLINE", "CUBICSPLINE"}, Flag(7, 0x08)},
    {Place::kAfterModel, "BAYES SPLINE({}=4)", {"DF"}, Number(49, 4)},
    {Place::kAfterModel, "BAYES SPLINE({}=1 2 3)", {"KNOTS"}, Numbers(50, {1, 2, 3})},
    {Place::kAfterModel, "BAYES {}=post", {"OUTPOST", "OUT", "OUTSAMP"}, Output(36)},
};

// ---------------------------------------------------------------- MODEL
const std::vector<OptionCase> kModelCases = {
    {Place::kModel, "MODEL time*status(0) = age / {}=1e-5", {"ABSFCONV", "CONVERGE", "CONVERGELIKE"},
     Number(1, 1e-5)},
    {Place::kModel, "MODEL time*status(0) = age / {}=0.1", {"ALPHA"}, Number(2, 0.1)},
    {Place::kModel, "MODEL time*status(0) = age / {}=3", {"BEST"}, Number(3, 3)},
    {Place::kModel, "MODEL time*{}(0) = age", {"status"}, Integers(4, {2})},
    {Place::kModel, "MODEL time*status({}) = age", {"0, 2 to 4"}, Numbers(5, {0, 2, 3, 4})},
    {Place::kModel, "MODEL time*status(0) = age / {}=start", {"ENTRYTIME", "ENTRY"}, Integers(7, {14})},
    {Place::kModel, "MODEL time*status(0) = age / {}=1e-7", {"FCONV"}, Number(8, 1e-7)},
    {Place::kModel, "MODEL time*status(0) = age / {}=1e-6", {"GCONV"}, Number(9, 1e-6)},
    {Place::kModel, "MODEL time*status(0) = age / {}=20", {"HALFMAX"}, Number(10, 20)},
    {Place::kModel, "MODEL time*status(0) = age / {}=1", {"INCLUDE"}, Number(11, 1)},
    {Place::kModel, "MODEL time*status(0) = age / {}=0.5 1 to 3", {"INITIAL"}, Numbers(12, {0.5, 1, 2, 3})},
    {Place::kModel, "MODEL time*status(0) = age / {}=4", {"MAXSTEP"}, Number(13, 4)},
    {Place::kModel, "MODEL time*status(0) = age / {}=40", {"MAXITER", "MAXIT"}, Number(14, 40)},
    {Place::kModel, "MODEL time*status(0) = age / {}=wt_loss", {"OFFSET"}, Integers(15, {12})},
    {Place::kModel, "MODEL time*status(0) = age / {}=0.01", {"RIDGEINIT"}, Number(16, 0.01)},
    {Place::kModel, "MODEL time*status(0) = age / RIDGING={}", {"NONE", "N", "NON"}, Constant(17, 0)},
    {Place::kModel, "MODEL time*status(0) = age / RIDGING={}", {"RELATIVE", "R", "REL"}, Constant(17, 1)},
    {Place::kModel, "MODEL time*status(0) = age / RIDGING={}", {"ABSOLUTE", "A", "ABS"}, Constant(17, 2)},
    {Place::kModel, "MODEL time*status(0) = age / {}=(age sex)", {"RISKSET"}, Texts(18, {"age", "sex"})},
    {Place::kModel, "MODEL time*status(0) = age / SELECTION={}", {"NONE", "N"}, Constant(19, 0)},
    {Place::kModel, "MODEL time*status(0) = age / SELECTION={}", {"SCORE"}, Constant(19, 1)},
    {Place::kModel, "MODEL time*status(0) = age / SELECTION={}", {"FORWARD", "F", "FORWARDS", "FW"},
     Constant(19, 2)},
    {Place::kModel, "MODEL time*status(0) = age / SELECTION={}", {"BACKWARD", "BACKWARDS", "B", "BW"},
     Constant(19, 3)},
    {Place::kModel, "MODEL time*status(0) = age / SELECTION={}", {"STEPWISE", "S", "SW"}, Constant(19, 4)},
    {Place::kModel, "MODEL time*status(0) = age / {}=1e-10", {"SINGULAR"}, Number(20, 1e-10)},
    {Place::kModel, "MODEL time*status(0) = age / {}=0.1", {"SLENTRY", "SLE"}, Number(21, 0.1)},
    {Place::kModel, "MODEL time*status(0) = age / {}=0.2", {"SLSTAY", "SLS"}, Number(22, 0.2)},
    {Place::kModel, "MODEL time*status(0) = age / {}=2", {"STOP"}, Number(23, 2)},
    {Place::kModel, "MODEL time*status(0) = age / {}=1", {"START"}, Number(24, 1)},
    {Place::kModel, "MODEL time*status(0) = age / TIES={}", {"BRESLOW"}, Constant(26, 1)},
    {Place::kModel, "MODEL time*status(0) = age / TIES={}", {"EFRON"}, Constant(26, 2)},
    {Place::kModel, "MODEL time*status(0) = age / TIES={}", {"DISCRETE", "LOGISTIC"}, Constant(26, 3)},
    {Place::kModel, "MODEL time*status(0) = age / TIES={}", {"EXACT"}, Constant(26, 4)},
    {Place::kModel, "MODEL {}*status(0) = age", {"time"}, Integers(27, {1})},
    {Place::kModel, "MODEL {}*status(0) = age", {"(start, stop)", "[start stop]"}, Integers(28, {14})},
    {Place::kModel, "MODEL time*status(0) = age / {}=1e-4", {"XCONV", "CONVERGEPARM"}, Number(29, 1e-4)},
    {Place::kModel, "MODEL time*status(0) = age / {}=NONE", {"HIERARCHY", "HIER"}, Constant(30, 0)},
    {Place::kModel, "MODEL time*status(0) = age / HIERARCHY={}", {"SINGLE"}, Constant(30, 1)},
    {Place::kModel, "MODEL time*status(0) = age / HIERARCHY={}", {"SINGLECLASS", "SC"}, Constant(30, 2)},
    {Place::kModel, "MODEL time*status(0) = age / HIERARCHY={}", {"MULTIPLE"}, Constant(30, 3)},
    {Place::kModel, "MODEL time*status(0) = age / HIERARCHY={}", {"MULTIPLECLASS", "MC"}, Constant(30, 4)},
    {Place::kModel, "MODEL time*status(0) = age / RISKLIMITS={}", {"WALD"}, Integers(31, {-1})},
    {Place::kModel, "MODEL time*status(0) = age / RISKLIMITS={}", {"PL"}, Integers(31, {-2})},
    {Place::kModel, "MODEL time*status(0) = age / RISKLIMITS={}", {"BOTH"}, Integers(31, {-3})},
    {Place::kModel, "MODEL time*status(0) = age / {}=0.001", {"PLCONV"}, Number(32, 0.001)},
    {Place::kModel, "MODEL time*status(0) = age / {}=2", {"FAILCODE", "EVENTCODE"}, Number(33, 2)},
    {Place::kModel, "MODEL time*status(0) = age / EVENTCODE({})=2", {"FG", "FINE", "GRAY"}, Constant(36, 0)},
    {Place::kModel, "MODEL time*status(0) = age / EVENTCODE({})=2", {"COX"}, Constant(36, 1)},
    {Place::kModel, "MODEL time*status(0) = age / EVENTCODE(FG({}))=2", {"PL", "KM"}, Constant(37, 0)},
    {Place::kModel, "MODEL time*status(0) = age / EVENTCODE(FG({}))=2", {"BRESLOW", "NELSON", "AALEN", "NA"},
     Constant(37, 1)},
    {Place::kModel, "MODEL time*status(0) = age / {}='Cox model'", {"ROCLABEL"}, Text(34, "Cox model")},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"ITPRINT"}, Flag(0, 0x01)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"DETAILS", "DETAIL"}, Flag(0, 0x08)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"COVMISSPECIFIED", "CM", "COVMIS", "COVMISSPEC"},
     Flag(0, 0x10)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"CORRB"}, Flag(0, 0x20)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"COVB"}, Flag(0, 0x40)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"TYPE3", "TYPE3(WALD)"}, Flag(1, 0x01)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"FIRTH"}, Flag(1, 0x02)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"TYPE1", "ANODEV"}, Flag(1, 0x04)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"NOLOGSCALE"}, Flag(1, 0x08)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"STOPRES", "SR"}, Flag(1, 0x10)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"SEQUENTIAL", "SEQ"}, Flag(1, 0x20)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"RISKLIMITS", "RISKLIMIT", "RL", "RL=PL"}, Flag(1, 0x40)},
    {Place::kModel, "MODEL time*status(0) = age / {}", {"NOFIT"}, Flag(1, 0x80)},
    {Place::kModel, "MODEL time*status(0) = age / {}",
     {"NODUMMYPRINT", "NODUMMY", "NODP", "NODESIGNPRINT", "NOSHOW", "NOCODING"}, Flag(2, 0x04)},
    {Place::kModel, "MODEL time*status(0) = age / TYPE3({})", {"NONE"}, Flag(2, 0x08)},
    {Place::kModel, "MODEL time*status(0) = age / TYPE3({})", {"ALL"}, Flag(2, 0x10)},
    {Place::kModel, "MODEL time*status(0) = age / TYPE3({})", {"WALD"}, Flag(2, 0x20)},
    {Place::kModel, "MODEL time*status(0) = age / TYPE3({})", {"SCORE"}, Flag(2, 0x40)},
    {Place::kModel, "MODEL time*status(0) = age / TYPE3({})", {"LR", "LIKELIHOODRATIO"}, Flag(2, 0x80)},
};

// ---------------------------------------------------------------- RANDOM, OUTPUT, BASELINE
const std::vector<OptionCase> kRandomOutputCases = {
    {Place::kAfterModel, "RANDOM sex / {}", {"TESTR"}, Flag(0, 0x20)},
    {Place::kAfterModel, "RANDOM sex / {}", {"SOLUTION", "S", "SOLUTION(1 3)"}, Flag(0, 0x40)},
    {Place::kAfterModel, "RANDOM sex / SOLUTION({})", {"3.7 1 1 0 99"}, Numbers(9, {3.7, 1, 1, 0, 99})},
    {Place::kAfterModel, "RANDOM sex / METHOD={}", {"REML"}, Constant(4, 0)},
    {Place::kAfterModel, "RANDOM sex / METHOD={}", {"ML"}, Constant(4, 1)},
    {Place::kAfterModel, "RANDOM sex / {}", {"NOCLPRINT"}, Flag(0, 0x10)},
    {Place::kAfterModel, "RANDOM sex / DIST={}", {"LOGNORMAL", "GAUSS", "NORMAL"}, Constant(10, 0)},
    {Place::kAfterModel, "RANDOM sex / DIST={}", {"GAMMA"}, Constant(10, 1)},
    {Place::kAfterModel, "RANDOM sex / DIST=LOGNORMAL({}=2)", {"NTHREADS"}, Number(11, 2)},
    {Place::kAfterModel, "RANDOM sex / {}=0.1", {"ALPHA"}, Number(3, 0.1)},
    {Place::kAfterModel, "RANDOM sex / {}=0.001", {"PCONV"}, Number(5, 0.001)},
    {Place::kAfterModel, "RANDOM sex / {}=0.002", {"ABSPCONV"}, Number(6, 0.002)},
    {Place::kAfterModel, "RANDOM sex / {}=0.5", {"INITIALVARIANCE", "INITIAL", "INTVAR", "THETA0", "THETA"},
     Number(7, 0.5)},
    {Place::kAfterModel, "RANDOM sex / VARTYPE={}", {"SIMPLE", "VC"}, Constant(2, 1)},
    {Place::kAfterModel, "RANDOM sex / VARTYPE={}", {"CS"}, Constant(2, 2)},
    {Place::kAfterModel, "RANDOM sex / VARTYPE={}", {"UN"}, Constant(2, 3)},
    {Place::kAfterModel, "OUTPUT {}=o", {"OUT"}, Output(1)},
    {Place::kAfterModel, "OUTPUT OUT=o {}=xb", {"XBETA"}, Texts(2, {"xb"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=sxb", {"STDXBETA"}, Texts(3, {"sxb"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=n", {"ATRISK", "NUM_LEFT"}, Texts(4, {"n"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=s", {"SURVIVAL"}, Texts(5, {"s"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=ls", {"LOGSURV"}, Texts(6, {"ls"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=lls", {"LOGLOGS"}, Texts(7, {"lls"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=c", {"CIF"}, Texts(18, {"c"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=m", {"RESMART"}, Texts(8, {"m"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=d", {"RESDEV"}, Texts(9, {"d"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=_ALL_", {"RESSCH", "RESSCHOE"}, Texts(12, {"_ALL_"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=r1 r2 r3 r4", {"RESSCO", "RESSCORE"}, Texts(11, {"r1", "r2", "r3", "r4"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=w1", {"WTRESSCH", "WTRSSCHOE", "WTSCH", "WTSCHOE", "WTSCHOEN"},
     Texts(17, {"w1"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=b1 b2", {"DFBETA"}, Texts(14, {"b1", "b2"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=l", {"LD"}, Texts(15, {"l"})},
    {Place::kAfterModel, "OUTPUT OUT=o {}=x", {"LMAX"}, Texts(16, {"x"})},
    {Place::kAfterModel, "OUTPUT OUT=o / ORDER={}", {"DATA"}, Constant(10, 1)},
    {Place::kAfterModel, "OUTPUT OUT=o / ORDER={}", {"SORTED"}, Constant(10, 0)},
    {Place::kAfterModel, "OUTPUT OUT=o / METHOD={}", {"PL", "KM"}, Constant(13, 1)},
    {Place::kAfterModel, "OUTPUT OUT=o / METHOD={}", {"BRESLOW", "NELSON", "CH", "EMP", "NA"}, Constant(13, 2)},
    {Place::kAfterModel, "OUTPUT OUT=o / METHOD={}", {"FLEMING", "EFRON", "FH"}, Constant(13, 3)},
    {Place::kAfterModel, "BASELINE {}=b", {"OUT"}, Output(1)},
    {Place::kAfterModel, "BASELINE {}=lung", {"COVARIATES"}, Input(2)},
    {Place::kAfterModel, "BASELINE {}=5 1 3 3 1", {"TIMELIST", "TIMEPOINT"}, Numbers(26, {5, 1, 3, 3, 1})},
    {Place::kAfterModel, "BASELINE OUT=b {}=d", {"OUTDIFF"}, Output(31)},
    {Place::kAfterModel, "BASELINE OUT=b {}=s", {"OUTSAMPLE", "OUTSAMP"}, Output(23)},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"XBETA"}, Texts(3, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"STDXBETA"}, Texts(4, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"ATRISK"}, Texts(5, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=_all_", {"SURVIVAL", "SDF"}, Texts(6, {"_all_"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"STDERR", "STDSDF"}, Texts(7, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOWER", "L", "LOWERSDF"}, Texts(8, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"UPPER", "U", "UPPERSDF"}, Texts(9, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOWERHPD"}, Texts(24, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"UPPERHPD"}, Texts(25, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOGSURV"}, Texts(10, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOGLOGS", "CLOGLOGS"}, Texts(11, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"CUMHAZ", "CUMINT"}, Texts(16, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"STDCUMHAZ", "STDCUMINT"}, Texts(17, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOWERCUMHAZ", "LOWERCUMINT"}, Texts(18, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"UPPERCUMHAZ", "UPPERCUMINT"}, Texts(19, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOWERHPDCUMHAZ", "LOWERHPDCUMINT"}, Texts(27, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"UPPERHPDCUMHAZ", "UPPERHPDCUMINT"}, Texts(28, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"MCF", "CMF"}, Texts(12, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"STDMCF", "STDCMF"}, Texts(13, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOWERMCF", "LOWERCMF"}, Texts(14, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"UPPERMCF", "UPPERCMF"}, Texts(15, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}", {"CIF", "CIF=c"}, Flag(0, 0x04)},
    {Place::kAfterModel, "BASELINE OUT=b {}=c", {"CIF"}, Texts(32, {"c"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"STDCIF"}, Texts(33, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOWERCIF"}, Texts(34, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"UPPERCIF"}, Texts(35, {"x"})},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"CUMINT"}, Flag(1, 0x80)},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"STDCUMINT"}, Flag(1, 0x40)},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOWERCUMINT"}, Flag(1, 0x20)},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"UPPERCUMINT"}, Flag(1, 0x10)},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"LOWERHPDCUMINT"}, Flag(1, 0x08)},
    {Place::kAfterModel, "BASELINE OUT=b {}=x", {"UPPERHPDCUMINT"}, Flag(1, 0x04)},
    {Place::kAfterModel, "BASELINE OUT=b / {}=0.1", {"ALPHA"}, Number(20, 0.1)},
    {Place::kAfterModel, "BASELINE OUT=b / METHOD={}", {"PL", "KM"}, Constant(21, 1)},
    {Place::kAfterModel, "BASELINE OUT=b / METHOD={}", {"BRESLOW", "NELSON", "CH", "EMP", "NA"}, Constant(21, 2)},
    {Place::kAfterModel, "BASELINE OUT=b / METHOD={}", {"FLEMING", "EFRON", "FH"}, Constant(21, 3)},
    {Place::kAfterModel, "BASELINE OUT=b / {}=LOGLOG", {"CLTYPE", "TYPE", "CLTRANSFORM", "TRANSFORM", "CITYPE"},
     Text(22, "LOGLOG")},
    {Place::kAfterModel, "BASELINE OUT=b / CLTYPE={}",
     {"IDENTITY", "LINEAR", "NORMAL", "DIRECT", "D", "PLAIN", "LOG", "LL"}, Accepted()},
    {Place::kAfterModel, "BASELINE OUT=b / {}", {"NOMEANS", "NOMEAN"}, Flag(0, 0x40)},
    {Place::kAfterModel, "BASELINE OUT=b / {}=ON", {"STRATAID", "STRATAIDENTIFICATION"}, Flag(0, 0x20)},
    {Place::kAfterModel, "BASELINE OUT=b / STRATAID={}", {"OFF"}, Flag(0, 0x10)},
    {Place::kAfterModel, "BASELINE OUT=b / {}=g", {"GROUP"}, Text(29, "g")},
    {Place::kAfterModel, "BASELINE OUT=b / {}=_OBS_", {"ID", "ROWID", "ROW"}, Text(30, "_OBS_")},
    {Place::kAfterModel, "BASELINE OUT=b / {}", {"DIRADJ", "DIRECTADJUSTED"}, Flag(0, 0x08)},
    {Place::kAfterModel, "BASELINE OUT=b / DIRADJ({}=sex)", {"VAR", "GRPVAR"}, Text(29, "sex")},
    {Place::kAfterModel, "BASELINE OUT=b / DIRADJ({}=d)", {"OUTDIFF"}, Output(31)},
    {Place::kAfterModel, "BASELINE OUT=b / {}=200", {"NORMALSAMPLE"}, Number(36, 200)},
    {Place::kAfterModel, "BASELINE OUT=b / {}=17", {"SEED"}, Number(37, 17)},
    {Place::kAfterModel, "BASELINE OUT=b / {}", {"NORMAL_IS_ONE"}, Flag(0, 0x02)},
    {Place::kAfterModel, "BASELINE OUT=b / {}", {"DISPLAYEVENT"}, Flag(0, 0x01)},
};

// Takes the template by value and edits that copy, so the table row is unchanged for its next
// spelling. "TOLMA DATA=lung {}=lung" with IN becomes "TOLMA DATA=lung IN=lung".
std::string replace_placeholder(std::string text, const std::string& spelling) {
  // Only the first placeholder is looked for; a second one in a template would reach the parser as
  // literal braces.
  size_t at = text.find("{}");
  // Templates without a placeholder come through as they are. The test is needed because replace
  // throws std::out_of_range when given the not-found position.
  if (at != std::string::npos) text.replace(at, 2, spelling);
  return text;
}

// Adds the table-driven checks to the parse fixture, which supplies parse, record, log_text and
// the slot readers. It keeps no members of its own, so a row depends on nothing here but its own
// data.
class StatementOptionsTest : public StatementParseTest {
 protected:
  // Parses once for each pairing of row and spelling, all on the same fixture object. An assertion
  // that fails inside check_case returns from that call alone, so the remaining rows still run and
  // one broken option does not hide others.
  void check_cases(const std::vector<OptionCase>& cases) {
    // Rows are taken by reference, since each one owns several vectors and strings.
    for (const OptionCase& c : cases)
      for (const char* spelling : c.spellings) check_case(c, spelling);
  }

  // Works in three stages: build a complete step around the statement, parse it and follow the
  // node list to the statement of interest, then compare according to the kind of check. The first
  // and second stages both depend on the place and must agree: the number of links followed equals
  // the number of statement nodes that the built text puts in front.
  void check_case(const OptionCase& c, const std::string& spelling) {
    std::string statement = replace_placeholder(c.text, spelling);
    // The filler for rows that test another statement. It has no options, so a flag or slot found
    // in a row comes from the row's own text; MODEL rows bring their own statement and leave this
    // one out.
    const std::string model = "MODEL time*status(0) = age";
    std::string step;
    // No template ends in a semicolon, so the terminators are added here.
    switch (c.place) {
      // The row supplies the whole PROC statement, data set included, because the option under
      // test belongs to it.
      case Place::kProc: step = statement + "; " + model + ";"; break;
      // Both places produce the same text, for example "TOLMA DATA=lung; BY sex age; MODEL
      // time*status(0) = age;". They part ways below, in the node that is read.
      case Place::kProcRecord:
      case Place::kBeforeModel: step = "TOLMA DATA=lung; " + statement + "; " + model + ";"; break;
      // The row's own MODEL follows the PROC statement directly, and the filler is not used.
      case Place::kModel: step = "TOLMA DATA=lung; " + statement + ";"; break;
      // Statements such as TEST, CONTRAST and BAYES are tried behind the filler MODEL, which makes
      // them the third node of the list.
      case Place::kAfterModel: step = "TOLMA DATA=lung; " + model + "; " + statement + ";"; break;
    }
    // Puts the full step text into any failure message. Without it a failure would show only two
    // values, with no hint of the row or spelling among hundreds.
    SCOPED_TRACE(step);
    // Stops this case when the step does not parse, since the record would then say nothing about
    // the option; the log text shows what the parser objected to.
    ASSERT_EQ(parse(step), 0) << log_text();
    // The list starts with the PROC statement. That is already the right node for kProc and also
    // for kProcRecord, because CLASS, BY and ID put their lists into the PROC record: BY sex age
    // is found in slot 0 of this node as {4, 3}.
    const StatementNode* node = record()->statements;
    // One link past PROC lies the STRATA, FREQ or WEIGHT statement that was written ahead of
    // MODEL.
    if (c.place == Place::kBeforeModel) node = node->next;
    // Also one link, since in these steps nothing stands between PROC and MODEL.
    if (c.place == Place::kModel) node = node->next;
    // Two links, over PROC and the filler MODEL.
    if (c.place == Place::kAfterModel) node = node->next->next;
    // Guards the reads that follow against a list that ends too early, for instance if a statement
    // were accepted without leaving a node.
    ASSERT_NE(node, nullptr);
    const Expect& e = c.expect;
    // Bound before the kind of check is known. For flag checks the index means a flag byte, and
    // the slot of the same number is not read.
    const OptionSlot& s = node->options->slot[e.where];
    switch (e.check) {
      // A mask test rather than equality, because one statement may set several bits in a byte:
      // TYPE3(WALD) sets the general TYPE3 bit in byte 1 as well as its own bit in byte 2.
      case Check::kFlag: EXPECT_NE(node->flags[e.where] & e.bit, 0); break;
      case Check::kNoFlag: EXPECT_EQ(node->flags[e.where] & e.bit, 0); break;
      // The presence mark is checked before the value, so a slot that merely happens to contain
      // the right number does not pass. The comparison allows the few units of rounding that
      // reading a decimal such as 1e-5 may bring.
      case Check::kNumber:
        EXPECT_EQ(s.present, kSlotValue);
        EXPECT_DOUBLE_EQ(s.value.number, e.numbers[0]);
        break;
      // The same number field, but marked as a code chosen by keyword. The mark matters most for
      // code 0, as with RIDGING=NONE, where the value alone could not show that the keyword was
      // recorded.
      case Check::kConstant:
        EXPECT_EQ(s.present, kSlotConstant);
        // Codes are small whole numbers, so exact equality is right here.
        EXPECT_EQ(s.value.number, e.numbers[0]);
        break;
      case Check::kIntegers: {
        // The slot reader returns 32-bit integers while the table stores doubles, so the expected
        // list is converted to the slot's type before the vectors are compared.
        std::vector<int32_t> expected(e.numbers.begin(), e.numbers.end());
        EXPECT_EQ(slot_integers(s), expected);
        break;
      }
      // Exact, and sensitive to order and repeats: TIMELIST=5 1 3 3 1 must come back as those five
      // values, neither sorted nor thinned out.
      case Check::kNumbers: EXPECT_EQ(slot_numbers(s), e.numbers); break;
      case Check::kTexts:
        // Names are compared as written, including case: the row for SURVIVAL=_all_ expects lower
        // case, and the one for RESSCH=_ALL_ expects upper case.
        EXPECT_EQ(slot_texts(s), e.texts);
        EXPECT_NE(s.kind, 0);  // the second byte marks the keyword
        break;
      // Factory Text always supplies exactly one string, so the first entry exists.
      case Check::kText: EXPECT_EQ(slot_text(s), e.texts[0]); break;
      // Three things are needed: the slot is marked as a data set, it was opened in the expected
      // direction, and it has a handle. The handle is only tested for being present, so the row
      // does not show which data set it refers to.
      case Check::kDataSet:
        EXPECT_EQ(s.present, kSlotDataSet);
        // This is the second use of the bit member, as a kind compared whole and not as a mask.
        EXPECT_EQ(s.kind, e.bit);
        EXPECT_NE(s.value.handle, nullptr);
        break;
      // The successful parse asserted above is the whole test for such a word.
      case Check::kAccepted: break;
    }
  }
};

// Nested lists reuse words, so these rows also pin the context. AUC under PLOTS= sets bit 0x40 of
// byte 4, but inside ROCOPTIONS it sets bit 0x80 of byte 5. ALPHA goes to slot 35 on the
// statement, 44 inside CONCORDANCE and 50 inside METHOD=UNO. TIMERANGE fills two slots, 33 with
// the lower bound and 34 with the upper, and is tried both with and without parentheses around the
// pair. OVERLAY sets a flag when bare and stores a negative code when given a value.
TEST_F(StatementOptionsTest, ProcOptions) { check_cases(kProcCases); }
// CLASS options come at two levels. After the slash, PARAM=REF stores its code -2 in slot 5. In
// parentheses, CLASS age sex(PARAM=REF) stores 2 in slot 3, the position of sex in the list and
// not its variable number 4, while slot 4 takes the code. ORDER, DESCENDING, CPREFIX, LPREFIX and
// MISSING follow the same pattern of three slots. A quoted REF level gives code -3, and its text
// goes to slot 11 at either level. Ranges expand in place: sex x1-x2 age is {4, 5, 6, 3}.
TEST_F(StatementOptionsTest, ClassByAndIdOptions) { check_cases(kClassCases); }
// A flag address has meaning only together with its statement: bit 0x40 of byte 0 is MISSING for
// STRATA, NOTRUNCATE for FREQ, NORMALIZE for WEIGHT and RESAMPLE for ASSESS. Cut points are
// expected unsorted at this stage, so age(60 40 50 to 52) stays {60, 40, 50, 51, 52}; code that
// reads the slot directly must not rely on ascending order.
TEST_F(StatementOptionsTest, StrataFreqWeightAndAssessOptions) { check_cases(kDataLayoutCases); }
// Several rows parse the same text and each reads another slot, so together they pin how one
// request is spread out. In TEST age, x1 - 2*x2 = 3 the number list is {1, 1, 2, 3}: the 2 is
// positive, so the minus sign must be taken from the integer list in slot 1. In CONTRAST the sign
// stays with the number, as in {1, -1, 2, 3}. For HAZARDRATIO, slot 4 tells the AT forms apart: 3
// for listed values, 2 for ALL and 1 for REF.
TEST_F(StatementOptionsTest, TestContrastAndHazardRatioOptions) { check_cases(kRequestCases); }
// The same word leads to different slots depending on the prior around it: INPUT goes to slot 2
// for the coefficients, 5 for the hazards and 27 for the log hazards. SCALE of IGAMMA and ISCALE
// of GAMMA share slot 47, so a reader needs the prior's code in slot 45, 1 or 2, to know which was
// given. Options such as RELVAR and VAR set a flag when named and fill a slot only when a number
// follows. The interval list 5 10 10 20 keeps its repeated 10.
TEST_F(StatementOptionsTest, BayesOptions) { check_cases(kBayesCases); }
// The two forms of the response use separate slots: a single time puts 1 in slot 27, and the
// start/stop form, in round or square brackets, puts the start variable's number 14 in slot 28.
// Censoring values may mix commas and ranges, so 0, 2 to 4 becomes {0, 2, 3, 4}. RISKLIMITS sets
// its flag with or without a value, and the kind of limits goes as a negative code to slot 31. The
// parenthesised TYPE3 tests set bits in byte 2, apart from the TYPE3 bit itself in byte 1.
TEST_F(StatementOptionsTest, ModelOptions) { check_cases(kModelCases); }
// In BASELINE, CUMINT names the same slot 16 as CUMHAZ but also sets bit 0x80 of byte 1, so the
// spelling used can still be told afterwards; its standard error and limits have bits of their
// own. CIF sets a flag even when no variable name follows. GROUP=g and DIRADJ(VAR=sex) share slot
// 29, and both forms of OUTDIFF share slot 31. METHOD uses the same codes 1 to 3 in OUTPUT and
// BASELINE, in slots 13 and 21. CLTYPE is kept as text rather than as a code.
TEST_F(StatementOptionsTest, RandomOutputAndBaselineOptions) { check_cases(kRandomOutputCases); }

}  // namespace
