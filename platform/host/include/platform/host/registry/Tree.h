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

// The values of a key. In a loaded store they may still be the lines of
// the key's one section in the store's text (which the tree holds), as the
// store writer lays them out: the values in any order, even a name twice,
// then the closing blank line. A save copies such lines as they are;
// anything that reads or changes the values parses them first
// (LoadPendingValues, RegParse.h), into the array, sorted by name. While
// the lines are kept the array is empty.
class KeyValues : public GrowableArray<Value> {
 public:
  struct Section {
    const char16_t* text;  // null: nothing kept, the array is all
    uint32_t length;
    // The line right before `text` is the one the store writer writes for
    // this key: "[", its path spelled as it and its parents are, "]", CRLF.
    bool keyLineAsWritten;
  };
  bool Kept() const { return section.text != nullptr; }
  const Section& Lines() const { return section; }
  void Keep(const Section& lines) { section = lines; }
  void Forget() { section = Section{nullptr, 0, false}; }

 private:
  Section section{nullptr, 0, false};
};

struct Key {
  char16_t* name = nullptr;  // in the key's own block (NewKey), with the case it was created with
  uint32_t nameLength = 0;
  // In a file parsed for import only (kImportCreated, kImportCleared in
  // RegParse.h): what the file's lines do to the key; 0 in a store's tree.
  uint8_t importMarks = 0;
  Key* parent = nullptr;  // null for a root
  GrowableArray<Key*> children;
  KeyValues values;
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

// Owns its keys and text: freed when it goes (FreeTree).
struct Tree {
  Tree() = default;
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Key* roots[kRootCount] = {};
  // Owned: the store file's bytes, byte-order mark first, that the keys'
  // pending values lie in (a save copies from it what it may).
  void* text = nullptr;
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

// A new subkey appended after the others (room made for it in
// `key->children`), carved from `blocks` as ChildForLoading() does; the
// caller keeps the order. Null when memory is out (the tree then is
// unchanged).
reg::Key* AppendLoadedChild(reg::Key* key, const char16_t* name, uint32_t length,
                            reg::KeyBlocks* blocks);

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
// sorted). `*outOfOrder` says the value did not go after the key's last
// one: the key must then be put in order by SortLoadedValues once it is
// loaded. False (key unchanged) when memory is out.
bool AddLoadedValue(reg::Key* key, const char16_t* name, uint32_t nameLength, uint32_t type,
                    const uint8_t* data, uint32_t size, bool* outOfOrder);
// Sorts a key's values by name; of values listed twice the later one
// stays, with the spelling of the first. False when memory is out.
bool SortLoadedValues(reg::Key* key);
// Removes a value; false when there is none of that name.
bool RemoveValue(reg::Key* key, const char16_t* name, uint32_t length);

// True when the two values hold the same type and bytes.
bool SameData(const reg::Value& value, uint32_t type, const uint8_t* data, uint32_t size);
