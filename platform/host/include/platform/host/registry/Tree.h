// Host stand-in: the registry held in memory, a tree of keys under the four
// predefined roots, each key with its subkeys and values sorted by name.
#pragma once

#include "platform/host/registry/GrowableArray.h"

#include <stdint.h>

// The roots in the order of their handle values (0x80000000 + index), which
// is also their order in the store file.
constexpr uint32_t kRootCount = 4;
extern const char16_t* const kRootNames[kRootCount];

// The tree's own types live in `reg`, apart from the product's
// RegistryKey and RegistryValue wrappers of the same calls.
namespace reg {

struct Value {
  char16_t* name;  // in `block`; null when nameLength is 0
  uint32_t nameLength;
  uint32_t type;
  uint8_t* data;  // in `block`, after the name; null when size is 0
  uint32_t size;
  void* block;  // the one allocation holding name and data; null when both are empty
};

struct Key {
  char16_t* name;  // in the key's own block (NewKey), with the case it was created with
  uint32_t nameLength;
  // In a file parsed for import only (kImportCreated, kImportCleared in
  // RegParse.h): what the file's lines do to the key; 0 in a store's tree.
  uint8_t importMarks;
  Key* parent;  // null for a root
  GrowableArray<Key*> children;
  GrowableArray<Value> values;
  // Values not parsed yet: the value lines and closing blank line of the
  // key's one section in the store's text (held by the tree), checked when
  // the store was loaded, each line laid out as the store writer lays it
  // out, so a save copies them as they are. The names may come in any
  // order (the platform's exports list values in stored order), even twice:
  // parsing sorts them, the later of two the one kept. Null once parsed
  // (LoadPendingValues); while set, `values` is empty. Anything that reads
  // or changes the values parses them first.
  const char16_t* pendingText;
  uint32_t pendingLength;
  bool sectioned;  // the store being loaded had a section for this key
  // The line right before pendingText is the one the store writer writes
  // for this key: "[", its path spelled as it and its parents are, "]",
  // CRLF (the loader found so).
  bool lineAsWritten;
  bool valuesUnsorted;    // while loading: values came out of order (SortLoadedValues)
  bool childrenUnsorted;  // while loading: subkeys came out of order (SortLoadedChildren)
  bool childrenFalling;   // while loading: subkeys came in falling order, kept so
  bool inBlock;           // carved from its tree's KeyBlocks, freed with them
};

// Blocks that the keys of a loaded store are carved from, one after the
// other, freed together with the tree: a store loads tens of thousands of
// keys, and one allocation each (and one free each at exit) cost more than
// the rest of their loading.
struct KeyBlocks {
  struct Block {
    Block* next;
    uint32_t used;      // bytes carved, after the header
    uint32_t capacity;  // bytes there are
  };
  Block* newest = nullptr;
};

struct Tree {
  Key* roots[kRootCount];
  // Owned: the store file's bytes, byte-order mark first, that the keys'
  // pending values lie in (a save copies from it what it may).
  void* text;
  KeyBlocks blocks;
};

}  // namespace reg

// An empty tree: false (and nothing allocated) when memory is out.
bool InitTree(reg::Tree* tree);
// Frees every key; safe on a tree whose roots are null. Never allocates, and
// uses no recursion, so a deep tree can't exhaust the stack.
void FreeTree(reg::Tree* tree);
void SwapTrees(reg::Tree* a, reg::Tree* b);
// Takes over `text` (from StorageAllocate: a store file's bytes, mark
// first) for the keys' pending values.
void AdoptText(reg::Tree* tree, void* text);

// A new, unlinked key named by a copy of `name`; null when memory is out.
reg::Key* NewKey(const char16_t* name, uint32_t length);
// Frees a key and its subtree (it must be unlinked from its parent).
void FreeKey(reg::Key* key);

// Finds a subkey by name. True when it exists; `index` is its position, or
// where it would be inserted.
bool FindChild(const reg::Key* key, const char16_t* name, uint32_t length, uint32_t* index);
bool FindValue(const reg::Key* key, const char16_t* name, uint32_t length, uint32_t* index);

// Follows a backslash-separated path (empty components are skipped); null
// when some level is missing.
reg::Key* WalkPath(reg::Key* from, const char16_t* path, uint32_t length);

// The subkey named `name`, created when missing; null when memory is out
// (the tree then is unchanged). Appends cheaply when names arrive in order.
// With `blocks` (those of the tree that `key` is in) a new key is carved
// from them; a key that may move to another tree must not be.
reg::Key* ChildForLoading(reg::Key* key, const char16_t* name, uint32_t length,
                          reg::KeyBlocks* blocks);

// While a file is loaded: the subkeys of keys whose subkeys came out of
// order, found by parent and name (case folded) in about constant time.
struct ChildIndex {
  ~ChildIndex();
  struct Slot {
    uint32_t hash;      // of the parent and folded name: most probes end here
    uint32_t position;  // 1 + the child's place among its parent's; 0: free
  };
  Slot* slots = nullptr;  // open addressing
  uint32_t capacity = 0;  // a power of two, or 0
  uint32_t used = 0;
  GrowableArray<reg::Key*> unsorted;  // the keys marked, to be sorted
};

// ChildForLoading() in about constant time whatever order a file lists
// sibling keys in: a subkey that does not go last is appended, its parent
// marked and its subkeys put in `index`; SortLoadedChildren then puts each
// marked key's subkeys in order once. Null when memory is out (the tree
// then is unchanged but for a mark).
reg::Key* ChildForLoadingAnyOrder(reg::Key* key, const char16_t* name, uint32_t length,
                                  reg::KeyBlocks* blocks, ChildIndex* index);
// Sorts the subkeys of every key marked in `index`, and empties it. False
// when memory is out (the keys stay marked, their subkeys all there).
bool SortLoadedChildren(ChildIndex* index);

// A value copied and ready to go into `key`: its name, its data and a slot
// in the key's value array are allocated, so CommitValue can't fail. False
// (nothing allocated, key unchanged) when memory is out.
bool PrepareValue(reg::Key* key, const char16_t* name, uint32_t nameLength, uint32_t type,
                  const uint8_t* data, uint32_t size, reg::Value* prepared);
// Puts a prepared value into the key, replacing one of the same name (whose
// spelling the prepared value took over).
void CommitValue(reg::Key* key, const reg::Value& prepared);
void FreeValue(reg::Value* value);

// Loading a file: adds a value in constant time whatever order the file
// lists them in (the platform's exports list values in stored order, not
// sorted). A value out of order marks the key, and `*marked` says it was
// this call that marked it; SortLoadedValues then puts the values in order
// once. False (key unchanged) when memory is out.
bool AddLoadedValue(reg::Key* key, const char16_t* name, uint32_t nameLength, uint32_t type,
                    const uint8_t* data, uint32_t size, bool* marked);
// Sorts a marked key's values by name; of values listed twice the later
// one stays, with the spelling of the first. False when memory is out.
bool SortLoadedValues(reg::Key* key);
// Removes a value; false when there is none of that name.
bool RemoveValue(reg::Key* key, const char16_t* name, uint32_t length);

// True when the two values hold the same type and bytes.
bool SameData(const reg::Value& value, uint32_t type, const uint8_t* data, uint32_t size);
