/*
 * Writes post-fit stores as lines of a keyword and its values, and reads them back. Each fit
 * becomes one block; the joined blocks are then framed once by the header, the label and the
 * closing line. The reader is a single loop that fills the group last opened: the counts announced
 * ahead of each list are held until that group closes and are compared there, together with the
 * sizes that the number of parameters implies. One flag gathers unreadable numbers over the whole
 * file and is looked at only on the closing line.
 */
#include "bridges/fit_store_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bridges/estimate_limits.h"

#include "missing_values.h"

namespace rt {
namespace {

constexpr char kHeader[] = "TOLMA FIT STORE";

std::string number_text(double v) {
  // A missing value still takes one word, so the values after it keep their places. Which kind of
  // missing it was is lost: parse_number turns the point into NaN.
  if (std::isnan(v) || is_missing(v)) return ".";
  char text[40];
  // 17 significant digits identify a double: 0.1 goes out as 0.10000000000000001 and reads back as
  // the same number. The longest such text, with sign, point and exponent, has 24 characters.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

template <class Values>
void append_values(std::string& out, const char* keyword, const Values& values) {
  out += keyword;
  for (double v : values) out.append(" ").append(number_text(v));
  out += '\n';
}

double parse_number(const std::string& word, bool* ok) {
  if (word == ".") return kNotComputed;
  try {
    size_t used = 0;
    // stod stops at the first character it cannot use: of "1.5x" it uses 3 of 4, so the word is
    // refused. The flag is only ever lowered here, which lets one flag serve many calls.
    const double v = std::stod(word, &used);
    *ok = *ok && used == word.size();
    return v;
  } catch (const std::exception&) {
    *ok = false;
    return 0;
  }
}

// The rest of a line after its keyword and one blank.
std::string rest_of(const std::string& line, const std::string& keyword) {
  return line.size() > keyword.size() ? line.substr(keyword.size() + 1) : std::string();
}

std::vector<double> numbers_of(const std::string& line, bool* ok) {
  std::istringstream words(line);
  std::string word;
  words >> word;  // the keyword
  std::vector<double> out;
  while (words >> word) out.push_back(parse_number(word, ok));
  return out;
}

bool starts(const std::string& line, const std::string& keyword) {
  // The keyword must be followed by a blank or the end of the line; otherwise "draws 5" would also
  // pass as a "draw" line.
  return line.compare(0, keyword.size(), keyword) == 0 &&
         (line.size() == keyword.size() || line[keyword.size()] == ' ');
}

// One line of a text: a line break would end the keyword's line early.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// The packed triangle of `packed` (order p) at the rows and columns `kept`.
std::vector<double> kept_triangle(const PoolVector<double>& packed, const PoolVector<int32_t>& kept) {
  std::vector<double> out;
  for (size_t i = 0; i < kept.size(); ++i)
    for (size_t j = 0; j <= i; ++j) {
      // Entry (a, b) with b <= a stands at a(a+1)/2 + b, so the kept columns must ascend. With
      // columns 0 and 2 kept, the entries taken are 0, 3 and 5.
      const auto a = static_cast<size_t>(kept[i]), b = static_cast<size_t>(kept[j]);
      out.push_back(packed[a * (a + 1) / 2 + b]);
    }
  return out;
}

size_t triangle(size_t n) { return n * (n + 1) / 2; }

// The counts that the values of a group must match.
std::string check_group(const StoredGroup& g) {
  // With 2 parameters a block needs 3 covariance values, 6 crossproducts (order 3, because of the
  // border) and 4 dependencies. A Bayesian group has the width of its draws checked in place of
  // estimates and covariance.
  const size_t n = g.parameters.size();
  if (g.bayesian) {
    for (const std::vector<double>& draw : g.draws)
      if (draw.size() != n) return "a group's draws do not match its parameters";
  } else if (g.estimates.size() != n) {
    return "a group's estimates do not match its parameters";
  } else if (g.covariance.size() != triangle(n) || (!g.model_based.empty() && g.model_based.size() != triangle(n))) {
    return "a group's covariance does not match its parameters";
  }
  if (g.crossproducts.size() != triangle(n + 1) || g.dependencies.size() != n * n)
    return "a group's crossproducts or dependencies do not match its parameters";
  return {};
}

// The line "KEYWORD COUNT" that announces COUNT lines of `item`.
bool announced(const std::string& line, const std::string& keyword, size_t* count) {
  if (!starts(line, keyword)) return false;
  bool ok = true;
  // An unreadable, missing or negative count becomes SIZE_MAX, which no list can reach, so the
  // group is refused when its counts are compared at its end.
  const double n = parse_number(rest_of(line, keyword), &ok);
  *count = ok && n >= 0 ? static_cast<size_t>(n) : SIZE_MAX;
  return true;
}

}  // namespace

std::string fit_store_group_text(const std::string& by_line, const PostfitFitStatistics& s,
                                 const std::vector<std::string>& parameters, const std::vector<std::string>& variables,
                                 const StoredFit& fit) {
  std::string out = "group\nby ";
  out.append(one_line(by_line)).append("\n");
  // The frequency sums only with FREQ, when the store writes them; a
  // Bayesian fit's criteria are DIC and pD.
  const bool frequencies = s.frequencies_read > 0;
  std::vector<std::pair<const char*, double>> statistics = {{"observations_read", s.observations_read},
                                                            {"observations_used", s.observations_used}};
  if (frequencies) statistics.insert(statistics.end(), {{"frequencies_read", s.frequencies_read},
                                                        {"frequencies_used", s.frequencies_used}});
  if (fit.bayesian)
    statistics.insert(statistics.end(), {{"dic", s.dic}, {"pd", s.effective_parameters}});
  else
    statistics.insert(statistics.end(), {{"log_likelihood", s.log_likelihood}, {"aic", s.aic}, {"sbc", s.sbc}});
  // Counted after the optional entries are in, so that the announcement matches the lines that
  // follow.
  out.append("statistics ").append(std::to_string(statistics.size())).append("\n");
  for (const auto& [name, value] : statistics)
    out.append("statistic ").append(name).append(" ").append(number_text(value)).append("\n");
  const PoolVector<int32_t>& kept = fit.kept_columns;
  out.append("parameters ").append(std::to_string(kept.size())).append("\n");
  std::vector<double> estimates;
  for (int32_t c : kept) {
    out.append("parameter ").append(parameters[static_cast<size_t>(c)]).append("\n");
    estimates.push_back(fit.estimates[static_cast<size_t>(c)]);
  }
  if (!fit.bayesian) {
    append_values(out, "estimates", estimates);
    append_values(out, "covariance", kept_triangle(fit.covariance, kept));
    if (!fit.model_based.empty()) append_values(out, "model_based_covariance", kept_triangle(fit.model_based, kept));
  }
  // These two go out whole: they are held over the kept columns already, while the estimates and
  // covariances above are held over all p columns and had to be cut down.
  append_values(out, "crossproducts", fit.crossproducts);
  append_values(out, "dependencies", fit.dependencies);
  out.append("variables ").append(std::to_string(variables.size())).append("\n");
  for (size_t v = 0; v < variables.size(); ++v) {
    // A variable without a mean still gets a point for it, because the reader finds the end of the
    // name by counting two words back from the end of the line.
    const double weighted = v < fit.weighted_means.size() ? fit.weighted_means[v] : kNotComputed;
    const double mean = v < fit.means.size() ? fit.means[v] : kNotComputed;
    out.append("variable ").append(variables[v]).append(" ").append(number_text(weighted)).append(" ");
    out.append(number_text(mean)).append("\n");
  }
  if (fit.bayesian) {
    out.append("draws ").append(std::to_string(fit.draw_count())).append("\n");
    std::vector<double> draw(kept.size());
    for (size_t k = 0; k < fit.draw_count(); ++k) {
      for (size_t i = 0; i < kept.size(); ++i) draw[i] = fit.draw(k)[static_cast<size_t>(kept[i])];
      append_values(out, "draw", draw);
    }
  }
  out += "end group\n";
  return out;
}

std::string fit_store_text(const std::string& label, const std::string& groups) {
  std::string out(kHeader);
  out.append(" ").append(std::to_string(kFitStoreVersion)).append("\nlabel ").append(one_line(label)).append("\n");
  return out.append(groups).append("end store\n");
}

// An empty text means success. Groups are added to `out` as they are read, so after a failure it
// may hold part of the file.
std::string read_fit_store(const std::string& path, FitStoreContents* out) {
  std::ifstream in(path);
  if (!in) return "it cannot be opened";
  std::string line;
  if (!std::getline(in, line) || line != std::string(kHeader) + " " + std::to_string(kFitStoreVersion))
    return "it is not a fit store of version " + std::to_string(kFitStoreVersion);
  bool ok = true;
  StoredGroup* group = nullptr;
  size_t statistics = 0, parameters = 0, variables = 0, draws = 0;
  while (std::getline(in, line)) {
    if (line == "end store") {
      if (group != nullptr) return "its last group has no end";
      return ok ? std::string() : "a number cannot be read";
    }
    if (starts(line, "label")) {
      out->label = rest_of(line, "label");
    } else if (line == "group") {
      // Adding a group may move the earlier ones, so the pointer is taken afresh for each and
      // dropped at its end.
      group = &out->groups.emplace_back();
      // Only a Bayesian block announces draws; without this reset, a block after it would be held
      // to the earlier count.
      draws = 0;
    } else if (group == nullptr) {
      return "a line stands outside a group: " + line;
    } else if (starts(line, "by")) {
      group->by_line = rest_of(line, "by");
    } else if (announced(line, "statistics", &statistics) || announced(line, "parameters", &parameters) ||
               announced(line, "variables", &variables)) {
      continue;
    } else if (announced(line, "draws", &draws)) {
      group->bayesian = true;
    } else if (starts(line, "draw")) {
      group->draws.push_back(numbers_of(line, &ok));
    } else if (starts(line, "statistic")) {
      std::istringstream words(line);
      std::string keyword, name, value;
      words >> keyword >> name >> value;
      group->statistics.emplace_back(name, parse_number(value, &ok));
    } else if (starts(line, "parameter")) {
      group->parameters.push_back(rest_of(line, "parameter"));
    } else if (starts(line, "estimates")) {
      group->estimates = numbers_of(line, &ok);
    } else if (starts(line, "covariance")) {
      group->covariance = numbers_of(line, &ok);
    } else if (starts(line, "model_based_covariance")) {
      group->model_based = numbers_of(line, &ok);
    } else if (starts(line, "crossproducts")) {
      group->crossproducts = numbers_of(line, &ok);
    } else if (starts(line, "dependencies")) {
      group->dependencies = numbers_of(line, &ok);
    } else if (starts(line, "variable")) {
      // The name (which may hold blanks) and its two means, the last words.
      const std::string rest = rest_of(line, "variable");
      // Splitting from the right leaves blanks in the name alone: in "age 60 61.5" the last blank
      // is at 6 and the one before at 3, giving "age", "60" and "61.5". A blank at position 0 is
      // excluded because second - 1 would wrap around and search the whole text again.
      const size_t second = rest.rfind(' ');
      const size_t first = second == std::string::npos || second == 0 ? std::string::npos : rest.rfind(' ', second - 1);
      if (first == std::string::npos) return "a variable line lacks its means: " + line;
      group->variables.push_back(rest.substr(0, first));
      group->weighted_means.push_back(parse_number(rest.substr(first + 1, second - first - 1), &ok));
      group->means.push_back(parse_number(rest.substr(second + 1), &ok));
    } else if (line == "end group") {
      if (group->statistics.size() != statistics || group->parameters.size() != parameters ||
          group->variables.size() != variables || group->draws.size() != draws)
        return "a group holds other counts of lines than it announces";
      if (std::string why = check_group(*group); !why.empty()) return why;
      group = nullptr;
    }
  }
  return "it ends before \"end store\"";
}

}  // namespace rt
