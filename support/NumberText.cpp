// Decimal text of a number, digit by digit: no format string, no platform
// call, the same in every home.

#include "support/NumberText.h"

namespace {

// Divides `*magnitude` by ten and returns the remainder, sixteen bits at a
// time in 32-bit arithmetic: a 32-bit device's compiler would otherwise
// call a 64-bit division helper of its run-time library.
uint32_t DivideByTen(uint64_t* magnitude) {
  uint32_t high = static_cast<uint32_t>(*magnitude >> 32);
  uint32_t low = static_cast<uint32_t>(*magnitude);
  uint32_t parts[4] = {high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF};
  uint32_t remainder = 0;
  for (uint32_t& part : parts) {
    uint32_t dividend = (remainder << 16) | part;  // below 10 * 2^16
    part = dividend / 10;
    remainder = dividend % 10;
  }
  *magnitude =
      static_cast<uint64_t>((parts[0] << 16) | parts[1]) << 32 | ((parts[2] << 16) | parts[3]);
  return remainder;
}

}  // namespace

WideString& AssignNumber(WideString& text, int64_t number) {
  // The magnitude as unsigned: the most negative number has no positive twin.
  uint64_t magnitude =
      number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  // 20 digits hold 2^64 - 1; one more for the sign.
  WCHAR digits[21];
  uint32_t count = 0;
  do {
    digits[count++] = static_cast<WCHAR>('0' + DivideByTen(&magnitude));
  } while (magnitude != 0);
  if (number < 0) digits[count++] = '-';
  WCHAR* buffer = text.Reserve(count);
  if (buffer == nullptr) return text;
  for (uint32_t i = 0; i < count; ++i) buffer[i] = digits[count - 1 - i];
  text.SetLength(static_cast<int32_t>(count));
  return text;
}
