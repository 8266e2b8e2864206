// Building the design description of a parsed model: the continuous and
// CLASS variable records, the model effects from the statement's effect
// list (with the intercept as effect 0), their display names and the CLASS
// variables each effect depends on. Levels and columns come later, from the
// levelization.
#pragma once

#include <cstdint>

struct ClassVariable;
struct DesignModel;
struct ModelEffect;
struct VariableEntry;
struct DataSetHandle;
struct StatementNode;

// continuous_list and class_list: the PROC statement's variable-list slots
// (negative: no list); effect_slot: the statement's option slot holding its
// effect list (negative: the design's effects are kept). Returns 0, or
// nonzero when the description could not be built (a message says why).
int32_t build_effect_table(DesignModel* design, DataSetHandle* input, int32_t continuous_list, int32_t class_list,
                           const StatementNode* statement, int32_t effect_slot, int32_t no_intercept,
                           int32_t full_rank);

// The display name of an effect with constructed members: its member names
// joined by '*', nested members in parentheses, cut at the design's
// effect-name width.
void build_effect_name(DesignModel* design, ModelEffect* effect);

// The level-text width of a CLASS variable under the design's width
// setting: -1 its format's width, else a character variable's length, else
// 12; 0 means 16; any other setting is the width.
int32_t resolved_level_width(int32_t setting, const VariableEntry* variable);

// A new CLASS record's defaults from the design, its level-text width, and
// its place at the end of the concatenated level key.
void initialize_class_record(DesignModel* design, ClassVariable& record);
