// What the store holds, read through the registry API, for the tool's tests.
#pragma once

#include "RegistryTestSupport.h"

#include <string>

// A fixture whose store starts as the seed below (HKCU\Software\Seed).
class ToolTest : public StoreTest {
 protected:
  void SetUp() override;
  // Reloads the store and describes what it holds now.
  std::string Value(const std::string& key, const std::string& name);
  std::string SeedDump();
};

// HKCU\Software\Seed: @="seed default", "Text"="hello", "Number"=dword:2a;
// HKCU\Software\Seed\Sub: "Inner"="deep"; HKCU\Software\Seed\Sub\Leaf, empty.
std::string SeedStore();
