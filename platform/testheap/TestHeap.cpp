// The test heap: operator new and delete for test executables and for the
// child programs the reliability tests start, in place of the program's
// plain heap (platform/common/Heap.cpp). Every allocation passes through
// one counter, which tests read and arm to make allocations fail.
//
// Each block carries a small header recording its size and whether it was
// counted, so operator delete can keep the live counts exact while
// allocations of uncounted origin (a test framework's throwing new) pass
// through the same delete.

#include "testing/Heap.h"

#include <stdlib.h>
#include <string.h>
#include <new>

#include <atomic>

namespace {

constexpr uint32_t kCountedTag = 0x57484541u;    // counted block
constexpr uint32_t kUncountedTag = 0x57484542u;  // block from the throwing new

// A header as large as the strictest fundamental alignment keeps the
// payload aligned as malloc would align it.
struct alignas(alignof(max_align_t)) BlockHeader {
  size_t size;
  uint32_t tag;
};

std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_faults{0};
std::atomic<uint64_t> g_liveBlocks{0};
std::atomic<uint64_t> g_liveBytes{0};
std::atomic<uint64_t> g_peakBytes{0};
std::atomic<uint64_t> g_allocatedBytes{0};
std::atomic<uint64_t> g_failAt{0};  // allocation number (of g_allocations) that fails; 0 = none
std::atomic<bool> g_persistent{false};
std::atomic<bool> g_environmentRead{false};

// WRENFIELD_HEAP_FAIL=k or k:persistent arms the heap for a whole child
// process, static constructors included.
void ReadEnvironmentOnce() {
  if (g_environmentRead.exchange(true)) return;
  const char* setting = getenv("WRENFIELD_HEAP_FAIL");
  if (setting == nullptr || *setting == '\0') return;
  uint64_t k = 0;
  const char* end = setting;
  for (; *end >= '0' && *end <= '9'; ++end) k = k * 10 + static_cast<uint64_t>(*end - '0');
  g_persistent.store(strcmp(end, ":persistent") == 0);
  g_failAt.store(k);
}

bool ShouldFail(uint64_t number) {
  uint64_t failAt = g_failAt.load();
  if (failAt == 0) return false;
  return g_persistent.load() ? number >= failAt : number == failAt;
}

void* Allocate(size_t bytes, bool counted) {
  if (counted) {
    ReadEnvironmentOnce();
    uint64_t number = g_allocations.fetch_add(1) + 1;
    if (ShouldFail(number)) {
      g_faults.fetch_add(1);
      return nullptr;
    }
  }
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  void* raw = malloc(sizeof(BlockHeader) + bytes);
  if (raw == nullptr) return nullptr;
  BlockHeader* header = static_cast<BlockHeader*>(raw);
  header->size = bytes;
  header->tag = counted ? kCountedTag : kUncountedTag;
  if (counted) {
    g_liveBlocks.fetch_add(1);
    g_allocatedBytes.fetch_add(bytes);
    uint64_t live = g_liveBytes.fetch_add(bytes) + bytes;
    uint64_t peak = g_peakBytes.load();
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
  }
  return header + 1;
}

void Free(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->tag == kCountedTag) {
    g_liveBlocks.fetch_sub(1);
    g_liveBytes.fetch_sub(header->size);
  }
  header->tag = 0;
  free(header);
}

}  // namespace

void TestHeapFailAt(uint64_t k, HeapFailMode mode) {
  g_environmentRead.store(true);
  g_faults.store(0);
  g_persistent.store(mode == HeapFailMode::Persistent);
  g_failAt.store(k == 0 ? 0 : g_allocations.load() + k);
}

void TestHeapDisarm() {
  g_environmentRead.store(true);
  g_failAt.store(0);
}

HeapCounts TestHeapCounts() {
  ReadEnvironmentOnce();
  return HeapCounts{g_allocations.load(), g_faults.load(),    g_liveBlocks.load(),
                    g_liveBytes.load(),   g_peakBytes.load(), g_allocatedBytes.load()};
}

// The non-throwing forms: the only ones product code uses.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return Allocate(bytes, true);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
  return Allocate(bytes, true);
}

// The throwing forms serve test code only. Product code is built without
// exceptions, so running out of memory here ends the process.
void* operator new(size_t bytes) {
  void* block = Allocate(bytes, /*counted=*/false);
  if (block == nullptr) abort();
  return block;
}
void* operator new[](size_t bytes) {
  void* block = Allocate(bytes, /*counted=*/false);
  if (block == nullptr) abort();
  return block;
}

void operator delete(void* block) noexcept {
  Free(block);
}
void operator delete[](void* block) noexcept {
  Free(block);
}
void operator delete(void* block, size_t) noexcept {
  Free(block);
}
void operator delete[](void* block, size_t) noexcept {
  Free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Free(block);
}
