// The device's version setting, read the same way in both homes that
// answer as the device.

#include "platform/device/CeDevice.h"

#include <stdlib.h>

namespace ce_device {

bool ParseVersion(const char* text, Version& version) {
  unsigned long parts[3] = {0, 0, 0};
  int count = 0;
  const char* cursor = text;
  while (count < 3) {
    if (*cursor < '0' || *cursor > '9') return false;
    char* end = nullptr;
    parts[count++] = strtoul(cursor, &end, 10);
    cursor = end;
    if (*cursor == '\0') break;
    if (*cursor != '.') return false;
    ++cursor;
  }
  if (*cursor != '\0' || count < 2) return false;
  version.major = static_cast<uint32_t>(parts[0]);
  version.minor = static_cast<uint32_t>(parts[1]);
  if (count == 3) version.build = static_cast<uint32_t>(parts[2]);
  return true;
}

}  // namespace ce_device
