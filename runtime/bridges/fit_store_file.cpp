#include "bridges/fit_store_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bridges/estimate_limits.h"

#include "missing_values.h"

namespace rt {
namespace {

constexpr char kHeader[] = "TOLMA FIT STORE";

std::string number_text(double v) {
  if (std::isnan(v) || is_missing(v)) return ".";
  char text[40];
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
  return line.compare(0, keyword.size(), keyword) == 0 && (line.size() == keyword.size() || line[keyword.size()] == ' ');
}

}  // namespace

std::string fit_store_group_text(const std::string& by_line, const PostfitFitStatistics& s,
                                 const std::vector<std::string>& parameters, const StoredFit& fit) {
  std::string out = "group\nby ";
  out.append(by_line).append("\n");
  const std::pair<const char*, double> statistics[] = {{"observations_read", s.observations_read},
                                                       {"observations_used", s.observations_used},
                                                       {"log_likelihood", s.log_likelihood},
                                                       {"aic", s.aic},
                                                       {"sbc", s.sbc}};
  out.append("statistics ").append(std::to_string(std::size(statistics))).append("\n");
  for (const auto& [name, value] : statistics)
    out.append("statistic ").append(name).append(" ").append(number_text(value)).append("\n");
  out.append("parameters ").append(std::to_string(parameters.size())).append("\n");
  for (const std::string& name : parameters) out.append("parameter ").append(name).append("\n");
  append_values(out, "estimates", fit.estimates);
  append_values(out, "covariance", fit.covariance);
  if (!fit.model_based.empty()) append_values(out, "model_based_covariance", fit.model_based);
  out += "end group\n";
  return out;
}

std::string fit_store_text(const std::string& label, const std::string& groups) {
  std::string out(kHeader);
  out.append(" ").append(std::to_string(kFitStoreVersion)).append("\nlabel ").append(label).append("\n");
  return out.append(groups).append("end store\n");
}

std::string read_fit_store(const std::string& path, FitStoreContents* out) {
  std::ifstream in(path);
  if (!in) return "it cannot be opened";
  std::string line;
  if (!std::getline(in, line) || line != std::string(kHeader) + " " + std::to_string(kFitStoreVersion))
    return "it is not a fit store of version " + std::to_string(kFitStoreVersion);
  bool ok = true;
  StoredGroup* group = nullptr;
  while (std::getline(in, line)) {
    if (line == "end store") return ok ? std::string() : "a number cannot be read";
    if (starts(line, "label")) {
      out->label = rest_of(line, "label");
    } else if (line == "group") {
      group = &out->groups.emplace_back();
    } else if (group == nullptr) {
      return "a line stands outside a group: " + line;
    } else if (starts(line, "by")) {
      group->by_line = rest_of(line, "by");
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
    } else if (line == "end group") {
      group = nullptr;
    }
  }
  return "it ends before \"end store\"";
}

}  // namespace rt
