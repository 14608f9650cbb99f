// Host stand-in: keys and values of the in-memory registry.

#include "platform/host/registry/Tree.h"

#include "platform/host/registry/Names.h"

#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace {

const char16_t kClassesRoot[] = u"HKEY_CLASSES_ROOT";
const char16_t kCurrentUser[] = u"HKEY_CURRENT_USER";
const char16_t kLocalMachine[] = u"HKEY_LOCAL_MACHINE";
const char16_t kUsers[] = u"HKEY_USERS";

void DeleteOneKey(reg::Key* key) {
  for (uint32_t i = 0; i < key->values.Count(); ++i) FreeValue(&key->values[i]);
  bool inBlock = key->inBlock;
  key->~Key();
  if (!inBlock) StorageFree(key);  // the name with it (NewKey)
}

void FreeKeyBlocks(reg::KeyBlocks* blocks) {
  while (blocks->newest != nullptr) {
    reg::KeyBlocks::Block* next = blocks->newest->next;
    StorageFree(blocks->newest);
    blocks->newest = next;
  }
}

// The key and its name laid out in `block` (sizeof(reg::Key) plus the name).
reg::Key* PlaceKey(void* block, const char16_t* name, uint32_t length, bool inBlock) {
  reg::Key* key = new (block) reg::Key();
  key->name = length > 0 ? reinterpret_cast<char16_t*>(key + 1) : nullptr;
  if (length > 0) memcpy(key->name, name, length * sizeof(char16_t));
  key->nameLength = length;
  key->inBlock = inBlock;
  return key;
}

// A key carved from `blocks`; null when memory is out.
reg::Key* CarveKey(reg::KeyBlocks* blocks, const char16_t* name, uint32_t length) {
  constexpr uint32_t kAlign = alignof(reg::Key);
  constexpr uint32_t kHeader = (sizeof(reg::KeyBlocks::Block) + kAlign - 1) / kAlign * kAlign;
  constexpr uint32_t kBlockBytes = 64 * 1024;
  // A name is at most a key name's limit, so every key fits a block.
  uint32_t bytes =
      (static_cast<uint32_t>(sizeof(reg::Key)) + length * 2 + kAlign - 1) / kAlign * kAlign;
  reg::KeyBlocks::Block* block = blocks->newest;
  if (block == nullptr || block->capacity - block->used < bytes) {
    uint32_t capacity = bytes > kBlockBytes - kHeader ? bytes : kBlockBytes - kHeader;
    block = static_cast<reg::KeyBlocks::Block*>(StorageAllocate(kHeader + capacity));
    if (block == nullptr) return nullptr;
    block->next = blocks->newest;
    block->used = 0;
    block->capacity = capacity;
    blocks->newest = block;
  }
  void* at = reinterpret_cast<char*>(block) + kHeader + block->used;
  block->used += bytes;
  return PlaceKey(at, name, length, /*inBlock=*/true);
}

}  // namespace

const char16_t* const kRootNames[kRootCount] = {kClassesRoot, kCurrentUser, kLocalMachine, kUsers};

reg::Tree::~Tree() {
  FreeTree(this);
}

bool InitTree(reg::Tree* tree) {
  tree->text = nullptr;
  tree->blocks.newest = nullptr;
  for (uint32_t i = 0; i < kRootCount; ++i) tree->roots[i] = nullptr;
  for (uint32_t i = 0; i < kRootCount; ++i) {
    tree->roots[i] = NewKey(kRootNames[i], NameLength(kRootNames[i]));
    if (tree->roots[i] == nullptr) {
      FreeTree(tree);
      return false;
    }
  }
  return true;
}

void FreeTree(reg::Tree* tree) {
  for (uint32_t i = 0; i < kRootCount; ++i) {
    if (tree->roots[i] != nullptr) FreeKey(tree->roots[i]);
    tree->roots[i] = nullptr;
  }
  FreeKeyBlocks(&tree->blocks);
  StorageFree(tree->text);
  tree->text = nullptr;
}

void SwapTrees(reg::Tree* a, reg::Tree* b) {
  for (uint32_t i = 0; i < kRootCount; ++i) {
    reg::Key* held = a->roots[i];
    a->roots[i] = b->roots[i];
    b->roots[i] = held;
  }
  void* text = a->text;
  a->text = b->text;
  b->text = text;
  reg::KeyBlocks blocks = a->blocks;
  a->blocks = b->blocks;
  b->blocks = blocks;
}

void AdoptText(reg::Tree* tree, void* text) {
  StorageFree(tree->text);
  tree->text = text;
}

reg::Key* NewKey(const char16_t* name, uint32_t length) {
  // One block for the key and its name (a store loads tens of thousands).
  uint64_t bytes = sizeof(reg::Key) + static_cast<uint64_t>(length) * sizeof(char16_t);
  if (bytes > SIZE_MAX) return nullptr;
  void* block = StorageAllocate(static_cast<size_t>(bytes));
  if (block == nullptr) return nullptr;
  return PlaceKey(block, name, length, /*inBlock=*/false);
}

void FreeKey(reg::Key* top) {
  // Walks down to a leaf, frees it and goes on from its parent: linear, and
  // no stack or heap of its own.
  reg::Key* key = top;
  while (key != nullptr) {
    uint32_t count = key->children.Count();
    if (count > 0) {
      // The next sibling is fetched while this one's subtree is freed: a
      // large tree is out of the cache by now, and each key is a miss.
      if (count > 1) __builtin_prefetch(key->children[count - 2]);
      key = key->children[count - 1];
      continue;
    }
    reg::Key* parent = key == top ? nullptr : key->parent;
    if (parent != nullptr) parent->children.Truncate(parent->children.Count() - 1);
    DeleteOneKey(key);
    key = parent;
  }
}

namespace {

// Binary search of a name-sorted array; `nameOf(i)` gives element i's name.
// True when found; `index` is its position, or where it would be inserted.
// Names usually arrive in order, so the last element is checked first.
template <typename NameOf>
bool SearchByName(uint32_t count, NameOf nameOf, const char16_t* name, uint32_t length,
                  uint32_t* index) {
  uint32_t low = 0;
  uint32_t high = count;
  if (high > 0) {
    const char16_t* lastName;
    uint32_t lastLength;
    nameOf(high - 1, &lastName, &lastLength);
    int order = CompareNames(lastName, lastLength, name, length);
    if (order < 0) {
      *index = high;
      return false;
    }
    if (order == 0) {
      *index = high - 1;
      return true;
    }
  }
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    const char16_t* middleName;
    uint32_t middleLength;
    nameOf(middle, &middleName, &middleLength);
    int order = CompareNames(middleName, middleLength, name, length);
    if (order == 0) {
      *index = middle;
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  *index = low;
  return false;
}

}  // namespace

bool FindChild(const reg::Key* key, const char16_t* name, uint32_t length, uint32_t* index) {
  return SearchByName(
      key->children.Count(),
      [key](uint32_t i, const char16_t** childName, uint32_t* childLength) {
        *childName = key->children[i]->name;
        *childLength = key->children[i]->nameLength;
      },
      name, length, index);
}

bool FindValue(const reg::Key* key, const char16_t* name, uint32_t length, uint32_t* index) {
  return SearchByName(
      key->values.Count(),
      [key](uint32_t i, const char16_t** valueName, uint32_t* valueLength) {
        *valueName = key->values[i].name;
        *valueLength = key->values[i].nameLength;
      },
      name, length, index);
}

reg::Key* WalkPath(reg::Key* from, const char16_t* path, uint32_t length) {
  reg::Key* key = from;
  uint32_t start = 0;
  while (start < length && key != nullptr) {
    uint32_t end = start;
    while (end < length && path[end] != u'\\') ++end;
    if (end > start) {
      uint32_t index;
      key = FindChild(key, path + start, end - start, &index) ? key->children[index] : nullptr;
    }
    start = end + 1;
  }
  return key;
}

reg::Key* ChildForLoading(reg::Key* key, const char16_t* name, uint32_t length,
                          reg::KeyBlocks* blocks) {
  uint32_t index;
  if (FindChild(key, name, length, &index)) return key->children[index];
  if (!key->children.ReserveMore(1)) return nullptr;
  reg::Key* child = blocks != nullptr ? CarveKey(blocks, name, length) : NewKey(name, length);
  if (child == nullptr) return nullptr;
  child->parent = key;
  key->children.InsertReserved(index, child);
  return child;
}

namespace {

// Large scratch tables (the index, the sort's entries) are touched once
// each, in no order: with the kernel's huge pages they fault in a 2 MiB
// page at a time instead of 4 KiB, which is most of what filling them
// costs. Only advice: nothing changes where the kernel declines.
void AdviseHugePages(void* block, size_t bytes) {
  constexpr uintptr_t kHuge = 2u << 20;
  if (block == nullptr || bytes < 2 * kHuge) return;
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
  if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

uint32_t ChildHash(const reg::Key* parent, const char16_t* name, uint32_t length) {
  uint64_t hash = 14695981039346656037ull ^ reinterpret_cast<uintptr_t>(parent);
  for (uint32_t i = 0; i < length; ++i) {
    hash ^= FoldUnit(name[i]);
    hash *= 1099511628211ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// The slot of `parent`'s child named `name` (whose hash is `hash`), or the
// free slot where it would go. A slot names a place among its own parent's
// children: one of another parent's is told apart by hash, else by name.
uint32_t SlotOf(const ChildIndex& index, uint32_t hash, const reg::Key* parent,
                const char16_t* name, uint32_t length) {
  uint32_t mask = index.capacity - 1;
  uint32_t at = hash & mask;
  while (true) {
    const ChildIndex::Slot& slot = index.slots[at];
    if (slot.position == 0) return at;
    if (slot.hash == hash && slot.position <= parent->children.Count()) {
      const reg::Key* child = parent->children[slot.position - 1];
      if (CompareNames(child->name, child->nameLength, name, length) == 0) return at;
    }
    at = (at + 1) & mask;
  }
}

// Room for `extra` more entries, at most half the slots full.
bool IndexRoom(ChildIndex* index, uint32_t extra) {
  uint64_t wanted = (static_cast<uint64_t>(index->used) + extra) * 2;
  if (wanted <= index->capacity) return true;
  uint64_t capacity = index->capacity == 0 ? 64 : index->capacity;
  while (capacity < wanted) capacity *= 2;
  if (capacity > (1ull << 31)) return false;
  size_t bytes = static_cast<size_t>(capacity) * sizeof(ChildIndex::Slot);
  auto* slots = static_cast<ChildIndex::Slot*>(StorageAllocate(bytes));
  if (slots == nullptr) return false;
  AdviseHugePages(slots, bytes);
  memset(static_cast<void*>(slots), 0, bytes);
  uint32_t mask = static_cast<uint32_t>(capacity) - 1;
  for (uint32_t i = 0; i < index->capacity; ++i) {
    const ChildIndex::Slot& slot = index->slots[i];
    if (slot.position == 0) continue;
    uint32_t at = slot.hash & mask;
    while (slots[at].position != 0) at = (at + 1) & mask;  // the entries are distinct
    slots[at] = slot;
  }
  StorageFree(index->slots);
  index->slots = slots;
  index->capacity = static_cast<uint32_t>(capacity);
  return true;
}

// Enters `parent`'s child at `place` (0-based) into slot `at`.
void IndexChild(ChildIndex* index, uint32_t hash, uint32_t at, uint32_t place) {
  index->slots[at] = ChildIndex::Slot{hash, place + 1};
  ++index->used;
}

void IndexChild(ChildIndex* index, reg::Key* parent, uint32_t place) {
  const reg::Key* child = parent->children[place];
  uint32_t hash = ChildHash(parent, child->name, child->nameLength);
  IndexChild(index, hash, SlotOf(*index, hash, parent, child->name, child->nameLength), place);
}

// A key to sort by: its first eight folded units, packed so that integer
// order is CompareNames' order on them (a shorter name is padded with 0,
// which no name holds, and sorts first), then the key for ties.
struct SortEntry {
  uint64_t high;
  uint64_t low;
  reg::Key* key;
};

SortEntry EntryOf(reg::Key* key) {
  uint64_t packed[2] = {0, 0};
  for (uint32_t i = 0; i < 8; ++i) {
    uint64_t unit = i < key->nameLength ? FoldUnit(key->name[i]) : 0;
    packed[i / 4] |= unit << (48 - 16 * (i % 4));
  }
  return SortEntry{packed[0], packed[1], key};
}

bool Before(const SortEntry& a, const SortEntry& b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.low != b.low) return a.low < b.low;
  return CompareNames(a.key->name, a.key->nameLength, b.key->name, b.key->nameLength) < 0;
}

// A key to sort by when its first twelve folded units are all below 256
// (most names): packed a byte each in 12 bytes, with the key's place
// among its parent's subkeys, in 16 bytes.
struct NarrowEntry {
  uint64_t units;  // the first eight, the first in the top byte
  uint32_t more;   // the next four
  uint32_t place;
};

// The entry of `key`, at `place`; false when a unit does not fit a byte.
bool NarrowEntryOf(const reg::Key* key, uint32_t place, NarrowEntry* entry) {
  uint64_t packed[2] = {0, 0};
  for (uint32_t i = 0; i < 12; ++i) {
    uint32_t unit = i < key->nameLength ? FoldUnit(key->name[i]) : 0;
    if (unit > 0xff) return false;
    packed[i / 8] |= static_cast<uint64_t>(unit) << (56 - 8 * (i % 8));
  }
  *entry = NarrowEntry{packed[0], static_cast<uint32_t>(packed[1] >> 32), place};
  return true;
}

// The byte `digit` (0: the lowest) of an entry's packed units.
uint32_t DigitOf(const SortEntry& entry, uint32_t digit) {
  uint64_t word = digit < 8 ? entry.low : entry.high;
  return static_cast<uint32_t>(word >> (8 * (digit % 8))) & 0xff;
}
uint32_t DigitOf(const NarrowEntry& entry, uint32_t digit) {
  uint64_t word = digit < 4 ? entry.more : entry.units;
  return static_cast<uint32_t>(word >> (8 * (digit < 4 ? digit : digit - 4))) & 0xff;
}
bool SamePacked(const SortEntry& a, const SortEntry& b) {
  return a.high == b.high && a.low == b.low;
}
bool SamePacked(const NarrowEntry& a, const NarrowEntry& b) {
  return a.units == b.units && a.more == b.more;
}

// Sorts `count` entries by their packed units, in `entries` or `spare`
// (both `count` long): the one it returns. A radix sort a byte at a time
// from the lowest, skipping the bytes all entries share (the high byte of
// every ASCII unit, a common prefix); runs whose packed units tie are then
// put in order by `before`, which compares the names. The names in a
// loaded key's subkeys are distinct, so no order between equals is needed.
template <typename Entry, uint32_t kDigits, typename Before>
Entry* SortEntries(Entry* entries, Entry* spare, uint32_t count, Before before) {
  uint32_t counts[kDigits][256] = {};
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t digit = 0; digit < kDigits; ++digit) ++counts[digit][DigitOf(entries[i], digit)];
  }
  Entry* from = entries;
  Entry* to = spare;
  for (uint32_t digit = 0; digit < kDigits; ++digit) {
    uint32_t* bucket = counts[digit];
    if (count == 0 || bucket[DigitOf(from[0], digit)] == count) continue;  // all alike
    uint32_t start = 0;
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t size = bucket[b];
      bucket[b] = start;
      start += size;
    }
    for (uint32_t i = 0; i < count; ++i) to[bucket[DigitOf(from[i], digit)]++] = from[i];
    Entry* swap = from;
    from = to;
    to = swap;
  }
  for (uint32_t i = 0; i < count;) {
    uint32_t end = i + 1;
    while (end < count && SamePacked(from[end], from[i])) ++end;
    if (end - i > 1) std::sort(from + i, from + end, before);
    i = end;
  }
  return from;
}

// Sorts the subkeys of `key` by 16-byte entries, the spare buffer being the
// index's slots (no longer searched, and at least twice as many as the
// subkeys they held). 1: sorted; 0: memory is out; -1: some name does not
// fit them.
int SortNarrow(reg::Key* key, ChildIndex* index) {
  uint32_t count = key->children.Count();
  if (count == 0) return 1;
  size_t bytes = static_cast<size_t>(count) * sizeof(NarrowEntry);
  if (static_cast<uint64_t>(index->capacity) * sizeof(ChildIndex::Slot) < bytes) return -1;
  auto* entries = static_cast<NarrowEntry*>(StorageAllocate(bytes));
  if (entries == nullptr) return 0;
  AdviseHugePages(entries, bytes);
  for (uint32_t i = 0; i < count; ++i) {
    if (!NarrowEntryOf(key->children[i], i, &entries[i])) {
      StorageFree(entries);
      return -1;
    }
  }
  auto* spare = static_cast<NarrowEntry*>(static_cast<void*>(index->slots));
  reg::Key** children = &key->children[0];
  const NarrowEntry* from = SortEntries<NarrowEntry, 12>(
      entries, spare, count, [children](const NarrowEntry& a, const NarrowEntry& b) {
        const reg::Key* x = children[a.place];
        const reg::Key* y = children[b.place];
        return CompareNames(x->name, x->nameLength, y->name, y->nameLength) < 0;
      });
  // The keys in order go into the buffer the result is not in (copied as
  // bytes: it held entries), then over the subkeys.
  auto* sorted = static_cast<unsigned char*>(static_cast<void*>(from == entries ? spare : entries));
  for (uint32_t i = 0; i < count; ++i) {
    reg::Key* child = children[from[i].place];
    memcpy(sorted + static_cast<size_t>(i) * sizeof child, &child, sizeof child);
  }
  memcpy(children, sorted, static_cast<size_t>(count) * sizeof(reg::Key*));
  StorageFree(entries);
  return 1;
}

// Sorts the subkeys of `key` by 24-byte entries: any names.
bool SortWide(reg::Key* key) {
  uint32_t count = key->children.Count();
  size_t bytes = static_cast<size_t>(count) * sizeof(SortEntry);
  auto* entries = static_cast<SortEntry*>(StorageAllocate(bytes));
  auto* spare = static_cast<SortEntry*>(StorageAllocate(bytes));
  if (count > 0 && (entries == nullptr || spare == nullptr)) {
    StorageFree(entries);
    StorageFree(spare);
    return false;
  }
  AdviseHugePages(entries, bytes);
  AdviseHugePages(spare, bytes);
  for (uint32_t i = 0; i < count; ++i) entries[i] = EntryOf(key->children[i]);
  const SortEntry* from = SortEntries<SortEntry, 16>(entries, spare, count, Before);
  for (uint32_t i = 0; i < count; ++i) key->children[i] = from[i].key;
  StorageFree(entries);
  StorageFree(spare);
  return true;
}

}  // namespace

ChildIndex::~ChildIndex() {
  StorageFree(slots);
}

namespace {

// A new child appended (room reserved by the caller); null when memory is out.
reg::Key* AppendChild(reg::Key* key, const char16_t* name, uint32_t length,
                      reg::KeyBlocks* blocks) {
  reg::Key* child = blocks != nullptr ? CarveKey(blocks, name, length) : NewKey(name, length);
  if (child == nullptr) return nullptr;
  child->parent = key;
  key->children.Append(child);  // reserved
  return child;
}

}  // namespace

reg::Key* ChildForLoadingAnyOrder(reg::Key* key, const char16_t* name, uint32_t length,
                                  reg::KeyBlocks* blocks, ChildIndex* index) {
  uint32_t count = key->children.Count();
  if (key->childrenFalling) {
    // Falling names (a file listing keys in reverse): appended, searched
    // from the back, reversed at the end.
    const reg::Key* least = key->children[count - 1];
    int order = CompareNames(least->name, least->nameLength, name, length);
    if (order == 0) return key->children[count - 1];
    if (order > 0) {
      if (!key->children.ReserveMore(1)) return nullptr;
      return AppendChild(key, name, length, blocks);
    }
    uint32_t at;
    bool found = SearchByName(
        count,
        [key, count](uint32_t i, const char16_t** childName, uint32_t* childLength) {
          *childName = key->children[count - 1 - i]->name;
          *childLength = key->children[count - 1 - i]->nameLength;
        },
        name, length, &at);
    if (found) return key->children[count - 1 - at];
    // Out of that order too: the index takes over.
    if (!IndexRoom(index, count + 1)) return nullptr;
    for (uint32_t i = 0; i < count; ++i) IndexChild(index, key, i);
    key->childrenFalling = false;
    key->childrenUnsorted = true;
  } else if (!key->childrenUnsorted) {
    uint32_t at;
    if (FindChild(key, name, length, &at)) return key->children[at];
    if (at == count) return ChildForLoading(key, name, length, blocks);  // in order: appended
    if (count == 1) {
      // Before the only one: perhaps a falling run.
      if (!index->unsorted.ReserveMore(1) || !key->children.ReserveMore(1)) return nullptr;
      reg::Key* child = AppendChild(key, name, length, blocks);
      if (child == nullptr) return nullptr;
      key->childrenFalling = true;
      index->unsorted.Append(key);  // reserved
      return child;
    }
    // The first subkey out of order: the key's subkeys go into the index.
    if (!IndexRoom(index, count + 1) || !index->unsorted.ReserveMore(1)) return nullptr;
    for (uint32_t i = 0; i < count; ++i) IndexChild(index, key, i);
    key->childrenUnsorted = true;
    index->unsorted.Append(key);  // reserved
  } else if (!IndexRoom(index, 1)) {
    return nullptr;
  }
  uint32_t hash = ChildHash(key, name, length);
  uint32_t at = SlotOf(*index, hash, key, name, length);
  if (index->slots[at].position != 0) return key->children[index->slots[at].position - 1];
  if (!key->children.ReserveMore(1)) return nullptr;
  reg::Key* child = AppendChild(key, name, length, blocks);
  if (child == nullptr) return nullptr;
  IndexChild(index, hash, at, key->children.Count() - 1);
  return child;
}

bool SortLoadedChildren(ChildIndex* index) {
  for (uint32_t k = 0; k < index->unsorted.Count(); ++k) {
    reg::Key* key = index->unsorted[k];
    uint32_t count = key->children.Count();
    if (key->childrenFalling) {
      for (uint32_t i = 0; i < count / 2; ++i) {
        reg::Key* swap = key->children[i];
        key->children[i] = key->children[count - 1 - i];
        key->children[count - 1 - i] = swap;
      }
      key->childrenFalling = false;
      continue;
    }
    int narrow = SortNarrow(key, index);
    if (narrow == 0 || (narrow < 0 && !SortWide(key))) return false;
    key->childrenUnsorted = false;
  }
  index->unsorted.Clear();
  StorageFree(index->slots);
  index->slots = nullptr;
  index->capacity = 0;
  index->used = 0;
  return true;
}

namespace {

// Fills `value` with copies of `spelling` (nameLength units) and of the
// data, in one block; false (nothing allocated) when memory is out.
bool FillValue(const char16_t* spelling, uint32_t nameLength, uint32_t type, const uint8_t* data,
               uint32_t size, reg::Value* value) {
  uint64_t bytes = static_cast<uint64_t>(nameLength) * sizeof(char16_t) + size;
  if (bytes > SIZE_MAX) return false;
  uint8_t* block = nullptr;
  if (bytes > 0) {
    block = static_cast<uint8_t*>(StorageAllocate(static_cast<size_t>(bytes)));
    if (block == nullptr) return false;
  }
  value->block = block;
  value->name = nameLength > 0 ? reinterpret_cast<char16_t*>(block) : nullptr;
  value->nameLength = nameLength;
  if (nameLength > 0) memcpy(value->name, spelling, nameLength * sizeof(char16_t));
  value->type = type;
  value->size = size;
  value->data = size > 0 ? block + nameLength * sizeof(char16_t) : nullptr;
  if (size > 0) memcpy(value->data, data, size);
  return true;
}

}  // namespace

bool PrepareValue(reg::Key* key, const char16_t* name, uint32_t nameLength, uint32_t type,
                  const uint8_t* data, uint32_t size, reg::Value* prepared) {
  uint32_t index;
  bool exists = FindValue(key, name, nameLength, &index);
  if (!exists && !key->values.ReserveMore(1)) return false;
  // A later write keeps the spelling the value was created with.
  const char16_t* spelling = exists ? key->values[index].name : name;
  return FillValue(spelling, nameLength, type, data, size, prepared);
}

void CommitValue(reg::Key* key, const reg::Value& prepared) {
  uint32_t index;
  if (FindValue(key, prepared.name, prepared.nameLength, &index)) {
    FreeValue(&key->values[index]);
    key->values[index] = prepared;
    return;
  }
  key->values.InsertReserved(index, prepared);
}

bool AddLoadedValue(reg::Key* key, const char16_t* name, uint32_t nameLength, uint32_t type,
                    const uint8_t* data, uint32_t size, bool* marked) {
  *marked = false;
  uint32_t count = key->values.Count();
  // After the last value in name order, no earlier one can share the name.
  bool inOrder =
      !key->valuesUnsorted &&
      (count == 0 || CompareNames(key->values[count - 1].name, key->values[count - 1].nameLength,
                                  name, nameLength) < 0);
  reg::Value value;
  if (!key->values.ReserveMore(1) || !FillValue(name, nameLength, type, data, size, &value)) {
    return false;
  }
  key->values.InsertReserved(count, value);  // reserved above
  if (!inOrder) {
    *marked = !key->valuesUnsorted;
    key->valuesUnsorted = true;
  }
  return true;
}

bool SortLoadedValues(reg::Key* key) {
  if (!key->valuesUnsorted) return true;
  uint32_t count = key->values.Count();
  reg::Value* scratch =
      static_cast<reg::Value*>(StorageAllocate(static_cast<size_t>(count) * sizeof(reg::Value)));
  if (count > 0 && scratch == nullptr) return false;
  // A bottom-up merge sort: stable, so of equal names the later stays later.
  reg::Value* from = key->values.Data();
  reg::Value* to = scratch;
  for (uint32_t width = 1; width < count; width *= 2) {
    for (uint32_t start = 0; start < count; start += 2 * width) {
      uint32_t middle = start + width < count ? start + width : count;
      uint32_t end = start + 2 * width < count ? start + 2 * width : count;
      uint32_t a = start, b = middle, out = start;
      while (a < middle && b < end) {
        bool takeB =
            CompareNames(from[b].name, from[b].nameLength, from[a].name, from[a].nameLength) < 0;
        to[out++] = takeB ? from[b++] : from[a++];
      }
      while (a < middle) to[out++] = from[a++];
      while (b < end) to[out++] = from[b++];
    }
    reg::Value* swap = from;
    from = to;
    to = swap;
  }
  if (from != key->values.Data() && count > 0) {
    memcpy(static_cast<void*>(key->values.Data()), from, count * sizeof(reg::Value));
  }
  StorageFree(scratch);
  // Runs of one name: the last holds the data; the first's spelling is kept
  // when it fits (names equal but for case have the same length).
  reg::Value* values = key->values.Data();
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count;) {
    uint32_t last = i;
    while (last + 1 < count && CompareNames(values[last + 1].name, values[last + 1].nameLength,
                                            values[i].name, values[i].nameLength) == 0) {
      ++last;
    }
    if (last != i && values[i].nameLength == values[last].nameLength && values[i].nameLength > 0) {
      memcpy(values[last].name, values[i].name, values[i].nameLength * sizeof(char16_t));
    }
    for (uint32_t k = i; k < last; ++k) FreeValue(&values[k]);
    values[kept++] = values[last];
    i = last + 1;
  }
  key->values.Truncate(kept);
  key->valuesUnsorted = false;
  return true;
}

void FreeValue(reg::Value* value) {
  StorageFree(value->block);
  value->block = nullptr;
  value->name = nullptr;
  value->data = nullptr;
}

bool RemoveValue(reg::Key* key, const char16_t* name, uint32_t length) {
  uint32_t index;
  if (!FindValue(key, name, length, &index)) return false;
  FreeValue(&key->values[index]);
  key->values.Remove(index);
  return true;
}

bool SameData(const reg::Value& value, uint32_t type, const uint8_t* data, uint32_t size) {
  return value.type == type && value.size == size &&
         (size == 0 || memcmp(value.data, data, size) == 0);
}
