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

// Each key's allocation opens with this header, the key right after it:
// whether it was carved from its tree's blocks (freed with them) or is an
// allocation of its own.
struct KeyHeader {
  alignas(reg::Key) bool carved;
};

KeyHeader* HeaderOf(reg::Key* key) {
  return reinterpret_cast<KeyHeader*>(key) - 1;
}

void DeleteOneKey(reg::Key* key) {
  for (uint32_t i = 0; i < key->values.Count(); ++i) FreeValue(&key->values[i]);
  KeyHeader* header = HeaderOf(key);
  bool carved = header->carved;
  key->~Key();
  if (!carved) StorageFree(header);  // the name with it (NewKey)
}

void FreeKeyBlocks(reg::KeyBlocks* blocks) {
  while (blocks->newest != nullptr) {
    reg::KeyBlocks::Block* next = blocks->newest->next;
    StorageFree(blocks->newest);
    blocks->newest = next;
  }
}

// The bytes a key named by `length` units takes: its header, the key,
// the name.
constexpr uint64_t KeyBytes(uint32_t length) {
  return sizeof(KeyHeader) + sizeof(reg::Key) + static_cast<uint64_t>(length) * sizeof(char16_t);
}

// The header, the key and its name laid out in `block` (KeyBytes()).
reg::Key* PlaceKey(void* block, const char16_t* name, uint32_t length, bool carved) {
  KeyHeader* header = new (block) KeyHeader;
  header->carved = carved;
  reg::Key* key = new (header + 1) reg::Key;
  key->name = length > 0 ? reinterpret_cast<char16_t*>(key + 1) : nullptr;
  if (length > 0) memcpy(key->name, name, length * sizeof(char16_t));
  key->nameLength = length;
  key->importMarks = 0;
  key->parent = nullptr;
  return key;
}

// A key carved from `blocks`; null when memory is out.
reg::Key* CarveKey(reg::KeyBlocks* blocks, const char16_t* name, uint32_t length) {
  constexpr uint32_t kAlign = alignof(reg::Key);
  constexpr uint32_t kHeader = (sizeof(reg::KeyBlocks::Block) + kAlign - 1) / kAlign * kAlign;
  constexpr uint32_t kBlockBytes = 64 * 1024;
  // A name is at most a key name's limit, so every key fits a block.
  uint32_t bytes = static_cast<uint32_t>((KeyBytes(length) + kAlign - 1) / kAlign * kAlign);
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
  return PlaceKey(at, name, length, /*carved=*/true);
}

}  // namespace

const char16_t* const kRootNames[kRootCount] = {kClassesRoot, kCurrentUser, kLocalMachine, kUsers};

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
  uint64_t bytes = KeyBytes(length);
  if (bytes > SIZE_MAX) return nullptr;
  void* block = StorageAllocate(static_cast<size_t>(bytes));
  if (block == nullptr) return nullptr;
  return PlaceKey(block, name, length, /*carved=*/false);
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

// FoldUnit(), with ASCII (nearly every unit of a name) folded here.
uint32_t Folded(char16_t unit) {
  uint32_t u = unit;
  if (u < 0x80) return u - 'A' < 26u ? u + 0x20u : u;
  return FoldUnit(unit);
}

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
        word |= static_cast<uint64_t>(Folded(name[i + k])) << (16 * k);
    }
    hash = (hash ^ word) * kMix;
    hash ^= hash >> 31;
  }
  uint64_t rest = 0;
  for (uint32_t k = 0; i + k < length; ++k) {
    rest |= static_cast<uint64_t>(Folded(name[i + k])) << (16 * k);
  }
  hash = (hash ^ rest) * 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 33;
  return static_cast<uint32_t>(hash);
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
    uint64_t unit = i < key->nameLength ? Folded(key->name[i]) : 0;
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
  uint64_t first = 0;
  uint32_t next = 0;
  uint32_t units = key->nameLength < 12 ? key->nameLength : 12;
  for (uint32_t i = 0; i < units; ++i) {
    uint32_t unit = Folded(key->name[i]);
    if (unit > 0xff) return false;
    if (i < 8) {
      first |= static_cast<uint64_t>(unit) << (56 - 8 * i);
    } else {
      next |= unit << (24 - 8 * (i - 8));
    }
  }
  *entry = NarrowEntry{first, next, place};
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
// An entry whose packed units have a bit set where some two of `entries`
// differ.
SortEntry Differing(const SortEntry* entries, uint32_t count) {
  uint64_t anyHigh = 0, anyLow = 0, allHigh = ~0ull, allLow = ~0ull;
  for (uint32_t i = 0; i < count; ++i) {
    anyHigh |= entries[i].high, allHigh &= entries[i].high;
    anyLow |= entries[i].low, allLow &= entries[i].low;
  }
  return SortEntry{anyHigh ^ allHigh, anyLow ^ allLow, nullptr};
}

// Sorts `count` entries in `from` by the bytes `digits[0..n)` of their
// packed units (the lowest first), `to` (as long) the second buffer; the
// one returned holds them. Ranges that fit the caches are sorted a byte at
// a time from the lowest; a larger one is first split by its highest byte,
// so that each part is sorted while it is in the cache.
template <typename Entry, uint32_t kDigits>
Entry* SortRange(Entry* from, Entry* to, uint32_t count, const uint32_t* digits, uint32_t n) {
  constexpr uint32_t kInCache = (256u * 1024) / sizeof(Entry);
  if (n == 0 || count < 2) return from;
  if (count > kInCache && n > 1) {
    uint32_t top = digits[n - 1];
    uint32_t bucket[256] = {};
    for (uint32_t i = 0; i < count; ++i) ++bucket[DigitOf(from[i], top)];
    uint32_t starts[257];
    starts[0] = 0;
    for (uint32_t b = 0; b < 256; ++b) starts[b + 1] = starts[b] + bucket[b];
    for (uint32_t b = 0; b < 256; ++b) bucket[b] = starts[b];
    for (uint32_t i = 0; i < count; ++i) to[bucket[DigitOf(from[i], top)]++] = from[i];
    // Each part sorted by the lower bytes, each ending in `to`.
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t size = starts[b + 1] - starts[b];
      Entry* part =
          SortRange<Entry, kDigits>(to + starts[b], from + starts[b], size, digits, n - 1);
      if (part != to + starts[b]) {
        memcpy(static_cast<void*>(to + starts[b]), part, static_cast<size_t>(size) * sizeof(Entry));
      }
    }
    return to;
  }
  uint32_t counts[kDigits][256] = {};
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t v = 0; v < n; ++v) ++counts[v][DigitOf(from[i], digits[v])];
  }
  for (uint32_t v = 0; v < n; ++v) {
    uint32_t digit = digits[v];
    uint32_t* bucket = counts[v];
    if (bucket[DigitOf(from[0], digit)] == count) continue;  // all alike here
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
  return from;
}

// Sorts `count` entries by their packed units, in `entries` or `spare`
// (both `count` long): the one it returns. A radix sort a byte at a time
// (SortRange), by the bytes that are not the same in all entries (the high
// byte of every ASCII unit, a common prefix); runs whose packed units tie
// are then put in order by `before`, which compares the names. The names
// in a loaded key's subkeys are distinct, so no order between equals is
// needed.
template <typename Entry, uint32_t kDigits, typename Before>
Entry* SortEntries(Entry* entries, Entry* spare, uint32_t count, Before before) {
  const Entry differing = Differing(entries, count);
  uint32_t varying[kDigits];
  uint32_t varied = 0;
  for (uint32_t digit = 0; digit < kDigits; ++digit) {
    if (DigitOf(differing, digit) != 0) varying[varied++] = digit;
  }
  Entry* from = SortRange<Entry, kDigits>(entries, spare, count, varying, varied);
  for (uint32_t i = 0; i < count;) {
    uint32_t end = i + 1;
    while (end < count && SamePacked(from[end], from[i])) ++end;
    if (end - i > 1) std::sort(from + i, from + end, before);
    i = end;
  }
  return from;
}

// Entries a sort keeps in the caches (the last level's, shared): ranges
// this long or shorter are sorted through a scratch buffer of as many.
constexpr uint32_t kNarrowInCache = (2048u * 1024) / sizeof(NarrowEntry);

// Sorts entries[0, count) in place by the bytes `digits[0..n)` of their
// packed units, the lowest first. A range that fits the caches is sorted
// through `scratch` (as long, or kNarrowInCache) a byte at a time from the lowest; a
// larger one is first split by its highest byte, each entry swapped
// straight into its part, and each part sorted so in turn.
void SortNarrowInPlace(NarrowEntry* entries, uint32_t count, const uint32_t* digits, uint32_t n,
                       NarrowEntry* scratch) {
  if (n == 0 || count < 2) return;
  if (count > kNarrowInCache) {
    uint32_t top = digits[n - 1];
    uint32_t next[256] = {};
    for (uint32_t i = 0; i < count; ++i) ++next[DigitOf(entries[i], top)];
    uint32_t ends[256];
    uint32_t start = 0;
    for (uint32_t b = 0; b < 256; ++b) {
      start += next[b];
      ends[b] = start;
      next[b] = start - next[b];
    }
    uint32_t starts[256];
    for (uint32_t b = 0; b < 256; ++b) starts[b] = next[b];
    for (uint32_t b = 0; b < 256; ++b) {
      while (next[b] < ends[b]) {
        NarrowEntry entry = entries[next[b]];
        uint32_t digit = DigitOf(entry, top);
        while (digit != b) {
          NarrowEntry displaced = entries[next[digit]];
          entries[next[digit]++] = entry;
          entry = displaced;
          digit = DigitOf(entry, top);
        }
        entries[next[b]++] = entry;
      }
    }
    for (uint32_t b = 0; b < 256; ++b) {
      SortNarrowInPlace(entries + starts[b], ends[b] - starts[b], digits, n - 1, scratch);
    }
    return;
  }
  uint32_t counts[12][256] = {};
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t v = 0; v < n; ++v) ++counts[v][DigitOf(entries[i], digits[v])];
  }
  NarrowEntry* from = entries;
  NarrowEntry* to = scratch;
  for (uint32_t v = 0; v < n; ++v) {
    uint32_t digit = digits[v];
    uint32_t* bucket = counts[v];
    if (bucket[DigitOf(from[0], digit)] == count) continue;  // all alike here
    uint32_t at = 0;
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t size = bucket[b];
      bucket[b] = at;
      at += size;
    }
    for (uint32_t i = 0; i < count; ++i) to[bucket[DigitOf(from[i], digit)]++] = from[i];
    NarrowEntry* swap = from;
    from = to;
    to = swap;
  }
  if (from != entries) memcpy(static_cast<void*>(entries), from, count * sizeof(NarrowEntry));
}

// Sorts the subkeys of `key` by 16-byte entries, made in `buffer` when it
// is `bufferBytes` long or more (memory no longer needed), else in a block
// of their own; `scratch` is as long as they are, or kNarrowInCache. 1: sorted; 0: memory
// is out; -1: some name does not fit them.
int SortNarrow(reg::Key* key, void* buffer, size_t bufferBytes, NarrowEntry* scratch) {
  uint32_t count = key->children.Count();
  if (count == 0) return 1;
  size_t bytes = static_cast<size_t>(count) * sizeof(NarrowEntry);
  void* own = nullptr;
  if (bufferBytes < bytes) {
    own = StorageAllocate(bytes);
    if (own == nullptr) return 0;
    AdviseHugePages(own, bytes);
    buffer = own;
  }
  auto* entries = static_cast<NarrowEntry*>(buffer);
  // The entries, and the bytes that differ somewhere among them: only
  // those are sorted by.
  uint64_t anyUnits = 0, allUnits = ~0ull;
  uint32_t anyMore = 0, allMore = ~0u;
  for (uint32_t i = 0; i < count; ++i) {
    NarrowEntry& entry = entries[i];
    if (!NarrowEntryOf(key->children[i], i, &entry)) {
      StorageFree(own);
      return -1;
    }
    anyUnits |= entry.units, allUnits &= entry.units;
    anyMore |= entry.more, allMore &= entry.more;
  }
  const NarrowEntry differing{anyUnits ^ allUnits, anyMore ^ allMore, 0};
  uint32_t digits[12];
  uint32_t varied = 0;
  for (uint32_t digit = 0; digit < 12; ++digit) {
    if (DigitOf(differing, digit) != 0) digits[varied++] = digit;
  }
  SortNarrowInPlace(entries, count, digits, varied, scratch);
  // Runs whose packed units tie, by name.
  reg::Key** children = &key->children[0];
  for (uint32_t i = 0; i < count;) {
    uint32_t end = i + 1;
    while (end < count && SamePacked(entries[end], entries[i])) ++end;
    if (end - i > 1) {
      std::sort(entries + i, entries + end, [children](const NarrowEntry& a, const NarrowEntry& b) {
        const reg::Key* x = children[a.place];
        const reg::Key* y = children[b.place];
        return CompareNames(x->name, x->nameLength, y->name, y->nameLength) < 0;
      });
    }
    i = end;
  }
  // The keys in order go over the entries' own bytes (key i at byte 8i,
  // where entry i/2 was: already read), then over the subkeys.
  auto* sorted = static_cast<unsigned char*>(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    if (i + 16 < count) __builtin_prefetch(&children[entries[i + 16].place]);
    reg::Key* child = children[entries[i].place];
    memcpy(sorted + static_cast<size_t>(i) * sizeof child, &child, sizeof child);
  }
  memcpy(children, sorted, static_cast<size_t>(count) * sizeof(reg::Key*));
  StorageFree(own);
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
// the rate the text read so far gave them; at most one a line of four units
// (the shortest key line).
uint32_t MoreExpected(uint32_t count, uint32_t read, uint32_t left) {
  uint64_t rate = read == 0 ? 0 : static_cast<uint64_t>(count) * left / read;
  uint64_t most = left / 4;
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
    if (falling) return AppendChild(key, name, length, blocks);
    IndexAll(key);
  } else if (parent->falling) {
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
  reg::Key* child = AppendChild(key, name, length, blocks);
  if (child == nullptr) return nullptr;
  slots[at] = Slot{hash, count + 1};
  ++used;
  return child;
}

bool ChildIndex::Sort() {
  // One scratch buffer for every key's sort, as long as the longest needs.
  uint32_t longest = 0;
  for (uint32_t p = sorted; p < parents.Count(); ++p) {
    uint32_t count = parents[p].key->children.Count();
    if (!parents[p].falling && count > longest) longest = count;
  }
  NarrowEntry small[64];  // enough for keys of a few subkeys
  NarrowEntry* scratch = small;
  if (longest > 64) {
    uint32_t entries = longest < kNarrowInCache ? longest : kNarrowInCache;
    scratch = static_cast<NarrowEntry*>(StorageAllocate(entries * sizeof(NarrowEntry)));
    if (scratch == nullptr) return false;
  }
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
    int narrow = SortNarrow(key, slots, static_cast<size_t>(capacity) * sizeof(Slot), scratch);
    if (narrow == 0 || (narrow < 0 && !SortWide(key))) {
      if (scratch != small) StorageFree(scratch);
      return false;
    }
  }
  if (scratch != small) StorageFree(scratch);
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
                    const uint8_t* data, uint32_t size, bool* outOfOrder) {
  uint32_t count = key->values.Count();
  reg::Value value;
  if (!key->values.ReserveMore(1) || !FillValue(name, nameLength, type, data, size, &value)) {
    return false;
  }
  // After the last value in name order: in order, if the values before are.
  *outOfOrder = count > 0 && CompareNames(key->values[count - 1].name,
                                          key->values[count - 1].nameLength, name, nameLength) >= 0;
  key->values.InsertReserved(count, value);  // reserved above
  return true;
}

bool SortLoadedValues(reg::Key* key) {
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
