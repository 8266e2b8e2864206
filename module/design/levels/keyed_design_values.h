// The value setter of a design context: copies the current observation's
// values to the destinations its signature string names.
//
// Letters, each taking one pointer argument in order (others are ignored):
//   z  doubles, one per continuous variable: the continuous values
//   v  one const double*: set to where the setter's record holds the
//      continuous values (laid out as 'z' copies them), valid until the next
//      call; the values are read there, without a copy
//   y  doubles, response_count of them: the responses
//   w  one double: the WEIGHT value (the mean of several; missing when any is)
//   f  one double: the FREQ value
//   c  one text buffer per CLASS variable: the formatted values (formatted record)
//   u  doubles, one per numeric CLASS variable: the raw values
//   b  RawTextSlot entries, one per character CLASS variable: the raw texts
// Every call also stores the offset, extra and censoring values into their
// references' current values.
#pragma once

#include <cstdint>

struct ClassVariable;
struct DesignContext;

int32_t set_keyed_design_values(DesignContext* context, const char* signature, ...);

// Builds the read lists and the records they are bound to: the formatted
// one when `formatted_wanted` is set and it is missing, the plain one when it
// is missing.
void build_value_read_lists(DesignContext* context, uint8_t formatted_wanted);

// The read lists compare a CLASS variable's level-text width with its
// format's width, or the storage length of a variable without a format,
// and warn once when the texts will be cut: the formatted list for every
// CLASS variable, the plain list for the numeric ones.
void check_read_level_width(ClassVariable& variable);
