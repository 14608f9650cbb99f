// Host only: points the stand-in of each test process at a store of its
// own, in a fresh folder, before any test runs, so the conformance tests
// stay free of stand-in headers.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

namespace {

char g_folder[] = "/tmp/wrenfield-conformance-XXXXXX";

// Registered before the stand-in first touches its store, so it runs after
// the stand-in's own exit handler has folded the store's log.
void RemoveFolder() {
  char command[128];
  snprintf(command, sizeof command, "rm -rf '%s'", g_folder);
  (void)system(command);
}

class PrivateStore : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(mkdtemp(g_folder), nullptr);
    char path[128];
    snprintf(path, sizeof path, "%s/registry.reg", g_folder);
    setenv("WRENFIELD_REGISTRY", path, 1);
    atexit(RemoveFolder);
  }
};

::testing::Environment* const g_privateStore =
    ::testing::AddGlobalTestEnvironment(new PrivateStore);

}  // namespace
