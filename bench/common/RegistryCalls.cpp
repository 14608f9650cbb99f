// Registry calls through the platform's API, built for the stand-in and
// for the real API (run under Wine), so one program measures both:
//
//   wrenfield-registry-calls count query|set|enum N
//     sets up an open key with ten values, then makes N calls of the kind
//     through it (RegQueryValueExW, RegSetValueExW with data that differs
//     each time, RegEnumValueW), closes the key and ends. With N = 0 it
//     makes the same set-up and no call. The calls lie between two marks,
//     removals of the files "wrenfield-calls-begin" and "-end" (there are
//     none), which scripts/bench.sh finds in the system calls strace lists,
//     so it counts the calls' own beside the whole run's.
//   wrenfield-registry-calls time [DIVISOR]
//     times each pattern once and prints "calls PATTERN SECONDS" per pattern:
//       set     RegSetValueExW on one open key, 10^5 times
//       create  10^4 keys, each RegCreateKeyExW, 10 RegSetValueExW and
//               RegCloseKey (a flush point on the stand-in, as on the device)
//       query   RegQueryValueExW on one open key, 10^5 times
//       enum    RegEnumValueW on one open key, 10^5 times
//     DIVISOR (default 1) divides every count, for a short trial.
//
// Everything lives under HKEY_CURRENT_USER\Software\Wrenfield bench, made
// and removed untimed around each pattern, so every run meets the same
// registry. Any call that fails ends the program with its status (exit 2).

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "platform/Win32.h"

namespace {

const WCHAR kBase[] = WSTR("Software\\Wrenfield bench");
constexpr DWORD kValues = 10;  // values of the key the calls go through

// "<prefix><number>" as a WCHAR string (ASCII prefix).
void Name(WCHAR* out, const char* prefix, unsigned long number) {
  char text[48];
  snprintf(text, sizeof text, "%s%05lu", prefix, number);
  size_t i = 0;
  for (; text[i] != 0; ++i) out[i] = static_cast<WCHAR>(text[i]);
  out[i] = 0;
}

DWORD TextBytes(const WCHAR* text) {
  DWORD units = 0;
  while (text[units] != 0) ++units;
  return (units + 1) * sizeof(WCHAR);
}

[[noreturn]] void Fail(const char* what, LONG status) {
  fprintf(stderr, "registry-calls: %s failed with %ld\n", what, static_cast<long>(status));
  exit(2);
}

void Check(const char* what, LONG status) {
  if (status != ERROR_SUCCESS) Fail(what, status);
}

// Opens (creating it) HKCU\Software\Wrenfield bench\<leaf>.
HKEY CreateKey(const WCHAR* leaf) {
  WCHAR path[96];
  size_t at = 0;
  for (size_t i = 0; kBase[i] != 0; ++i) path[at++] = kBase[i];
  path[at++] = '\\';
  for (size_t i = 0; leaf[i] != 0; ++i) path[at++] = leaf[i];
  path[at] = 0;
  HKEY key = nullptr;
  Check("RegCreateKeyExW", RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  return key;
}

void DeleteLeaf(const WCHAR* leaf) {
  HKEY base = nullptr;
  Check("RegCreateKeyExW", RegCreateKeyExW(HKEY_CURRENT_USER, kBase, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &base, nullptr));
  LONG status = RegDeleteKeyW(base, leaf);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) Fail("RegDeleteKeyW", status);
  Check("RegCloseKey", RegCloseKey(base));
}

// A key with kValues text values v00000.., closed and opened again, so the
// calls go through a handle of a key that is already in the store.
HKEY KeyWithValues(const WCHAR* leaf) {
  HKEY key = CreateKey(leaf);
  for (DWORD i = 0; i < kValues; ++i) {
    WCHAR name[32];
    WCHAR data[32];
    Name(name, "v", i);
    Name(data, "text of value ", i);
    Check("RegSetValueExW", RegSetValueExW(key, name, 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(data), TextBytes(data)));
  }
  Check("RegCloseKey", RegCloseKey(key));
  return CreateKey(leaf);
}

struct Names {
  WCHAR text[kValues][32];
  Names() {
    for (DWORD i = 0; i < kValues; ++i) Name(text[i], "v", i);
  }
};

void Queries(HKEY key, const Names& names, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    BYTE data[128];
    DWORD size = sizeof data;
    DWORD type = 0;
    Check("RegQueryValueExW",
          RegQueryValueExW(key, names.text[i % kValues], nullptr, &type, data, &size));
  }
}

void Sets(HKEY key, const Names& names, unsigned long count, unsigned long first) {
  for (unsigned long i = 0; i < count; ++i) {
    WCHAR data[32];
    Name(data, "set ", first + i);  // new data each time: no set is skipped as unchanged
    Check("RegSetValueExW", RegSetValueExW(key, names.text[i % kValues], 0, REG_SZ,
                                           reinterpret_cast<const BYTE*>(data), TextBytes(data)));
  }
}

void Enumerations(HKEY key, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    WCHAR name[64];
    DWORD nameLength = 64;
    BYTE data[128];
    DWORD size = sizeof data;
    DWORD type = 0;
    Check("RegEnumValueW", RegEnumValueW(key, static_cast<DWORD>(i % kValues), name, &nameLength,
                                         nullptr, &type, data, &size));
  }
}

int Count(const char* kind, unsigned long count) {
  const WCHAR* leaf = WSTR("count");
  DeleteLeaf(leaf);
  HKEY key = KeyWithValues(leaf);
  Names names;
  (void)remove("wrenfield-calls-begin");  // the marks: no such files
  if (strcmp(kind, "query") == 0) {
    Queries(key, names, count);
  } else if (strcmp(kind, "set") == 0) {
    Sets(key, names, count, 0);
  } else if (strcmp(kind, "enum") == 0) {
    Enumerations(key, count);
  } else {
    fprintf(stderr, "registry-calls: count query|set|enum N\n");
    return 2;
  }
  (void)remove("wrenfield-calls-end");
  Check("RegCloseKey", RegCloseKey(key));
  return 0;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Time(unsigned long divisor) {
  const unsigned long calls = 100000 / divisor;
  const unsigned long keys = 10000 / divisor;
  Names names;

  DeleteLeaf(WSTR("set"));
  HKEY key = KeyWithValues(WSTR("set"));
  auto start = std::chrono::steady_clock::now();
  Sets(key, names, calls, 0);
  printf("calls set %.6f\n", Seconds(start));
  Check("RegCloseKey", RegCloseKey(key));
  DeleteLeaf(WSTR("set"));

  // Created afresh: no subkey of it is left from an earlier run.
  HKEY parent = CreateKey(WSTR("create"));
  for (unsigned long k = 0; k < keys; ++k) {
    WCHAR leaf[32];
    Name(leaf, "k", k);
    LONG status = RegDeleteKeyW(parent, leaf);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) Fail("RegDeleteKeyW", status);
  }
  start = std::chrono::steady_clock::now();
  for (unsigned long k = 0; k < keys; ++k) {
    WCHAR leaf[32];
    Name(leaf, "k", k);
    HKEY child = nullptr;
    Check("RegCreateKeyExW",
          RegCreateKeyExW(parent, leaf, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
    Sets(child, names, kValues, k * kValues);
    Check("RegCloseKey", RegCloseKey(child));
  }
  printf("calls create %.6f\n", Seconds(start));
  for (unsigned long k = 0; k < keys; ++k) {
    WCHAR leaf[32];
    Name(leaf, "k", k);
    Check("RegDeleteKeyW", RegDeleteKeyW(parent, leaf));
  }
  Check("RegCloseKey", RegCloseKey(parent));
  DeleteLeaf(WSTR("create"));

  key = KeyWithValues(WSTR("read"));
  start = std::chrono::steady_clock::now();
  Queries(key, names, calls);
  printf("calls query %.6f\n", Seconds(start));
  start = std::chrono::steady_clock::now();
  Enumerations(key, calls);
  printf("calls enum %.6f\n", Seconds(start));
  Check("RegCloseKey", RegCloseKey(key));
  DeleteLeaf(WSTR("read"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "count") == 0)
    return Count(argv[2], strtoul(argv[3], nullptr, 10));
  if (argc >= 2 && strcmp(argv[1], "time") == 0) {
    unsigned long divisor = argc > 2 ? strtoul(argv[2], nullptr, 10) : 1;
    return Time(divisor == 0 ? 1 : divisor);
  }
  fprintf(stderr, "usage: wrenfield-registry-calls count query|set|enum N | time [DIVISOR]\n");
  return 2;
}
