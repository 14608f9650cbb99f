// Host stand-in: wsprintfW, the platform's small formatted printer. Like the
// platform's it writes at most 1024 characters, terminator included, and
// knows %d %i %u %x %X %c %s %% with the '-' and '0' flags and a width.

#include <stdarg.h>
#include <stdint.h>

#include "platform/Win32.h"

namespace {

constexpr int kMaxOutput = 1024;  // characters, terminator included

class Output {
 public:
  explicit Output(LPWSTR buffer) : buffer_(buffer) {}
  void Put(WCHAR character) {
    // Characters past the 1023rd are dropped while formatting runs on, so count_ stays at most
    // 1023 and Finish always has a slot for the terminator.
    if (count_ < kMaxOutput - 1) buffer_[count_++] = character;
  }
  int Finish() {
    buffer_[count_] = 0;
    return count_;
  }

 private:
  LPWSTR buffer_;
  int count_ = 0;
};

// With digits "-42", width 6 and a zero pad, the sign goes out first, leaving length 2 and width
// 5, so three zeros follow: "-00042". Text longer than the width is written whole.
void PutPadded(Output& out, const WCHAR* digits, int length, int width, bool left, WCHAR pad) {
  if (!left) {
    // A zero pad goes after the sign.
    if (pad == u'0' && length > 0 && digits[0] == u'-') {
      out.Put(u'-');
      ++digits;
      --length;
      --width;
    }
    for (int i = length; i < width; ++i) out.Put(pad);
  }
  for (int i = 0; i < length; ++i) out.Put(digits[i]);
  // Left alignment fills with blanks even when the '0' flag was given: zeros on the right would
  // change the number.
  if (left) {
    for (int i = length; i < width; ++i) out.Put(u' ');
  }
}

// Digits come out lowest first and are then turned round. The do loop gives zero its one digit.
// The result has no terminator; the longest, a minus and ten decimal digits, takes 11 units.
int FormatNumber(WCHAR* digits, uint32_t value, bool negative, unsigned base, bool upper) {
  WCHAR reversed[16];
  int count = 0;
  do {
    unsigned digit = value % base;
    reversed[count++] =
        static_cast<WCHAR>(digit < 10 ? u'0' + digit : (upper ? u'A' : u'a') + digit - 10);
    value /= base;
  } while (value != 0);
  int length = 0;
  if (negative) digits[length++] = u'-';
  while (count > 0) digits[length++] = reversed[--count];
  return length;
}

}  // namespace

extern "C" int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  Output out(buffer);
  for (const WCHAR* cursor = format; *cursor != 0; ++cursor) {
    if (*cursor != u'%') {
      out.Put(*cursor);
      continue;
    }
    ++cursor;
    bool left = false;
    WCHAR pad = u' ';
    // Flags may come in any order or repeat. Zeros here are flags, so "%010d" means zero pad,
    // width 10.
    for (;; ++cursor) {
      if (*cursor == u'-') {
        left = true;
      } else if (*cursor == u'0') {
        pad = u'0';
      } else {
        break;
      }
    }
    int width = 0;
    while (*cursor >= u'0' && *cursor <= u'9') width = width * 10 + (*cursor++ - u'0');
    WCHAR digits[16];
    switch (*cursor) {
      case u'd':
      case u'i': {
        int value = va_arg(args, int);
        // Negating as unsigned keeps the lowest int defined: -2147483648 gives 2147483648.
        uint32_t magnitude =
            value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        PutPadded(out, digits, FormatNumber(digits, magnitude, value < 0, 10, false), width, left,
                  pad);
        break;
      }
      case u'u':
        PutPadded(out, digits, FormatNumber(digits, va_arg(args, unsigned), false, 10, false),
                  width, left, pad);
        break;
      case u'x':
      case u'X':
        PutPadded(out, digits,
                  FormatNumber(digits, va_arg(args, unsigned), false, 16, *cursor == u'X'), width,
                  left, pad);
        break;
      case u'c':
        digits[0] = static_cast<WCHAR>(va_arg(args, int));
        PutPadded(out, digits, 1, width, left, u' ');
        break;
      case u's': {
        const WCHAR* text = va_arg(args, const WCHAR*);
        if (text == nullptr) text = u"(null)";
        int length = 0;
        while (text[length] != 0) ++length;
        PutPadded(out, text, length, width, left, u' ');
        break;
      }
      case u'%':
        out.Put(u'%');
        break;
      case 0:
        // Stepping back lets the loop's own increment land on the terminator again instead of
        // passing it.
        --cursor;  // a lone '%' at the end
        break;
      default:
        // An unknown letter is written without its '%', flags or width and takes no argument:
        // "%ld" prints "ld".
        out.Put(*cursor);
        break;
    }
  }
  va_end(args);
  return out.Finish();
}
