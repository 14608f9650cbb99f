// The program's heap: the project's own operator new and delete over the C
// library's allocator, for every home. Defining them here keeps the
// standard library's versions (and with them the exception runtime) out of
// the executable. Test executables link the test heap
// (platform/testheap/) in its place, never both.

#include "platform/common/HeapHome.h"

#include <stdlib.h>
#include <new>

// The non-throwing forms: the only ones product code uses.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return malloc(bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
  return malloc(bytes);
}

// The throwing forms, for code outside the product (a tool's standard
// library containers). Nothing is thrown: running out of memory ends the
// process, in the way the home offers.
void* operator new(size_t bytes) {
  void* block = malloc(bytes);
  if (block == nullptr) HeapExhausted();
  return block;
}
void* operator new[](size_t bytes) {
  void* block = malloc(bytes);
  if (block == nullptr) HeapExhausted();
  return block;
}

void operator delete(void* block) noexcept {
  free(block);
}
void operator delete[](void* block) noexcept {
  free(block);
}
void operator delete(void* block, size_t) noexcept {
  free(block);
}
void operator delete[](void* block, size_t) noexcept {
  free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  free(block);
}
