// Parameter names and labels of the design columns: a short name that
// obeys the host's variable-name rules (at most the host's longest name)
// and a long label of at most 256 characters per column.
//
// A CLASS member contributes its name and level text ("TrtA", label
// "Trt A"), an orthogonal coding its stem and column number ("XOPOLY1",
// label "X OPOLY 1"), a nested member its name piece, a continuous member
// its name; the labels of the members are joined by " * ". Names are not
// made unique here.
#pragma once

#include <cstdint>

struct DesignContext;

// Resets the design's longest name and label and names every column;
// `count` and `effects` are accepted for the callers' form (every column is
// named). Returns 0.
int32_t build_parameter_names(DesignContext* context, int32_t count, const int32_t* effects);

// Names every column of the context's design from its level layout, into
// arrays from the context's pool. Returns 0.
int32_t build_parameter_labels(DesignContext* context);

// The stem of a coding's column labels, numbered from 1 ("OPOLY%d"), for
// the orthogonal and polynomial codings; null for the codings whose columns
// carry level texts.
const char* short_stem(int32_t param);

// The most bytes that naming takes for one column with `members` CLASS and
// constructed members: its working entry and member pointers, and the name
// and label kept with their pointers.
double parameter_name_bytes(int32_t members);
