// Test helper: gives each test a registry store of its own, in a fresh
// temporary folder, so tests never share state.
#pragma once

#include <gtest/gtest.h>

#include <string>

class FreshRegistryTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Switches the process to another new, empty store.
  void UseNewStore();
  // The store file the process uses now (it may not exist yet).
  const std::string& StorePath() const { return storePath_; }

 private:
  std::string folder_;
  std::string storePath_;
  int stores_ = 0;
};
