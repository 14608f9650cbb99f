// Host stand-in: the loader's index of subkeys listed out of order.

#include "platform/host/registry/ChildIndex.h"

#include "platform/host/registry/Names.h"
#include "platform/host/registry/SubkeySort.h"

#include <string.h>

namespace {

// Of the parent and the name folded, four units at a time. A word of four
// ASCII units is folded in place (a unit past ASCII never folds into it,
// nor one in it out), else unit by unit.
uint32_t ChildHash(const reg::Key* parent, const char16_t* name, uint32_t length) {
  constexpr uint64_t kLanes = 0x0001000100010001ull;
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  uint64_t hash = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent)) ^ length) * kMix;
  uint32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    uint64_t word;
    memcpy(&word, name + i, sizeof word);
    if ((word & (kLanes * 0xFF80)) == 0) {
      // A capital's lane plus 0x3F reaches 0x80, plus 0x25 does not.
      uint64_t capitals = (word + kLanes * 0x3F) & ~(word + kLanes * 0x25) & (kLanes * 0x80);
      word |= capitals >> 2;
    } else {
      word = 0;
      for (uint32_t k = 0; k < 4; ++k)
        word |= static_cast<uint64_t>(FoldedUnit(name[i + k])) << (16 * k);
    }
    hash = (hash ^ word) * kMix;
    hash ^= hash >> 31;
  }
  uint64_t rest = 0;
  for (uint32_t k = 0; i + k < length; ++k) {
    rest |= static_cast<uint64_t>(FoldedUnit(name[i + k])) << (16 * k);
  }
  hash = (hash ^ rest) * 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 33;
  return static_cast<uint32_t>(hash);
}

// Whether `key`'s subkeys, in falling order, hold `name`: `*at` is its
// place, the last first.
bool FindFalling(const reg::Key* key, const char16_t* name, uint32_t length, uint32_t* at) {
  uint32_t count = key->children.Count();
  auto nameOf = [key, count](uint32_t i, const char16_t** found, uint32_t* foundLength) {
    const reg::Key* child = key->children[count - 1 - i];
    *found = child->name;
    *foundLength = child->nameLength;
  };
  return SearchByName(count, nameOf, name, length, at);
}

uint32_t PointerHash(const void* pointer) {
  uint64_t mixed =
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(mixed >> 32);
}

// Index entries put into a table of free slots at most half full, `count`
// at a time: each one's slot is fetched before any is written, so the
// misses of a large table overlap. The entries are distinct.
constexpr uint32_t kBatch = 16;
void PutBatch(ChildIndex::Slot* table, uint32_t mask, const ChildIndex::Slot* batch,
              uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) __builtin_prefetch(&table[batch[i].hash & mask], 1);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = batch[i].hash & mask;
    while (table[at].position != 0) at = (at + 1) & mask;
    table[at] = batch[i];
  }
}

// How many more subkeys a key with `count` may get from the text left, at
// the rate the text read so far gave them: none guessed from fewer than 16,
// and at most one a line of 15 units (the shortest key line a store holds,
// "[HKEY_USERS\\x]" and its LF), so the index stays within about half the
// text's bytes however the guess goes.
uint32_t MoreExpected(uint32_t count, uint32_t read, uint32_t left) {
  if (count < 16 || read == 0) return 0;
  uint64_t rate = static_cast<uint64_t>(count) * left / read;
  uint64_t most = left / 15;
  return static_cast<uint32_t>(rate < most ? rate : most);
}

}  // namespace

ChildIndex::~ChildIndex() {
  StorageFree(parentSlots);
  StorageFree(slots);
}

ChildIndex::Parent* ChildIndex::Find(const reg::Key* key) {
  if (parents.Count() == 0) return nullptr;
  if (last != 0 && parents[last - 1].key == key) return &parents[last - 1];
  uint32_t mask = parentCapacity - 1;
  for (uint32_t at = PointerHash(key) & mask;; at = (at + 1) & mask) {
    uint32_t place = parentSlots[at];
    if (place == 0) return nullptr;
    if (parents[place - 1].key == key) {
      last = place;
      return &parents[place - 1];
    }
  }
}

bool ChildIndex::ParentRoom() {
  if (!parents.ReserveMore(1)) return false;
  uint64_t wanted = (static_cast<uint64_t>(parents.Count()) + 1) * 2;
  if (wanted <= parentCapacity) return true;
  uint64_t grown = parentCapacity == 0 ? 16 : parentCapacity;
  while (grown < wanted) grown *= 2;
  if (grown > (1ull << 31)) return false;
  auto* fresh = static_cast<uint32_t*>(StorageAllocate(static_cast<size_t>(grown) * 4));
  if (fresh == nullptr) return false;
  memset(fresh, 0, static_cast<size_t>(grown) * 4);
  uint32_t mask = static_cast<uint32_t>(grown) - 1;
  for (uint32_t place = 0; place < parents.Count(); ++place) {
    uint32_t at = PointerHash(parents[place].key) & mask;
    while (fresh[at] != 0) at = (at + 1) & mask;
    fresh[at] = place + 1;
  }
  StorageFree(parentSlots);
  parentSlots = fresh;
  parentCapacity = static_cast<uint32_t>(grown);
  return true;
}

ChildIndex::Parent* ChildIndex::Enter(reg::Key* key, bool falling) {
  parents.Append(Parent{key, falling});  // room made by ParentRoom
  uint32_t mask = parentCapacity - 1;
  uint32_t at = PointerHash(key) & mask;
  while (parentSlots[at] != 0) at = (at + 1) & mask;
  parentSlots[at] = parents.Count();
  last = parents.Count();
  return &parents[parents.Count() - 1];
}

bool ChildIndex::IndexRoom(uint32_t extra) {
  uint64_t wanted = (static_cast<uint64_t>(used) + extra) * 2;
  if (wanted <= capacity) return true;
  uint64_t grown = capacity == 0 ? 64 : capacity;
  while (grown < wanted) grown *= 2;
  if (grown > (1ull << 31)) return false;
  size_t bytes = static_cast<size_t>(grown) * sizeof(Slot);
  auto* fresh = static_cast<Slot*>(StorageAllocate(bytes));
  if (fresh == nullptr) return false;
  AdviseHugePages(fresh, bytes);
  memset(static_cast<void*>(fresh), 0, bytes);
  uint32_t mask = static_cast<uint32_t>(grown) - 1;
  Slot batch[kBatch];
  uint32_t batched = 0;
  for (uint32_t i = 0; i < capacity; ++i) {
    if (slots[i].position == 0) continue;
    batch[batched++] = slots[i];
    if (batched == kBatch) PutBatch(fresh, mask, batch, batched), batched = 0;
  }
  PutBatch(fresh, mask, batch, batched);
  StorageFree(slots);
  slots = fresh;
  capacity = static_cast<uint32_t>(grown);
  return true;
}

void ChildIndex::IndexAll(const reg::Key* key) {
  uint32_t count = key->children.Count();
  uint32_t mask = capacity - 1;
  Slot batch[kBatch];
  for (uint32_t first = 0; first < count; first += kBatch) {
    uint32_t n = count - first < kBatch ? count - first : kBatch;
    for (uint32_t i = 0; i < n; ++i) {
      const reg::Key* child = key->children[first + i];
      batch[i] = Slot{ChildHash(key, child->name, child->nameLength), first + i + 1};
    }
    PutBatch(slots, mask, batch, n);
  }
  used += count;
}

void ChildIndex::Prefetch(const reg::Key* key, const char16_t* name, uint32_t length) {
  const Parent* parent = capacity >= kLarge ? Find(key) : nullptr;
  if (parent == nullptr || parent->falling) return;
  __builtin_prefetch(&slots[ChildHash(key, name, length) & (capacity - 1)]);
}

uint32_t ChildIndex::SlotOf(uint32_t hash, const reg::Key* parent, const char16_t* name,
                            uint32_t length) const {
  // A slot names a place among its own parent's children: one of another
  // parent's is told apart by hash, else by name (a child of this parent
  // at that place with this name is the one looked for).
  uint32_t mask = capacity - 1;
  for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots[at];
    if (slot.position == 0) return at;
    if (slot.hash == hash && slot.position <= parent->children.Count()) {
      const reg::Key* child = parent->children[slot.position - 1];
      if (CompareNames(child->name, child->nameLength, name, length) == 0) return at;
    }
  }
}

reg::Key* ChildIndex::Child(reg::Key* key, const char16_t* name, uint32_t length,
                            reg::KeyBlocks* blocks, uint32_t read, uint32_t left) {
  Parent* parent = Find(key);
  uint32_t count = key->children.Count();
  if (parent == nullptr) {
    uint32_t at;
    if (FindChild(key, name, length, &at)) return key->children[at];
    if (at == count) return ChildForLoading(key, name, length, blocks);  // in order: appended
    // Before the only one: perhaps a falling run. Else the first subkey out
    // of order: the key's subkeys go into the index.
    bool falling = count == 1;
    if (!ParentRoom() || (!falling && !IndexRoom(count + 1 + MoreExpected(count, read, left))) ||
        !key->children.ReserveMore(1)) {
      return nullptr;
    }
    parent = Enter(key, falling);
    if (falling) return AppendLoadedChild(key, name, length, blocks);
    IndexAll(key);
  } else if (parent->falling) {
    // Falling names (a file listing keys in reverse): appended, searched
    // from the back, reversed at the end.
    const reg::Key* least = key->children[count - 1];
    int order = CompareNames(least->name, least->nameLength, name, length);
    if (order == 0) return key->children[count - 1];
    if (order > 0) {
      if (!key->children.ReserveMore(1)) return nullptr;
      return AppendLoadedChild(key, name, length, blocks);
    }
    uint32_t at;
    if (FindFalling(key, name, length, &at)) return key->children[count - 1 - at];
    // Out of that order too: the index takes over.
    if (!IndexRoom(count + 1 + MoreExpected(count, read, left))) return nullptr;
    IndexAll(key);
    parent->falling = false;
  } else if (!IndexRoom(1)) {
    return nullptr;
  }
  uint32_t hash = ChildHash(key, name, length);
  uint32_t at = SlotOf(hash, key, name, length);
  if (slots[at].position != 0) return key->children[slots[at].position - 1];
  if (!key->children.ReserveMore(1)) return nullptr;
  reg::Key* child = AppendLoadedChild(key, name, length, blocks);
  if (child == nullptr) return nullptr;
  slots[at] = Slot{hash, count + 1};
  ++used;
  return child;
}

bool ChildIndex::Sort() {
  SubkeySorter sorter;
  for (; sorted < parents.Count(); ++sorted) {
    reg::Key* key = parents[sorted].key;
    uint32_t count = key->children.Count();
    if (parents[sorted].falling) {
      for (uint32_t i = 0; i < count / 2; ++i) {
        reg::Key* swap = key->children[i];
        key->children[i] = key->children[count - 1 - i];
        key->children[count - 1 - i] = swap;
      }
      continue;
    }
    // The index is no longer asked: its slots hold the sort's entries.
    if (!sorter.Sort(key, slots, static_cast<size_t>(capacity) * sizeof(Slot))) return false;
  }
  parents.Clear();
  sorted = 0;
  last = 0;
  StorageFree(parentSlots);
  parentSlots = nullptr;
  parentCapacity = 0;
  StorageFree(slots);
  slots = nullptr;
  capacity = 0;
  used = 0;
  return true;
}
