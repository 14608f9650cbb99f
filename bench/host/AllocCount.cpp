// The program's own allocations in one run: DeviceFactsApp::Init against a
// registry stub that allocates nothing (StubRegistry.cpp), counted with the
// test heap. Prints each registry call with the heap's counts at that
// moment, the totals, and the goal: exactly the two receive buffers of
// 1,025 characters and one copy of each name, nothing left behind.

#include <stdio.h>

#include "app/DeviceFactsApp.h"
#include "bench/host/StubRegistry.h"
#include "support/WideString.h"
#include "testing/Heap.h"

namespace {

// What the program is meant to allocate, each with its reason.
struct Expected {
  const char* what;
  uint64_t characters;  // terminator included
};
constexpr Expected kExpected[] = {
    {"receive buffer for SPI_GETOEMINFO", 1025},
    {"receive buffer for SPI_GETPLATFORMTYPE", 1025},
    {"name of the root key opened with \"\"", 1},
    {"the root's name after Create: \"Wrenfield\"", 10},
    {"name of HKLM\\Wrenfield: \"Wrenfield\"", 10},
    {"value name \"OEM info\"", 9},
    {"value name \"Platform type\"", 14},
    {"value name \"SysVer\"", 7},
};

}  // namespace

int main() {
  // The platform's other calls in Init (system parameters, version,
  // formatting) are the stand-in's: check they allocate nothing, so what
  // Init allocates below is the program's own.
  HeapCounts before = TestHeapCounts();
  WCHAR scratch[1025];
  (void)SystemParametersInfoW(SPI_GETOEMINFO, 1024, scratch, 0);
  (void)SystemParametersInfoW(SPI_GETPLATFORMTYPE, 1024, scratch, 0);
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  (void)GetVersionExW(&info);
  (void)wsprintfW(scratch, WSTR("%i.%i"), 4, 20);
  uint64_t platformAllocations = TestHeapCounts().allocations - before.allocations;
  printf("memory stand-in-system-calls allocations %llu\n",
         static_cast<unsigned long long>(platformAllocations));

  before = TestHeapCounts();
  {
    DeviceFactsApp app;
    (void)app.Init(/*instance=*/nullptr, /*commandLine=*/nullptr, /*showCommand=*/0);
  }
  HeapCounts after = TestHeapCounts();

  uint32_t count = 0;
  const StubCall* calls = StubCalls(&count);
  for (uint32_t i = 0; i < count; ++i) {
    printf("call %-16s %-22s allocations %2llu bytes %5llu live %llu\n", calls[i].name,
           calls[i].text,
           static_cast<unsigned long long>(calls[i].heap.allocations - before.allocations),
           static_cast<unsigned long long>(calls[i].heap.allocatedBytes - before.allocatedBytes),
           static_cast<unsigned long long>(calls[i].heap.liveBlocks - before.liveBlocks));
  }

  uint64_t expectedAllocations = 0;
  uint64_t expectedBytes = 0;
  for (const Expected& expected : kExpected) {
    ++expectedAllocations;
    expectedBytes += expected.characters * sizeof(WCHAR);
    printf("expected %-44s %5llu bytes\n", expected.what,
           static_cast<unsigned long long>(expected.characters * sizeof(WCHAR)));
  }
  uint64_t allocations = after.allocations - before.allocations;
  uint64_t bytes = after.allocatedBytes - before.allocatedBytes;
  uint64_t left = after.liveBlocks - before.liveBlocks;
  printf("memory program-own allocations %llu bytes %llu left-allocated %llu\n",
         static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(bytes),
         static_cast<unsigned long long>(left));
  bool met = allocations == expectedAllocations && bytes == expectedBytes && left == 0 &&
             platformAllocations == 0;
  printf("goal %-34s %12llu %12llu %8.3f %-6s %s\n", "allocations exactly as counted",
         static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(expectedBytes),
         expectedBytes != 0 ? static_cast<double>(bytes) / static_cast<double>(expectedBytes) : 0.0,
         "== 1", met ? "met" : "not met");
  return met ? 0 : 1;
}
