// The test heap: operator new and delete for test executables and for the
// child programs the reliability tests start, in place of the program's
// plain heap (platform/common/Heap.cpp). Every allocation passes through
// one counter, which tests read and arm to make allocations fail.
//
// Each block carries a small header recording its size and whether it was
// counted, so operator delete can keep the live counts exact while
// allocations of uncounted origin (a test framework's throwing new) pass
// through the same delete.
//
// As debug heaps do, a new block is filled with kNewFill, so code that
// reads memory it never wrote does not find the zeros fresh memory often
// holds, and a freed block with kFreedFill. Freed blocks wait in a
// quarantine before they go back to malloc; a block whose fill has changed
// when it leaves (or at exit, or at TestHeapCheckFreedBlocks) was written
// through a stale pointer. Under AddressSanitizer and valgrind the
// quarantine is also made inaccessible, and a new block's fill counts as
// uninitialised, so their own checks lose nothing.

#include "testing/Heap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <new>

#include <atomic>

// GCC names AddressSanitizer with a macro, clang as a feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WRENFIELD_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(WRENFIELD_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define WRENFIELD_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define WRENFIELD_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define WRENFIELD_POISON(address, size) ((void)(address), (void)(size))
#define WRENFIELD_UNPOISON(address, size) ((void)(address), (void)(size))
#endif
#if defined(__linux__) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_NOACCESS(address, size) ((void)(address), (void)(size))
#define VALGRIND_MAKE_MEM_UNDEFINED(address, size) ((void)(address), (void)(size))
#define VALGRIND_MAKE_MEM_DEFINED(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr uint32_t kCountedTag = 0x57484541u;    // counted block
constexpr uint32_t kUncountedTag = 0x57484542u;  // block from the throwing new

// A header as large as the strictest fundamental alignment keeps the
// payload aligned as malloc would align it.
struct alignas(alignof(max_align_t)) BlockHeader {
  size_t size;
  uint32_t tag;
};

constexpr unsigned char kNewFill = 0xCD;
constexpr unsigned char kFreedFill = 0xDD;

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
  memset(header + 1, kNewFill, bytes);
  VALGRIND_MAKE_MEM_UNDEFINED(header + 1, bytes);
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

// Freed blocks, oldest first, in a ring bounded by count and bytes. A
// spin lock: the heap serves threads, and must work before any static
// constructor has run.
constexpr size_t kQuarantineBlocks = 512;
constexpr size_t kQuarantineBytes = 1 << 20;
BlockHeader* g_quarantine[kQuarantineBlocks];
size_t g_quarantineFirst = 0;
size_t g_quarantineCount = 0;
size_t g_quarantineBytes = 0;
bool g_quarantineClosed = false;  // after the exit check: frees go straight back
std::atomic_flag g_quarantineLock = ATOMIC_FLAG_INIT;

class QuarantineLock {
 public:
  QuarantineLock() {
    while (g_quarantineLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~QuarantineLock() { g_quarantineLock.clear(std::memory_order_release); }
  QuarantineLock(const QuarantineLock&) = delete;
  QuarantineLock& operator=(const QuarantineLock&) = delete;
};

// True when the freed block still holds its fill everywhere; the block is
// readable again afterwards.
bool FreedFillIntact(BlockHeader* header) {
  unsigned char* payload = reinterpret_cast<unsigned char*>(header + 1);
  WRENFIELD_UNPOISON(payload, header->size);
  VALGRIND_MAKE_MEM_DEFINED(payload, header->size);
  for (size_t i = 0; i < header->size; ++i) {
    if (payload[i] != kFreedFill) return false;
  }
  return true;
}

// The payload only: the header stays readable for the heap itself.
void MakeInaccessible(BlockHeader* header) {
  WRENFIELD_POISON(header + 1, header->size);
  VALGRIND_MAKE_MEM_NOACCESS(header + 1, header->size);
}

// A write through a stale pointer found where no test can be told: the
// process ends, as a debug heap's report does. Nothing here may allocate.
[[noreturn]] void ReportStaleWrite() {
  static const char kMessage[] =
      "test heap: a freed block was written after it was freed (a stale pointer)\n";
  (void)fwrite(kMessage, 1, sizeof(kMessage) - 1, stderr);
  abort();
}

// Takes the oldest block out of the quarantine and frees it; called with
// the lock held.
void ReleaseOldestLocked() {
  BlockHeader* header = g_quarantine[g_quarantineFirst];
  g_quarantineFirst = (g_quarantineFirst + 1) % kQuarantineBlocks;
  --g_quarantineCount;
  bool intact = FreedFillIntact(header);
  g_quarantineBytes -= header->size;
  if (!intact) ReportStaleWrite();
  free(header);
}

void Free(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->tag == kCountedTag) {
    g_liveBlocks.fetch_sub(1);
    g_liveBytes.fetch_sub(header->size);
  }
  header->tag = 0;
  memset(block, kFreedFill, header->size);
  QuarantineLock lock;
  if (g_quarantineClosed || header->size > kQuarantineBytes) {
    free(header);
    return;
  }
  while (g_quarantineCount == kQuarantineBlocks ||
         (g_quarantineCount > 0 && g_quarantineBytes + header->size > kQuarantineBytes)) {
    ReleaseOldestLocked();
  }
  g_quarantine[(g_quarantineFirst + g_quarantineCount) % kQuarantineBlocks] = header;
  ++g_quarantineCount;
  g_quarantineBytes += header->size;
  MakeInaccessible(header);
}

// At the very end of the process (an ELF destructor runs after every
// static destructor): every freed block is checked and given back, so
// leak checkers find nothing held.
__attribute__((destructor)) void CloseQuarantine() {
  QuarantineLock lock;
  while (g_quarantineCount > 0) ReleaseOldestLocked();
  g_quarantineClosed = true;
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

uint64_t TestHeapCheckFreedBlocks() {
  QuarantineLock lock;
  uint64_t damaged = 0;
  for (size_t i = 0; i < g_quarantineCount; ++i) {
    BlockHeader* header = g_quarantine[(g_quarantineFirst + i) % kQuarantineBlocks];
    if (!FreedFillIntact(header)) {
      ++damaged;
      // Counted once: the block holds its fill again.
      memset(header + 1, kFreedFill, header->size);
    }
    MakeInaccessible(header);
  }
  return damaged;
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
