// Host stand-in: the registry rules of Windows CE and of the desktop.

#include "platform/host/registry/PlatformRules.h"

#include "platform/host/Profile.h"
#include "platform/host/registry/Names.h"

namespace {

bool OnCe() {
  return HostBehavesAsCe();
}

// CE documents 255 characters for key and value names alike, and 16 levels
// of subkeys; past either the stand-in refuses with ERROR_INVALID_PARAMETER,
// as it does at the desktop's limits (the pages name no error).
constexpr uint32_t kCeMaxNameLength = 255;
constexpr uint32_t kCeMaxKeyDepth = 16;

}  // namespace

REGSAM PlatformGrantedAccess(REGSAM asked) {
  return OnCe() ? KEY_ALL_ACCESS : asked;
}

uint32_t PlatformMaxKeyNameLength() {
  return OnCe() ? kCeMaxNameLength : kMaxKeyNameLength;
}

uint32_t PlatformMaxValueNameLength() {
  return OnCe() ? kCeMaxNameLength : kMaxValueNameLength;
}

uint32_t PlatformMaxKeyDepth() {
  return OnCe() ? kCeMaxKeyDepth : kMaxKeyDepth;
}

bool PlatformCreateOpensKeyItself(HKEY key, LPCWSTR subKey, PHKEY result, LPDWORD disposition,
                                  LONG* status) {
  // The desktop (Wine) treats a null subkey as an empty one: a new handle,
  // reported as a new key.
  if (subKey != nullptr || !OnCe()) return false;
  *status = RegOpenKeyExW(key, nullptr, /*ulOptions=*/0, /*samDesired=*/0, result);
  if (*status == ERROR_SUCCESS && disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
  return true;
}
