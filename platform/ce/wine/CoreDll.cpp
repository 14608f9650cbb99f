// The test double of Windows CE's coredll.dll, for Wine. The exports of the
// list forward to the desktop's DLLs (coredll-forwards.def); this file
// holds what the desktop does not do as the device does:
// - the process start: the device's loader calls a program's entry with
//   WinMain's four arguments (WinMain's CE page: "called by the system as
//   the initial entry point"); Wine calls it as a desktop entry, with one
//   argument of its own. When the process's program is a CE one, its
//   entry is called through ProcessStart, with the four.
// - SystemParametersInfoW's SPI_GETOEMINFO and SPI_GETPLATFORMTYPE and
//   GetVersionExW, answered as the device does and from the same settings
//   as the stand-in's ce profile (platform/device/CeDevice.h).

#include <stdlib.h>
#include <string.h>

#include "platform/Win32.h"
#include "platform/device/CeDevice.h"

namespace {

using Entry = int(WINAPI*)(HINSTANCE, HINSTANCE, LPWSTR, int);

// The program's entry and the bytes a jump to ProcessStart replaced.
constexpr size_t kJumpBytes = 5;
BYTE* g_entry = nullptr;
BYTE g_replaced[kJumpBytes];

bool WriteCode(BYTE* at, const BYTE* bytes) {
  DWORD old = 0;
  if (!VirtualProtect(at, kJumpBytes, PAGE_EXECUTE_READWRITE, &old)) return false;
  memcpy(at, bytes, kJumpBytes);
  VirtualProtect(at, kJumpBytes, old, &old);
  return FlushInstructionCache(GetCurrentProcess(), at, kJumpBytes) != FALSE;
}

// The command line without the program's name, as the device passes it.
LPWSTR CommandLineTail() {
  LPWSTR cursor = GetCommandLineW();
  if (*cursor == L'"') {
    ++cursor;
    while (*cursor != L'\0' && *cursor != L'"') ++cursor;
    if (*cursor == L'"') ++cursor;
  } else {
    while (*cursor != L'\0' && *cursor != L' ' && *cursor != L'\t') ++cursor;
  }
  while (*cursor == L' ' || *cursor == L'\t') ++cursor;
  return cursor;
}

// Called by Wine in place of the program's entry: puts the entry back and
// calls it as the device does. Its result is the process's exit code.
DWORD WINAPI ProcessStart(void* /*wineArgument*/) {
  if (!WriteCode(g_entry, g_replaced)) return static_cast<DWORD>(-1);
  STARTUPINFOW startup;
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWNORMAL;
  Entry entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(g_entry));
  return static_cast<DWORD>(entry(GetModuleHandleW(nullptr), nullptr, CommandLineTail(), show));
}

// When the process's program is a CE one (subsystem 9), its entry's first
// bytes become a jump to ProcessStart. False when they could not be
// written: the program would then be called with Wine's argument.
bool RedirectProgramEntry() {
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->OptionalHeader.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_CE_GUI) return true;
  g_entry = base + nt->OptionalHeader.AddressOfEntryPoint;
  memcpy(g_replaced, g_entry, kJumpBytes);
  BYTE jump[kJumpBytes] = {0xE9};
  BYTE* target = reinterpret_cast<BYTE*>(reinterpret_cast<void*>(&ProcessStart));
  int32_t offset = static_cast<int32_t>(target - (g_entry + kJumpBytes));
  memcpy(jump + 1, &offset, sizeof(offset));
  return WriteCode(g_entry, jump);
}

// The device's answers, read once per call from the settings.
const char* Setting(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value != nullptr ? value : fallback;
}

// Writes `text` (UTF-8) as NUL-terminated UTF-16 when it fits `bytes`
// bytes, as the stand-in's ce profile does; otherwise fails with the buffer
// untouched.
BOOL WriteText(const char* text, UINT bytes, PVOID buffer) {
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (units <= 0 || static_cast<uint64_t>(units) * sizeof(WCHAR) > bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, static_cast<LPWSTR>(buffer), units);
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI DeviceSystemParametersInfoW(UINT action, UINT param, PVOID buffer,
                                                   UINT winIni) {
  switch (action) {
    case SPI_GETOEMINFO:
      return WriteText(Setting(ce_device::kOemInfoSetting, ce_device::kOemInfo), param, buffer);
    case SPI_GETPLATFORMTYPE:
      return WriteText(Setting(ce_device::kPlatformTypeSetting, ce_device::kPlatformType), param,
                       buffer);
    default:
      return SystemParametersInfoW(action, param, buffer, winIni);
  }
}

extern "C" BOOL WINAPI DeviceGetVersionExW(LPOSVERSIONINFOW info) {
  // The record sizes the stand-in accepts; another fails with the record
  // and the last error untouched.
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                          info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    return FALSE;
  }
  ce_device::Version version = {ce_device::kMajorVersion, ce_device::kMinorVersion,
                                ce_device::kBuildNumber};
  if (const char* text = getenv(ce_device::kVersionSetting)) {
    ce_device::ParseVersion(text, version);  // a bad setting keeps the device's
  }
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = ce_device::kPlatformId;
  memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    OSVERSIONINFOEXW* extended = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    extended->wServicePackMajor = 0;
    extended->wServicePackMinor = 0;
    extended->wSuiteMask = 0;
    extended->wProductType = 0;
    extended->wReserved = 0;
  }
  return TRUE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE /*self*/, DWORD reason, LPVOID /*reserved*/) {
  // A failed load stops the process before its entry runs.
  if (reason == DLL_PROCESS_ATTACH && !RedirectProgramEntry()) return FALSE;
  return TRUE;
}
