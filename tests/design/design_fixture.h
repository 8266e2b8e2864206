// A host with the module attached, an input data set of the runtime (a CSV
// file of tests/data or a table given as text), and designs described as
// the description builder leaves them: CLASS and continuous variable
// records with their defaults and effects written as the MODEL statement
// lists them ("x", "a*b", "b(a)", "x*a", "Intercept"). Effect lists such as
// a|b|c @2 are given in the order the effect syntax expands them.
//
// A step's data sets are open only while it runs: every test runs its body
// as one step (in_step) and calls the other members inside it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "design/description/design_model.h"
#include "design/levels/design_context.h"
#include "data/input_data_set.h"
#include "support/module_host.h"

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

using Matrix = std::vector<std::vector<double>>;

class DesignFixture : public ModuleHostTest {
 protected:
  DesignFixture();

  template <class Body>
  int32_t in_step(Body body) {
    return run_step(body);
  }

  // The input data set: MEMBER.csv of tests/data, or a table given as CSV
  // text with labels for some of its variables.
  void open(const std::string& member);
  void open_text(const std::string& csv, const std::vector<std::pair<std::string, std::string>>& labels = {});
  rt::InputDataSet* input();

  // A new description in the host's global pool, made the context's design
  // (the context starts afresh: a context serves one set of variables).
  DesignModel* make_design(const DesignSpec& spec);
  // Makes `design` the design of a fresh context on the input.
  void attach(DesignModel* design);

  int32_t levelize();
  // The front end's naming after levelization: layout and names with the
  // no-intercept flag set meanwhile.
  void name_columns();

  // The design row of every observation the context reads, through the
  // observation values and compute_design_row; the validity mask of each.
  Matrix rows(std::vector<int32_t>* masks = nullptr);

  std::vector<std::string> names() const;
  std::vector<std::string> labels() const;
  // Whether a line of the log holds `text`.
  bool logged(const std::string& text) const;

  DataSetHandle* data_ = nullptr;
  DesignInput input_{};
  DesignContext context_{};
};

void expect_matrix(const Matrix& actual, const Matrix& expected, double tolerance);

// The full-rank rows of a|b|c @2 on design_levels.csv, every factor with its
// last level as reference: R's model.matrix(~ (a + b + c)^2) with the
// columns in this library's order (see model_matrix_test.cpp).
const Matrix& bar_degree_two_reference_rows();
