// Host stand-in: allocation for the stand-in's own storage (keys, values,
// windows, classes), through the non-throwing operator new, so the test
// heap counts it (and can refuse it) where it is linked, and the plain heap
// serves it in a program.
#pragma once

#include <stddef.h>

#include <new>

// Null when refused or when memory is out. Freed with StorageFree or
// operator delete.
inline void* StorageAllocate(size_t bytes) {
  return ::operator new(bytes, std::nothrow);
}
inline void StorageFree(void* block) {
  ::operator delete(block);
}
