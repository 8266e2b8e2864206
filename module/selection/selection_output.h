// What the selection steps and their driver put out between the tables:
// the output group of each step, the text lines of the steps, the line
// that lists effects by status, and the Effect and Label texts of the rows
// of the step tables. Nothing here runs under NOPRINT; a failed host call
// ends the step through the status check.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

struct TextObject;
struct SelectionStepWork;

// Closes the current step's group (when one is open) and opens the group
// of step `step`, labelled by message (405, label_message) with the step
// number. Step 0 is named "Step0".
void open_step_group(FitState* fit, OutputSetup* output, int32_t step, int32_t label_message);
// Ends the current step's group, if any.
void close_step_group(FitState* fit);

// One text line on the output manager (key 371 = line_option); a null
// text writes an empty line.
void write_selection_line(OutputSetup* output, int32_t line_option, char justification, TextObject* text);

// One centred line naming, in model order, the effects whose status equals
// `status` (mode "EQUAL") or is below it (mode "LESS").
void print_effects_by_status(ProcedureState* state, const char* mode, char status);

// A row text of `width` characters: the effect's name, or "<=" and the
// name for a joint entry or removal; cut at the width; blanks without a
// name.
void format_effect_text(const EffectName* name, bool joint, char* text, int32_t width);
// The Label text of `width` characters: the label of the effect's single
// member variable, blanks for an effect of several members.
void format_effect_label(const DesignRoom* design_room, int32_t effect, char* text, int32_t width);

// One row of the EffectsToEnter or EffectsToRemove table: the effect's
// name (marked when it moves jointly), its label and its test.
void emit_effect_test_row(DesignRoom* design, OutputSetup* output, HostObject* table, int32_t effect, bool joint,
                          int32_t df, double chi_square, double p_value);
