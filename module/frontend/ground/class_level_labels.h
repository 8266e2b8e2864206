// Two text builders of the output: the level labels of each CLASS
// variable as its parameterisation shows them, and the text lines that say
// how parameters found to be linear combinations of others are made up.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct ClassVariable;

// The length of the longest formatted level of a CLASS variable.
int32_t widest_level_text(const ClassVariable& variable);

// One label table entry per CLASS variable of the active design into
// `class_level_labels`, from `pool`: the formatted level texts themselves
// for EFFECT, REFERENCE, ORDINAL and BATH coding (pointers to the design's
// texts, each at its own length), generated names ("OEFF1", "OPOLY12", ...)
// blank-padded to the entry's width for the orthogonal and polynomial
// codings, none for the others. The width is the longest label. The field
// becomes null without CLASS variables. Returns the last label width
// computed.
int32_t build_class_level_labels(ProcedureState* state, HostPool* pool);

struct ClassLevelLabels;
// The characters of one level's label: a level text's own length, or the
// width of a generated label.
int32_t class_level_label_length(const ClassLevelLabels& entry, const ClassVariable& variable, int32_t level);

// For each parameter whose status character is not '1', one text line on
// the output manager: "name = c * other + ..." over the parameters before it
// whose status is not '0' (row k of the packed lower triangle holds the
// coefficients of parameter k), or the name and the note that it is zero.
// Returns the status of the last line written.
HostStatus print_linear_combination(HostObject* manager, int32_t count, const char* status, const double* packed,
                                    const ColumnNameRef* names);
