// Host stand-in: the store's temporary files, named so the store knows its
// own ("." + the store's name + "." + 10 random hex digits + 6 hex digits
// of a check over the rest), and owned so they go away unless kept.
#pragma once

#include <stddef.h>

// Digits after the store's name and its dot.
constexpr size_t kTemporarySuffix = 16;

// True when `entry` (a name in the store's folder) is a temporary file name
// this store makes: a user's ".registry.reg.backup" is not one.
bool IsStoreTemporary(const char* storeName, const char* entry);

// A file created under a fresh name beside the store, removed when the
// owner goes unless Keep() renamed it into place.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() { Discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file in `folder` for the store named `storeName` (the name
  // is cut to fit the file-name limit). -1 with errno on failure.
  int Create(const char* folder, const char* storeName);
  int Descriptor() const { return fd; }
  const char* Path() const { return path; }
  // Closes the descriptor, checking the close (a write may fail there).
  int Close();
  // Renames the file over `target`; from then on it is not removed.
  int Keep(const char* target);
  // Closes and removes the file, if it is still held.
  void Discard();

 private:
  int fd = -1;
  char* path = nullptr;  // from StorageAllocate
};
