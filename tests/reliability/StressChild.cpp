// The processes the concurrency tests start beside the program. Each arms
// alarm(60) through its parent and uses the store WRENFIELD_REGISTRY names.
//
//   reliability_child writer P COUNT [abandon]
//       Writes HKLM\Stress "p<P>-<i>" = "<P>:<i>" for i = 0 .. COUNT-1 (COUNT
//       -1: until killed), each through RegCreateKeyExW, RegSetValueExW and
//       RegCloseKey, and prints "<i>" on its own line once the call returned
//       ERROR_SUCCESS. Exit code 1 when any write failed. With "abandon" it
//       ends with _exit, as a killed writer would: no exit-time fold.
//   reliability_child reader STOPFILE
//       Loads the store afresh, without taking the lock, until STOPFILE
//       exists; prints "loads <n> failures <m> last <status>". A load is a
//       failure when HKLM's "RootSentinel" can't be read back as "x".
//   reliability_child pause-in-save NAME
//       Sets HKLM\Stress NAME, pausing at its first write of the store's
//       files (the lock then held): prints "holding" and waits for a byte on
//       stdin before going on.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/Win32.h"
#include "platform/host/registry/FileOps.h"
#include "testing/Registry.h"

namespace {

void PrintLine(const std::string& line) {
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

LONG SetText(const char16_t* subkey, const std::string& name, const std::string& text) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const WCHAR*>(subkey), 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  std::u16string data = Wide(text);
  std::u16string wideName = Wide(name);
  status = RegSetValueExW(key, reinterpret_cast<const WCHAR*>(wideName.c_str()), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return status;
}

int Writer(int process, long count) {
  int failures = 0;
  for (long i = 0; count < 0 || i < count; ++i) {
    std::string name = "p" + std::to_string(process) + "-" + std::to_string(i);
    std::string data = std::to_string(process) + ":" + std::to_string(i);
    LONG status = SetText(u"Stress", name, data);
    if (status == ERROR_SUCCESS) {
      PrintLine(std::to_string(i));
    } else {
      fprintf(stderr, "writer %d: %s failed with %ld\n", process, name.c_str(),
              static_cast<long>(status));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

// The file layer with a lock that is never taken.
int NoLock(int, bool) {
  return 0;
}

int Reader(const char* stopFile) {
  RegistryFileOps ops = RegistryDefaultFileOps();
  ops.lock = NoLock;
  TestRegistrySetFileOps(&ops);
  const char* store = getenv("WRENFIELD_REGISTRY");
  unsigned long loads = 0;
  unsigned long failures = 0;
  LONG last = ERROR_SUCCESS;
  struct stat info;
  while (stat(stopFile, &info) != 0) {
    TestRegistryUseStore(store);  // forget the tree: the next call loads the files
    WCHAR data[8] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG status = RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("RootSentinel"), nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &size);
    ++loads;
    if (status != ERROR_SUCCESS || type != REG_SZ || size != 4 || data[0] != u'x' || data[1] != 0) {
      ++failures;
      last = status;
    }
  }
  TestRegistryUseStore(nullptr);
  TestRegistrySetFileOps(nullptr);
  PrintLine("loads " + std::to_string(loads) + " failures " + std::to_string(failures) + " last " +
            std::to_string(last));
  return 0;
}

bool g_paused = false;

int PauseAtFirstWrite(RegistryFileOperation operation, const char*, void*) {
  if (operation != RegistryFileOperation::Write || g_paused) return 0;
  g_paused = true;
  PrintLine("holding");
  char go;
  while (read(STDIN_FILENO, &go, 1) < 0 && errno == EINTR) {
  }
  return 0;
}

int PauseInSave(const char* name) {
  TestRegistrySetFileHook(PauseAtFirstWrite, nullptr);
  LONG status = SetText(u"Stress", name, "paused");
  TestRegistrySetFileHook(nullptr, nullptr);
  return status == ERROR_SUCCESS && g_paused ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "writer") == 0) {
    int code = Writer(atoi(argv[2]), atol(argv[3]));
    if (argc == 5 && strcmp(argv[4], "abandon") == 0) _exit(code);
    return code;
  }
  if (argc == 3 && strcmp(argv[1], "reader") == 0) return Reader(argv[2]);
  if (argc == 3 && strcmp(argv[1], "pause-in-save") == 0) return PauseInSave(argv[2]);
  fprintf(stderr,
          "usage: reliability_child writer P COUNT [abandon] | reader STOPFILE | "
          "pause-in-save NAME\n");
  return 2;
}
