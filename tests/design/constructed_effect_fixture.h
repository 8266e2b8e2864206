// Steps with EFFECT statements on tests/data/constructed_effects.csv,
// through the host's parser, statement processing and the design library
// (the subsystems still to come are doubles): the design rows of every
// observation, the detail tables the constructed effects print, and the
// messages of a refused statement.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frontend/ground/procedure_state.h"
#include "output/output_records.h"
#include "support/module_host.h"

using Matrix = std::vector<std::vector<double>>;

class ConstructedEffectFixture : public ModuleHostTest {
 protected:
  ConstructedEffectFixture();

  // Runs "tolma data=DATA;" (DATA the fixture's data set) followed by
  // `statements` (each on a line of its own: the first on line 2) through
  // statement processing; `inspect` sees the state before the step ends.
  // Returns the step's code.
  int32_t run(const std::vector<std::string>& statements, const std::function<void(ProcedureState&)>& inspect = {});
  // Runs the same as a whole step of the procedure, with the doubles of the
  // subsystems still to come; `on_group` sees each BY group's state where
  // its data would be prepared.
  int32_t run_procedure(const std::vector<std::string>& statements, const std::function<void(ProcedureState*)>& on_group);

  // The design rows of the model, one per observation of the input, and
  // the validity mask of each (0: the row was written).
  static Matrix rows(ProcedureState& state, std::vector<int32_t>* masks = nullptr);
  // The columns [first, first + count) of every row.
  static Matrix columns(const Matrix& rows, int32_t first, int32_t count);
  // The input's values of a numeric variable, in observation order.
  static std::vector<double> data_values(const std::string& name);

  // Writes the constructed-effect tables of the state's design.
  static void write_tables(ProcedureState& state);
  // The captured table of this name (the n-th), or null.
  const rt::TableRecord* table(const std::string& name, int n = 0) const;
  // A numeric column of a captured table.
  static std::vector<double> table_numbers(const rt::TableRecord& table, const std::string& column);
  static std::vector<std::string> table_texts(const rt::TableRecord& table, const std::string& column);

  // Whether the message (catalogue, number) was written, and the integer
  // arguments of its first writing.
  bool has_message(int32_t catalogue, int32_t number) const;
  std::vector<int32_t> message_integers(int32_t catalogue, int32_t number) const;

  std::vector<rt::TableRecord> tables_;
  std::string data_set_ = "constructed_effects";
};

void expect_matrix_near(const Matrix& actual, const Matrix& expected, double tolerance);

// B-splines of degree d on the knots padded by one more knot at each end
// (the basis has K - d + 1 functions): B_(i,0) = 1 on [t_i, t_(i+1)),
// B_(i,k) = (x - t_i)/(t_(i+k) - t_i) B_(i,k-1)
//         + (t_(i+k+1) - x)/(t_(i+k+1) - t_(i+1)) B_(i+1,k-1), 0/0 = 0.
std::vector<double> cox_de_boor(const std::vector<double>& knots, int d, double x);
