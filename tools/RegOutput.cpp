// wrenfield-reg: checked output on stdout, messages on stderr.

#include "RegOutput.h"

#include "platform/host/Utf.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// Latch for the whole output: once non-zero, Out and OutFormat return at once, OutUnits skips its
// writes, and OutputFinish returns false.
int g_outError = 0;  // errno of the first failed write to stdout

void Check(bool ok) {
  // Only the first errno is kept. EIO covers a write that fails without setting errno, as storing
  // zero would read as success.
  if (!ok && g_outError == 0) g_outError = errno != 0 ? errno : EIO;
}

void FlushOut() {
  if (g_outError == 0) Check(fflush(stdout) == 0);
}

}  // namespace

void Out(const char* text) {
  if (g_outError != 0) return;
  errno = 0;
  Check(fputs(text, stdout) >= 0);
}

void OutFormat(const char* format, ...) {
  if (g_outError != 0) return;
  va_list arguments;
  va_start(arguments, format);
  errno = 0;
  Check(vfprintf(stdout, format, arguments) >= 0);
  va_end(arguments);
}

void OutUnits(const WCHAR* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // A high surrogate takes the next unit with it, so D83D DE00 is converted in one call to F0 9F
    // 98 80.
    size_t run = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < count ? 2 : 1;
    char bytes[8];
    long n = Utf16ToUtf8(units + i, run, bytes, sizeof bytes);
    if (n > 0 && g_outError == 0) {
      errno = 0;
      Check(fwrite(bytes, 1, static_cast<size_t>(n), stdout) == static_cast<size_t>(n));
    }
    i += run - 1;
  }
}

void Say(const char* format, ...) {
  FlushOut();
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  fprintf(stderr, "reg: %s\n", message);
  fflush(stderr);
}

bool OutputFinish() {
  // Buffered text may fail only at this flush, so the latch is tested after it.
  FlushOut();
  if (g_outError == 0) return true;
  fprintf(stderr, "reg: Unable to write the output: %s\n", strerror(g_outError));
  fflush(stderr);
  return false;
}
