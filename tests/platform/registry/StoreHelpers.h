// Small helpers the store's own tests share: the export header, keys and raw
// values, a store large enough to keep changes in its log, a file's status,
// a forked child that ends through exit or as a killed process would, and
// deep key paths.
#pragma once

#include "RegistryTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <string>

constexpr LONG kCorruptStore = ERROR_REGISTRY_CORRUPT;  // the code chosen: 1015
static_assert(kCorruptStore == 1015, "the corrupt-store code is pinned");

inline std::string Header() {
  return "Windows Registry Editor Version 5.00\n\n";
}

inline HKEY CreateKey(HKEY root, const WCHAR* subkey) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

inline LONG SetBytes(HKEY key, const WCHAR* name, DWORD type, const std::string& bytes) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

// A store big enough that small changes stay in the log for a while, even
// past a flush point (it is over the log's 64 KiB floor).
inline void WriteLargeStore(const std::string& path) {
  std::string hex;
  for (int i = 0; i < 12000; ++i) hex += (i == 0 ? "" : ",") + std::string("ab");
  WriteFile(path, RegFile(Header() + "[HKEY_LOCAL_MACHINE\\Big]\n\"Blob\"=hex:" + hex + "\n\n"));
}

inline struct stat StatOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// How a child of RunChild ends: through exit, so the store's exit fold
// runs, or through _exit, leaving its changes as a killed process would.
enum class ChildEnd { Exit, Abandon };

// Runs `body` (answering a registry status) in a forked child and expects
// the child to end with ERROR_SUCCESS.
template <typename Body>
void RunChild(ChildEnd end, Body body) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    int code = body() == ERROR_SUCCESS ? 0 : 1;
    if (end == ChildEnd::Exit) exit(code);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// `count` levels of key names below a root: "\\a\\a...".
inline std::string Levels(int count) {
  std::string path;
  for (int i = 0; i < count; ++i) path += "\\a";
  return path;
}
