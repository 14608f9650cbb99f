// The one platform boundary: product code includes this header and calls the
// Win32 names it declares. This is the project's only platform #if.
#pragma once

#if defined(_WIN32)
// Real platform (MinGW): the system headers.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Windows CE's system-parameter actions, absent from the desktop headers.
#ifndef SPI_GETPLATFORMTYPE
#define SPI_GETPLATFORMTYPE 257
#endif
#ifndef SPI_GETOEMINFO
#define SPI_GETOEMINFO 258
#endif

// Windows CE's WinMain takes a UTF-16 command line; on the desktop that entry
// is wWinMain (linked with -municode), with the same signature.
#define WinMain wWinMain

// UTF-16 literal of the platform's WCHAR (16-bit wchar_t here).
#define WSTR(text) L##text
#else
// Linux stand-in: the project's own declaration of the subset it uses.
#include "platform/host/Win32Decls.h"

// UTF-16 literal of the platform's WCHAR (char16_t on the stand-in).
#define WSTR(text) u##text
#endif

static_assert(sizeof(WCHAR) == 2, "text crosses the boundary as UTF-16 code units");
static_assert(sizeof(HWND) == sizeof(void*), "handles are word-sized");
static_assert(sizeof(LONG_PTR) == sizeof(void*), "LONG_PTR holds a pointer");
