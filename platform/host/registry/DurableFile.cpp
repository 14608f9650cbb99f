// Host stand-in: a file replaced whole and durably, or not at all.

#include "platform/host/registry/DurableFile.h"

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

// The part of the target's name a temporary carries: all of it, or as much
// as leaves room for the dots and digits within NAME_MAX.
size_t KeptLength(const char* name) {
  size_t length = strlen(name);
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

int DurableFile::Create(const char* path) {
  Discard();
  const char* slash = strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  size_t kept = KeptLength(name);
  size_t pathLength = strlen(path);
  size_t folderLength =
      slash == nullptr ? 1 : (slash == path ? 1 : static_cast<size_t>(slash - path));
  size_t temporarySize = folderLength + 1 + kept + 2 + kTemporarySuffix + 1;
  // One block: the temporary's path, the target's, the folder's.
  buffer = static_cast<char*>(StorageAllocate(temporarySize + pathLength + 1 + folderLength + 1));
  if (buffer == nullptr) return errno = ENOMEM, -1;
  char* targetCopy = buffer + temporarySize;
  char* folderCopy = targetCopy + pathLength + 1;
  memcpy(targetCopy, path, pathLength + 1);
  memcpy(folderCopy, slash == nullptr ? "." : path, folderLength);
  folderCopy[folderLength] = 0;
  target = targetCopy;
  folder = folderCopy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char random[16];
    snprintf(random, sizeof random, "%010llx",
             static_cast<unsigned long long>(RandomBits() & 0xFFFFFFFFFFull));
    snprintf(buffer, temporarySize, "%s/.%.*s.%s%06x", folder, static_cast<int>(kept), name, random,
             Check(name, kept, random));
    fd = Files().makeTemporary(buffer);
    if (fd >= 0) {
      held = true;
      return fd;
    }
    if (errno != EEXIST) break;
  }
  int error = errno;
  Discard();
  return errno = error, -1;
}

int DurableFile::Write(const uint8_t* data, size_t size) {
  return WriteAll(fd, data, size);
}

int DurableFile::Fail(Step step) {
  failed = step;
  return -1;
}

int DurableFile::Commit() {
  failed = Step::None;
  if (fd < 0 || !held) return errno = EBADF, Fail(Step::Flush);
  if (Files().fsync(fd) != 0) return Fail(Step::Flush);
  int closed = Files().close(fd);  // a write may fail only here
  fd = -1;
  if (closed != 0) return Fail(Step::Close);
  if (Files().rename(buffer, target) != 0) return Fail(Step::Rename);
  held = false;  // it is the target now
  // The rename is durable only once the folder's entry is.
  if (Files().fsyncDirectory(folder) != 0) return Fail(Step::FlushFolder);
  return 0;
}

void DurableFile::Discard() {
  int error = errno;                     // a failure being said keeps its reason
  if (fd >= 0) (void)Files().close(fd);  // its content is being given up
  fd = -1;
  if (held) (void)Files().unlink(buffer);  // best effort: a leftover is the store's to remove
  held = false;
  StorageFree(buffer);
  buffer = nullptr;
  target = folder = nullptr;
  errno = error;
}
