/*
 * Opens a registry key, reads one value from it and reduces that value to 0 or 1, answering with a
 * code that tells why a value could not be used. read_value branches on the stored type: the
 * numeric types meet in read_number, texts go to read_text. Both write the result just for an
 * accepted value, so the default set at the start survives each other outcome. Once the key is
 * open, control comes back through the close whatever the read answered.
 */
#include "frontend/statements/registry_flag.h"

#include <algorithm>
#include <cstring>

#include "host/step_records.h"
#include "host/host_entries.h"
#include "host/number_routines.h"
#include "host/text_routines.h"

namespace {

constexpr int32_t kValueBufferBytes = 256;
constexpr int32_t kTypeDouble = 2, kTypeText = 3, kTypeUnsigned = 4, kTypeInteger = 5;

bool status_is(HostStatus status, HostStatus expected) {
  return (static_cast<uint32_t>(status) & kRegistryValueMissingMask) == static_cast<uint32_t>(expected);
}

// The first k characters of the text against the first k of the word, with
// k the shorter of the two lengths: abbreviations match.
bool abbreviates(const char* text, int32_t n, const char* word) {
  const int32_t k = std::min<int32_t>(n, static_cast<int32_t>(std::strlen(word)));
  // Without the k > 0 test an empty text would match each word, since comparing zero characters
  // gives equality.
  return k > 0 && std::strncmp(text, word, static_cast<size_t>(k)) == 0;
}

struct Names {
  const char* key;
  int32_t key_length;
  const char* value;
  int32_t value_length;
};

// One double parameter serves all the numeric types, because each 32-bit integer, signed or
// unsigned, converts to double exactly. A stored 2 or 0.5 is reported and leaves the result alone.
int32_t read_number(const Names& n, double number, int32_t* result) {
  if (number == 0.0 || number == 1.0) {
    *result = static_cast<int32_t>(number);
    return kRegistryFlagRead;
  }
  host_write_error_text(
      "%1zThe value name \"%*s\" in the QAX registry key \"%*s\" requires a value of 0 or 1, but the value is %g.",
      n.value_length, n.value, n.key_length, n.key, number);
  return kRegistryFlagNotYesNo;
}

// Works by length, not by a terminator. For "  yes " (6 characters) start becomes 2 and length 5,
// then the text moves on by 2 and length drops to 3, leaving "yes".
int32_t read_text(const Names& n, char* text, int32_t length, int32_t* result) {
  int32_t start = 0;
  while (start < length && text[start] == ' ') ++start;
  while (length > start && text[length - 1] == ' ') --length;
  text += start;
  length -= start;
  // A blank text counts as no setting: the default stays and the answer is still a successful
  // read.
  if (length == 0) return kRegistryFlagRead;
  // The words below are in capitals. The message at the end therefore quotes the trimmed, upcased
  // text, not the stored spelling.
  upcase_text(text, length);
  // The digit has to be the whole text: "10" matches nothing here or below and ends in the
  // message.
  if (abbreviates(text, length, "YES") || abbreviates(text, length, "TRUE") || (length == 1 && text[0] == '1')) {
    *result = 1;
    return kRegistryFlagRead;
  }
  if (abbreviates(text, length, "NO") || abbreviates(text, length, "FALSE") || (length == 1 && text[0] == '0')) {
    *result = 0;
    return kRegistryFlagRead;
  }
  host_write_error_text(
      "%1zThe value name \"%*s\" in the QAX registry key \"%*s\" requires a value of \"YES\", \"NO\", \"TRUE\", "
      "\"FALSE\", 1, or 0, but the value is \"%*s\".",
      n.value_length, n.value, n.key_length, n.key, length, text);
  return kRegistryFlagNotYesNo;
}

int32_t read_value(const Names& n, void* registry, void* key, int32_t missing_class, int32_t* result) {
  alignas(8) char buffer[kValueBufferBytes] = {};
  int32_t type = 0;
  // Goes in as the buffer's capacity and is used after the call as the length of a text.
  int32_t size = kValueBufferBytes;
  const HostStatus status = host_registry_read_value(registry, key, n.value, n.value_length, &type, buffer, &size);
  if (status_is(status, kStatusRegistryValueMissing)) {
    if (missing_class > 0)
      host_write_error_text("%*zThe value name \"%*s\" was not found in the QAX registry key \"%*s\".", missing_class,
                            n.value_length, n.value, n.key_length, n.key);
    return kRegistryFlagValueMissing;
  }
  if (status < 0) {
    host_write_error_text("%1zThe value name \"%*s\" in the QAX registry key \"%*s\" could not be read.",
                          n.value_length, n.value, n.key_length, n.key);
    host_report_status(0, status);
    return kRegistryFlagUnreadable;
  }
  switch (type) {
    case kTypeDouble: {
      double number;
      std::memcpy(&number, buffer, sizeof number);
      // A missing number is treated like a blank text: the default stays. It must be caught before
      // read_number, which would report it as neither 0 nor 1.
      if (any_missing(&number, 1) != 0) return kRegistryFlagRead;
      return read_number(n, number, result);
    }
    case kTypeInteger: {
      int32_t number;
      std::memcpy(&number, buffer, sizeof number);
      return read_number(n, number, result);
    }
    case kTypeUnsigned: {
      uint32_t number;
      std::memcpy(&number, buffer, sizeof number);
      return read_number(n, number, result);
    }
    case kTypeText:
      // The clamp keeps read_text inside the buffer whatever size came back; a negative size
      // becomes 0 and reads as blank.
      return read_text(n, buffer, std::clamp(size, 0, kValueBufferBytes), result);
    default:
      host_write_error_text("%1zThe value name \"%*s\" in the QAX registry key \"%*s\" is an invalid type.",
                            n.value_length, n.value, n.key_length, n.key);
      return kRegistryFlagInvalidType;
  }
}

}  // namespace

int32_t read_registry_flag(const char* key_path, int32_t key_length, const char* value_name, int32_t value_length,
                           int32_t default_value, int32_t missing_class, int32_t* result) {
  *result = default_value;
  const Names names{key_path, key_length, value_name, value_length};
  void* registry = current_program_context();
  void* key = nullptr;
  const HostStatus opened = host_registry_open_key(registry, 0, key_path, key_length, &key);
  // An absent key is answered without a message, unlike the other failures to open.
  if (status_is(opened, kStatusRegistryKeyMissing)) return kRegistryFlagKeyMissing;
  if (opened < 0) {
    host_write_error_text("%1zThe QAX registry key \"%*s\" could not be opened.", key_length, key_path);
    host_report_status(0, opened);
    return kRegistryFlagUnreadable;
  }
  const int32_t code = read_value(names, registry, key, missing_class, result);
  // A failed close is reported, but the code returned is still the one from the read, and the
  // result stands.
  const HostStatus closed = host_registry_close_key(registry, key);
  if (closed < 0) {
    host_write_error_text("%2zThe QAX registry key \"%*s\" could not be closed.", key_length, key_path);
    host_report_status(0, closed);
  }
  return code;
}
