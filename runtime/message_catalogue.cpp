#include "message_catalogue.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "host_format.h"

namespace rt {
namespace {

// Our own texts. Numbers at 9000 and above are the module's own messages,
// beyond the catalogues' numbered range.
const CatalogueEntry kCatalogue[] = {
    // Column and table labels (catalogue 0).
    {0, 121, "", LogClass::kNote, "Criterion"},
    {0, 122, "", LogClass::kNote, "Without Covariates"},
    {0, 123, "", LogClass::kNote, "With Covariates"},
    {0, 124, "", LogClass::kNote, "Model Fit Statistics"},
    {0, 141, "", LogClass::kNote, "Tests of the Global Null Hypothesis"},
    {0, 142, "", LogClass::kNote, "Test"},
    {0, 143, "", LogClass::kNote, "Chi-Square"},
    {0, 144, "", LogClass::kNote, "DF"},
    {0, 145, "", LogClass::kNote, "Pr > ChiSq"},
    // The procedure (catalogue 405).
    {405, 105, "", LogClass::kError, "A MODEL statement is required."},
    {405, 119, "in", LogClass::kWarning, "%d %s statements were given; only the first is used."},
    {405, 390, "", LogClass::kError, "The CLASS statement must come before the MODEL statement."},
    {405, 391, "n", LogClass::kError, "The %s statement must come after the MODEL statement."},
    {405, 864, "", LogClass::kError, "The EFFECTPLOT statement is not supported by PROC TOLMA."},
    {405, 9001, "s", LogClass::kError, "%s is not available yet in this version."},
    {405, 9002, "d", LogClass::kError,
     "A work array of %.0f bytes is larger than the largest block that can be allocated "
     "(2147483647 bytes)."},
};

std::mutex extra_mutex;
std::deque<CatalogueEntry>& extra_entries() {
  static std::deque<CatalogueEntry> entries;
  return entries;
}

}  // namespace

const CatalogueEntry* find_message(int32_t catalogue, int32_t number) {
  {
    std::lock_guard<std::mutex> lock(extra_mutex);
    for (const CatalogueEntry& e : extra_entries())
      if (e.catalogue == catalogue && e.number == number) return &e;
  }
  for (const CatalogueEntry& e : kCatalogue)
    if (e.catalogue == catalogue && e.number == number) return &e;
  return nullptr;
}

void register_message(const CatalogueEntry& entry) {
  std::lock_guard<std::mutex> lock(extra_mutex);
  for (CatalogueEntry& e : extra_entries()) {
    if (e.catalogue == entry.catalogue && e.number == entry.number) {
      e = entry;
      return;
    }
  }
  extra_entries().push_back(entry);
}

std::string format_catalogued_message(int32_t catalogue, int32_t number, va_list args) {
  const CatalogueEntry* entry = find_message(catalogue, number);
  if (entry == nullptr)
    return "message " + std::to_string(catalogue) + "/" + std::to_string(number) +
           " (its text is not in the runtime's catalogue)";
  return format_host_text(entry->text, args).text;
}

std::vector<MessageArgument> read_message_arguments(const CatalogueEntry* entry, va_list args) {
  std::vector<MessageArgument> out;
  if (entry == nullptr) return out;
  va_list ap;
  va_copy(ap, args);
  for (const char* s = entry->signature; *s != 0; ++s) {
    switch (*s) {
      case 'i':
        out.emplace_back(static_cast<int32_t>(va_arg(ap, int)));
        break;
      case 'd':
        out.emplace_back(va_arg(ap, double));
        break;
      case 's': {
        const char* text = va_arg(ap, const char*);
        out.emplace_back(std::string(text != nullptr ? text : ""));
        break;
      }
      case 'n': {
        const int length = va_arg(ap, int);
        const char* text = va_arg(ap, const char*);
        out.emplace_back(text != nullptr && length > 0
                             ? std::string(text, strnlen(text, static_cast<size_t>(length)))
                             : std::string());
        break;
      }
    }
  }
  va_end(ap);
  return out;
}

}  // namespace rt
