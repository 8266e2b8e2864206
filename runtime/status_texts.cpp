/*
 * Finds the text for a host status by searching a fixed table for the whole status word; a status
 * not listed gets a line with the word, its facility and its code in hexadecimal, so that a caller
 * has something to write either way.
 */
#include "status_texts.h"

#include <cstdio>

namespace rt {
namespace {

struct StatusText {
  HostStatus status;
  const char* text;
};

const StatusText kStatusTexts[] = {
    {kStatusNoSuchMethod, "The object has no such method."},
    {kStatusNoSuchVariable, "The data set has no variable of that name."},
    {kStatusNoKernelInstance, "No kernel instance was available to wait on."},
    {kStatusRegistryKeyMissing, "The registry key does not exist."},
    {kStatusRegistryValueMissing, "The registry value does not exist."},
    {kStatusNumberTooWide, "The number does not fit its field."},
    {kStatusNameValueMissing, "The host option has no value."},
    {kStatusNameValueWrongType, "The host option's value cannot be read with the type asked for."},
    {kStatusUnavailable, "The host service is not available in this runtime."},
    {make_status(true, kSparedFacility, kSparedCode), "The data set request was stopped early."},
};

}  // namespace

std::string status_text(HostStatus status) {
  for (const StatusText& s : kStatusTexts)
    if (s.status == status) return s.text;
  // Room enough: the wording and three fields of at most eight hexadecimal digits come to 75
  // characters and the terminator.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "The host reported status 0x%08X (facility 0x%X, code 0x%X).",
                static_cast<unsigned>(status), status_facility(status), status_code(status));
  return buffer;
}

}  // namespace rt
