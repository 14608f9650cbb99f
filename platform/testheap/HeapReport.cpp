// The test heap's report of its final counts, for the child programs the
// reliability tests start (Linux homes only).
//
// When WRENFIELD_HEAP_REPORT names a file, the process writes its counted
// allocations, injected faults, live blocks and live bytes there (and the
// registry's open key handles, when the registry is linked in) at the very
// end of the process: as an ELF destructor it runs from the loader's exit
// step, which comes after every handler registered with atexit or
// __cxa_atexit, so after all static destructors. A parent that arms the
// heap with WRENFIELD_HEAP_FAIL reads the file once the child has exited.
//
//   allocations 412
//   faults 1
//   liveBlocks 0
//   liveBytes 0
//   openHandles 0      (only in programs that use the registry)

#include "testing/Heap.h"
#include "testing/Registry.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The stand-in registry's count of open key handles
// (platform/host/registry/RegistryState.h). Weak: a program without the
// registry still links, and this file never pulls the registry into it.
extern uint32_t RegistryOpenHandleCount() __attribute__((weak));

namespace {

// Appends "name value\n" to `out` (which has room for it), the number
// formatted by hand: nothing here may allocate.
size_t AppendLine(char* out, size_t used, const char* name, uint64_t value) {
  size_t nameLength = strlen(name);
  memcpy(out + used, name, nameLength);
  used += nameLength;
  out[used++] = ' ';
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out[used++] = digits[--count];
  out[used++] = '\n';
  return used;
}

__attribute__((destructor)) void WriteHeapReport() {
  const char* path = getenv("WRENFIELD_HEAP_REPORT");
  if (path == nullptr || path[0] == 0) return;
  HeapCounts counts = TestHeapCounts();
  char text[256];
  size_t used = 0;
  used = AppendLine(text, used, "allocations", counts.allocations);
  used = AppendLine(text, used, "faults", counts.faults);
  used = AppendLine(text, used, "liveBlocks", counts.liveBlocks);
  used = AppendLine(text, used, "liveBytes", counts.liveBytes);
  if (RegistryOpenHandleCount != nullptr) {
    used = AppendLine(text, used, "openHandles", RegistryOpenHandleCount());
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;  // the parent finds no report and fails the run
  size_t done = 0;
  while (done < used) {
    ssize_t wrote = write(fd, text + done, used - done);
    if (wrote <= 0) break;  // a short report is refused by the parent
    done += static_cast<size_t>(wrote);
  }
  (void)close(fd);  // nothing more to do at this point of the exit
}

}  // namespace
