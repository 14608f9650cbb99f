// wrenfield-reg: recognising the store's files. The store is where the
// stand-in looks for it: WRENFIELD_REGISTRY, else
// $XDG_STATE_HOME/wrenfield/registry.reg, else
// ~/.local/state/wrenfield/registry.reg; a symlinked store is followed to
// its target, beside which the log (.log) and the lock (.lock) live.

#include "RegStoreFiles.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

bool StorePath(char* out, size_t capacity) {
  const char* configured = getenv("WRENFIELD_REGISTRY");
  int n;
  if (configured != nullptr && configured[0] != 0) {
    n = snprintf(out, capacity, "%s", configured);
  } else if (getenv("XDG_STATE_HOME") != nullptr && getenv("XDG_STATE_HOME")[0] == '/') {
    n = snprintf(out, capacity, "%s/wrenfield/registry.reg", getenv("XDG_STATE_HOME"));
  } else if (getenv("HOME") != nullptr && getenv("HOME")[0] != 0) {
    n = snprintf(out, capacity, "%s/.local/state/wrenfield/registry.reg", getenv("HOME"));
  } else {
    return false;
  }
  if (n < 0 || static_cast<size_t>(n) >= capacity) return false;
  struct stat info;
  char resolved[PATH_MAX];
  if (lstat(out, &info) == 0 && S_ISLNK(info.st_mode) && realpath(out, resolved) != nullptr) {
    snprintf(out, capacity, "%s", resolved);
  }
  return true;
}

// A file's identity: itself when it exists, else its folder and its name.
struct Identity {
  bool exists;
  dev_t device;
  ino_t inode;
  dev_t folderDevice;
  ino_t folderInode;
  char name[NAME_MAX + 1];
};

bool IdentityOf(const char* path, Identity* identity) {
  *identity = Identity{};
  struct stat info;
  if (stat(path, &info) == 0) {
    identity->exists = true;
    identity->device = info.st_dev;
    identity->inode = info.st_ino;
  }
  const char* slash = strrchr(path, '/');
  char folder[PATH_MAX];
  if (slash == nullptr) {
    snprintf(folder, sizeof folder, ".");
  } else {
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof folder) return false;
    memcpy(folder, path, length);
    folder[length] = 0;
  }
  snprintf(identity->name, sizeof identity->name, "%s", slash == nullptr ? path : slash + 1);
  if (stat(folder, &info) != 0) return identity->exists;
  identity->folderDevice = info.st_dev;
  identity->folderInode = info.st_ino;
  return true;
}

bool Same(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return !a.exists && !b.exists && a.folderDevice == b.folderDevice &&
         a.folderInode == b.folderInode && strcmp(a.name, b.name) == 0;
}

}  // namespace

const char* StoreFileNamed(const char* path) {
  char store[PATH_MAX];
  Identity target;
  if (!StorePath(store, sizeof store) || !IdentityOf(path, &target)) return nullptr;
  struct Neighbour {
    const char* suffix;
    const char* what;
  };
  const Neighbour kFiles[] = {
      {"", "the registry store"}, {".log", "the registry store's log"},
      {".lock", "the registry store's lock"}};
  for (const Neighbour& file : kFiles) {
    char name[PATH_MAX + 8];
    snprintf(name, sizeof name, "%s%s", store, file.suffix);
    Identity identity;
    if (IdentityOf(name, &identity) && Same(target, identity)) return file.what;
  }
  return nullptr;
}
