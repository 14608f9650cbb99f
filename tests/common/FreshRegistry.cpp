// A private registry store per test, named through WRENFIELD_REGISTRY so
// that child processes use it too.

#include "tests/common/FreshRegistry.h"

#include <stdlib.h>

#include <filesystem>

#include "testing/Registry.h"

void FreshRegistryTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "wrenfield-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  UseNewStore();
}

void FreshRegistryTest::UseNewStore() {
  storePath_ = folder_ + "/registry-" + std::to_string(++stores_) + ".reg";
  setenv("WRENFIELD_REGISTRY", storePath_.c_str(), 1);
  TestRegistryUseStore(storePath_.c_str());
}

void FreshRegistryTest::TearDown() {
  TestRegistryUseStore(nullptr);
  unsetenv("WRENFIELD_REGISTRY");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}
