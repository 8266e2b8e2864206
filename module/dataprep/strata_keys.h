// The keys by which the observations of a BY group are sorted into strata,
// and the labels the strata show in the summaries.
//
// An observation's STRATA values are read in a fixed layout: one key field
// per STRATA variable (from offset 0, in STRATA order), then one raw value
// field per variable:
//   key kind 2 (a format, or a character variable): the formatted value,
//     compared bytewise as a blank-padded field;
//   key kind 1 (a plain numeric variable): the number;
//   key kind 0 (a variable with cut points): the number of the interval that
//     holds the value: the count of cut points not above it, plus 1; 0 for a
//     missing value. Its value field gets the interval's representative.
//
// A stratum node keeps them packed behind its fixed fields (key_area()),
// each text at its own length, so that one long value among many short
// ones does not make every stratum as long as the column is wide: the key
// fields in STRATA order, then the values; a number takes its 8 bytes, a
// text (a formatted key, a character value) a 32-bit length and then its
// characters without their trailing blanks.
#pragma once

#include <cstdint>

#include "tree_node.h"

struct StepSettings;
struct StratumNode;
struct StrataVariable;

// The packed size of the largest key area: what a node that can hold any
// observation's key needs behind its fixed fields.
double largest_packed_stratum_key(const StepSettings* settings);
// Packs the fixed layout of an observation's key fields and values into
// `packed`; returns the packed bytes.
int32_t pack_stratum_key(const StepSettings* settings, const char* fixed, char* packed);

// A field of a node's packed key area: a key field (after the labels are
// made, its label) or a raw value, with its own length (8 for a number).
struct StratumField {
  char* text;
  int32_t length;
};
StratumField stratum_key_field(const StepSettings* settings, const StratumNode* node, int32_t k);
StratumField stratum_value_field(const StepSettings* settings, const StratumNode* node, int32_t k);

// Writes a node's key fields back in the fixed layout (`strata_key_width`
// bytes, texts blank-padded) into `keys`, and its raw values
// (`strata_raw_width` bytes) into `values`; either may be null.
void unpack_stratum_key(const StepSettings* settings, const StratumNode* node, char* keys, char* values);
// One raw value of a node into a field of the variable's raw width.
void unpack_stratum_value(const StepSettings* settings, const StratumNode* node, int32_t k, char* value);

// An observation's key fields in the fixed layout, as the search for its
// stratum reads them: each formatted key's length without its trailing
// blanks is measured once, not at every node the search compares.
struct StratumProbe {
  const StepSettings* settings;
  char* fixed;
  int32_t* key_lengths;  // per STRATA variable
};
void measure_observation_keys(StratumProbe* probe);

// The comparators of the strata tree, key field by key field, bytewise as
// blank-padded fields for formatted keys, as doubles (missing values
// first) for the others: of two stratum nodes (a new stratum being
// inserted), and of a probe with a stratum node (the search for an
// observation's stratum, which packs nothing). Both take the key offset
// from the nodes themselves.
int32_t compare_stratum_keys(const void* a, const TreeNode* b, int32_t length, int32_t offset);
int32_t compare_observation_with_stratum(const void* probe, const TreeNode* b, int32_t length, int32_t offset);

// 1 when a STRATA value is missing (a numeric missing value, or a
// character value of blanks only): of an observation in the fixed layout,
// or of the first observation of a stratum.
bool observation_strata_value_missing(const StepSettings* settings, const char* fixed);
bool strata_value_missing(const StepSettings* settings, const StratumNode* node);

// Replaces the raw values of the interval variables in an observation's
// key fields (the fixed layout) by their interval numbers.
void set_interval_keys(const StepSettings* settings, char* fixed);
// Gives a new stratum's interval variables their representative values:
// the first interval first cut x 0.9999999999999999, the last interval last
// cut x 1.0000000000000002, another the midpoint of its two cuts.
void set_interval_values(const StepSettings* settings, StratumNode* node);

// Turns the node's numeric key fields into 8-character display labels: a
// plain number is formatted into 8 characters; an interval becomes
// " <value", ">=value" or "  value" after its representative (a missing
// value shows as itself). Formatted keys stay as they are.
void label_stratum_keys(const StepSettings* settings, StratumNode* node);
