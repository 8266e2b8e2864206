/*
 * Fills option slots with single values or growing lists, taking the memory they point at from a
 * RecordArena. Records are not given back one by one, so a slot is overwritten by resetting it
 * while its old storage stays in the arena. Lists of integers, numbers and pointers are flat
 * arrays that move when they grow; text lists are chains of blocks whose items stay where they
 * are. Setters replace the slot, while appends turn a non-list slot into a list and refuse a kind
 * they cannot extend.
 */
#include "statements/statement_records.h"

#include <algorithm>
#include <cstring>

namespace rt {
namespace {

// Items of a list never pass this count: a list that would is refused.
constexpr int32_t kMaxListItems = 1 << 24;
// A text item takes at most 256 bytes of a block: one length byte and up to 255 characters.
constexpr size_t kTextBlockBytes = 1024;
// The arena's shared blocks: room for some thirty statement records.
constexpr size_t kArenaBlockBytes = 64 * 1024;

// Zero marks a kind that is not kept as a flat array, which makes grow_list refuse it.
size_t item_size(uint8_t kind) {
  switch (kind) {
    case kSlotKindIntegers:
      return 4;
    case kSlotKindNumbers:
    case kSlotKindPointers:
      return 8;
    default:
      return 0;
  }
}

// Makes room for one more item; returns its index or -1.
int grow_list(RecordArena& arena, OptionSlot& slot) {
  size_t size = item_size(slot.kind);
  OptionListWords& w = slot.value.list;
  if (size == 0 || w.count >= kMaxListItems) return -1;
  if (w.count == w.capacity) {
    // Capacity goes 8, 16, 32 and so on. The items move to a new array at each step, so a pointer
    // to an item must not be kept across an append.
    int32_t capacity = std::max(8, w.capacity * 2);
    void* items = arena.allocate(size * static_cast<size_t>(capacity));
    if (w.count > 0) std::memcpy(items, slot.pointer, size * static_cast<size_t>(w.count));
    slot.pointer = items;
    w.capacity = capacity;
  }
  return w.count++;
}

}  // namespace

void* RecordArena::allocate(size_t bytes) {
  // Rounding to 16 keeps free_ aligned for the next record: 1 becomes 16, 16 stays and 17 becomes
  // 32. A request for 0 bytes still gets an address of its own.
  const size_t rounded = (std::max<size_t>(bytes, 1) + 15) / 16 * 16;
  // A request above 16 KB leaves free_ and room_ alone, so small records go on filling the current
  // shared block.
  if (rounded > kArenaBlockBytes / 4) {
    blocks_.push_back(std::make_unique<std::byte[]>(rounded));  // zeroed
    return blocks_.back().get();
  }
  if (rounded > room_) {
    blocks_.push_back(std::make_unique<std::byte[]>(kArenaBlockBytes));
    free_ = blocks_.back().get();
    room_ = kArenaBlockBytes;
  }
  void* record = free_;
  free_ += rounded;
  room_ -= rounded;
  return record;
}

const char* RecordArena::copy_text(const std::string& text) {
  // The extra byte is the terminator; it needs no write because the arena hands out zeroed memory.
  char* copy = static_cast<char*>(allocate(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  return copy;
}

void set_slot_number(OptionSlot& slot, double value) {
  slot = OptionSlot{};
  slot.present = kSlotValue;
  slot.kind = kSlotKindNumber;
  slot.value.number = value;
}

void set_slot_text(RecordArena& arena, OptionSlot& slot, const std::string& text) {
  // The length field has 16 bits, so a longer text is cut to 65535 bytes.
  size_t length = std::min<size_t>(text.size(), UINT16_MAX);
  auto* value = static_cast<TextValue*>(arena.allocate(sizeof(uint16_t) + length + 1));
  value->length = static_cast<uint16_t>(length);
  std::memcpy(value->text, text.data(), length);
  slot = OptionSlot{};
  slot.present = kSlotValue;
  slot.kind = kSlotKindText;
  slot.value.number = static_cast<double>(length);
  slot.pointer = value;
}

void set_slot_constant(OptionSlot& slot, double code) {
  slot = OptionSlot{};
  slot.present = kSlotConstant;
  slot.kind = kSlotKindNumber;
  slot.value.number = code;
}

void set_slot_data_set(OptionSlot& slot, uint8_t mode, void* handle) {
  slot = OptionSlot{};
  slot.present = kSlotDataSet;
  slot.kind = mode;
  slot.value.handle = handle;
}

void make_slot_list(OptionSlot& slot, uint8_t kind) {
  // A list of the same kind keeps its items; in other cases the slot starts again as an empty
  // list.
  if (slot.present == kSlotList && slot.kind == kind) return;
  slot = OptionSlot{};
  slot.present = kSlotList;
  slot.kind = kind;
}

int append_slot_integer(RecordArena& arena, OptionSlot& slot, int32_t value) {
  // An integer may join a list of numbers and is stored there as a double; the reverse is refused.
  if (slot.present == kSlotList && slot.kind == kSlotKindNumbers) return append_slot_number(arena, slot, value);
  if (slot.present != kSlotList) make_slot_list(slot, kSlotKindIntegers);
  if (slot.kind != kSlotKindIntegers) return -1;
  int at = grow_list(arena, slot);
  // The index comes first because grow_list may have just replaced slot.pointer.
  if (at >= 0) static_cast<int32_t*>(slot.pointer)[at] = value;
  return at;
}

int append_slot_number(RecordArena& arena, OptionSlot& slot, double value) {
  if (slot.present != kSlotList) make_slot_list(slot, kSlotKindNumbers);
  if (slot.kind != kSlotKindNumbers) return -1;
  int at = grow_list(arena, slot);
  if (at >= 0) static_cast<double*>(slot.pointer)[at] = value;
  return at;
}

int append_slot_text(RecordArena& arena, OptionSlot& slot, const std::string& text) {
  if (slot.present != kSlotList) make_slot_list(slot, kSlotKindTexts);
  if (slot.kind != kSlotKindTexts || slot.value.list.count >= kMaxListItems) return -1;
  size_t length = std::min<size_t>(text.size(), 255);
  auto& use = arena.text_block_use();
  TextListBlock* last = static_cast<TextListBlock*>(slot.pointer);
  while (last != nullptr && last->next != nullptr) last = last->next;
  // The use count includes the header, so it is also the offset of the next item. With a 16-byte
  // header, "abc" would take bytes 16 to 19 and leave the count at 20.
  if (last == nullptr || use[last] + 1 + length > kTextBlockBytes) {
    auto* block = static_cast<TextListBlock*>(arena.allocate(kTextBlockBytes));
    // The block is still empty, so it ends at the item before it, or at -1 when it is the first;
    // the append below raises this.
    block->last_index = slot.value.list.count - 1;
    use[block] = sizeof(TextListBlock);
    if (last == nullptr)
      slot.pointer = block;
    else
      last->next = block;
    last = block;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(last) + use[last];
  bytes[0] = static_cast<uint8_t>(length);
  std::memcpy(bytes + 1, text.data(), length);
  use[last] += 1 + length;
  last->last_index = slot.value.list.count;
  return slot.value.list.count++;
}

int append_slot_element(RecordArena& arena, OptionSlot& slot, int element_size) {
  if (slot.present != kSlotList)
    make_slot_list(slot, element_size == 4 ? kSlotKindIntegers : kSlotKindPointers);
  if (static_cast<int>(item_size(slot.kind)) != element_size) return -1;
  int at = grow_list(arena, slot);
  if (at >= 0)
    std::memset(static_cast<uint8_t*>(slot.pointer) + static_cast<size_t>(at) * element_size, 0, element_size);
  return at;
}

int find_slot_integer(const OptionSlot& slot, int32_t value) {
  if (slot.present != kSlotList || slot.kind != kSlotKindIntegers) return -1;
  const auto* items = static_cast<const int32_t*>(slot.pointer);
  for (int k = 0; k < slot.value.list.count; ++k)
    if (items[k] == value) return k;
  return -1;
}

bool last_slot_number(const OptionSlot& slot, double* value) {
  if (slot.present != kSlotList || slot.kind != kSlotKindNumbers || slot.value.list.count == 0) return false;
  *value = static_cast<const double*>(slot.pointer)[slot.value.list.count - 1];
  return true;
}

bool slot_text_at(const OptionSlot& slot, int n, std::string* text) {
  if (slot.present != kSlotList || slot.kind != kSlotKindTexts || n < 0) return false;
  int first = 0;
  for (const auto* block = static_cast<const TextListBlock*>(slot.pointer); block != nullptr; block = block->next) {
    // Blocks are passed over by their last index, then items by their length bytes. If the blocks
    // end at items 4 and 9, text 7 is in the second, where first is 5 and two items are skipped.
    if (block->last_index >= n) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(block + 1);
      for (int k = first; k < n; ++k) bytes += 1 + bytes[0];
      text->assign(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
      return true;
    }
    first = block->last_index + 1;
  }
  return false;
}

}  // namespace rt
