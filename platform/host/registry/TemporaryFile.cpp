// Host stand-in: the store's temporary files.

#include "platform/host/registry/TemporaryFile.h"

#include "platform/host/StorageHeap.h"
#include "platform/host/registry/ContentHash.h"
#include "platform/host/registry/FileLayer.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace {

// The part of the store's name a temporary carries: all of it, or as much
// as leaves room for the dots and digits within NAME_MAX.
size_t KeptLength(const char* storeName) {
  size_t length = strlen(storeName);
  constexpr size_t kRoom = NAME_MAX - 2 - kTemporarySuffix;
  return length < kRoom ? length : kRoom;
}

uint32_t Check(const char* storeName, size_t kept, const char* random) {
  ContentHash hash;
  hash.Add(reinterpret_cast<const uint8_t*>(storeName), kept);
  hash.Add(reinterpret_cast<const uint8_t*>(random), 10);
  return static_cast<uint32_t>(hash.Value() & 0xFFFFFF);
}

bool HexDigits(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

uint64_t RandomBits() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  // No entropy yet (early boot): time and process id still make names
  // unlikely to meet, and the exclusive create settles any that do.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  static uint64_t counter = 0;
  return HashOf(reinterpret_cast<const uint8_t*>(&now), sizeof now) ^
         (static_cast<uint64_t>(getpid()) << 32) ^ ++counter;
}

}  // namespace

bool IsStoreTemporary(const char* storeName, const char* entry) {
  size_t kept = KeptLength(storeName);
  if (strlen(entry) != kept + 2 + kTemporarySuffix) return false;
  if (entry[0] != '.' || memcmp(entry + 1, storeName, kept) != 0 || entry[kept + 1] != '.') {
    return false;
  }
  const char* digits = entry + kept + 2;
  if (!HexDigits(digits, kTemporarySuffix)) return false;
  char check[8];
  snprintf(check, sizeof check, "%06x", Check(storeName, kept, digits));
  return memcmp(digits + 10, check, 6) == 0;
}

int TemporaryFile::Create(const char* folder, const char* storeName) {
  Discard();
  size_t kept = KeptLength(storeName);
  size_t folderLength = strlen(folder);
  size_t size = folderLength + 1 + kept + 2 + kTemporarySuffix + 1;
  path = static_cast<char*>(StorageAllocate(size));
  if (path == nullptr) return errno = ENOMEM, -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char random[16];
    snprintf(random, sizeof random, "%010llx",
             static_cast<unsigned long long>(RandomBits() & 0xFFFFFFFFFFull));
    snprintf(path, size, "%s/.%.*s.%s%06x", folder, static_cast<int>(kept), storeName, random,
             Check(storeName, kept, random));
    fd = Files().makeTemporary(path);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  int error = errno;
  StorageFree(path);
  path = nullptr;
  return errno = error, -1;
}

int TemporaryFile::Close() {
  int result = Files().close(fd);
  fd = -1;
  return result;
}

int TemporaryFile::Keep(const char* target) {
  if (Files().rename(path, target) != 0) return -1;
  StorageFree(path);
  path = nullptr;
  return 0;
}

void TemporaryFile::Discard() {
  if (fd >= 0) (void)Files().close(fd);  // its content is being given up
  fd = -1;
  if (path != nullptr) (void)Files().unlink(path);  // best effort: a leftover is ours to remove
  StorageFree(path);
  path = nullptr;
}
