// The fuzz harnesses' scratch folder and stderr capture.

#include "tests/fuzz/Scratch.h"

#include "tests/fuzz/FuzzCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define WRENFIELD_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WRENFIELD_FUZZ_ASAN 1
#endif
#endif
#ifdef WRENFIELD_FUZZ_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

std::string g_folder;

// Removes one level only: unlink does not delete subfolders, and rmdir succeeds only once the
// folder is empty.
void RemoveFolder() {
  if (g_folder.empty()) return;
  if (DIR* dir = opendir(g_folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      (void)unlink((g_folder + "/" + entry->d_name).c_str());  // best effort at exit
    }
    closedir(dir);
  }
  (void)rmdir(g_folder.c_str());  // best effort at exit
}

// Both descriptors stay at -1 until the first capture, then stay open so that later captures reuse
// them.
int g_savedStderr = -1;
int g_memoryFile = -1;

}  // namespace

const std::string& ScratchFolder() {
  if (!g_folder.empty()) return g_folder;
  // A writable /dev/shm wins; otherwise TMPDIR is used, and /tmp when that is unset or empty.
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
  if (base == nullptr || base[0] == 0) base = "/tmp";
  std::string pattern = std::string(base) + "/wrenfield-fuzz-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer.
  FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr, "cannot create the scratch folder");
  g_folder = pattern;
  // Registered once, since later calls return early. The handler runs before g_folder is destroyed
  // because it is registered after that string's construction.
  atexit(RemoveFolder);
  return g_folder;
}

StderrCapture::StderrCapture() {
  if (g_memoryFile < 0) {
    g_memoryFile = memfd_create("wrenfield-fuzz-stderr", MFD_CLOEXEC);
    // The minimum of 3 keeps the duplicate off descriptors 0 to 2, even if one of them is closed.
    g_savedStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    FUZZ_CHECK(g_memoryFile >= 0 && g_savedStderr >= 0, "cannot set up the stderr capture");
#ifdef WRENFIELD_FUZZ_ASAN
    // A crash inside a captured call must still be reported where it is seen.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_savedStderr)));
#endif
  }
  // The descriptors share one offset, so it goes back to the start too.
  FUZZ_CHECK(ftruncate(g_memoryFile, 0) == 0 && lseek(g_memoryFile, 0, SEEK_SET) == 0,
             "cannot empty the stderr capture");
  FUZZ_CHECK(dup2(g_memoryFile, STDERR_FILENO) == STDERR_FILENO, "cannot redirect stderr");
  FuzzSavedStderr() = g_savedStderr;
}

StderrCapture::~StderrCapture() {
  if (active) (void)Finish();
}

// Restores stderr before reading the capture. The size comes from fstat and pread starts at offset
// 0, because the shared file offset stands wherever the last write left it.
std::string StderrCapture::Finish() {
  active = false;
  FuzzSavedStderr() = -1;
  FUZZ_CHECK(dup2(g_savedStderr, STDERR_FILENO) == STDERR_FILENO, "cannot restore stderr");
  struct stat info;
  FUZZ_CHECK(fstat(g_memoryFile, &info) == 0, "cannot read the stderr capture");
  std::string text(static_cast<size_t>(info.st_size), '\0');
  if (!text.empty()) {
    FUZZ_CHECK(pread(g_memoryFile, &text[0], text.size(), 0) == static_cast<ssize_t>(text.size()),
               "cannot read the stderr capture");
  }
  return text;
}
