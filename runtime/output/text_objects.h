// Text objects (host table 329): texts for output that the module hands to
// object methods (names, labels, templates, cell values, lines), made from
// a literal, a catalogued text, a catalogued message with arguments or a
// format with arguments. The module never frees one; they live as long as
// the host, and a method refuses an address that is not one of them.
#pragma once

#include <deque>
#include <string>
#include <unordered_set>

// The host's text object (the module sees only its address).
struct TextObject {
  std::string text;
};

namespace rt {
class Host;

class TextObjectStore {
 public:
  TextObject* make(std::string text);
  bool owns(const TextObject* text) const { return live_.count(text) != 0; }

 private:
  std::deque<TextObject> texts_;
  std::unordered_set<const TextObject*> live_;
};

void install_text_services(Host& host);

}  // namespace rt
