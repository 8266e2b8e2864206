/*
 * Answers what is known of a function before it runs: its name, evaluator family, argument kinds
 * and counts, and how long its text result can be. A name is looked up in one constant table, and
 * the entry found is what the helpers for argument kinds and messages read. The bound on the
 * result length does not use the table but works from the function and the lengths of its texts.
 * It has to be an upper bound, because ProgramMachine gives every text call a result area of fixed
 * size.
 */
#include "programs/program_function_table.h"

#include <algorithm>
#include <cstring>

namespace rt {
namespace {

// The longest text the host keeps.
constexpr int64_t kMaxTextLength = 32767;
// The width in which a number is shown as a text (BEST12.).
constexpr int32_t kNumberTextWidth = 12;

using F = ProgramFunction;
// The family decides which evaluator ProgramMachine::call hands the arguments to, so a row with
// the wrong family reaches code that does not know the function.
constexpr ProgramFunctionFamily kNum = ProgramFunctionFamily::kNumeric;
constexpr ProgramFunctionFamily kDate = ProgramFunctionFamily::kDate;
constexpr ProgramFunctionFamily kTextNum = ProgramFunctionFamily::kTextNumber;
constexpr ProgramFunctionFamily kText = ProgramFunctionFamily::kText;
// As the upper count, this marks a function as open-ended; argument_count_text words its message
// by it.
constexpr int kMany = kMaxCallArguments;

// PUT and INPUT name their function by the kinds of their arguments: the
// compiler picks the number or text form.
const FunctionEntry kFunctions[] = {
    {"LOG", F::kLog, kNum, "n", 1, 1},
    {"LOG10", F::kLog10, kNum, "n", 1, 1},
    {"LOG2", F::kLog2, kNum, "n", 1, 1},
    {"EXP", F::kExp, kNum, "n", 1, 1},
    {"SQRT", F::kSqrt, kNum, "n", 1, 1},
    {"ABS", F::kAbs, kNum, "n", 1, 1},
    {"SIGN", F::kSign, kNum, "n", 1, 1},
    {"INT", F::kInt, kNum, "n", 1, 1},
    {"FLOOR", F::kFloor, kNum, "n", 1, 1},
    {"CEIL", F::kCeil, kNum, "n", 1, 1},
    {"ROUND", F::kRound, kNum, "n", 1, 2},
    {"MOD", F::kMod, kNum, "n", 2, 2},
    {"LGAMMA", F::kLgamma, kNum, "n", 1, 1},
    {"MISSING", F::kMissing, kNum, "m", 1, 1},
    {"IFN", F::kIfn, kNum, "n", 3, 4},
    {"MIN", F::kMin, kNum, "n", 2, kMany},
    {"MAX", F::kMax, kNum, "n", 2, kMany},
    {"SUM", F::kSum, kNum, "n", 1, kMany},
    {"MEAN", F::kMean, kNum, "n", 1, kMany},
    {"N", F::kN, kNum, "n", 1, kMany},
    {"NMISS", F::kNmiss, kNum, "n", 1, kMany},
    {"CMISS", F::kSum, kNum, "m", 1, kMany},
    {"STD", F::kStd, kNum, "n", 2, kMany},
    {"VAR", F::kVar, kNum, "n", 2, kMany},
    {"RANGE", F::kRange, kNum, "n", 1, kMany},
    {"COALESCE", F::kCoalesce, kNum, "n", 1, kMany},
    {"MDY", F::kMdy, kDate, "n", 3, 3},
    {"YEAR", F::kYear, kDate, "n", 1, 1},
    {"MONTH", F::kMonth, kDate, "n", 1, 1},
    {"DAY", F::kDay, kDate, "n", 1, 1},
    {"WEEKDAY", F::kWeekday, kDate, "n", 1, 1},
    {"QTR", F::kQtr, kDate, "n", 1, 1},
    {"TODAY", F::kToday, kDate, "", 0, 0},
    {"INTCK", F::kIntck, kDate, "tn", 3, 3},
    {"INTNX", F::kIntnx, kDate, "tnnt", 3, 4},
    {"YRDIF", F::kYrdif, kDate, "nnt", 3, 3},
    {"LENGTH", F::kLength, kTextNum, "t", 1, 1},
    {"INDEX", F::kIndex, kTextNum, "t", 2, 2},
    {"FIND", F::kFind, kTextNum, "tten", 2, 4},
    {"INPUT", F::kInputNumber, kTextNum, "tf", 2, 2},
    {"UPCASE", F::kUpcase, kText, "t", 1, 1},
    {"LOWCASE", F::kLowcase, kText, "t", 1, 1},
    {"PROPCASE", F::kPropcase, kText, "t", 1, 1},
    {"SUBSTR", F::kSubstr, kText, "tn", 2, 3},
    {"TRIM", F::kTrim, kText, "t", 1, 1},
    {"STRIP", F::kStrip, kText, "t", 1, 1},
    {"LEFT", F::kLeft, kText, "t", 1, 1},
    {"RIGHT", F::kRight, kText, "t", 1, 1},
    {"SCAN", F::kScan, kText, "tnt", 2, 3},
    {"CATS", F::kCats, kText, "c", 1, kMany},
    {"CATX", F::kCatx, kText, "tc", 2, kMany},
    {"COMPRESS", F::kCompress, kText, "t", 1, 2},
    {"TRANWRD", F::kTranwrd, kText, "t", 3, 3},
    {"IFC", F::kIfc, kText, "nt", 3, 4},
    {"PUT", F::kPutNumber, kText, "ef", 2, 2},
};

// Adds in 64 bits, so that many long texts cannot overflow before the total is clamped. A `from`
// of 1 leaves out the delimiter of CATX.
int64_t sum(const std::vector<int32_t>& lengths, size_t from) {
  int64_t total = 0;
  for (size_t k = from; k < lengths.size(); ++k) total += lengths[k];
  return total;
}

}  // namespace

// Compares exactly, so the key must already be in upper case. The entry found is part of the
// constant table and is not the caller's to free.
const FunctionEntry* find_function(const std::string& key) {
  for (const FunctionEntry& f : kFunctions)
    if (key == f.name) return &f;
  return nullptr;
}

// Positions count from 0, and those past the end of the list take its last kind: for INTCK with
// "tn", position 2 reads index 1, a number. The entry needs at least one kind, which TODAY does
// not have. CMISS relies on the repeated "m": its arguments arrive as flags of 1 or 0, and the
// plain sum of them is the count of missing ones.
ArgumentKind argument_kind(const FunctionEntry& f, int position) {
  const size_t n = std::strlen(f.arguments);
  return static_cast<ArgumentKind>(f.arguments[std::min(static_cast<size_t>(position), n - 1)]);
}

std::string argument_count_text(const FunctionEntry& f) {
  const std::string name = f.name;
  // Tested before the range form, since an open-ended function also has different least and most
  // counts and would otherwise read "2 to 255".
  if (f.most == kMaxCallArguments) return name + " takes at least " + std::to_string(f.least) + " arguments";
  if (f.least != f.most)
    return name + " takes " + std::to_string(f.least) + " to " + std::to_string(f.most) + " arguments";
  return name + " takes " + std::to_string(f.least) + (f.least == 1 ? " argument" : " arguments");
}

int32_t text_result_length(ProgramFunction function, const std::vector<int32_t>& lengths, int32_t format_width) {
  // A call without text arguments, such as PUT of a number, has no first length to start from.
  const int64_t first = lengths.empty() ? 1 : lengths[0];
  int64_t length = first;
  switch (function) {
    case F::kCats:
      length = sum(lengths, 0);
      break;
    // With a delimiter of 2 and texts of 5 and 7, this gives 12 + 2 * (3 - 2) = 14. Raising the
    // count to at least 2 keeps the unsigned subtraction from wrapping.
    case F::kCatx:
      // The delimiter stands between each two of the other texts.
      length = sum(lengths, 1) + first * static_cast<int64_t>(std::max<size_t>(lengths.size(), 2) - 2);
      break;
    case F::kConcatenate:
      length = sum(lengths, 0);
      break;
    case F::kTranwrd: {
      // Each replaced target grows the text by the difference in length.
      const int64_t target = std::max(lengths[1], 1);
      // A replacement no longer than its target adds nothing. A text of 10 with a target of 3 and
      // a replacement of 5 holds at most 10 / 3 = 3 targets, so it can grow to 10 + 3 * 2 = 16.
      const int64_t growth = std::max<int64_t>(lengths[2] - lengths[1], 0);
      length = first + first / target * growth;
      break;
    }
    case F::kIfc:
      // Which text is chosen is known only at run time, so the longest one sets the bound.
      length = *std::max_element(lengths.begin(), lengths.end());
      break;
    case F::kPutNumber:
    case F::kPutText:
    case F::kInputText:
      length = format_width;
      break;
    case F::kNumberText:
      length = kNumberTextWidth;
      break;
    // The other functions, such as SUBSTR, TRIM or UPCASE, give no more than their first text
    // holds.
    default:
      break;
  }
  // Brings the 64-bit bound into 1 to 32767, which also makes the narrowing cast exact.
  return static_cast<int32_t>(std::clamp<int64_t>(length, 1, kMaxTextLength));
}

}  // namespace rt
