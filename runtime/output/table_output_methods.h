// The methods that build tables: columns bound to fields, instances opened
// under a template, rows read from the bound fields at the moment they are
// emitted, factoid lines and whole matrices; and the reading back of a
// closed instance as a data set.
#pragma once

#include <cstdint>
#include <string>

#include "data_set.h"
#include "output/method_arguments.h"
#include "output/output_system.h"

namespace rt {

struct MethodCall {
  OutputObject* self;
  MethodArguments& args;
  uint32_t method;
};

HostStatus refuse_method(const MethodCall& call, const std::string& why);

HostStatus add_column(MethodCall& call);
HostStatus end_columns(MethodCall& call);
HostStatus emit_row(MethodCall& call);
HostStatus add_fact(MethodCall& call);
// A table of label-value pairs ended with facts that no instance showed:
// its instance is opened under its own template, filled and closed.
void publish_facts(OutputObject* table);
HostStatus open_instance(MethodCall& call);
HostStatus close_instance(MethodCall& call);
HostStatus write_matrix(MethodCall& call);

// A closed instance's rows as an input data set (numeric columns numeric,
// character columns character), and its release (a handle of any other
// data set is left alone).
DataSetHandle* open_record_as_data_set(OutputSystem& system, const TableRecord& record);
void release_record_data_set(OutputSystem& system, DataSetHandle* handle);

}  // namespace rt
