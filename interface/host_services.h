// The host's numbered services: one line per (table, slot) with the name of
// the module's entry routine and the service's signature.
//
// The list is an X-macro so that the module's entries and the runtime's
// implementations are checked against one declaration:
//   HOST_SERVICE(table, slot, name, result, (parameters), (arguments))
//   HOST_VARIADIC(table, slot, name, result, (fixed parameters), (arguments))
// A variadic service is a C variadic routine; its entry forwards the
// caller's further arguments unchanged.
//
// Argument words that the host hands back without the module reading them
// are int64_t; records are typed where the module reads their fields.
//
// A service whose result is spelled HostStatus answers with a status word
// (negative: the call failed): its entry is [[nodiscard]], so a caller
// looks at the answer or discards it in so many words, with the reason.
#pragma once

#include <cstdint>

#include "column_summary.h"
#include "data_set.h"
#include "host_object.h"
#include "host_pool.h"
#include "host_status.h"
#include "parse_record.h"
#include "sort_request.h"
#include "utility_file.h"

struct GrammarDescriptor;
struct VariableEntry;
struct VariableList;
struct OutputDataSet;
struct TextObject;

using TerminationHandlerFn = void (*)();

#define TOLMA_HOST_SERVICES(HOST_SERVICE, HOST_VARIADIC)                                              \
  /* ---- table 39: core services ---- */                                                             \
  HOST_SERVICE(39, 4, host_end_step, void, (int32_t code, int64_t word), (code, word))                \
  HOST_VARIADIC(39, 70, host_write_message, int32_t, (int32_t catalogue, int32_t number),            \
                (catalogue, number))                                                                   \
  HOST_VARIADIC(39, 74, host_format_message, int32_t,                                                 \
                (char* buffer, int32_t size, int32_t catalogue, int32_t number),                       \
                (buffer, size, catalogue, number))                                                     \
  HOST_VARIADIC(39, 79, host_format_text, int32_t, (char* buffer, int32_t size, const char* format),  \
                (buffer, size, format))                                                                \
  HOST_VARIADIC(39, 89, host_write_error_text, int32_t, (const char* format), (format))               \
  HOST_SERVICE(39, 130, host_report_status, int32_t, (int64_t zero, HostStatus status), (zero, status)) \
  HOST_SERVICE(39, 120, host_set_termination_handler, HostStatus, (TerminationHandlerFn routine),        \
               (routine))                                                                              \
  HOST_SERVICE(39, 32, host_create_pool, HostPool*, (int64_t base_size, int64_t block_size, int32_t kind), \
               (base_size, block_size, kind))                                                          \
  HOST_SERVICE(39, 35, host_destroy_pool, void, (HostPool * pool), (pool))                            \
  HOST_SERVICE(39, 34, host_pool_realloc, void*,                                                      \
               (HostPool * pool, void* block, int64_t word, int64_t new_size, int32_t flags),         \
               (pool, block, word, new_size, flags))                                                   \
  HOST_SERVICE(39, 30, host_last_error, int32_t, (), ())                                              \
  HOST_SERVICE(39, 38, host_report_error_code, void, (int32_t code), (code))                          \
  HOST_SERVICE(39, 3, host_select_variables, HostStatus,                                                 \
               (DataSetHandle * input, int32_t mode, const int32_t* variables, int32_t count),        \
               (input, mode, variables, count))                                                        \
  HOST_SERVICE(39, 63, host_format_double_field, int32_t,                                             \
               (double value, int32_t width, int32_t mode, char* buffer), (value, width, mode, buffer)) \
  HOST_SERVICE(39, 65, host_format_integer_field, int32_t, (int32_t value, int32_t width, char* field), \
               (value, width, field))                                                                  \
  HOST_SERVICE(39, 67, host_format_integer_field_2, int32_t,                                          \
               (int32_t value, int32_t width, char* field), (value, width, field))                     \
  HOST_SERVICE(39, 188, host_core_request_188, int32_t, (int64_t zero, void* record, int32_t length), \
               (zero, record, length))                                                                 \
  HOST_SERVICE(39, 193, host_check_name, int32_t, (int64_t zero, char* name, int32_t length),         \
               (zero, name, length))                                                                   \
  HOST_SERVICE(39, 56, host_get_text_option, HostStatus,                                              \
               (const char* name, int32_t name_length, int64_t w2, int64_t w3, int64_t w4,            \
                const char** text, int32_t* length, int64_t w7, void* program_context),               \
               (name, name_length, w2, w3, w4, text, length, w7, program_context))                    \
  HOST_SERVICE(39, 57, host_get_numeric_option, HostStatus,                                           \
               (const char* name, int32_t name_length, int64_t w2, int64_t w3, int64_t w4,            \
                double* value, int64_t w6, int64_t w7),                                                \
               (name, name_length, w2, w3, w4, value, w6, w7))                                         \
  HOST_SERVICE(39, 41, host_get_option_text, const char*, (const char* name, void* work), (name, work)) \
  HOST_SERVICE(39, 296, host_registry_open_key, HostStatus,                                           \
               (void* registry, int64_t zero, const char* path, int32_t length, void** key),          \
               (registry, zero, path, length, key))                                                    \
  HOST_SERVICE(39, 302, host_registry_read_value, HostStatus,                                         \
               (void* registry, void* key, const char* value_name, int32_t length, int32_t* type,      \
                void* buffer, int32_t* size),                                                          \
               (registry, key, value_name, length, type, buffer, size))                                \
  HOST_SERVICE(39, 298, host_registry_close_key, HostStatus, (void* registry, void* key),             \
               (registry, key))                                                                        \
  HOST_SERVICE(39, 450, host_max_name_length, int32_t, (), ())                                        \
  HOST_SERVICE(39, 108, host_set_log_mode, int32_t, (int64_t zero, int32_t mode), (zero, mode))       \
  HOST_VARIADIC(39, 75, host_debug_print, int32_t, (const char* format), (format))                    \
  HOST_SERVICE(39, 114, host_debug_flush, int32_t, (int64_t zero), (zero))                            \
  HOST_VARIADIC(39, 93, host_debug_printf, int32_t, (int64_t zero, const char* format), (zero, format)) \
  HOST_SERVICE(39, 96, host_debug_write_line, int32_t, (int64_t zero, const char* text), (zero, text)) \
  HOST_SERVICE(39, 106, host_debug_write_text, int32_t,                                               \
               (int64_t zero, const char* text, int32_t length, int32_t indent),                      \
               (zero, text, length, indent))                                                           \
  HOST_SERVICE(39, 110, host_debug_write_number, int32_t,                                             \
               (int64_t zero, int64_t value, int32_t width, int32_t word), (zero, value, width, word)) \
  HOST_SERVICE(39, 132, host_register_parse_record, HostStatus, (void* program_context, void* block), \
               (program_context, block))                                                               \
  HOST_SERVICE(39, 118, host_core_request_118, HostStatus, (void* program_context, int64_t word),     \
               (program_context, word))                                                                \
  HOST_SERVICE(39, 116, host_core_request_116, void*, (int64_t zero), (zero))                         \
  HOST_SERVICE(39, 117, host_core_request_117, void*, (int64_t zero), (zero))                         \
  HOST_SERVICE(39, 119, host_core_request_119, void*, (int64_t zero), (zero))                         \
  HOST_SERVICE(39, 347, host_core_request_347, HostStatus,                                            \
               (void* program_context, int64_t handle, DataSetHandle* input, int32_t mode,            \
                int32_t* variable, int32_t count, int64_t zero, void* extension),                     \
               (program_context, handle, input, mode, variable, count, zero, extension))              \
  HOST_SERVICE(39, 25, host_core_request_25, HostStatus,                                              \
               (void* program_context, int64_t binding, void* context2, void* descriptor),            \
               (program_context, binding, context2, descriptor))                                       \
  /* A floating-point exception the module detected: kind 1 overflow, 2 division by zero, */          \
  /* 3 invalid operation, 4 negative base with a non-integer exponent. */                              \
  HOST_SERVICE(39, 460, host_report_fp_exception, void, (int32_t kind), (kind))                       \
  /* The bytes of memory the run may have in all: the machine's memory, or less when the */          \
  /* process's address space is limited; the same at every call of a run. */                          \
  HOST_SERVICE(39, 461, host_run_memory, HostStatus, (double* bytes), (bytes))                        \
  /* ---- table 206: diagnostics ---- */                                                               \
  HOST_VARIADIC(206, 6, host_internal_error, int32_t, (const char* format), (format))                 \
  /* ---- table 212: data sets ---- */                                                                 \
  HOST_SERVICE(212, 5, host_set_read_mode, HostStatus,                                                \
               (DataSetHandle * handle, int32_t mode, int64_t w2, int64_t w3), (handle, mode, w2, w3)) \
  /* Positive: a further BY group is current; 0: no more groups; negative: the call failed. */        \
  HOST_SERVICE(212, 4, host_next_by_group, HostStatus, (DataSetHandle * input, int32_t running_code), \
               (input, running_code))                                                                  \
  HOST_SERVICE(212, 26, host_read_observation, HostStatus, (ReadRequest * request), (request))        \
  HOST_SERVICE(212, 27, host_write_observation, HostStatus, (void* output, void* buffer),             \
               (output, buffer))                                                                       \
  HOST_SERVICE(212, 28, host_write_observation_2, HostStatus, (void* output, int64_t zero),           \
               (output, zero))                                                                         \
  HOST_SERVICE(212, 59, host_get_data_set_info, HostStatus, (DataSetHandle * handle, void* buffer),   \
               (handle, buffer))                                                                       \
  HOST_SERVICE(212, 50, host_get_data_set_attribute, HostStatus,                                      \
               (DataSetHandle * handle, int32_t code, int64_t* value), (handle, code, value))         \
  /* The summaries of `count` numeric variables (by number) over the observations a read of */       \
  /* the input from its start delivers, and the number of those observations. Refused, with */     \
  /* no message, when those reads would not deliver exactly the data set's rows in order, a */     \
  /* variable is not numeric or its values are not all in memory. */                               \
  HOST_SERVICE(212, 82, host_summarize_numeric_columns, HostStatus,                                   \
               (DataSetHandle * input, const int32_t* variables, int32_t count,                       \
                NumericColumnSummary* summaries, int64_t* observations),                               \
               (input, variables, count, summaries, observations))                                     \
  HOST_SERVICE(212, 60, host_find_variable, HostStatus,                                               \
               (DataSetHandle * handle, const char* name, int32_t length, int32_t* number, int64_t zero), \
               (handle, name, length, number, zero))                                                   \
  HOST_SERVICE(212, 63, host_begin_variable_list, HostStatus,                                         \
               (void* handle, int32_t count, VariableList** list), (handle, count, list))             \
  HOST_SERVICE(212, 61, host_define_variable, HostStatus,                                             \
               (VariableList * list, int32_t number, int64_t position, void* field, int32_t length,   \
                int32_t type, int64_t w6, int64_t w7),                                                 \
               (list, number, position, field, length, type, w6, w7))                                  \
  HOST_SERVICE(212, 62, host_end_variable_list, HostStatus, (VariableList * list), (list))            \
  HOST_SERVICE(212, 71, host_create_output_data_set, HostStatus,                                      \
               (const void* data_set, int32_t count, int32_t word, OutputDataSet** output),           \
               (data_set, count, word, output))                                                        \
  HOST_SERVICE(212, 66, host_data_set_request_66, HostStatus, (void* descriptor), (descriptor))       \
  HOST_SERVICE(212, 69, host_define_output_variable, HostStatus,                                      \
               (OutputDataSet * output, void* descriptor, int64_t w2, void* field, int64_t w4,        \
                int64_t w5, int64_t w6),                                                               \
               (output, descriptor, w2, field, w4, w5, w6))                                            \
  HOST_SERVICE(212, 70, host_open_output_data_set, HostStatus, (OutputDataSet * output), (output))    \
  HOST_SERVICE(212, 68, host_copy_variable_definitions, HostStatus,                                   \
               (OutputDataSet * output, DataSetHandle * input, const int32_t* variables,              \
                int32_t count, int32_t flags),                                                         \
               (output, input, variables, count, flags))                                               \
  HOST_SERVICE(212, 47, host_data_set_request_47, int32_t,                                            \
               (DataSetHandle * input, DataSetHandle * secondary), (input, secondary))                \
  HOST_SERVICE(212, 6, host_data_set_request_6, int32_t,                                              \
               (DataSetHandle * input, DataSetHandle * secondary, int64_t w2, int64_t w3),            \
               (input, secondary, w2, w3))                                                             \
  HOST_SERVICE(212, 17, host_data_set_request_17, HostStatus, (ReadRequest * request), (request))     \
  HOST_SERVICE(212, 12, host_data_set_request_12, HostStatus,                                         \
               (ReadRequest * request, DataSetHandle * input, int64_t w2, int64_t w3),                \
               (request, input, w2, w3))                                                               \
  HOST_SERVICE(212, 18, host_data_set_request_18, HostStatus,                                         \
               (ReadRequest * request, DataSetHandle * input, int64_t w2, int64_t w3),                \
               (request, input, w2, w3))                                                               \
  /* The read the module starts is its last of the input in the step: the host may hand back */       \
  /* the memory of the observations behind it, and refuses any restart of the reading from then on. */ \
  HOST_SERVICE(212, 92, host_read_input_last_time, HostStatus, (DataSetHandle * input), (input))     \
  /* Copies observations [first, first + count) (0-based) of the input through the ended list */         \
  /* `list`, whose variables are all numbers bound raw to positions of a row, into rows `stride` */      \
  /* bytes apart from `records` (room for `room_bytes`), as the one-at-a-time read copies each. */       \
  /* When `read_before` lies past the read's position, the read moves there as if it had read each */    \
  /* observation before it (in the step's last read their memory goes back behind it; at the data */     \
  /* set's end the read ends). Calls on disjoint ranges may run on several threads at once; one */       \
  /* that moves the read runs alone, no copy of an observation before `read_before` under way. A */      \
  /* move (count 0) may name, as `records` and `room_bytes`, memory of a pool block whose bytes the */   \
  /* caller no longer needs and will write whole before it reads them, untouched during the call: */     \
  /* the host may then put the memory it hands back there, of any bytes. */                              \
  /* Refused, with no message and nothing written or moved, when the one-at-a-time read would not */     \
  /* deliver exactly those rows from memory, the list cannot be copied so, or the rows do not fit. */    \
  HOST_SERVICE(212, 93, host_copy_observation_range, HostStatus,                                         \
               (DataSetHandle * input, VariableList * list, int64_t first, int64_t count, void* records, \
                int64_t stride, int64_t room_bytes, int64_t read_before),                                \
               (input, list, first, count, records, stride, room_bytes, read_before))                    \
  HOST_SERVICE(212, 21, host_get_numeric_value, HostStatus,                                           \
               (DataSetHandle * input, int32_t variable, double* value), (input, variable, value))    \
  HOST_SERVICE(212, 22, host_get_formatted_value, HostStatus,                                         \
               (DataSetHandle * input, int32_t variable, int32_t width, char* buffer),                \
               (input, variable, width, buffer))                                                       \
  HOST_SERVICE(212, 20, host_get_character_value, HostStatus,                                         \
               (DataSetHandle * input, int32_t variable, int32_t length, char* buffer),               \
               (input, variable, length, buffer))                                                      \
  /* ---- table 48: utility files ---- */                                                              \
  HOST_SERVICE(48, 7, host_utility_open, HostStatus,                                                  \
               (UtilityHandle * slot, const UtilityFileDescriptor* descriptor), (slot, descriptor))   \
  HOST_SERVICE(48, 11, host_utility_write, HostStatus,                                                \
               (UtilityHandle handle, const void* buffer, int64_t count), (handle, buffer, count))    \
  HOST_SERVICE(48, 9, host_utility_read, HostStatus,                                                  \
               (UtilityHandle handle, void* buffer, int64_t count), (handle, buffer, count))          \
  HOST_SERVICE(48, 77, host_utility_seek, HostStatus, (UtilityHandle handle, double offset),          \
               (handle, offset))                                                                       \
  HOST_SERVICE(48, 76, host_utility_position, HostStatus, (UtilityHandle handle, double* position),   \
               (handle, position))                                                                     \
  HOST_SERVICE(48, 8, host_utility_reset, HostStatus, (UtilityHandle handle, int32_t mode),           \
               (handle, mode))                                                                         \
  HOST_SERVICE(48, 2, host_utility_close, HostStatus, (UtilityHandle handle), (handle))               \
  HOST_SERVICE(48, 3, host_utility_release, HostStatus, (UtilityHandle handle, int32_t word),         \
               (handle, word))                                                                         \
  HOST_SERVICE(48, 39, host_report_handle_status, HostStatus,                                         \
               (void* request, HostStatus status, int32_t level), (request, status, level))           \
  HOST_SERVICE(48, 42, host_get_variable, HostStatus,                                                 \
               (void* handle, int32_t number, VariableEntry** entry), (handle, number, entry))        \
  /* The bytes one more utility file may grow to: the free space of the folder utility files */        \
  /* are made in, no more than the size the process may give one file. */                             \
  HOST_SERVICE(48, 460, host_utility_room, HostStatus, (double* bytes), (bytes))                      \
  /* ---- table 214: paged files ---- */                                                               \
  HOST_SERVICE(214, 23, host_paged_file_sizes, HostStatus,                                            \
               (int32_t * a, int32_t* b, int32_t* page_step, int32_t* page_max, int32_t* e),           \
               (a, b, page_step, page_max, e))                                                         \
  HOST_SERVICE(214, 26, host_paged_file_configure, HostStatus,                                        \
               (void* descriptor, int32_t page_size, int32_t record_length),                          \
               (descriptor, page_size, record_length))                                                 \
  HOST_SERVICE(214, 25, host_paged_file_open, HostStatus,                                             \
               (void* descriptor, int32_t page_size, int32_t size_class, PagedFile** handle),         \
               (descriptor, page_size, size_class, handle))                                            \
  HOST_SERVICE(214, 22, host_paged_file_fetch, HostStatus,                                            \
               (PagedFile * file, int64_t page, int32_t flag, void** page_pointer),                   \
               (file, page, flag, page_pointer))                                                       \
  HOST_SERVICE(214, 24, host_paged_file_release, HostStatus, (PagedFile * file, int64_t page),        \
               (file, page))                                                                           \
  HOST_SERVICE(214, 28, host_paged_file_drop, HostStatus, (PagedFile * file, int64_t page),           \
               (file, page))                                                                           \
  HOST_SERVICE(214, 27, host_paged_file_request_27, HostStatus,                                       \
               (PagedFile * file, int64_t zero, int64_t w2, int64_t w3), (file, zero, w2, w3))        \
  /* ---- table 0: modules and callbacks ---- */                                                       \
  HOST_SERVICE(0, 85, host_load_module, HostStatus,                                                   \
               (void** slot, const char* name, int32_t w2, int32_t w3, int32_t w4, int32_t w5),       \
               (slot, name, w2, w3, w4, w5))                                                           \
  HOST_SERVICE(0, 81, host_get_module_entry, HostStatus, (void* module, void** entry), (module, entry)) \
  HOST_SERVICE(0, 76, host_wrap_callback, HostStatus,                                                 \
               (void* routine, void** result, void* program_context, void* module_data),              \
               (routine, result, program_context, module_data))                                        \
  HOST_SERVICE(0, 95, host_get_message_text, HostStatus,                                              \
               (int32_t catalogue, int32_t number, const char** text, int32_t* length),               \
               (catalogue, number, text, length))                                                      \
  HOST_SERVICE(0, 331, host_upcase_text, int32_t, (char* text, int32_t length), (text, length))       \
  HOST_SERVICE(0, 118, host_create_named_pool, HostStatus,                                            \
               (HostPool * *slot, int64_t zero, int64_t block_size, int32_t kind, void* program_context), \
               (slot, zero, block_size, kind, program_context))                                        \
  HOST_SERVICE(0, 283, host_module_request_283, HostStatus, (void* value, int32_t length, int32_t kind), \
               (value, length, kind))                                                                  \
  HOST_SERVICE(0, 378, host_module_request_378, HostStatus, (void* record, int64_t zero, int64_t size), \
               (record, zero, size))                                                                   \
  HOST_SERVICE(0, 412, host_module_request_412, int64_t, (int64_t zero), (zero))                      \
  HOST_SERVICE(0, 211, host_module_request_211, int32_t, (), ())                                      \
  HOST_SERVICE(0, 149, host_module_request_149, HostStatus, (void* record_b, void* record_a),        \
               (record_b, record_a))                                                                   \
  HOST_SERVICE(0, 171, host_module_request_171, HostStatus,                                           \
               (int64_t zero, int32_t one, int32_t one_again, void* record), (zero, one, one_again, record)) \
  /* ---- tables 1 and 4: names ---- */                                                                \
  HOST_SERVICE(1, 44, host_compare_name, int32_t, (const char* name, const char* text, int32_t length), \
               (name, text, length))                                                                   \
  HOST_SERVICE(1, 126, host_name_request_126, HostStatus, (void* value, int32_t length, int32_t kind), \
               (value, length, kind))                                                                  \
  HOST_SERVICE(1, 6, host_release_callback, HostStatus, (void* callback), (callback))                 \
  HOST_SERVICE(1, 2, host_descriptor_routine, int64_t, (void* a, void* b, void* c, void* d),          \
               (a, b, c, d))                                                                           \
  HOST_SERVICE(4, 65, host_compare_names_locale, int32_t,                                             \
               (const char* a, int32_t length_a, const char* b, int32_t length_b, int32_t option),    \
               (a, length_a, b, length_b, option))                                                     \
  /* ---- tables 10 and 11: trees and the one-pivot sweep ---- */                                      \
  HOST_SERVICE(10, 2, host_tree_insert, void*,                                                        \
               (void** root, void* node, int32_t key_length, int64_t key_offset),                     \
               (root, node, key_length, key_offset))                                                   \
  HOST_SERVICE(10, 3, host_tree_to_list, void*, (void** root), (root))                                \
  HOST_SERVICE(11, 2, host_sweep_pivot, int32_t,                                                      \
               (double* matrix, int32_t k, int32_t n, char* status, double* work, double tolerance),  \
               (matrix, k, n, status, work, tolerance))                                                \
  /* ---- table 40: the statement parser ---- */                                                       \
  HOST_SERVICE(40, 309, host_register_grammar, HostStatus,                                            \
               (int32_t version, int32_t symbols, int32_t bytes, const GrammarDescriptor* grammar),   \
               (version, symbols, bytes, grammar))                                                     \
  HOST_SERVICE(40, 137, host_parser_request_137, int64_t,                                             \
               (ParserContext * parser, void* step_context, int64_t w2, int64_t w3),                  \
               (parser, step_context, w2, w3))                                                         \
  /* The statement being parsed, from the answer of 40/137. */                                         \
  HOST_SERVICE(40, 31, host_parser_request_31, StatementNode*, (int64_t answer), (answer))            \
  HOST_SERVICE(40, 243, host_parser_request_243, HostStatus, (void* parser, void* item, void* result), \
               (parser, item, result))                                                                 \
  HOST_SERVICE(40, 277, host_parser_request_277, void*, (void* program_context, int32_t width),       \
               (program_context, width))                                                               \
  HOST_SERVICE(40, 8, host_get_token_number, HostStatus, (ParserToken * token, double* value),        \
               (token, value))                                                                         \
  /* Copies at most size - 1 characters and a NUL; returns the length, or -1 when the text */          \
  /* was longer than the buffer. */                                                                    \
  HOST_SERVICE(40, 7, host_get_token_text, int32_t,                                                   \
               (ParserToken * token, char* buffer, int32_t size, int32_t mode),                       \
               (token, buffer, size, mode))                                                            \
  /* The token after `token` (or after the last one skipped) without consuming it; null at */          \
  /* the end of the statement. */                                                                      \
  HOST_SERVICE(40, 36, host_next_token, ParserToken*,                                                 \
               (void* tokenizer, ParserToken* token, ParserContext* parser), (tokenizer, token, parser)) \
  HOST_SERVICE(40, 162, host_skip_token, void, (void* tokenizer), (tokenizer))                        \
  /* Expands a variable range or prefix into `list`: with a data set (mode 3) into variable */         \
  /* numbers, without one (mode 7, form 2) into the generated names as a text list. Forms: */          \
  /* 2 x1-x5, 3 a--c, 4 a-NUMERIC-c, 5 a-CHARACTER-c, 6 the prefix x:, 7 _NUMERIC_, */                  \
  /* 8 _CHARACTER_. */                                                                                 \
  HOST_SERVICE(40, 240, host_parser_lookup_name, HostStatus,                                          \
               (DataSetHandle * data_set, OptionSlot* list, int32_t mode, int64_t zero,               \
                const char* first, int32_t first_length, const char* second, int32_t second_length,   \
                int32_t form),                                                                         \
               (data_set, list, mode, zero, first, first_length, second, second_length, form))        \
  /* Completes an expansion: reports a failed one to the user. */                                      \
  HOST_SERVICE(40, 239, host_parser_request_239, HostStatus,                                          \
               (ParseRecord * record, DataSetHandle* data_set, int64_t zero, const char* first,       \
                int32_t first_length, const char* second, int32_t second_length, OptionSlot* list,    \
                int64_t zero2, int32_t form, HostStatus lookup_status),                                \
               (record, data_set, zero, first, first_length, second, second_length, list, zero2,      \
                form, lookup_status))                                                                  \
  /* Appends one zeroed element to a list slot, growing it; returns the element's index, */            \
  /* -1 when the slot is not a list of that element size, -2 when memory is exhausted. */              \
  HOST_SERVICE(40, 241, host_parser_request_241, int32_t, (OptionSlot * list, int32_t element_size),  \
               (list, element_size))                                                                   \
  /* ---- table 49: switches and macro variables ---- */                                               \
  HOST_SERVICE(49, 29, host_read_switch, HostStatus,                                                  \
               (void* symbols, const char* name, int32_t length, double* value, int32_t type,         \
                int64_t zero),                                                                         \
               (symbols, name, length, value, type, zero))                                             \
  HOST_SERVICE(49, 31, host_set_macro_variable, HostStatus,                                           \
               (void* symbols, const char* name, int32_t length, const char* text, int32_t text_length), \
               (symbols, name, length, text, text_length))                                             \
  /* ---- table 148: programming statements ---- */                                                    \
  /* Parses the step's statements with the module's grammar into the parse record, calling */          \
  /* the two callbacks as it goes; a negative status when the parse could not run. */                  \
  HOST_SERVICE(148, 39, host_compile_program, HostStatus,                                             \
               (const GrammarDescriptor* grammar, ParseRecord* record, int64_t zero, int64_t zero2,   \
                EffectSyntaxActionFn effect_action, StatementParsedFn statement_parsed, void* work,   \
                int32_t one, void* workspace),                                                         \
               (grammar, record, zero, zero2, effect_action, statement_parsed, work, one, workspace)) \
  /* The symbol (a ProgramSymbol, program_symbols.h) of a variable or array of the compiled */        \
  /* statements by name, in any case; null when there is none. The context is the workspace. */      \
  HOST_SERVICE(148, 68, host_find_program_symbol, void*,                                              \
               (const char* name, int32_t length, void* context), (name, length, context))            \
  /* Before a pass over the observations: every variable of the statements becomes missing. */        \
  HOST_SERVICE(148, 94, host_program_request_94, HostStatus,                                          \
               (int64_t zero, void* workspace, void* array, int32_t count), (zero, workspace, array, count)) \
  /* Runs the compiled statements once on the values stored at the symbols' addresses; the */         \
  /* variables not in the input data set start missing. A failure status when the run stopped */      \
  /* early (array subscript out of range, a bad iterative DO); operations that give missing */         \
  /* values are no failure: the host counts them for the step's notes. */                              \
  HOST_SERVICE(148, 93, host_run_program, HostStatus, (void* program), (program))                     \
  /* 1 when the last run ended in a DELETE statement (the observation is not to be used), else 0. */  \
  HOST_SERVICE(148, 95, host_program_deleted, int32_t, (void* workspace), (workspace))                \
  /* Makes later runs follow the numeric variable at time_address as a time: *follows becomes 1 */    \
  /* when the statements read it only by comparing it with other values, so that each run can say */ \
  /* over which values of it it gives the same results (host_program_time_window), else 0. */          \
  HOST_SERVICE(148, 96, host_follow_program_time, HostStatus,                                         \
               (void* workspace, const double* time_address, int32_t* follows),                        \
               (workspace, time_address, follows))                                                     \
  /* After a run: window[0] and window[1] bound the closed interval of values of the followed time */  \
  /* for which the run would take the same path and give the same results; an empty one */            \
  /* (window[0] > window[1]) when the time cannot be followed, the run failed or one of its */          \
  /* operations gave a missing value. */                                                                \
  HOST_SERVICE(148, 97, host_program_time_window, HostStatus, (void* workspace, double* window),      \
               (workspace, window))                                                                    \
  /* Runs the statements once as host_run_program does, as a trial that counts only when it is */     \
  /* clean (*kept 1): the run did not fail, none of its operations gave a missing value and its */     \
  /* window (host_program_time_window) holds the followed time. A trial that is not clean (*kept 0) */ \
  /* counts nothing, writes none of its PUT lines and clears the variables, so that the same run */    \
  /* may be made again with host_run_program. Needs a followed time (host_follow_program_time). */     \
  HOST_SERVICE(148, 98, host_try_program, HostStatus, (void* workspace, int32_t* kept), (workspace, kept)) \
  /* Writes the error of a failed run, naming its line and column. */                                  \
  HOST_SERVICE(148, 64, host_report_program_error, HostStatus, (HostStatus status), (status))         \
  /* Clears the variables after a failed run; the compiled statements stay usable to the step's end. */ \
  HOST_SERVICE(148, 59, host_discard_program, HostStatus, (void* workspace), (workspace))             \
  /* Nonzero when the step has programming statements (code 115). */                                   \
  HOST_SERVICE(148, 17, host_program_request_17, int32_t, (int32_t code, void* workspace),            \
               (code, workspace))                                                                      \
  /* Creates the step's workspace; the request's first word is the error word. */                      \
  HOST_SERVICE(148, 19, host_program_request_19, HostStatus,                                          \
               (void* request, void* workspace, void* result), (request, workspace, result))          \
  /* The input data set against which the statements are compiled. */                                 \
  HOST_SERVICE(148, 11, host_program_request_11, HostStatus,                                          \
               (DataSetHandle * input, void* workspace), (input, workspace))                          \
  /* Compiles the statements; a statement that cannot be compiled sets *a to nonzero. */               \
  HOST_SERVICE(148, 2, host_program_request_2, HostStatus,                                            \
               (int32_t one, void* a, void* b, int64_t zero, void* workspace), (one, a, b, zero, workspace)) \
  /* Stores the input data set's handle at input_record. */                                            \
  HOST_SERVICE(148, 50, host_program_request_50, HostStatus,                                          \
               (int64_t zero, void* input_record, int64_t zero2, void* workspace),                    \
               (zero, input_record, zero2, workspace))                                                 \
  /* The compiled statements' symbol list (a ProgramSymbolList); null without them. */                 \
  HOST_SERVICE(148, 32, host_program_request_32, void*, (void* workspace), (workspace))               \
  HOST_SERVICE(148, 57, host_program_request_57, HostStatus, (void* workspace), (workspace))          \
  HOST_SERVICE(148, 13, host_program_request_13, HostStatus,                                          \
               (int32_t one, int64_t zero, int32_t one_again, void* workspace),                       \
               (one, zero, one_again, workspace))                                                      \
  /* ---- table 164: time ---- */                                                                      \
  HOST_SERVICE(164, 4, host_current_time, double, (), ())                                             \
  HOST_SERVICE(164, 8, host_time_part_a, double, (double time), (time))                               \
  HOST_SERVICE(164, 12, host_time_part_b, double, (double time), (time))                              \
  HOST_SERVICE(164, 15, host_time_part_c, double, (double time), (time))                              \
  /* ---- table 329: text objects ---- */                                                              \
  HOST_SERVICE(329, 16, host_text_from_catalogue, TextObject*, (int32_t catalogue, int32_t number),   \
               (catalogue, number))                                                                    \
  HOST_SERVICE(329, 18, host_text_from_literal, TextObject*, (const char* text, int32_t length),      \
               (text, length))                                                                         \
  HOST_VARIADIC(329, 19, host_text_from_format, TextObject*, (const char* format, int32_t length),    \
                (format, length))                                                                      \
  HOST_VARIADIC(329, 17, host_text_from_message, TextObject*, (int32_t catalogue, int32_t number),    \
                (catalogue, number))                                                                   \
  /* ---- table 335: output ---- */                                                                    \
  HOST_SERVICE(335, 27, host_output_root_request, HostStatus,                                         \
               (HostObject * *root, int64_t zero, int64_t w2, int64_t w3), (root, zero, w2, w3))      \
  /* ---- table 481: sort ---- */                                                                      \
  HOST_SERVICE(481, 2, host_run_sort, HostStatus, (SortRequest * request), (request))                 \
  HOST_SERVICE(481, 5, host_sort_file_hook_a, HostStatus,                                             \
               (void* request_tail, int64_t w1, int64_t w2, int64_t w3), (request_tail, w1, w2, w3))  \
  HOST_SERVICE(481, 6, host_sort_file_hook_b, HostStatus,                                             \
               (void* request_tail, int64_t w1, int64_t w2, int64_t w3), (request_tail, w1, w2, w3))  \
  HOST_SERVICE(481, 7, host_sort_file_hook_c, HostStatus,                                             \
               (void* request_tail, int64_t w1, int64_t w2, int64_t w3), (request_tail, w1, w2, w3))  \
  HOST_SERVICE(481, 8, host_sort_file_hook_d, HostStatus,                                             \
               (void* request_tail, int64_t w1, int64_t w2, int64_t w3), (request_tail, w1, w2, w3))  \
  HOST_SERVICE(481, 9, host_sort_file_hook_e, HostStatus,                                             \
               (void* request_tail, int64_t w1, int64_t w2, int64_t w3), (request_tail, w1, w2, w3))

#define TOLMA_UNPAREN(...) __VA_ARGS__

// TOLMA_IF_STATUS(result, yes, no) is `yes` for a service whose result is
// spelled HostStatus in the list above and `no` for any other. The result
// is recognised by its spelling (the type itself is an int32_t): pasting it
// onto TOLMA_STATUS_PROBE_ names the probe below only for `HostStatus`, and
// the probe's comma then moves `yes` into the place that is picked.
#define TOLMA_STATUS_PROBE_HostStatus ~,
#define TOLMA_PICK_SECOND(first_, second_, ...) second_
#define TOLMA_PICK(...) TOLMA_PICK_SECOND(__VA_ARGS__)
#define TOLMA_IF_STATUS(result_, yes_, no_) TOLMA_PICK(TOLMA_STATUS_PROBE_##result_ yes_, no_, )

// One descriptor type per service: its table, slot and routine type, and
// whether it answers with a status word.
namespace host_service {
#define TOLMA_DECLARE_SERVICE(table_, slot_, name_, result_, params_, args_) \
  struct name_ {                                                            \
    static constexpr int table = table_;                                    \
    static constexpr int slot = slot_;                                      \
    static constexpr bool status = TOLMA_IF_STATUS(result_, true, false);   \
    static constexpr bool variadic = false;                                 \
    using type = result_ params_;                                           \
  };
#define TOLMA_DECLARE_VARIADIC(table_, slot_, name_, result_, params_, args_) \
  struct name_ {                                                              \
    static constexpr int table = table_;                                      \
    static constexpr int slot = slot_;                                        \
    static constexpr bool status = TOLMA_IF_STATUS(result_, true, false);     \
    static constexpr bool variadic = true;                                    \
    using type = result_(TOLMA_UNPAREN params_, ...);                         \
  };
TOLMA_HOST_SERVICES(TOLMA_DECLARE_SERVICE, TOLMA_DECLARE_VARIADIC)
#undef TOLMA_DECLARE_SERVICE
#undef TOLMA_DECLARE_VARIADIC
}  // namespace host_service
