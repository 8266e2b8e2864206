// The keys by which the observations of a BY group are sorted into strata,
// and the labels the strata show in the summaries.
//
// A stratum node's key area holds one key field per STRATA variable (from
// offset 0, in STRATA order), then one raw value field per variable:
//   key kind 2 (a format, or a character variable): the formatted value,
//     compared bytewise;
//   key kind 1 (a plain numeric variable): the number;
//   key kind 0 (a variable with cut points): the number of the interval that
//     holds the value: the count of cut points not above it, plus 1; 0 for a
//     missing value. Its value field gets the interval's representative.
#pragma once

#include <cstdint>

#include "tree_node.h"

struct ProcedureState;
struct StratumNode;
struct StrataVariable;

// The comparator of the strata tree: key field by key field, bytewise for
// formatted keys, as doubles (missing values first) for the others.
int32_t compare_stratum_keys(const void* a, const TreeNode* b, int32_t length, int32_t offset);

// 1 when a STRATA value of the node's observation is missing (a numeric
// missing value, or a character value of blanks only).
bool strata_value_missing(const ProcedureState* state, const StratumNode* node);

// Replaces the raw values of the interval variables in the key fields by
// their interval numbers.
void set_interval_keys(const ProcedureState* state, StratumNode* node);
// Gives a new stratum's interval variables their representative values:
// the first interval first cut x 0.9999999999999999, the last interval last
// cut x 1.0000000000000002, another the midpoint of its two cuts.
void set_interval_values(const ProcedureState* state, StratumNode* node);

// Turns the node's key fields into 8-character display labels: a plain
// number is formatted into 8 characters; an interval becomes " <value",
// ">=value" or "  value" after its representative (a missing value shows
// as itself). Formatted keys stay as they are.
void label_stratum_keys(const ProcedureState* state, StratumNode* node);
