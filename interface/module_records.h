// The static records through which the host finds the module's procedure.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixes the byte layout of the records that lead the host to the procedure. An entry of type
// ZavMainFn returns an ImageInformation, its null-ended descriptor list leads to each
// ModuleDescriptor, and the descriptor's procedure pointer is what runs a step. Version data
// travels apart from this chain, in a VersionRecord buffer passed to the second entry. The
// static_asserts stop the build if an edit moves a checked field.
struct HostVector;
struct ModuleDescriptor;

// run_procedure_step: the procedure's main routine, once per step.
using ProcedureEntryFn = void (*)();

struct ImageInformation {
  char key[24];                 // "QAX_Image_Information="
  uint32_t tag;                 // 0xB0BDEBED
  uint32_t format;              // 8
  char release[6];
  char release_id[20];
  char build_date[30];
  // The three text fields above take 6 + 20 + 30 = 56 bytes from offset 32, so this pointer lands
  // on 88 with no padding; resizing one of them can shift it.
  const ModuleDescriptor* const* descriptors;  // null-ended list
  const char* notice;
  char sequence[8];             // "001"
};
static_assert(sizeof(ImageInformation) == 112);
static_assert(offsetof(ImageInformation, release) == 32);
static_assert(offsetof(ImageInformation, release_id) == 38);
static_assert(offsetof(ImageInformation, build_date) == 58);
static_assert(offsetof(ImageInformation, descriptors) == 88);
static_assert(offsetof(ImageInformation, notice) == 96);
static_assert(offsetof(ImageInformation, sequence) == 104);

inline constexpr char kImageInformationKey[] = "QAX_Image_Information=";
inline constexpr uint32_t kImageInformationTag = 0xB0BDEBEDu;

struct ModuleDescriptor {
  uint16_t header0;             // 0
  uint16_t header1;             // 0xFFFF
  uint32_t header2;             // 1024
  uint32_t header3;             // 1024
  // All eight bytes are used, so reads must be bounded by the array size, not by a terminator.
  char name[8];                 // "qaxtolma", no NUL
  // Fills bytes 20-23, so the pointer after it starts at 24 without hidden padding.
  uint32_t zero;
  ProcedureEntryFn procedure;   // run_procedure_step
  uint32_t counts[4];           // 3, 9683, 5353704, 15
  int64_t (*service1)();
  int64_t (*service2)(void*, void*, void*, void*);
  int64_t (*service3)();
};
static_assert(sizeof(ModuleDescriptor) == 72);
static_assert(offsetof(ModuleDescriptor, name) == 12);
static_assert(offsetof(ModuleDescriptor, procedure) == 24);
static_assert(offsetof(ModuleDescriptor, counts) == 32);
static_assert(offsetof(ModuleDescriptor, service1) == 48);

// 26 eight-byte slots; slots 17-25 are zero.
struct VersionRecord {
  const void* slots[26];
};
static_assert(sizeof(VersionRecord) == 208);

// Indexes into VersionRecord::slots; the enumeration is unscoped, so its values subscript the
// array without a cast.
enum VersionSlot {
  kVersionReleaseId = 0,
  kVersionBuildPath = 1,
  kVersionBuildTime = 3,
  kVersionProductCode = 4,
  kVersionHotfixField = 12,
  kVersionImageDescription = 14,
  kVersionBuildDateTime = 16,
};

// The two exported entries, by the names the host looks up.
using ZavMainFn = const ImageInformation* (*)(HostVector* vector, void* data);
using VersionQueryFn = int32_t (*)(VersionRecord* buffer);
inline constexpr char kEntryName[] = "zav_main";
inline constexpr char kVersionEntryName[] = "kqvercn1";
