// Host stand-in: putting a loaded key's subkeys in name order once, after
// a file listed them in some other order.
#pragma once

#include "platform/host/registry/Names.h"
#include "platform/host/registry/Tree.h"

#include <stddef.h>

// Puts keys' subkeys in CompareNames() order, one key at a time, with the
// scratch memory the sorts share.
class SubkeySorter {
 public:
  SubkeySorter() = default;
  ~SubkeySorter();
  SubkeySorter(const SubkeySorter&) = delete;
  SubkeySorter& operator=(const SubkeySorter&) = delete;

  // Sorts `key`'s subkeys, whose names are distinct. `buffer` (`bytes`
  // long), memory the caller no longer needs, holds the sort's entries
  // when it is large enough. False when memory is out (the subkeys all
  // there, in some order).
  bool Sort(reg::Key* key, void* buffer, size_t bytes);

 private:
  void* scratch = nullptr;
  uint32_t scratchEntries = 0;
};

// Large scratch tables (the index, the sort's entries) are touched once
// each, in no order: with the kernel's huge pages they fault in a 2 MiB
// page at a time instead of 4 KiB, which is most of what filling them
// costs. Only advice: nothing changes where the kernel declines.
void AdviseHugePages(void* block, size_t bytes);

// FoldUnit(), with ASCII (nearly every unit of a name) folded inline: the
// loader folds every unit of the names it hashes and sorts.
inline uint32_t FoldedUnit(char16_t unit) {
  uint32_t u = unit;
  if (u < 0x80) return u - 'A' < 26u ? u + 0x20u : u;
  return FoldUnit(unit);
}
