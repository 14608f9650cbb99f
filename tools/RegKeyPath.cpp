// wrenfield-reg: parsing KEY arguments.

#include "RegKeyPath.h"

#include "platform/host/Utf.h"

#include <string.h>
#include <new>

namespace {

// Turns a typed ROOT\Subkey into a predefined root handle, a UTF-16 path below it and a name to
// print. ParseKeyPath looks the root up in kRoots and builds both strings, and FreeKeyPath
// releases them. JoinDisplay and JoinSubKey then extend such a name or path by one level as a
// caller walks down the tree. Allocations don't throw: null reports failure, and the caller frees
// each returned string with delete[].
struct Root {
  const char* shortName;
  const char* longName;
  HKEY key;
};

// The stand-in keeps these four; HKEY_CURRENT_CONFIG is not among them.
const Root kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {"HKU", "HKEY_USERS", HKEY_USERS},
};

// Only `a` is folded, so `b` must already be in capitals, as the names in kRoots are. The length
// is compared first, so "HKLMX" doesn't match "HKLM" and `a` needs no NUL after its part.
bool SameAscii(const char* a, size_t length, const char* b) {
  if (strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

char* CopyText(const char* a, size_t aLength, const char* b, size_t bLength) {
  char* copy = new (std::nothrow) char[aLength + bLength + 1];
  if (copy == nullptr) return nullptr;
  memcpy(copy, a, aLength);
  memcpy(copy + aLength, b, bLength);
  copy[aLength + bLength] = 0;
  return copy;
}

}  // namespace

size_t UnitCount(const WCHAR* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

WCHAR* WideText(const char* utf8) {
  size_t capacity = strlen(utf8) + 1;  // never more units than bytes
  WCHAR* units = new (std::nothrow) WCHAR[capacity];
  // A failed conversion leaves an empty string, so null means only that memory ran out.
  if (units != nullptr && Utf8ToUtf16(utf8, units, capacity) < 0) units[0] = 0;
  return units;
}

// Longest key path taken, in bytes of UTF-8.
constexpr size_t kMaxPathBytes = size_t{1} << 20;

// For "hkcu\Soft\" the root length is 4 and the rest, "Soft\", is cut from 5 bytes to 4, giving
// subKey "Soft" and display "HKEY_CURRENT_USER\Soft". On failure *path holds only nulls, which
// FreeKeyPath accepts.
bool ParseKeyPath(const char* text, KeyPath* path, const char** fault) {
  *path = KeyPath{nullptr, nullptr, nullptr, nullptr};
  const char* unused = nullptr;
  if (fault == nullptr) fault = &unused;
  *fault = "Invalid system key";
  const char* slash = strchr(text, '\\');
  size_t rootLength = slash == nullptr ? strlen(text) : static_cast<size_t>(slash - text);
  const Root* root = nullptr;
  for (const Root& candidate : kRoots) {
    if (SameAscii(text, rootLength, candidate.shortName) ||
        SameAscii(text, rootLength, candidate.longName)) {
      root = &candidate;
    }
  }
  if (root == nullptr) return false;
  size_t textLength = strlen(text);
  // Must come before the trailing backslash is dropped: "HKLM\\" would otherwise shrink to an
  // empty subkey and be taken as the root itself.
  if (textLength >= 2 && text[textLength - 1] == '\\' && text[textLength - 2] == '\\') {
    *fault = "Invalid registry key";
    return false;
  }
  const char* below = slash == nullptr ? "" : slash + 1;
  size_t belowLength = strlen(below);
  if (slash != nullptr && belowLength == 0) return false;
  // No command-line argument is this long (Linux caps one at 128 KiB); the
  // bound also keeps the buffer's size below overflow.
  if (belowLength >= kMaxPathBytes) return false;
  if (belowLength > 0 && below[belowLength - 1] == '\\') --belowLength;
  *fault = nullptr;  // from here on only memory can run out
  // The copy ends at belowLength, leaving out a dropped backslash, because Utf8ToUtf16 is given no
  // source length.
  char* belowCopy = CopyText(below, belowLength, "", 0);
  size_t capacity = belowLength + 1;  // UTF-16 never needs more units than UTF-8 bytes
  WCHAR* subKey = new (std::nothrow) WCHAR[capacity];
  char* display = belowLength == 0
                      ? CopyText(root->longName, strlen(root->longName), "", 0)
                      : CopyText(root->longName, strlen(root->longName), slash, belowLength + 1);
  // The null tests come first, so the conversion runs only when all three buffers exist.
  if (belowCopy == nullptr || subKey == nullptr || display == nullptr ||
      Utf8ToUtf16(belowCopy, subKey, capacity) < 0) {
    delete[] belowCopy;
    delete[] subKey;
    delete[] display;
    return false;
  }
  delete[] belowCopy;
  *path = KeyPath{root->key, root->longName, subKey, display};
  return true;
}

void FreeKeyPath(KeyPath* path) {
  delete[] path->subKey;
  delete[] path->display;
  *path = KeyPath{nullptr, nullptr, nullptr, nullptr};
}

char* JoinDisplay(const char* display, const WCHAR* name, size_t length) {
  // One UTF-16 unit needs at most 3 bytes of UTF-8; a surrogate pair takes 4 for its two units.
  // The extra byte is for the NUL.
  size_t capacity = length * 3 + 1;
  char* utf8 = new (std::nothrow) char[capacity];
  if (utf8 == nullptr) return nullptr;
  long n = Utf16ToUtf8(name, length, utf8, capacity);
  char* joined = n < 0 ? nullptr : CopyText(display, strlen(display), "\\", 1);
  char* result =
      joined == nullptr ? nullptr : CopyText(joined, strlen(joined), utf8, static_cast<size_t>(n));
  delete[] utf8;
  delete[] joined;
  return result;
}

WCHAR* JoinSubKey(const WCHAR* subKey, const WCHAR* name, size_t length) {
  size_t base = UnitCount(subKey);
  WCHAR* joined = new (std::nothrow) WCHAR[base + 1 + length + 1];
  if (joined == nullptr) return nullptr;
  size_t at = 0;
  for (size_t i = 0; i < base; ++i) joined[at++] = subKey[i];
  // A root's path is empty and gets no separator: "" and "Soft" give "Soft", while "A" and "B"
  // give "A\B".
  if (base > 0) joined[at++] = u'\\';
  for (size_t i = 0; i < length; ++i) joined[at++] = name[i];
  joined[at] = 0;
  return joined;
}
