/*
 * Sends text lines and text blocks to the output manager as lists of keyed arguments. Single lines
 * have their own method, while blocks go through one general request method whose argument keys
 * tell an opening, a block and a closing apart.
 */
#include "host/text_lines.h"

#include "host/host_objects.h"
#include "host/method_arguments.h"
#include "host/status_check.h"

void write_text_line(HostObject* manager, int32_t line_option, char justification, TextObject* text) {
  MethodArgument line[] = {integer_argument(kKeyLineOption, line_option),
                           character_argument(kKeyJustification, justification),
                           text_object_argument(kKeyTextObject, text)};
  check_host_call(invoke_method(manager, nullptr, kMethodWriteTextLine, 3, line));
}

void write_text_block(HostObject* manager, TextObject* text) {
  // The opening request must go out before the block request below; both use the same method and
  // differ only in their arguments.
  MethodArgument opening = integer_argument(kKeyTextBlockOption442, 2);
  check_host_call(invoke_method(manager, nullptr, kMethodManagerRequest439, 1, &opening));
  MethodArgument block[] = {integer_argument(kKeyUnknown148, -1), integer_argument(kKeyTextBlockOption441, 2),
                            character_argument(kKeyJustification, 'c'), text_object_argument(kKeyTextObject, text)};
  check_host_call(invoke_method(manager, nullptr, kMethodManagerRequest439, 4, block));
}

void open_centred_block(HostObject* manager, TextObject* text) {
  // These are the arguments of write_text_block's centred block with kKeyShownBlock in front, and
  // no opening request is sent first.
  MethodArgument block[] = {integer_argument(kKeyShownBlock, 1), integer_argument(kKeyUnknown148, -1),
                            integer_argument(kKeyTextBlockOption441, 2), character_argument(kKeyJustification, 'c'),
                            text_object_argument(kKeyTextObject, text)};
  check_host_call(invoke_method(manager, nullptr, kMethodManagerRequest439, 5, block));
}

// Pairs with open_centred_block. The request has the same key and value as the one that opens
// write_text_block.
void close_centred_block(HostObject* manager) {
  MethodArgument closing = integer_argument(kKeyTextBlockOption442, 2);
  check_host_call(invoke_method(manager, nullptr, kMethodManagerRequest439, 1, &closing));
}
