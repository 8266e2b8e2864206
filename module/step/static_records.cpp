// The static records the host reads byte for byte: the image information,
// the module descriptor through which it finds run_procedure_step, and the
// version record that kqvercn1 copies out.
#include "step/static_records.h"

#include "step/step_driver.h"
#include "host/host_entries.h"

#ifndef TOLMA_RELEASE
// Must be a string literal, not a variable: kBuildId joins it to a prefix at compile time, so
// "1.0" gives "tolma-1.0".
#define TOLMA_RELEASE "1.0"
#endif
#ifndef TOLMA_BUILD_DATE
#define TOLMA_BUILD_DATE "unknown"
#endif
#ifndef TOLMA_BUILD_EPOCH
#define TOLMA_BUILD_EPOCH 0
#endif
#ifndef TOLMA_BUILD_PATH
#define TOLMA_BUILD_PATH ""
#endif

namespace {

int64_t answer_one() { return 1; }

// Gives the descriptor a function of this module to point at, and passes the four arguments and
// the result through unchanged.
int64_t forward_descriptor_routine(void* a, void* b, void* c, void* d) {
  return host_descriptor_routine(a, b, c, d);
}

// Initialized by position, so the values must keep the field order of ModuleDescriptor. The name
// is given as eight separate characters with no closing zero.
constexpr ModuleDescriptor kDescriptor = {
    0, 0xFFFF, 1024, 1024, {'q', 'a', 'x', 't', 'o', 'l', 'm', 'a'}, 0, &run_procedure_step,
    {3, 9683, 5353704, 15}, &answer_one, &forward_descriptor_routine, &answer_one,
};

// The null entry ends the list, so a further descriptor goes before it.
const ModuleDescriptor* const kDescriptorList[] = {&kDescriptor, nullptr};

constexpr char kNotice[] = "TOLMA proportional-hazards regression module";

const ImageInformation kImageInformation = {
    "QAX_Image_Information=", kImageInformationTag, 8, "1.0", TOLMA_RELEASE, TOLMA_BUILD_DATE,
    kDescriptorList, kNotice, "001",
};

constexpr char kReleaseId[] = TOLMA_RELEASE;
constexpr char kBuildPath[] = TOLMA_BUILD_PATH;
constexpr char kEmpty[] = "";
constexpr char kProductCode[] = "quor";
constexpr char kBuildId[] = "tolma-" TOLMA_RELEASE;
constexpr char kVersionWord[] = "version";
constexpr char kSeparator[] = "::";
constexpr char kBuildDateTime[] = TOLMA_BUILD_DATE;

// Fixed-width fields that a post-build step may fill in place after the key.
char hotfix_field[66] = "QAX_VERSION_HOTFIX_NUMBER=                                       ";
char image_description_field[66] = "ZUREZI_IMAGE_DESCRIPTION=                                        ";
// Holds both fields at 66 bytes, 65 characters and the closing zero; changing one size stops the
// build.
static_assert(sizeof(hotfix_field) == 66 && sizeof(image_description_field) == 66);

}  // namespace

const ImageInformation* image_information() { return &kImageInformation; }

// The record is returned by value, but its text pointers lead to static arrays, so the copy made
// by kqvercn1 stays usable after this returns.
VersionRecord version_record() {
  // Clears all slots first; those after slot 16 are not set below and stay null.
  VersionRecord r{};
  r.slots[0] = kReleaseId;
  r.slots[1] = kBuildPath;
  r.slots[2] = kEmpty;
  // A number stored in a pointer slot, not an address to follow; the default 0 reads as null.
  r.slots[3] = reinterpret_cast<const void*>(static_cast<uintptr_t>(TOLMA_BUILD_EPOCH));
  r.slots[4] = kProductCode;
  r.slots[5] = kBuildId;
  r.slots[6] = kProductCode;
  r.slots[7] = kBuildId;
  r.slots[8] = kEmpty;
  r.slots[9] = kVersionWord;
  r.slots[10] = kSeparator;
  r.slots[11] = kEmpty;
  r.slots[12] = hotfix_field;
  r.slots[13] = kBuildId;
  r.slots[14] = image_description_field;
  r.slots[15] = kBuildId;
  r.slots[16] = kBuildDateTime;
  return r;
}
