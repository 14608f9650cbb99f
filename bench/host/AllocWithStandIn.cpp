// Allocation counts around one DeviceFactsApp::Init on the stand-in: the
// program's own and the stand-in's together, the stand-in's loading of a
// store of 100 values included. Counted with the test heap, so this is a
// program of its own: the benchmarks run on the program's plain heap.
//
//   wrenfield-alloc-stand-in --store-dir=DIR

#include <stdio.h>
#include <string.h>

#include <string>

#include "app/DeviceFactsApp.h"
#include "bench/host/StoreFiles.h"
#include "testing/Heap.h"
#include "testing/Registry.h"

int main(int argc, char** argv) {
  static const char kOption[] = "--store-dir=";
  std::string storeDir;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], kOption, sizeof kOption - 1) == 0) storeDir = argv[i] + sizeof kOption - 1;
  }
  if (storeDir.empty()) {
    fprintf(stderr, "wrenfield-alloc-stand-in: --store-dir=DIR names a folder for the store\n");
    return 2;
  }
  std::string path = storeDir + "/alloc-count.reg";
  if (!MakeStore(path, 100)) {
    fprintf(stderr, "wrenfield-alloc-stand-in: %s can't be written\n", path.c_str());
    return 1;
  }
  TestRegistryUseStore(path.c_str());
  HeapCounts before = TestHeapCounts();
  {
    DeviceFactsApp app;
    (void)app.Init(nullptr, nullptr, 0);
  }
  HeapCounts after = TestHeapCounts();
  (void)TestRegistryFold();
  TestRegistryUseStore(nullptr);
  printf("memory init-with-stand-in allocations %llu bytes %llu\n",
         static_cast<unsigned long long>(after.allocations - before.allocations),
         static_cast<unsigned long long>(after.allocatedBytes - before.allocatedBytes));
  return 0;
}
