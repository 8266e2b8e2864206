// The host-owned records of a parsed step: statement nodes, option slots,
// lists and texts, all kept in one arena that lives until the next parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "statement_node.h"

namespace rt {

// Small records are cut from shared blocks of 64 KB, so that a
// step of many short statements pays no heap overhead per record; a larger
// one gets a block of its own.
class RecordArena {
 public:
  // A zeroed block of at least `bytes` bytes, aligned for any record.
  void* allocate(size_t bytes);
  template <class T>
  T* make() {
    return static_cast<T*>(allocate(sizeof(T)));
  }
  // A NUL-terminated copy.
  const char* copy_text(const std::string& text);

  // Bytes used in the last block of each text list.
  std::unordered_map<const TextListBlock*, size_t>& text_block_use() { return text_block_use_; }

 private:
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  size_t room_ = 0;  // bytes left at the end of the last shared block
  std::byte* free_ = nullptr;  // the first of them
  std::unordered_map<const TextListBlock*, size_t> text_block_use_;
};

// Single values.
void set_slot_number(OptionSlot& slot, double value);
void set_slot_text(RecordArena& arena, OptionSlot& slot, const std::string& text);
void set_slot_constant(OptionSlot& slot, double code);
void set_slot_data_set(OptionSlot& slot, uint8_t mode, void* handle);

// Lists. A slot becomes a list of the given kind when it is not one yet;
// the appends return the new item's 0-based index, or -1 when the slot is a
// list of another kind (or the list cannot grow).
void make_slot_list(OptionSlot& slot, uint8_t kind);
int append_slot_integer(RecordArena& arena, OptionSlot& slot, int32_t value);
int append_slot_number(RecordArena& arena, OptionSlot& slot, double value);
int append_slot_text(RecordArena& arena, OptionSlot& slot, const std::string& text);
// Appends one zeroed element of 4 or 8 bytes to an integer or pointer list.
int append_slot_element(RecordArena& arena, OptionSlot& slot, int element_size);
// The index of an integer item, or -1.
int find_slot_integer(const OptionSlot& slot, int32_t value);
// The last number of a list of numbers, when it has one.
bool last_slot_number(const OptionSlot& slot, double* value);

// Reads text n (from 0) of a text list; false when the list is shorter.
bool slot_text_at(const OptionSlot& slot, int n, std::string* text);

}  // namespace rt
