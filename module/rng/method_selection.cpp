/*
 * Turns a generator name into an installed descriptor. The name is trimmed, brought to UTF-16 in
 * the descriptor's own wide_name buffer and compared with a keyword table whose rows carry the
 * install functions; when no name is left, a host option supplies it. A name that is too long or
 * unknown, or missing hardware support, ends in the default family together with a nonzero status,
 * so the caller gets a filled descriptor even then. Narrow names pass through the host's
 * transcoder if there is one.
 */
#include <cstring>

#include "host/module_globals.h"
#include "host/text_routines.h"
#include "rng/auto_seed.h"
#include "rng/generator_descriptor.h"
#include "rng/library_logger.h"
#include "rng/library_messages.h"
#include "rng/option_access.h"

namespace {

using InstallFn = void (*)(GeneratorDescriptor* descriptor, uint64_t flags);

// Rows may share an install function, so an alias needs only a row of its own.
struct MethodKeyword {
  const char16_t* keyword;
  InstallFn install;
};

// Keywords and aliases in the order they are compared; the first whose text
// equals the name (any case) selects its family.
constexpr MethodKeyword kMethodKeywords[] = {
    {u"FRY2X32", &install_fry2x32},
    {u"FRY2X64", &install_fry2x64},
    {u"FRY4X64", &install_fry4x64},
    {u"HARD", &install_rdrand},
    {u"HARDWARE", &install_rdrand},
    {u"MH3", &install_mh3},
    {u"MT", &install_mt64},
    {u"MT1998", &install_mt1998},
    {u"MT2002", &install_mt32},
    {u"MT32", &install_mt32},
    {u"MT64", &install_mt64},
    {u"MTHYBRID", &install_mthybrid},
    {u"PCG", &install_pcg64i},
    {u"PCG32I", &install_pcg32i},
    {u"PCG64I", &install_pcg64i},
    {u"RANUNI", &install_ranuni},
    {u"RDRAND", &install_rdrand},
    {u"SUBKEY32", &install_subkey32},
    {u"SUBKEY64", &install_subkey64},
    {u"TF", &install_fry4x64},
    {u"TF2", &install_fry2x64},
    {u"TF4", &install_fry4x64},
    {u"THREEFRY", &install_fry4x64},
    {u"THREEFRY2X32", &install_fry2x32},
    {u"THREEFRY2X64", &install_fry2x64},
    {u"THREEFRY4X64", &install_fry4x64},
    {u"TRNG", &install_rdrand},
    {u"XOR64", &install_xor64},
    {u"XOR128", &install_xor128},
    {u"XOR1024", &install_xor1024},
    {u"XOR4096", &install_xor4096},
    {u"XORGENS", &install_xorgens},
};

// The longest name, in characters, after blanks around it are dropped.
constexpr int64_t kLongestMethodName = kGeneratorNameSize - 1;
// The environment option holds at most 14 characters.
constexpr int64_t kMethodOptionCapacity = kGeneratorNameSize - 1;

// Drops trailing, then leading blanks; returns the first unit kept and
// stores the count left.
template <class Unit>
const Unit* trim_blanks(const Unit* text, int64_t* count) {
  // Trailing blanks go first, so a text of blanks ends with n = 0 and the second loop has nothing
  // to scan. For "  MT " n drops from 5 to 4, first becomes 2 and the count is 2.
  int64_t n = *count;
  while (n > 0 && text[n - 1] == ' ') --n;
  int64_t first = 0;
  while (first < n && text[first] == ' ') ++first;
  *count = n - first;
  return text + first;
}

// Passes the caller's status through, so a failed selection still leaves a working family behind,
// and the status tells it from a default chosen for want of a name.
HostStatus install_default(GeneratorDescriptor* d, HostStatus status) {
  install_mthybrid(d, 0);
  return status;
}

}  // namespace

int64_t rng_name_to_utf16(const char* text, char16_t* output, int64_t count) {
  KernelServices* ks = module_globals().kernel_services;
  HostTranscoder* transcoder = ks != nullptr ? ks->transcoder : nullptr;
  if (transcoder == nullptr || transcoder->transcode == nullptr) {
    // Without a host transcoder the bytes are taken as Latin-1 characters.
    for (int64_t i = 0; i < count; ++i) output[i] = static_cast<unsigned char>(text[i]);
    return count;
  }
  int64_t written = 0;
  const HostStatus status = transcoder->transcode(transcoder, text, count, output, 2 * count, &written, 0);
  if (status != 0) rng_log_status(kSeverityError, status);
  // The transcoder counts bytes, two to a unit. The clamp keeps the result within the output,
  // which must have room for count units.
  const int64_t units = written / 2;
  return units < 0 ? 0 : (units > count ? count : units);
}

HostStatus rng_select_method(const void* name, int64_t length, GeneratorDescriptor* d, uint64_t flags) {
  if (d == nullptr) return 0;
  char16_t* wide = d->wide_name;
  int64_t n = 0;
  if (name != nullptr && (flags & kSelectNameIsUtf16) != 0) {
    const auto* text = static_cast<const char16_t*>(name);
    // A negative length means that the text runs up to its terminator; a length of 0 is an empty
    // name and leads to the option below.
    n = length < 0 ? safe_wcslen(text) : length;
    text = trim_blanks(text, &n);
    // Checked before the copy, so the terminator stored at wide[n] lands at index
    // kGeneratorNameSize - 1 at the latest.
    if (n > kLongestMethodName) return install_default(d, kStatusRngUnknownMethod);
    std::memmove(wide, text, n * sizeof(char16_t));
  } else if (name != nullptr) {
    const auto* text = static_cast<const char*>(name);
    n = length < 0 ? safe_strlen(text) : length;
    text = trim_blanks(text, &n);
    if (n > kLongestMethodName) return install_default(d, kStatusRngUnknownMethod);
    n = rng_name_to_utf16(text, wide, n);
  }
  wide[n] = 0;

  if (n == 0) {
    n = kqnrtget(u"OSENV.QAX_RNG_METHOD", 0, wide, kMethodOptionCapacity);
    if (n == 0) return install_default(d, 0);
  }

  for (const MethodKeyword& k : kMethodKeywords) {
    if (!equal_ignore_case_utf16(wide, n, k.keyword, safe_wcslen(k.keyword))) continue;
    k.install(d, flags);
    // Comparing the function rather than the keyword covers HARD, HARDWARE, RDRAND and TRNG in one
    // test. The default is then installed over the hardware family.
    if (k.install == &install_rdrand && !rdrand_available()) return install_default(d, kStatusRngNoHardware);
    return 0;
  }
  return install_default(d, kStatusRngUnknownMethod);
}
