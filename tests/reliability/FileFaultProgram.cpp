// Linked with the program's own objects into wrenfield_file_faults: the
// program as it ships, plus a hook on the registry's file layer that the
// environment controls, for runs where memory and I/O fail together.
//
//   WRENFIELD_TEST_FILE_FAULT=<operation>:<n>:<errno>[:persistent]
//       the n-th file operation of that kind (RegistryFileOperation's
//       number) fails with that errno, and with ":persistent" every later
//       one of that kind too
//   WRENFIELD_TEST_FILE_REPORT=<file>
//       at the very end of the process, "<operation> <count>" for each kind
//       used, then "fired <0|1>"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "testing/Registry.h"

namespace {

constexpr int kOperations = 16;

struct FaultPlan {
  int operation = -1;
  unsigned long nth = 0;
  int error = 0;
  bool persistent = false;
  unsigned long counts[kOperations] = {};
  bool fired = false;
};

FaultPlan g_plan;

int CountAndFail(RegistryFileOperation operation, const char*, void* context) {
  FaultPlan* plan = static_cast<FaultPlan*>(context);
  int index = static_cast<int>(operation);
  if (index < 0 || index >= kOperations) return 0;
  unsigned long number = ++plan->counts[index];
  if (index == plan->operation && plan->nth > 0 &&
      (number == plan->nth || (plan->persistent && number > plan->nth))) {
    plan->fired = true;
    return plan->error;
  }
  return 0;
}

__attribute__((constructor)) void InstallFaultHook() {
  const char* setting = getenv("WRENFIELD_TEST_FILE_FAULT");
  if (setting != nullptr) {
    char* end = nullptr;
    g_plan.operation = static_cast<int>(strtol(setting, &end, 10));
    if (*end == ':') g_plan.nth = strtoul(end + 1, &end, 10);
    if (*end == ':') g_plan.error = static_cast<int>(strtol(end + 1, &end, 10));
    g_plan.persistent = strcmp(end, ":persistent") == 0;
  }
  TestRegistrySetFileHook(CountAndFail, &g_plan);
}

// Runs after the registry's exit-time fold (registered with atexit).
__attribute__((destructor)) void WriteFaultReport() {
  TestRegistrySetFileHook(nullptr, nullptr);
  const char* path = getenv("WRENFIELD_TEST_FILE_REPORT");
  if (path == nullptr) return;
  std::string text;
  for (int i = 0; i < kOperations; ++i) {
    if (g_plan.counts[i] > 0)
      text += std::to_string(i) + " " + std::to_string(g_plan.counts[i]) + "\n";
  }
  text += std::string("fired ") + (g_plan.fired ? "1" : "0") + "\n";
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t wrote = write(fd, text.data(), text.size());
  (void)wrote;  // a short report is refused by the test
  close(fd);
}

}  // namespace
