// Memory of the process's own that takes the large pages a data set hands
// back behind its last read, instead of the system. The block the read
// fills would otherwise be mapped from fresh pages, which the system must
// clear and which the virtual machines we run on back anew once it has
// reported the pages handed back as free: moved from one place to another
// within the process, a page keeps its memory and costs neither. A page
// moved keeps its bytes, so a recipient is only ever memory whose bytes
// its user no longer needs and writes whole before it reads them.
#pragma once

#include <cstddef>

namespace rt {

class PageRecipient {
 public:
  // The whole large pages within [begin, begin + bytes).
  PageRecipient(void* begin, size_t bytes);

  // Moves the large page at `page` (on a large page's boundary, in a
  // private mapping of memory) to the first large page of the recipient
  // that has no memory yet; `page` then reads as zeros, as a page handed
  // back does. False, with nothing moved, when no such page is left, the
  // process's address space or data is limited or the system commits
  // memory strictly (page_recipient.cpp says why), or the system refuses:
  // the caller hands the page back instead.
  bool take(void* page);

  // The bytes moved in so far.
  size_t bytes_taken() const { return taken_; }

 private:
  char* next_;
  char* end_;
  size_t taken_ = 0;
};

}  // namespace rt
