// An owning UTF-16 string with exact allocation and 16-bit counts.

#include "support/WideString.h"

#include <new>

namespace {

// The shared empty text; nothing ever writes to it.
const WCHAR kEmptyText[1] = {0};

}  // namespace

uint32_t WideTextLength(const WCHAR* text) {
  uint32_t count = 0;
  while (text[count] != 0) ++count;
  return count;
}

WideString::WideString(const WCHAR* source, int32_t count) {
  if (count < 0) {
    if (source != nullptr) Assign(source);
    return;
  }
  WCHAR* target = Reserve(static_cast<uint32_t>(count));
  if (target == nullptr) return;
  for (int32_t i = 0; i < count; ++i) target[i] = source[i];
  SetLength(count);
}

WideString::~WideString() {
  Release();
}

void WideString::Release() {
  delete[] buffer;
  buffer = nullptr;
  capacity = 0;
  length = 0;
}

WCHAR* WideString::Reserve(uint32_t count) {
  if (count >= kMaxCapacity) {
    // capacity = count + 1 would wrap the 16-bit field.
    Release();
    return nullptr;
  }
  if (count >= capacity) {
    uint32_t oldCapacity = capacity;
    uint16_t newCapacity = static_cast<uint16_t>(count + 1);
    WCHAR* newBuffer = new (std::nothrow) WCHAR[newCapacity];
    WCHAR* oldBuffer = buffer;
    buffer = newBuffer;
    capacity = newCapacity;
    if (oldBuffer != nullptr) {
      if (newBuffer != nullptr) {
        // Carry the old text over up to its first terminator, reading no
        // further than the old buffer: a platform may have filled it to
        // capacity without one. The new buffer is larger, so the text then
        // keeps every character and is terminated just behind them.
        uint32_t i = 0;
        while (i < oldCapacity && oldBuffer[i] != 0) {
          newBuffer[i] = oldBuffer[i];
          ++i;
        }
        newBuffer[i] = 0;
      }
      delete[] oldBuffer;
    } else if (newBuffer != nullptr) {
      newBuffer[0] = 0;
    }
  }
  if (buffer == nullptr) {
    capacity = 0;
    length = 0;
    return nullptr;
  }
  length = static_cast<uint16_t>(count);
  return buffer;
}

void WideString::SetLength(int32_t count) {
  if (buffer == nullptr) return;
  uint32_t last = static_cast<uint32_t>(capacity) - 1;
  uint32_t newLength;
  if (count == -1) {
    newLength = 0;
    while (newLength < last && buffer[newLength] != 0) ++newLength;
  } else if (count < 0) {
    return;
  } else {
    newLength = static_cast<uint32_t>(count) < last ? static_cast<uint32_t>(count) : last;
  }
  length = static_cast<uint16_t>(newLength);
  buffer[newLength] = 0;
}

WideString& WideString::Assign(const WCHAR* text) {
  if (text == nullptr) {
    if (Reserve(0) != nullptr) buffer[0] = 0;
    return *this;
  }
  uint32_t count = WideTextLength(text);
  WCHAR* target = Reserve(count);
  if (target == nullptr) return *this;
  for (uint32_t i = 0; i <= count; ++i) target[i] = text[i];
  SetLength(static_cast<int32_t>(count));
  return *this;
}

const WCHAR* WideString::Text() const {
  return buffer != nullptr ? buffer : kEmptyText;
}
