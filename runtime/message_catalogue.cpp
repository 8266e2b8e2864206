#include "message_catalogue.h"

namespace rt {
namespace {

const CatalogueEntry kCatalogue[] = {
    {405, 9001, "s", LogClass::kError, "%s is not available yet in this version."},
};

}  // namespace

const CatalogueEntry* find_message(int32_t catalogue, int32_t number) {
  for (const CatalogueEntry& e : kCatalogue)
    if (e.catalogue == catalogue && e.number == number) return &e;
  return nullptr;
}

std::string format_catalogued_message(int32_t catalogue, int32_t number, va_list) {
  return "message " + std::to_string(catalogue) + "/" + std::to_string(number);
}

}  // namespace rt
