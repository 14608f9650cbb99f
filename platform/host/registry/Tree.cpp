// Host stand-in: keys and values of the in-memory registry.

#include "platform/host/registry/Tree.h"

#include "platform/host/registry/Names.h"

#include <string.h>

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
  reg::Key* key = new (header + 1) reg::Key();
  key->name = length > 0 ? reinterpret_cast<char16_t*>(key + 1) : nullptr;
  if (length > 0) memcpy(key->name, name, length * sizeof(char16_t));
  key->nameLength = length;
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

reg::Key* AppendLoadedChild(reg::Key* key, const char16_t* name, uint32_t length,
                            reg::KeyBlocks* blocks) {
  reg::Key* child = blocks != nullptr ? CarveKey(blocks, name, length) : NewKey(name, length);
  if (child == nullptr) return nullptr;
  child->parent = key;
  key->children.Append(child);  // reserved
  return child;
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
