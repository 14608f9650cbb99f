// Host stand-in: finding a loaded key's subkeys while a file lists them
// in any order.
#pragma once

#include "platform/host/registry/GrowableArray.h"
#include "platform/host/registry/Tree.h"

#include <stdint.h>

// While a file is loaded: the keys whose subkeys came out of order, and
// their subkeys found by parent and name (case folded) in about constant
// time.
class ChildIndex {
 public:
  ChildIndex() = default;
  ~ChildIndex();
  ChildIndex(const ChildIndex&) = delete;
  ChildIndex& operator=(const ChildIndex&) = delete;

  // ChildForLoading() whatever order a file lists sibling keys in: a subkey
  // that does not go last is appended, and its parent's subkeys are put in
  // order once, by Sort(). `read` and `left`, the units of the text read
  // and still to read, size the index when a key's subkeys first come out
  // of order (as many more to come as the text read so far suggests), so
  // it seldom grows. Null when memory is out (the tree then is unchanged
  // but for the key being known to the index).
  reg::Key* Child(reg::Key* key, const char16_t* name, uint32_t length, reg::KeyBlocks* blocks,
                  uint32_t read, uint32_t left);
  // A hint: `key`'s subkey `name` is to be asked for soon. When the index
  // is large (out of the caches), the slot it would be in is fetched.
  void Prefetch(const reg::Key* key, const char16_t* name, uint32_t length);
  // True when Prefetch() may fetch something.
  bool Large() const { return capacity >= kLarge; }
  // Sorts the subkeys of every key whose subkeys came out of order, and
  // forgets them. False when memory is out (the subkeys all there; the
  // index then is only to be destroyed).
  bool Sort();

  struct Slot {
    uint32_t hash;      // of the parent and folded name: most probes end here
    uint32_t position;  // 1 + the child's place among its parent's; 0: free
  };
  // A key whose subkeys came out of order.
  struct Parent {
    reg::Key* key;
    bool falling;  // so far every subkey came before the one before it
  };

 private:
  static constexpr uint32_t kLarge = 1u << 16;  // slots: 512 KiB

  Parent* Find(const reg::Key* key);
  bool ParentRoom();
  Parent* Enter(reg::Key* key, bool falling);
  bool IndexRoom(uint32_t extra);
  // Enters all of `key`'s subkeys (room made).
  void IndexAll(const reg::Key* key);
  uint32_t SlotOf(uint32_t hash, const reg::Key* parent, const char16_t* name,
                  uint32_t length) const;

  GrowableArray<Parent> parents;
  uint32_t sorted = 0;              // parents whose subkeys Sort() has put in order
  uint32_t* parentSlots = nullptr;  // 1 + a place in `parents`; 0: free
  uint32_t parentCapacity = 0;      // a power of two, or 0
  uint32_t last = 0;                // 1 + the place of the parent found last; 0: none
  Slot* slots = nullptr;            // open addressing
  uint32_t capacity = 0;            // a power of two, or 0
  uint32_t used = 0;
};
