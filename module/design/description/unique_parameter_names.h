// Unique parameter names: the first column of a name keeps it, later ones
// (the same name ignoring case, as data sets match variable names: "ida"
// after "idA") get "2", "3", ... appended (or written over its end when
// the name would grow beyond the width), counted on from the counter of
// whatever name the result runs into.
#pragma once

struct DesignContext;

// The most bytes the check of one column's name takes.
double unique_name_bytes();

// Renames the repeated names of the context's design in place and sets the
// design's names-changed pass option when anything changed.
void make_parameter_names_unique(DesignContext* context);
