// Host stand-in: system information and formatted printing.
#pragma once
// Treated like the platform's own headers: its C-style macros are not ours to lint.
#pragma GCC system_header

#include "platform/host/decls/Types.h"

// System-parameter actions (Windows CE).
#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_PLATFORM_WIN32_CE 3

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

// The extended record, which GetVersionExW also accepts.
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};

extern "C" {
BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID buffer, UINT winIni);
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info);
// Formats at most 1024 characters, terminator included, as the platform does.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
}

// The stand-in's process entry calls the program's driver.
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine,
                              int showCommand);

static_assert(sizeof(OSVERSIONINFOW) == 276,
              "the record's size is part of the platform's contract");
static_assert(sizeof(OSVERSIONINFOEXW) == 284,
              "the record's size is part of the platform's contract");

extern "C" {
// The stand-in's single module: the handle its entry passes to WinMain.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
}
