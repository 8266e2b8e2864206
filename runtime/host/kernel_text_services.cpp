/*
 * Supplies case conversion and the widening of 8-bit text to UTF-16, as two static service
 * records. install_kernel_text_services stores their addresses in the host's kernel services, so
 * hosts share the same records.
 */
#include "host/kernel_text_services.h"

#include <locale.h>
#include <wctype.h>

#include "host/host.h"
#include "host/host_memory_guard.h"

namespace rt {
namespace {

constexpr HostStatus kStatusTranscodeNoRoom = make_status(true, 0x7f8, 0x290);

// Created once, on first use, and kept; if the locale cannot be made, convert_case returns units
// unchanged.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Surrogates and units whose mapping leaves the 16-bit range stay.
uint16_t convert_case(HostLocaleService*, uint16_t unit, int32_t to_upper) {
  const locale_t locale = unicode_locale();
  if (locale == static_cast<locale_t>(0) || (unit >= 0xD800 && unit < 0xE000)) return unit;
  const wint_t mapped = to_upper != 0 ? towupper_l(unit, locale) : towlower_l(unit, locale);
  return mapped <= 0xFFFF ? static_cast<uint16_t>(mapped) : unit;
}

HostStatus transcode(HostTranscoder*, const char* text, int64_t n, char16_t* output, int64_t output_bytes,
                     int64_t* written, int64_t) {
  // Output room is in bytes, two per character: n = 5 needs 10.
  if (n < 0 || (n > 0 && (text == nullptr || output == nullptr)) || output_bytes < 2 * n)
    return kStatusTranscodeNoRoom;
  // Each byte becomes the unit of equal value, 0xE9 giving 0x00E9.
  for (int64_t i = 0; i < n; ++i) output[i] = static_cast<unsigned char>(text[i]);
  if (written != nullptr) *written = 2 * n;
  return kStatusOk;
}

HostLocaleService locale_service{&convert_case};
HostTranscoder transcoder{memory_guarded<&transcode>};

}  // namespace

void install_kernel_text_services(Host& host) {
  host.kernel_services()->locale_service = &locale_service;
  host.kernel_services()->transcoder = &transcoder;
}

}  // namespace rt
