// The level tables of a CLASS variable, built from its level tree after the
// level pass: the level texts and raw values in level order (ORDER= and
// DESCENDING), the texts sorted bytewise with the map back to level
// indices, the resolved reference level and, for the orthogonal codings,
// the coding matrix. find_class_level then maps any later observation's
// formatted value to its level index.
#pragma once

#include <cstdint>

struct HostPool;
struct LevelizationPass;
struct DesignModel;
struct ClassVariable;
struct DataSetHandle;

// Fills variable j's tables from its level tree (threaded into a list) and
// returns its level count.
int32_t build_class_level_tables(HostPool* pool, LevelizationPass* pass, DesignModel* design, int32_t j,
                                 char*** level_texts);

// Orders the levels, resolves the reference level and builds the coding
// matrix; the nodes of variable j's level list give the sort keys.
void order_class_levels(HostPool* pool, LevelizationPass* pass, DesignModel* design, int32_t j, char*** level_texts);

// A text sort key: a text and its length, compared as a blank-padded field.
struct LevelTextKey {
  const char* text;
  int64_t length;
};

// Shell sort of `count` records of `slot` bytes by the key kind ("L" signed
// 64-bit, "D" double with missing values first, "S" a LevelTextKey; a
// leading '-' descends), permuting `index` alongside. Equal records are
// never exchanged.
void sort_level_records(uint8_t* records, int32_t count, int64_t* index, const char* kind, int32_t slot);
void swap_level_records(uint8_t* a, uint8_t* b, int32_t slot);

// Left-justifies a level text in place, unless the variable keeps its texts
// as formatted.
void justify_level_text(const ClassVariable& variable, char* text, int32_t width);

// The REF='text' of a CLASS variable in the form level texts take (see
// justify_level_text), copied into `pool`; *length is its length without
// trailing blanks. is_reference_text then tells whether a level text (of
// `length` bytes, in that form) is the reference.
const char* prepare_reference_text(HostPool* pool, const ClassVariable& variable, int64_t* length);
bool is_reference_text(const char* level_text, int64_t level_length, const char* reference, int64_t length);

// The level index of a formatted value (left-justified in place unless the
// variable keeps its texts as formatted), or -1 when it is not a level.
int32_t find_class_level(DataSetHandle* input, const ClassVariable* variable, char* formatted);
