// The test heap fills blocks as debug heaps do and finds writes through
// stale pointers among the freed blocks it keeps.

#include <gtest/gtest.h>

#include <new>

#include "testing/Heap.h"

// GCC names AddressSanitizer with a macro, clang as a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WRENFIELD_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(WRENFIELD_ADDRESS_SANITIZER)
#define WRENFIELD_ADDRESS_SANITIZER 1
#endif
#if defined(WRENFIELD_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Bytes as the compiler cannot see through: the reads below are of memory
// the test heap filled, not of values the program stored.
unsigned char ByteAt(const volatile unsigned char* block, size_t i) {
  return block[i];
}

TEST(TestHeap, NewBlocksHoldTheNewFillNotZeros) {
  struct Case {
    const char* name;
    size_t bytes;
  };
  constexpr Case cases[] = {{"one byte", 1}, {"a receive buffer of 1025 characters", 2050}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char* block = new (std::nothrow) unsigned char[c.bytes];
    ASSERT_NE(block, nullptr);
    size_t other = 0;
    for (size_t i = 0; i < c.bytes; ++i) other += ByteAt(block, i) == 0xCD ? 0 : 1;
    EXPECT_EQ(other, 0u) << "bytes of a new block not filled with 0xCD";
    delete[] block;
  }
}

TEST(TestHeap, AWriteThroughAStalePointerIsFound) {
  EXPECT_EQ(TestHeapCheckFreedBlocks(), 0u) << "ordinary frees leave their fill intact";
  unsigned char* block = new (std::nothrow) unsigned char[32];
  ASSERT_NE(block, nullptr);
  delete[] block;
#if defined(WRENFIELD_ADDRESS_SANITIZER)
  // AddressSanitizer reports any access to a kept block itself.
  EXPECT_NE(__asan_address_is_poisoned(block + 5), 0);
#else
  volatile unsigned char* stale = block;
  EXPECT_EQ(ByteAt(stale, 5), 0xDD) << "a freed block holds the freed fill";
  stale[5] = 0;
  EXPECT_EQ(TestHeapCheckFreedBlocks(), 1u);
  EXPECT_EQ(TestHeapCheckFreedBlocks(), 0u) << "a damaged block is counted once";
#endif
}

}  // namespace
