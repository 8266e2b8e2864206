// The requests of the TEST, CONTRAST and HAZARDRATIO statements. Every such
// statement of a step becomes one record, appended in source order to its
// chain in the ProcedureState (head and tail). The records keep the lists
// the parser delivered (host storage that lives for the step) and add the
// option values with their defaults; the post-fit analyses read them after
// each converged fit. All records come zero-filled from the step pool.
#pragma once

#include <cstdint>

struct EffectNode;
struct HostPool;
struct StatementNode;
struct TestHypothesis;
struct TextListBlock;

// Kinds of tests asked for, shared by the CONTRAST requests and the Type 3
// tests of the MODEL statement.
enum TestKindBit : int32_t {
  kTestLikelihoodRatio = 1,
  kTestScore = 2,
  kTestWaldAsked = 4,
  kTestWaldDefault = 8,  // Wald tests because no kind was asked for
};

// The codes of a TEST statement's equations as the parser lists them in
// source order: per term its sign then its kind; the TEST compiler reads
// the same codes.
enum TestTokenCode : int32_t {
  kTestTokenName = 0,      // a named term: the next name, and its coefficient from the numbers
  kTestTokenPlus = 1,      // the term's sign: plus, or no sign written
  kTestTokenMinus = 2,
  kTestTokenConstant = 3,  // a constant term: its value from the numbers
  kTestTokenEquals = 4,
  kTestTokenEnd = 5,       // the end of an equation
};

// How the average of the equations is tested.
enum TestAverageKind : uint8_t {
  kTestAverageNone = 0,
  kTestAverageOnly = 1,    // AVERAGEONLY: the average test alone
  kTestAverageAlso = 2,    // AVERAGE: the average test beside the joint test
};

// One TEST statement.
struct TestRequest {
  TestRequest* next;
  int64_t label_length;    // 0 without a label
  const char* label;
  int32_t ordinal;         // written by the TEST compiler
  int32_t code_count;
  int32_t name_count;
  uint8_t print;           // PRINT: the hypothesis rows are printed
  uint8_t average_kind;    // TestAverageKind
  uint8_t coefficients;    // E: the coefficient table is printed
  const int32_t* codes;    // TestTokenCode, in source order
  const TextListBlock* names;  // the names of the named terms, in order
  const double* numbers;   // each named term's coefficient (1 when none is written) and each constant
  TestHypothesis* hypothesis;  // the rows of L and c, written by the TEST compiler
};

// ESTIMATE= of a CONTRAST statement; ESTIMATE without a value asks for the
// estimate itself. One set of codes for the statement and the analysis.
enum ContrastEstimateKind : uint8_t {
  kContrastEstimateNone = 0,
  kContrastEstimateExp = 1,
  kContrastEstimateParm = 2,
  kContrastEstimateBoth = 3,
};

// One CONTRAST statement. The rows are the parsed lists: the effects of all
// rows in order, their coefficients, after each effect the running count of
// coefficients and after each row the running count of effects.
struct ContrastRequest {
  ContrastRequest* next;
  HostPool* pool;          // the host's global pool, for the contrast rows
  int32_t row_count;
  int32_t effect_count;
  const int32_t* effect_ends;
  int32_t effect_end_count;
  const double* coefficients;
  const int32_t* row_ends;  // read only: every BY group builds the same rows from them
  int32_t less_than_full_rank;  // 1 when the design's coding is not full rank
  EffectNode* const* effect_names;  // the effects as the effect syntax parsed them
  const char* label;
  uint8_t show_coefficients;    // E
  uint8_t estimate_kind;        // ContrastEstimateKind
  int32_t test_kinds;           // TestKindBit
  double singular;              // SINGULAR=, 1e-4
  double alpha;                 // within [1e-4, 0.9999]
};

// Comparisons of DIFF=.
enum HazardRatioDifference : uint8_t {
  kHazardRatioAgainstReference = 0,
  kHazardRatioEachPairOnce = 1,  // the default
  kHazardRatioEachPairBothWays = 2,
};

// Confidence-limit kinds of a hazard ratio (bits).
enum HazardRatioLimitKind : int32_t {
  kHazardRatioWaldLimits = 1,
  kHazardRatioProfileLimits = 2,
};

// The AT value kinds of slot 4: an explicit value list, ALL or REF.
enum HazardRatioAtSelection : int32_t {
  kHazardRatioAtReference = 1,
  kHazardRatioAtAll = 2,
  kHazardRatioAtValues = 3,
};

// One HAZARDRATIO statement. The AT lists are kept as the parser delivered
// them; the output set-up's HAZARDRATIO check resolves the variable and the
// AT names against the model.
struct HazardRatioRequest {
  HazardRatioRequest* next;
  const int32_t* at_number_ends;  // after each number list: (AT names so far, numbers so far)
  const int32_t* at_text_ends;    // after each text list: (AT names so far, texts so far)
  const StatementNode* statement;  // its variable and AT names are read from it later
  int32_t skip;                   // set by the HAZARDRATIO check
  int32_t plmaxiter;              // PLMAXITER=, 25
  int32_t variable_reference;     // k + 1 the k-th numeric model variable, -(k + 1) the k-th CLASS one
  int32_t* at_references;         // one per AT item, coded like the variable reference
  int32_t at_variable_count;
  int32_t at_number_count;
  int32_t at_number_end_count;
  int32_t at_text_count;
  int32_t at_text_end_count;
  int32_t units_count;
  int32_t limit_kinds;            // HazardRatioLimitKind bits
  const int32_t* at_selection_kinds;  // HazardRatioAtSelection per AT name
  const double* at_numbers;
  const double* units;            // each > 0
  double plconv;                  // PLCONV=, 1e-4
  double alpha;
  double plsingular;              // PLSINGULAR=, 1e-12
  const char* label;              // null without a label
  const TextListBlock* at_texts;
  uint8_t difference;             // HazardRatioDifference
  uint8_t show_coefficients;      // E
  uint8_t reciprocal;             // with pairs both ways: each reverse pair reuses the forward limits
};

// Links `request` behind the tail of a chain kept as {head, tail}.
template <class Request>
void append_request(Request* chain[2], Request* request) {
  if (chain[0] == nullptr)
    chain[0] = request;
  else
    chain[1]->next = request;
  chain[1] = request;
}
