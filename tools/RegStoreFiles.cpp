// wrenfield-reg: recognising the store's files. Their paths come from the
// registry itself (RegistryStoreFiles), so the tool and the store can't
// disagree on where they are.

#include "RegStoreFiles.h"

#include "platform/host/registry/RegistryExport.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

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
  char files[3][PATH_MAX];
  Identity target;
  if (RegistryStoreFiles(files[0], files[1], files[2], PATH_MAX) != ERROR_SUCCESS ||
      !IdentityOf(path, &target)) {
    return nullptr;
  }
  const char* const kWhat[3] = {"the registry store", "the registry store's log",
                                "the registry store's lock"};
  for (int i = 0; i < 3; ++i) {
    Identity identity;
    if (IdentityOf(files[i], &identity) && Same(target, identity)) return kWhat[i];
  }
  return nullptr;
}
