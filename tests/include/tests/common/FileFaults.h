// Fault kinds of the stand-in registry's file layer, for the fault-sweep
// driver (host only): each entry is one operation failing with the errno a
// disk or a file system gives for it, armed through the layer's hook.
#pragma once

#include <errno.h>

#include <string>

#include "platform/host/registry/FileOps.h"
#include "testing/Registry.h"
#include "tests/common/FaultSweep.h"

// The k-th call of one file operation fails with `error` (and each later one
// when persistent). The hook is process-wide, so one file site is armed at a
// time.
class FileFaultSite final : public FaultSite {
 public:
  constexpr FileFaultSite(RegistryFileOperation operation, int error)
      : operation_(operation), error_(error) {}

  void Arm(uint64_t k, bool persistent) const override {
    armed_ = Armed{this, k, persistent, 0, 0};
    TestRegistrySetFileHook(Hook, &armed_);
  }
  FaultTally Disarm() const override {
    TestRegistrySetFileHook(nullptr, nullptr);
    return FaultTally{armed_.events, armed_.faults};
  }
  // Read by the file-fault child (tests/reliability/FileFaultProgram.cpp).
  std::string ChildKnob(uint64_t k, bool persistent) const override {
    return "WRENFIELD_TEST_FILE_FAULT=" + std::to_string(static_cast<int>(operation_)) + ":" +
           std::to_string(k) + ":" + std::to_string(error_) + (persistent ? ":persistent" : "");
  }
  RegistryFileOperation Operation() const { return operation_; }
  int Error() const { return error_; }

 private:
  struct Armed {
    const FileFaultSite* site;
    uint64_t k;
    bool persistent;
    uint64_t events;
    uint64_t faults;
  };
  static int Hook(RegistryFileOperation operation, const char*, void* context) {
    Armed* armed = static_cast<Armed*>(context);
    if (operation != armed->site->operation_) return 0;
    uint64_t number = ++armed->events;
    if (armed->k == 0 || number < armed->k || (number > armed->k && !armed->persistent)) return 0;
    ++armed->faults;
    return armed->site->error_;
  }

  RegistryFileOperation operation_;
  int error_;
  static inline Armed armed_{};
};

// One entry per operation and errno the store must answer for. The errno
// classes are the ones the store tells apart: a full disk (ERROR_DISK_FULL),
// a refusal (ERROR_ACCESS_DENIED) and any other I/O error.
inline const FileFaultSite kOpenDenied{RegistryFileOperation::Open, EACCES};
inline const FileFaultSite kReadFails{RegistryFileOperation::Read, EIO};
inline const FileFaultSite kWriteDiskFull{RegistryFileOperation::Write, ENOSPC};
inline const FileFaultSite kFsyncFails{RegistryFileOperation::Fsync, EIO};
inline const FileFaultSite kTemporaryDiskFull{RegistryFileOperation::MakeTemporary, ENOSPC};
inline const FileFaultSite kTemporaryFails{RegistryFileOperation::MakeTemporary, EIO};
inline const FileFaultSite kRenameFails{RegistryFileOperation::Rename, EIO};
inline const FileFaultSite kRenameDenied{RegistryFileOperation::Rename, EACCES};
inline const FileFaultSite kFolderFsyncFails{RegistryFileOperation::FsyncDirectory, EIO};

inline FaultKind FileFault(const char* name, const FileFaultSite& site) {
  return FaultKind{name, &site, /*persistent=*/false};
}

// Each file operation of a change and of a save failing once.
inline FaultKinds FileFaults() {
  return {FileFault("open fails, access denied", kOpenDenied),
          FileFault("read fails, I/O error", kReadFails),
          FileFault("write fails, disk full", kWriteDiskFull),
          FileFault("fsync fails, I/O error", kFsyncFails),
          FileFault("temporary file fails, disk full", kTemporaryDiskFull),
          FileFault("temporary file fails, I/O error", kTemporaryFails),
          FileFault("rename fails, I/O error", kRenameFails),
          FileFault("rename fails, access denied", kRenameDenied),
          FileFault("folder fsync fails, I/O error", kFolderFsyncFails)};
}
