// Host stand-in: a file written in place of another whole and durably, or
// not at all. The bytes go to a temporary beside the target, named as the
// store names its own ("." + the target's name + "." + 10 random hex digits
// + 6 hex digits of a check over the rest, so the store's leftover cleaner
// knows them); Commit flushes it, renames it over the target and flushes
// the folder. Dropped before Commit, the temporary is removed and the
// target is as it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Digits after the target's name and its dot.
constexpr size_t kTemporarySuffix = 16;

// True when `entry` (a name in the store's folder) is a temporary file name
// this store makes: a user's ".registry.reg.backup" is not one.
bool IsStoreTemporary(const char* storeName, const char* entry);

class DurableFile {
 public:
  // The step of Commit that failed.
  enum class Step { None, Flush, Close, Rename, FlushFolder };

  DurableFile() = default;
  ~DurableFile() { Discard(); }
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // Creates the temporary (mode 0600) in the folder of `target` (the name
  // is cut to fit the file-name limit). -1 with errno on failure.
  int Create(const char* target);
  // For the mode and owner, set before the data so the flush covers them.
  int Descriptor() const { return fd; }
  const char* TemporaryPath() const { return buffer; }
  // Writes all `size` bytes, retrying short writes. -1 with errno.
  int Write(const uint8_t* data, size_t size);
  // fsync, close, rename over the target, fsync of its folder. -1 with
  // errno on failure, and FailedStep() says which: before Rename succeeds
  // the target is as it was and the temporary goes with the owner; at
  // FlushFolder the target is replaced but a power cut may undo it.
  int Commit();
  Step FailedStep() const { return failed; }
  // Closes and removes the temporary, if it is still held.
  void Discard();

 private:
  int Fail(Step step);
  int fd = -1;
  // From StorageAllocate: the temporary's path, then the target's and its
  // folder's.
  char* buffer = nullptr;
  const char* target = nullptr;
  const char* folder = nullptr;
  bool held = false;  // the temporary exists under that path
  Step failed = Step::None;
};
