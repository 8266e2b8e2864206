/*
 * Turns each group's curves and areas into data-set rows, with one row buffer, row_, serving both
 * data sets. write_group calls write_curves and write_areas, and each opens its writer on first
 * use and keeps it for later groups. open_writer ties the writer's variables to the fields of
 * row_, so a row is written by setting those fields and then calling append. The first failure
 * sets failed_, after which write_group writes nothing more. finish closes both writers and has to
 * come after the last group.
 */
#include "bridges/roc_data_sets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "data/data_set_store.h"
#include "host/host.h"
#include "data/input_data_set.h"
#include "missing_values.h"
#include "data/output_data_set.h"
#include "variable_entry.h"

namespace rt {
namespace {

double stored(double value) { return std::isnan(value) ? make_missing_value(kMissingOrdinary) : value; }

// Starts at 1 because write_group takes an empty source field to mean "not sized yet", and
// _SOURCE_ needs a positive length even when no model has a label.
size_t longest_label(const RocGroupSample& sample) {
  size_t longest = 1;
  for (const RocModel& m : sample.models) longest = std::max(longest, m.label.size());
  return longest;
}

}  // namespace

// Returns null in two cases, which callers tell apart by failed_. With no target for the data set,
// failed_ stays as it was and the data set is skipped; when setting up the writer fails, the
// writer is abandoned and failed_ is set.
OutputDataSetWriter* RocDataSets::open_writer(void* data_set, std::initializer_list<const char*> names) {
  DataSetStore& store = current_host().data_sets();
  OutputTarget* target = store.output(data_set);
  if (target == nullptr) return nullptr;
  InputDataSet* input = store.input(input_);
  std::vector<int32_t> by;
  if (input != nullptr)
    for (int index : input->by_variables()) by.push_back(index + 1);
  // The count covers the BY variables, _SOURCE_, _TIME_ and the named values: two BY variables and
  // the three names of OUTROC= make 2 + 2 + 3 = 7.
  OutputDataSetWriter* writer = store.create_writer(target, static_cast<int>(by.size() + 2 + names.size()));
  auto give_up = [&](const std::string& why) {
    writer->abandon(why);
    failed_ = true;
    return nullptr;
  };
  if (!by.empty())
    if (std::string why = writer->copy_from(input, by.data(), static_cast<int32_t>(by.size())); !why.empty())
      return give_up(why);
  auto define = [&](const char* name, uint8_t type, int32_t length, void* field) {
    VariableEntry d{};
    d.name = name;
    d.name_length = static_cast<int16_t>(std::strlen(name));
    d.type = type;
    d.length = length;
    int32_t number = 0;
    return writer->define(d, 0, field, &number);
  };
  // The writer is given the address of the characters themselves, so row_.source must already have
  // its final size; resizing it afterwards could move the buffer away from under the writer.
  std::string why =
      define("_SOURCE_", kVariableCharacter, static_cast<int32_t>(row_.source.size()), row_.source.data());
  if (why.empty()) why = define("_TIME_", kVariableNumeric, 8, &row_.time);
  size_t k = 0;
  for (const char* name : names)
    if (why.empty()) why = define(name, kVariableNumeric, 8, &row_.values[k++]);
  if (why.empty()) why = writer->open();
  if (!why.empty()) return give_up(why);
  return writer;
}

bool RocDataSets::append(OutputDataSetWriter* writer, const std::string& source) {
  // Pads with blanks so that nothing of a longer, earlier label remains. The field's length is
  // fixed by the first group, so a longer label in a later group is cut to fit.
  std::fill(row_.source.begin(), row_.source.end(), ' ');
  std::copy_n(source.begin(), std::min(source.size(), row_.source.size()), row_.source.begin());
  if (writer->append(nullptr).empty()) return true;
  failed_ = true;
  return false;
}

bool RocDataSets::write_curves(const RocGroupSample& sample, const AucResults& auc, HostPool* pool) {
  if (roc_ == nullptr) roc_ = open_writer(settings_->outroc_data, {"_CUTOFF_", "_SENSIT_", "_1MSPEC_"});
  if (roc_ == nullptr) return !failed_;
  return visit_roc_curves(*settings_, sample, auc.times, pool,
                          [&](size_t m, size_t j, std::span<const double> se, std::span<const double> sp) {
                            const RocModel& model = sample.models[m];
                            const std::string source(model.label.data(), model.label.size());
                            row_.time = auc.times[j];
                            row_.values[0] = make_missing_value(kMissingOrdinary);
                            row_.values[1] = row_.values[2] = 1;
                            if (!append(roc_, source)) return false;
                            for (size_t k = 0; k < se.size(); ++k) {
                              row_.values[0] = model.ranks.distinct[k];
                              row_.values[1] = stored(se[k]);
                              // A NaN specificity stays NaN through the subtraction, so stored()
                              // makes it missing as well; 0.8 is written as 0.2.
                              row_.values[2] = stored(1 - sp[k]);
                              if (!append(roc_, source)) return false;
                            }
                            return true;
                          });
}

bool RocDataSets::write_areas(const RocGroupSample& sample, const AucResults& auc) {
  // The group that opens the data set fixes its columns for the whole step. Without errors,
  // values[1] to values[3] are still filled below but belong to no variable.
  if (auc_ == nullptr)
    auc_ = auc.errors ? open_writer(settings_->outauc_data, {"_AUC_", "_STDERR_", "_LOWER_", "_UPPER_"})
                      : open_writer(settings_->outauc_data, {"_AUC_"});
  if (auc_ == nullptr) return !failed_;
  for (size_t m = 0; m < sample.models.size(); ++m) {
    const std::string source(sample.models[m].label.data(), sample.models[m].label.size());
    for (size_t j = 0; j < auc.times.size(); ++j) {
      const EstimateWithLimits& a = auc.at(m, j);
      row_.time = auc.times[j];
      row_.values[0] = stored(a.estimate);
      row_.values[1] = stored(a.std_error);
      row_.values[2] = stored(a.lower);
      row_.values[3] = stored(a.upper);
      if (!append(auc_, source)) return false;
    }
  }
  return true;
}

bool RocDataSets::write_group(const RocGroupSample& sample, const AucResults& auc, HostPool* pool) {
  if (failed_ || settings_ == nullptr) return !failed_;
  // Must come before either data set is opened, because open_writer takes both the length and the
  // address of this field. It happens once, as the field is never empty afterwards.
  if (row_.source.empty()) row_.source.assign(longest_label(sample), ' ');
  if (settings_->outroc_data != nullptr && !write_curves(sample, auc, pool)) return false;
  if (settings_->outauc_data != nullptr && !write_areas(sample, auc)) return false;
  return true;
}

void RocDataSets::finish(bool keep) {
  for (OutputDataSetWriter* writer : {roc_, auc_}) {
    if (writer == nullptr || writer->write_failed()) continue;
    if (!keep) {
      writer->discard();
    } else if (const std::string why = writer->finish(); !why.empty() && !writer->write_failed()) {
      writer->abandon(why);
    }
  }
  // Dropping the pointers makes a second call do nothing.
  roc_ = auc_ = nullptr;
}

}  // namespace rt
