// The host's system options: THREADS (on or off), CPUCOUNT (1 to 1024; by
// default, and under ACTUAL, the CPUs the process may run on),
// VALIDVARNAME (V7, UPCASE or ANY) and DEBUG (a text, unset by default),
// which the procedure reads, LINESIZE (64 to 256 characters, 132 by
// default), the width the listing is folded to, and DATAMEMORY (bytes, K,
// M or G; 0, the default, for half of the memory the run may have), the
// memory a data set's values may take before they are read into a work
// file instead (data/data_table.h). A program's global OPTIONS statements
// set them.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace rt {

inline constexpr int kDefaultLineSize = 132;
inline constexpr int kSmallestLineSize = 64;
inline constexpr int kLargestLineSize = 256;

class SystemOptions {
 public:
  SystemOptions();

  // Applies one OPTIONS statement ("OPTIONS NOTHREADS CPUCOUNT=2 ...").
  // Throws std::runtime_error naming the option that is unknown or whose
  // value is not valid; options before it stay applied.
  void apply_statement(const std::string& statement);
  // Sets one option by name (any case); the same checks as a statement.
  void set(const std::string& name, const std::string& value);

  // The option's value text, or nothing when the option is unknown or unset.
  // The pointer stays valid until the option is set again.
  const std::string* text(const std::string& name) const;
  // The numeric value of THREADS (1 or 0), CPUCOUNT, LINESIZE and DATAMEMORY.
  std::optional<double> number(const std::string& name) const;
  int line_size() const;
  bool known(const std::string& name) const;

 private:
  std::map<std::string, std::string> values_;
};

// Upper-cases an option or key name.
std::string upper_case(std::string text);

}  // namespace rt
