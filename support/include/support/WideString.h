// An owning UTF-16 string with 16-bit length and capacity, used as a name
// holder and as a receive buffer that the platform writes into.
#pragma once

#include <stdint.h>

#include "platform/Win32.h"
#include "support/BaseObject.h"

class WideString : public BaseObject {
 public:
  // The largest capacity the 16-bit field holds, terminator included.
  static constexpr uint32_t kMaxCapacity = 0xFFFF;

  // count < 0: a copy of the NUL-terminated `source`, or empty without a
  // buffer when `source` is null. count >= 0: exactly `count` characters of
  // `source` (NULs included) in a buffer of count + 1. An allocation that
  // fails, or a count the 16-bit fields can't hold, leaves the string empty
  // without a buffer.
  WideString(const WCHAR* source, int32_t count);
  ~WideString() override;

  // Makes room for `count` characters and a terminator and returns the
  // writable buffer; `length` becomes `count` until SetLength measures the
  // text. A buffer that is already large enough is reused untouched; a
  // growing request carries the old text up to its terminator over, or all
  // of an old buffer filled without one, and terminates it. Returns
  // null, leaving the string empty without a buffer, when the allocation
  // fails (the old text is lost) or when `count` exceeds 65534.
  WCHAR* Reserve(uint32_t count);

  // count = -1 measures the text up to its first terminator, scanning no
  // further than the buffer: a buffer filled without a terminator is
  // terminated in its last character. Any other count truncates to `count`
  // and terminates there; a count at or above `capacity` is clamped to
  // capacity - 1, and other negative counts are ignored, so nothing is ever
  // written outside the buffer. Without a buffer it does nothing.
  void SetLength(int32_t count);

  // Replaces the text with a copy of `text` (the empty text when null).
  // On failure the string is empty without a buffer.
  WideString& Assign(const WCHAR* text);

  // Never null: a string without a buffer reads as the shared empty text.
  const WCHAR* Text() const;
  uint16_t Length() const { return length; }
  uint16_t Capacity() const { return capacity; }

 private:
  void Release();

  WCHAR* buffer = nullptr;
  uint16_t length = 0;
  uint16_t capacity = 0;
};

// Characters of a NUL-terminated UTF-16 text before its terminator.
uint32_t WideTextLength(const WCHAR* text);
