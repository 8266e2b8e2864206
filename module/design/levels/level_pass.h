// The level pass: one read of the input data that collects, for every CLASS
// variable of a design, its distinct formatted values (its levels) with a
// weight count, a representative raw value and the order of first
// appearance, and for every continuous variable its minimum and maximum.
#pragma once

#include <cstdint>

#include "design/levels/design_context.h"
#include "tree_node.h"

struct DataSetHandle;
struct DesignModel;
struct HostPool;

// One level of one CLASS variable, a node of that variable's level tree
// keyed by its formatted text. The text is kept at its own length (trailing
// blanks dropped) and compared as if blank-padded to the level-text width,
// so that one long value does not make every level as long.
struct LevelNode {
  TreeNode header;
  union {
    double number;     // numeric variable: the representative raw value
    char* text;        // character variable: a copy of the representative raw text
  } raw;
  int32_t raw_length;        // of the raw text, trailing blanks dropped
  uint64_t weight_count;     // sum of the weights of the observations with this level
  int64_t first_key;         // orders the levels by first appearance
  int32_t formatted_length;  // of the formatted text, trailing blanks dropped
  char formatted[1];         // the formatted text as formatted: the key
};

struct LevelizationPass;
// rewind (pass, design); next (pass, design) -> nonzero when an observation
// was read; fetch (pass, design) fills the value buffers; hook (pass) -> 0
// drops the observation.
using PassRewindFn = int32_t (*)(LevelizationPass* pass, DesignModel* design);
using PassNextFn = int32_t (*)(LevelizationPass* pass, DesignModel* design);
using PassFetchFn = int32_t (*)(LevelizationPass* pass, DesignModel* design);
using PassHookFn = int32_t (*)(LevelizationPass* pass);

struct LevelizationPass {
  HostPool* pool;               // destroying it frees everything the pass holds
  LevelNode* probe;             // holds the widest level text: the search key of an observation's value
  int32_t* level_counts;        // per CLASS variable
  TreeNode** level_trees;       // per CLASS variable
  LevelWorkerSet* worker_set;
  double* minimum;              // per continuous variable
  double* maximum;
  double* spare_minimum;        // the ranges an observation is taken into before they replace
  double* spare_maximum;        // minimum and maximum (the pair is swapped)
  int32_t bound_count;          // the continuous variables read from the data set
  int32_t* bound_continuous;    // their indices, in order
  int32_t numeric_class_count;
  int32_t character_class_count;
  int32_t* numeric_class_index;    // CLASS index of each numeric CLASS variable
  int32_t* character_class_index;  // CLASS index of each character CLASS variable
  int32_t* include;             // per CLASS variable: 0 keeps its value out of its tree
  double* values;               // continuous values of the current observation, when they are copied
  const double* observed;       // where the current observation's continuous values are read: values, or
                                // where the value setter holds them
  char** formatted;             // formatted value per CLASS variable
  double* raw_numbers;          // raw value per numeric CLASS variable
  RawTextSlot* raw_texts;       // raw text per character CLASS variable
  void* owner;                  // the input data set, or the DesignContext
  DesignContext* context;       // the design context the pass reads through, or null
  uint8_t single_thread;
  void* rewind;                 // wrapped closures
  void* next_observation;
  void* fetch;
  void* hook;
};

// A pass in its own pool, with the default closures reading `owner`, an
// input data set.
LevelizationPass* create_levelization_pass(void* owner, DesignModel* design);

// Reads the input once, filling the level trees and counts and the ranges.
// Returns the rewind closure's result: nonzero when the input could not be
// restarted (then nothing was read).
int32_t run_level_pass(DataSetHandle* input, LevelizationPass* pass, DesignModel* design);

// Adds one observation's levels; *last_found is the level of the last
// variable added. 0 when the observation was dropped.
int32_t add_observation_levels(DataSetHandle* input, LevelizationPass* pass, DesignModel* design,
                               LevelNode** last_found);

// 0 no value seen, 1 a constant variable, 2 a varying one; with the midpoint
// and the half-range of the values.
int32_t summarize_numeric_range(HostPool* pool, LevelizationPass* pass, DesignModel* design, int32_t variable,
                                double* midpoint, double* half_range);
// The same from the smallest and the largest value seen (the smallest
// DBL_MAX when none was).
int32_t numeric_range_status(double minimum, double maximum, double* midpoint, double* half_range);

// Gives back the pass's closures and destroys its pool.
void release_levelization_pass(LevelizationPass* pass);

// The rules the single-threaded pass and the threaded one share, so that
// both give the same levels.
//
// Level nodes compare by their formatted texts as blank-padded fields.
int32_t compare_level_nodes(const void* a, const TreeNode* b, int32_t length, int32_t offset);
// A zero-filled node of the pass's pool for `length` bytes of text and a NUL.
LevelNode* new_level_node(LevelizationPass* pass, int32_t length);
// A character variable's raw text without its trailing blanks, into the
// node: its own block of the pass's pool, reused when the new text is not
// longer.
void keep_raw_text(LevelizationPass* pass, LevelNode* node, const RawTextSlot& raw);
// The weight an observation gives its levels: 1 without a FREQ variable,
// else its FREQ value truncated toward zero, 0 when that is missing, below
// 1 or above 2^63.
uint64_t frequency_weight(const DesignModel* design, double frequency);
// A level met again keeps the smallest raw value; a missing one wins. The
// result does not depend on the order the values come in.
void keep_smaller_raw_number(double* stored, double fresh);
// Adds to the level's weight count, which stops at its largest value.
void add_level_weight(LevelNode* level, uint64_t weight);
// Whether a missing value of the variable still goes into its tree.
bool inserts_missing_values(const DesignModel* design, const ClassVariable& variable);
// Whether the observation in the pass's buffers goes on to its levels: it
// is usable, or the design keeps unusable observations too; its continuous
// values are then taken into the ranges.
bool take_usable_observation(LevelizationPass* pass, const DesignModel* design);
// Fills the pass's buffers with the current observation's values.
void fetch_level_values(DataSetHandle* input, LevelizationPass* pass, DesignModel* design);
