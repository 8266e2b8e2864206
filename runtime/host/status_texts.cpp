/*
 * Finds the text of a status word by a linear search of one of two separate tables: finished
 * sentences for status_text, and formats that still need their arguments for
 * status_message_format. Neither function looks in the other's table, so a caller that has
 * arguments to print must ask for the format first. A status without a finished sentence still
 * gets one, built from its number, while a status without a format gets null.
 */
#include "host/status_texts.h"

#include <cstdio>

#include "host/service_status.h"

namespace rt {
namespace {

// The text is a string literal, so a pointer to it stays valid for the whole run and is not freed.
struct StatusText {
  HostStatus status;
  const char* text;
};

// The search takes the first match, so a second entry for the same status would never be reached.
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
    // The failing service has said which file and why.
    {kStatusFileSystemFailure, "A work file could not be read or written."},
    {kStatusReadBeyondData, "A work file was read past the end of its data."},
    {make_status(true, kSparedFacility, kSparedCode), "The data set request was stopped early."},
    // Statuses that the random-number library keeps in a stream.
    {static_cast<HostStatus>(0x8c7fe80bu),
     "The random-number method is not recognised; the default method MTHYBRID is used."},
    {static_cast<HostStatus>(0x8c7fe80cu),
     "The processor has no hardware random-number generator; the default method MTHYBRID is used."},
    {static_cast<HostStatus>(0x8c7fe80du), "A seed was given to a random-number method that takes none."},
    {static_cast<HostStatus>(0x8c7fe80fu), "A key was given to a random-number method that takes none."},
    {static_cast<HostStatus>(0x8c7fe810u), "A random-number key is out of range."},
};

// The random-number library's messages, whose arguments follow the status
// word: texts with the host's directives that read them in order.
const StatusText kStatusMessages[] = {
    {static_cast<HostStatus>(0x8c7fe817u), "The seed %.17g is ignored: the %S method takes no seed."},
    {static_cast<HostStatus>(0x8c7fe818u),
     "The seed %.17g is not a whole number from 1 to %llu for the %S method; the seed %llu (0x%llx) is "
     "used."},
    {static_cast<HostStatus>(0x8c7fe819u),
     "The seed %.17g could not be mapped into the range 1 to %llu (mapped value %.17g)."},
    {static_cast<HostStatus>(0x8c7fe81au), "The key %.17g is ignored: the %S method takes no key."},
    {static_cast<HostStatus>(0x8c7fe81bu),
     "The key %.17g is not a whole number from 0 to %llu for the %S method."},
    {static_cast<HostStatus>(0x8c7fe81cu), "The key %llu is above %llu, the largest key of the %S method."},
    {static_cast<HostStatus>(0x8c7fe828u), "The %s random-number generator is seeded with %llu."},
    {static_cast<HostStatus>(0x8c7fe829u), "The %s random-number generator is seeded with %llu (0x%llx)."},
    {static_cast<HostStatus>(0x8c7fe82au),
     "The %s random-number generator is seeded with %llu (0x%llx) and keyed with %llu (0x%llx)."},
    {static_cast<HostStatus>(0x8c7fe851u), "Random-number generator: %s."},
    {static_cast<HostStatus>(0x8c7fe852u), "The state of the %s random-number generator takes %lli bytes."},
    {static_cast<HostStatus>(0x8c7fe8c8u),
     "The value '%.*S' of %.*S is not a whole number from %.17g to %.17g; the count starts again."},
    {static_cast<HostStatus>(0x8c7fe8c9u),
     "The value '%.*S' of %.*S is not one of the option's keywords and is ignored."},
    {static_cast<HostStatus>(0x8c7fe8cau),
     "The limit %.*S has been reached: no more messages of this kind are written."},
};

}  // namespace

// The caller must pass arguments that match the directives in number, order and type. For
// 0x8c7fe818 these are five: a double, the upper limit, the method's name, and the seed twice,
// once for %llu and once for %llx. Each %.*S takes two, the length before the text.
const char* status_message_format(HostStatus status) {
  for (const StatusText& s : kStatusMessages)
    if (s.status == status) return s.text;
  return nullptr;
}

std::string status_text(HostStatus status) {
  for (const StatusText& s : kStatusTexts)
    if (s.status == status) return s.text;
  // Room for the longest result: with eight hexadecimal digits in each of the three fields the
  // sentence has 75 characters and its terminator. A longer wording must be counted against this
  // size, or snprintf cuts it.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "The host reported status 0x%08X (facility 0x%X, code 0x%X).",
                static_cast<unsigned>(status), status_facility(status), status_code(status));
  // The return type makes a std::string of the buffer here, so the text outlives the local array.
  return buffer;
}

}  // namespace rt
