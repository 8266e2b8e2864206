// Text lines and text blocks of the output manager, between the tables of
// a BY group. A failed method call ends the step through the status check.
#pragma once

#include <cstdint>

#include "host_object.h"

struct TextObject;

// One line: `line_option` is key 371's value, the justification 'l' or 'c'.
void write_text_line(HostObject* manager, int32_t line_option, char justification, TextObject* text);

// The text block that frames a warning under a table: its opening request
// (key 442 = 2), then the centred block itself with its text.
void write_text_block(HostObject* manager, TextObject* text);

// A centred text block at level 2 over the tables that follow (a ROC
// sub-model's title), and the request that ends it.
void open_centred_block(HostObject* manager, TextObject* text);
void close_centred_block(HostObject* manager);
