// Decimal text of a number, digit by digit: no format string, no platform
// call, the same in every home.

#include "support/NumberText.h"

WideString& AssignNumber(WideString& text, int64_t number) {
  // The magnitude as unsigned: the most negative number has no positive twin.
  uint64_t magnitude =
      number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  // 20 digits hold 2^64 - 1; one more for the sign.
  WCHAR digits[21];
  uint32_t count = 0;
  do {
    digits[count++] = static_cast<WCHAR>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) digits[count++] = '-';
  WCHAR* buffer = text.Reserve(count);
  if (buffer == nullptr) return text;
  for (uint32_t i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
  text.SetLength(static_cast<int32_t>(count));
  return text;
}
