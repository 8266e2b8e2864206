#include "bridges/scoring_code.h"

#include <cstdio>

#include "programs/program_compiler.h"

namespace rt {
namespace {

std::string number_text(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A text literal: quotes doubled inside single quotes.
std::string quoted(const char* text, int32_t length) {
  std::string out = "'";
  for (int32_t i = 0; i < length; ++i) out += text[i] == '\'' ? std::string("''") : std::string(1, text[i]);
  return out + "'";
}

// Text from the data (an effect's name, a BY line) as a comment that holds
// it: whatever the text, the comment ends where it was written to end and
// no statement begins inside it. "*/" and "/*" are taken apart, a
// semicolon and a line break become blanks.
std::string comment(const std::string& text) {
  std::string out = "/* ";
  for (char c : text) {
    if ((c == '/' && out.back() == '*') || (c == '*' && out.back() == '/')) out += ' ';
    out += c == ';' || c == '\n' || c == '\r' ? ' ' : c;
  }
  return out + " */\n";
}

struct CodeSink {
  const StoredFit* fit;
  std::string code;
  std::string effect;        // the effect being written
  bool open_branches = false;  // the effect's IF chain needs its ELSE
  bool complete = true;
};

void close_effect(CodeSink& sink) {
  if (sink.open_branches) sink.code += "else " + std::string(kScoringVariable) + " = .;\n";
  sink.open_branches = false;
}

int32_t add_term(void* out, const PostfitEffectTerm* term) {
  auto& sink = *static_cast<CodeSink*>(out);
  const bool new_effect = sink.effect != term->effect_name;
  if (new_effect) {
    close_effect(sink);
    sink.effect = term->effect_name;
    sink.code += comment(sink.effect);
  }
  if (term->usable == 0) {
    sink.code += "/* not written: a constructed effect has no scoring code here */\n";
    sink.complete = false;
    return 0;
  }
  if (term->has_columns == 0) return 0;
  double weight = 0;
  for (int32_t j = 0; j < term->column_count; ++j)
    weight += term->columns[j] * sink.fit->estimates[static_cast<size_t>(term->first_column + j)];
  std::string addition = std::string(kScoringVariable) + " = " + kScoringVariable + " + (" + number_text(weight) + ")";
  for (int32_t m = 0; m < term->continuous_count; ++m)
    addition += " * " + written_variable_name(term->continuous_names[m]);
  addition += ";\n";
  if (term->class_count == 0) {
    sink.code += addition;
    return 0;
  }
  std::string condition;
  for (int32_t m = 0; m < term->class_count; ++m) {
    if (m > 0) condition += " and ";
    condition += written_variable_name(term->class_names[m]) + " = " +
                 (term->class_numeric[m] != 0 ? number_text(term->raw_numbers[m])
                                              : quoted(term->raw_texts[m], term->raw_lengths[m]));
  }
  sink.code += std::string(sink.open_branches ? "else if " : "if ") + condition + " then " + addition;
  sink.open_branches = true;
  return 0;
}

}  // namespace

std::string scoring_code_text(const PostfitModelAccess& access, const StoredFit& fit, const std::string& by_line,
                              bool* complete) {
  CodeSink sink{&fit, {}, {}, false, true};
  std::string heading = "The linear predictor of the fit";
  if (!by_line.empty()) heading += " of the BY group " + by_line;
  if (fit.bayesian) heading += ", at the posterior means of the coefficients";
  sink.code = comment(heading) + std::string(kScoringVariable) + " = 0;\n";
  access.effect_terms(access.context, &add_term, &sink);
  close_effect(sink);
  *complete = sink.complete;
  return sink.code;
}

}  // namespace rt
