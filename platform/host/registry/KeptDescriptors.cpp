// Host stand-in: descriptors kept between calls, and what a forked child
// does with them.

#include "platform/host/registry/KeptDescriptors.h"

#include "platform/host/registry/FileLayer.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<void (*)()> g_forget{nullptr};
std::atomic<bool> g_registered{false};
std::atomic<uint64_t> g_user{0};  // 0: not asked yet; else the user plus one

void InForkedChild() {
  g_user.store(0);
  void (*forget)() = g_forget.load();
  if (forget != nullptr) forget();
}

}  // namespace

void KeptDescriptor::Keep(int fd, const struct stat& info) {
  if (fd_ >= 0 && fd_ != fd) Close();
  fd_ = fd;
  device_ = static_cast<uint64_t>(info.st_dev);
  inode_ = static_cast<uint64_t>(info.st_ino);
}

void KeptDescriptor::Close() {
  if (fd_ >= 0) (void)Files().close(fd_);  // see the header
  fd_ = -1;
}

void KeptDescriptor::CloseInChild() {
  if (fd_ >= 0) (void)close(fd_);  // the parent's copy keeps the file and its lock
  fd_ = -1;
}

void KeptState::Close() {
  lockFile.Close();
  logFile.Close();
  logTimesUnknown = false;
  replaceableKnown = false;
}

void OnForkedChild(void (*forget)()) {
  g_forget.store(forget);
  if (!g_registered.exchange(true)) (void)pthread_atfork(nullptr, nullptr, InForkedChild);
}

uid_t EffectiveUser() {
  uint64_t known = g_user.load();
  if (known != 0) return static_cast<uid_t>(known - 1);
  uid_t user = geteuid();
  g_user.store(static_cast<uint64_t>(user) + 1);
  return user;
}
