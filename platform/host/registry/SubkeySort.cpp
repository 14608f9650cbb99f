// Host stand-in: the sort of a loaded key's subkeys.

#include "platform/host/registry/SubkeySort.h"

#include <string.h>
#include <sys/mman.h>

#include <algorithm>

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

namespace {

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
    uint64_t unit = i < key->nameLength ? FoldedUnit(key->name[i]) : 0;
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
    uint32_t unit = FoldedUnit(key->name[i]);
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
// packed units a byte at a time, the lowest first (all the bytes' counts
// taken in one pass), `to` (as long) the second buffer; the one returned
// holds them.
template <typename Entry, uint32_t kDigits>
Entry* SortLowFirst(Entry* from, Entry* to, uint32_t count, const uint32_t* digits, uint32_t n) {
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

// Puts each run of entries whose packed units tie in order by `before`.
template <typename Entry, typename Before>
void SortTies(Entry* entries, uint32_t count, Before before) {
  for (uint32_t i = 0; i < count;) {
    uint32_t end = i + 1;
    while (end < count && SamePacked(entries[end], entries[i])) ++end;
    if (end - i > 1) std::sort(entries + i, entries + end, before);
    i = end;
  }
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
  return SortLowFirst<Entry, kDigits>(from, to, count, digits, n);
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
  SortTies(from, count, before);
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
  NarrowEntry* from = SortLowFirst<NarrowEntry, 12>(entries, scratch, count, digits, n);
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
  SortTies(entries, count, [children](const NarrowEntry& a, const NarrowEntry& b) {
    const reg::Key* x = children[a.place];
    const reg::Key* y = children[b.place];
    return CompareNames(x->name, x->nameLength, y->name, y->nameLength) < 0;
  });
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

SubkeySorter::~SubkeySorter() {
  StorageFree(scratch);
}

bool SubkeySorter::Sort(reg::Key* key, void* buffer, size_t bytes) {
  uint32_t count = key->children.Count();
  uint32_t wanted = count < kNarrowInCache ? count : kNarrowInCache;
  if (wanted > scratchEntries) {
    void* grown = StorageAllocate(static_cast<size_t>(wanted) * sizeof(NarrowEntry));
    if (grown == nullptr) return false;
    StorageFree(scratch);
    scratch = grown;
    scratchEntries = wanted;
  }
  int narrow = SortNarrow(key, buffer, bytes, static_cast<NarrowEntry*>(scratch));
  return narrow > 0 || (narrow < 0 && SortWide(key));
}
