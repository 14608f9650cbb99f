// Host stand-in: a NUL-terminated text the store owns (a path, a file's
// name), freed with its owner. Filling it reports memory running out
// instead of throwing.
#pragma once

#include "platform/host/registry/GrowableArray.h"

#include <stddef.h>
#include <string.h>

class OwnedText {
 public:
  OwnedText() = default;
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;

  // The text; null while it is empty.
  const char* Get() const { return units.Count() == 0 ? nullptr : units.Data(); }
  bool Empty() const { return units.Count() == 0; }
  // The text to change in place (its length stays); null while empty.
  char* Data() { return units.Count() == 0 ? nullptr : units.Data(); }

  // Becomes the first `length` bytes of `text` and then `suffix`. False
  // when memory is out (it is left empty).
  bool Assign(const char* text, size_t length, const char* suffix = "") {
    Clear();
    size_t extra = strlen(suffix);
    uint64_t total = static_cast<uint64_t>(length) + extra + 1;
    if (total > UINT32_MAX || !units.Reserve(static_cast<uint32_t>(total))) return false;
    units.Append(text, static_cast<uint32_t>(length));  // reserved above
    units.Append(suffix, static_cast<uint32_t>(extra + 1));
    return true;
  }
  bool Assign(const char* text, const char* suffix = "") {
    return Assign(text, strlen(text), suffix);
  }
  // Frees the text.
  void Clear() {
    GrowableArray<char> gone;
    units.Swap(gone);
  }

 private:
  GrowableArray<char> units;  // the text and its NUL, or nothing
};
