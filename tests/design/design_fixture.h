// A host with the module attached, a TableDataSet as the input data set,
// and designs described as the description builder leaves them: CLASS and
// continuous variable records with their defaults and effects written as
// the MODEL statement lists them ("x", "a*b", "b(a)", "x*a", "Intercept").
// Effect lists such as a|b|c @2 are given in the order the effect syntax
// expands them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "design/description/design_model.h"
#include "design/levels/design_context.h"
#include "support/module_host.h"
#include "table_data_set.h"

struct ClassSpec {
  const char* name;
  int32_t param = kParamReference;
  int32_t reference = kReferenceLast;
  int32_t order = kOrderUnset;
  const char* reference_text = nullptr;
  int32_t name_prefix = -1;   // CPREFIX=
  int32_t label_prefix = -1;  // LPREFIX=
};

struct DesignSpec {
  std::vector<std::string> continuous;
  std::vector<ClassSpec> classes;
  std::vector<std::string> effects;
  bool full_rank = true;
  // The front end's flags before levelizing the MODEL description: the
  // caller names the columns, values stay as read.
  uint8_t flags = kDesignCallerNames | kDesignNotRescaled;
};

class DesignFixture : public ModuleHostTest {
 protected:
  // The input data set from a CSV file of tests/data.
  void load(const std::string& file);
  void load_text(const std::string& csv);

  // A new description in the host's global pool, made the context's design.
  DesignModel* make_design(const DesignSpec& spec);

  // levelize_design on the context, as one step; the step's completion code
  // goes to `code` when given.
  int32_t levelize(int32_t* code = nullptr);
  // The front end's naming after levelization: layout and names with the
  // no-intercept flag set meanwhile.
  void name_columns();

  // The design row of every observation the context reads, through the
  // observation values and compute_design_row; the validity mask of each.
  std::vector<std::vector<double>> rows(std::vector<int32_t>* masks = nullptr);

  // Whether a line of the log holds `text`.
  bool logged(const std::string& text) const;

  std::vector<std::string> names() const;
  std::vector<std::string> labels() const;

  std::unique_ptr<TableDataSet> data_;
  DesignInput input_{};
  DesignContext context_{};
};

// A Row as the design builds it for checking against expected values.
using Matrix = std::vector<std::vector<double>>;
void expect_matrix(const Matrix& actual, const Matrix& expected, double tolerance);
