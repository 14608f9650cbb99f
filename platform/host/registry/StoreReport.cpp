// Host stand-in: the registry's stderr lines.

#include "platform/host/registry/StoreReport.h"

#include "platform/host/registry/ContentHash.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

// Hash of the last line written, shared by both report functions through Emit(). Zero stands for
// no line, which works because Emit() sets the low bit of each hash, so a real one is never zero.
std::atomic<uint64_t> g_lastLine{0};

// The path with its control bytes escaped (other bytes, UTF-8 included,
// are kept).
size_t EscapedPath(const char* path, char* out, size_t capacity) {
  size_t used = 0;
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(path); *at != 0; ++at) {
    char piece[8];
    if (*at < 0x20 || *at == 0x7F) {
      snprintf(piece, sizeof piece, "\\x%02x", *at);
    } else if (*at == '\\') {
      // Doubled so that a literal "\x1b" in a file name can't be mistaken for an escaped control
      // byte.
      snprintf(piece, sizeof piece, "\\\\");
    } else {
      piece[0] = static_cast<char>(*at), piece[1] = 0;
    }
    size_t n = strlen(piece);
    // A piece goes in whole or not at all, and one byte is left for the terminator. A byte grows
    // to at most four characters, so the callers' 4096 * 4 + 1 buffer holds a 4096-byte path
    // uncut.
    if (used + n >= capacity) break;
    memcpy(out + used, piece, n);
    used += n;
  }
  out[used] = 0;
  return used;
}

// Needs one free byte at message[used] for the newline; no terminator is needed, as the length is
// passed to write().
void Emit(char* message, size_t used) {
  message[used++] = '\n';
  uint64_t hash = HashOf(reinterpret_cast<const uint8_t*>(message), used) | 1;
  // Only the previous line is remembered: A, A, B, A is written as A, B, A.
  if (g_lastLine.exchange(hash) == hash) return;  // said already
  ssize_t ignored = write(STDERR_FILENO, message, used);
  (void)ignored;  // nowhere else to report to
}

}  // namespace

void AppendEscaped(char* out, size_t limit, size_t* used, const char16_t* text, uint32_t length) {
  constexpr size_t kEllipsis = 3;
  for (uint32_t i = 0; i < length; ++i) {
    char piece[16];
    uint32_t unit = text[i];
    if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
      piece[0] = static_cast<char>(unit), piece[1] = 0;
    } else if (unit == '\\') {
      snprintf(piece, sizeof piece, "\\\\");
    } else if (unit < 0x80) {
      snprintf(piece, sizeof piece, "\\x%02x", unit);
    } else {
      snprintf(piece, sizeof piece, "\\u%04x", unit);
    }
    size_t n = strlen(piece);
    // Room for this piece, and for "..." after it unless it is the last.
    size_t reserve = i + 1 < length ? kEllipsis : 0;
    // With limit 10, 5 characters used and text "abcdef", 'a' and 'b' fit (7 + 3 = 10), 'c' would
    // leave no room for the dots, and the result ends "ab...".
    if (*used + n + reserve > limit) {
      if (*used + kEllipsis <= limit) {
        memcpy(out + *used, "...", kEllipsis);
        *used += kEllipsis;
      }
      return;
    }
    memcpy(out + *used, piece, n);
    *used += n;
  }
}

void ReportLine(const char* path, const char* what, ...) {
  char escaped[4096 * 4 + 1];
  size_t pathLength = EscapedPath(path, escaped, sizeof escaped);
  char message[sizeof escaped + kReportChars + 64];
  int n = snprintf(message, sizeof message, "wrenfield registry: %s: ", escaped);
  size_t used = n < 0 ? 0 : static_cast<size_t>(n);
  char reason[kReportChars];
  va_list arguments;
  va_start(arguments, what);
  (void)vsnprintf(reason, sizeof reason, what, arguments);
  va_end(arguments);
  // Reasons are the store's own text or the system's, with no control
  // characters; they are still escaped and cut to the cap.
  char16_t units[kReportChars];
  uint32_t count = 0;
  for (const char* at = reason; *at != 0 && count < kReportChars; ++at) {
    units[count++] = static_cast<unsigned char>(*at);
  }
  // The path is outside the cap, the fixed prefix inside it. A 20-character path gives 219, and
  // the newline makes 220.
  size_t limit = pathLength + kReportChars - 1;
  if (limit > sizeof message - 1) limit = sizeof message - 1;
  AppendEscaped(message, limit, &used, units, count);
  Emit(message, used);
}

void ReportParseError(const char* path, const ParseError& error) {
  char escaped[4096 * 4 + 1];
  size_t pathLength = EscapedPath(path, escaped, sizeof escaped);
  char message[sizeof escaped + kReportChars + 64];
  int n;
  if (error.line == 0) {
    n = snprintf(message, sizeof message, "wrenfield registry: %s: byte %llu: %s", escaped,
                 static_cast<unsigned long long>(error.byteOffset), error.what);
  } else {
    n = snprintf(message, sizeof message, "wrenfield registry: %s:%u: %s: \"", escaped,
                 static_cast<unsigned>(error.line), error.what);
  }
  size_t used = n < 0 ? 0 : static_cast<size_t>(n);
  // snprintf returns the length it wanted, which can exceed the buffer, so it is clamped before it
  // serves as an index.
  if (used >= sizeof message - 2) used = sizeof message - 2;
  if (error.line != 0) {
    // Two characters are kept for the closing quote and the newline.
    size_t limit = pathLength + kReportChars - 2;
    if (limit > sizeof message - 2) limit = sizeof message - 2;
    AppendEscaped(message, limit, &used, error.text, error.textLength);
    message[used++] = '"';
  }
  Emit(message, used);
}

void ReportForget() {
  g_lastLine.store(0);
}
