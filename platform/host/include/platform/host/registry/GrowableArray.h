// Host stand-in: a growable array on the counted heap whose growth reports
// failure instead of throwing, for the registry's trivially copyable items.
#pragma once

#include "platform/host/StorageHeap.h"

#include <stdint.h>
#include <string.h>

#include <type_traits>

template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable<T>::value, "items are moved with memcpy");

 public:
  GrowableArray() = default;
  ~GrowableArray() { StorageFree(items); }
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;

  T* Data() { return items; }
  const T* Data() const { return items; }
  uint32_t Count() const { return count; }
  uint32_t Capacity() const { return capacity; }
  T& operator[](uint32_t index) { return items[index]; }
  const T& operator[](uint32_t index) const { return items[index]; }

  // Makes room for at least `wanted` items. False (and nothing changed) when
  // the memory can't be had or the count would not fit in 32 bits.
  bool Reserve(uint32_t wanted) {
    if (wanted <= capacity) return true;
    uint64_t grown = capacity < 8 ? 8 : static_cast<uint64_t>(capacity) * 2;
    if (grown < wanted) grown = wanted;
    if (grown > UINT32_MAX) grown = UINT32_MAX;
    uint64_t bytes = grown * sizeof(T);
    if (bytes > SIZE_MAX) return false;
    T* fresh = static_cast<T*>(StorageAllocate(static_cast<size_t>(bytes)));
    if (fresh == nullptr) return false;
    if (count > 0) memcpy(static_cast<void*>(fresh), items, count * sizeof(T));
    StorageFree(items);
    items = fresh;
    capacity = static_cast<uint32_t>(grown);
    return true;
  }
  // Room for `extra` more items than there are now.
  bool ReserveMore(uint32_t extra) {
    if (extra > UINT32_MAX - count) return false;
    return Reserve(count + extra);
  }

  bool Append(const T& item) {
    if (count == capacity && !Reserve(count + 1)) return false;
    items[count++] = item;
    return true;
  }
  bool Append(const T* source, uint32_t n) {
    if (n > capacity - count && !ReserveMore(n)) return false;
    if (n > 0) memcpy(static_cast<void*>(items + count), source, n * sizeof(T));
    count += n;
    return true;
  }
  // Inserts into capacity reserved beforehand: never allocates.
  void InsertReserved(uint32_t index, const T& item) {
    memmove(static_cast<void*>(items + index + 1), items + index, (count - index) * sizeof(T));
    items[index] = item;
    ++count;
  }
  void Remove(uint32_t index) {
    memmove(static_cast<void*>(items + index), items + index + 1, (count - index - 1) * sizeof(T));
    --count;
  }
  void Truncate(uint32_t n) {
    if (n < count) count = n;
  }
  void Clear() { count = 0; }
  // Counts items written straight into the reserved room (n <= Capacity()).
  void SetCount(uint32_t n) { count = n; }
  // Hands over the storage (free it with StorageFree); the array is left empty.
  T* Release() {
    T* held = items;
    items = nullptr;
    count = 0;
    capacity = 0;
    return held;
  }
  void Swap(GrowableArray& other) {
    T* i = items;
    uint32_t c = count;
    uint32_t k = capacity;
    items = other.items, count = other.count, capacity = other.capacity;
    other.items = i, other.count = c, other.capacity = k;
  }

 private:
  T* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

using ByteBuffer = GrowableArray<uint8_t>;
using UnitBuffer = GrowableArray<char16_t>;
