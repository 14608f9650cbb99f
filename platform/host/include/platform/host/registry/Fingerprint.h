// Host stand-in: what identifies one version of a store file on disk, so an
// unchanged file is not read again. It says nothing about the content: a
// touch or a copy changes it while the content stays (the log's tie to its
// store is the content hash).
#pragma once

#include <stdint.h>
#include <sys/stat.h>

struct Fingerprint {
  bool exists;
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t seconds;
  int64_t nanoseconds;
  uint32_t mode;
  uint32_t owner;
  uint32_t group;
};

constexpr Fingerprint kAbsent = {false, 0, 0, 0, 0, 0, 0, 0, 0};

inline bool Same(const Fingerprint& a, const Fingerprint& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return true;
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.seconds == b.seconds &&
         a.nanoseconds == b.nanoseconds;
}

inline Fingerprint FromStat(const struct stat& info) {
  Fingerprint print;
  print.exists = true;
  print.device = static_cast<uint64_t>(info.st_dev);
  print.inode = static_cast<uint64_t>(info.st_ino);
  print.size = static_cast<uint64_t>(info.st_size);
  print.seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  print.nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  print.mode = static_cast<uint32_t>(info.st_mode & 07777);
  print.owner = static_cast<uint32_t>(info.st_uid);
  print.group = static_cast<uint32_t>(info.st_gid);
  return print;
}

// A path's fingerprint through the file layer; a link there is no file (it
// is never followed), and neither is one that can't be seen.
Fingerprint StatPath(const char* path);
