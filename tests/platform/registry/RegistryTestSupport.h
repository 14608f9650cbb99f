// Shared pieces of the stand-in's registry tests: a fixture with a store of
// its own, file helpers, .reg text builders and a canonical dump.
#pragma once

#include "platform/Win32.h"
#include "platform/host/registry/FileOps.h"
#include "testing/Registry.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

using Text = std::basic_string<WCHAR>;

// Each test gets a fresh folder and a store path in it (not yet a file).
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Forgets what the process holds, so the next call reads the files again.
  void Reload() { TestRegistryUseStore(storePath.c_str()); }

  std::string folder;
  std::string storePath;
};

// This process's first flush point, spent on a change of its own (a value
// set on HKEY_LOCAL_MACHINE and deleted again, then RegFlushKey): beside a
// large store a process's first flush point rewrites the store and later
// ones flush the log, so a test of the log calls this first. The store's
// bytes may change (it is written out afresh), its content does not.
void SpendFirstFlushPoint();

// A child process that takes the exclusive flock of `lockPath` (made when
// absent) and stops itself (SIGSTOP) holding it; returns once the lock is
// held, or -1 when the child could not be had. The caller kills and reaps it.
pid_t ForkStoppedLockHolder(const std::string& lockPath);

std::string ReadFile(const std::string& path);
// Writes `bytes` as the whole file (WriteFile(path, bytes): a failure points
// at the caller's line).
void WriteFileAt(const char* file, int line, const std::string& path, const std::string& bytes);
#define WriteFile(...) WriteFileAt(__FILE__, __LINE__, __VA_ARGS__)
bool Exists(const std::string& path);
// Removes a file or a folder with everything in it (no shell).
void RemoveAll(const std::string& path);
// The names in a folder, sorted.
std::string ListFolder(const std::string& path);

// UTF-8 text as UTF-16LE bytes, without a byte-order mark.
std::string Utf16Le(const std::string& utf8);
// A .reg file: the mark, then `lines` (UTF-8, joined and ended by CRLF).
std::string RegFile(const std::string& lines);
Text Wide(const std::string& utf8);

// Every key and value under root\subkey, sorted as enumerated, with types
// and exact bytes in hex (Dump(root, subkey): a value that cannot be read
// fails at the caller's line).
std::string DumpAt(const char* file, int line, HKEY root, const WCHAR* subkey);
#define Dump(...) DumpAt(__FILE__, __LINE__, __VA_ARGS__)

// Runs `body` as the user nobody (the tests run as root in CI, and root
// ignores mode bits), in a child process, after handing `folder` and all in
// it to that user unless not `handOver`; returns what it printed, or "skip"
// when no other user can be had.
std::string AsNobody(const std::string& folder, std::string (*body)(const std::string& folder),
                     bool handOver = true);

// Collects what is written to stderr while it lives.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  std::string Text();

 private:
  int saved;
  std::string path;
};
