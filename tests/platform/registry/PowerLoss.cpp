// The power-loss simulator: real operations, with a model of what is durable.

#include "PowerLoss.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>
#include <vector>

namespace {

// Runs registry file operations on the real disk while keeping a second record of which contents
// and folder entries have been flushed, so a power cut can be staged at a chosen operation.
// PowerLossStart records the existing tree as durable and installs the Sim functions, which share
// g_sim. Each tracked change joins a pending list, and a successful flush of its file or folder
// moves it to the durable side. Once the crash point is reached the operations fail with EIO.
// PowerLossApply then rebuilds the tree from the durable state plus a seeded random choice of
// pending changes, and deletes g_sim.
struct Change {
  bool truncate;  // else a write of `bytes` at `offset`
  uint64_t offset;
  std::string bytes;
};

struct Inode {
  // This link also keeps the inode number from being reused, so the number stays a valid key in
  // byInode after the file's last visible name is unlinked.
  std::string keep;    // a hard link that keeps the inode alive
  std::string synced;  // the contents as of the last flush
  std::vector<Change> pending;
  // False until a flush succeeds or the starting snapshot finds the file; until then syncedTime is
  // not used to restore a time.
  bool hasSyncedTime;
  struct timespec syncedTime;
};

// Folders carry -1 as inode, so check `folder` before indexing Simulator::inodes.
struct Entry {
  bool folder;
  int inode;  // for a file
};

// One change to a folder's entries: `removed` goes away, `name` (when not
// empty) comes to hold `entry`. A rename is one change, as on a journal.
struct FolderChange {
  std::string removed;
  std::string name;
  Entry entry;
};

// Names and contents become durable separately: flushing a file commits its Inode only, while its
// name stays pending here until SimFsyncDirectory runs on the folder.
struct Folder {
  std::map<std::string, Entry> durable;
  std::vector<FolderChange> pending;
};

struct Simulator {
  std::string root;
  std::string keepFolder;
  // Compared with a count that starts at 1, so 0 never crashes.
  uint64_t crashPoint = 0;
  uint64_t operations = 0;
  bool crashed = false;
  FlushLie lie = FlushLie::None;
  bool fsyncsFail = false;
  std::vector<Inode> inodes;
  std::map<ino_t, int> byInode;
  // Keyed by path text, not by identity: a folder is found only when spelled as PowerLossStart's
  // root, or as that root plus "/" and a name.
  std::map<std::string, Folder> folders;  // the root and the folders in it
  // Holds indexes rather than pointers, because `inodes` may move its elements when it grows.
  std::map<int, int> descriptors;         // descriptor -> inode index
};

Simulator* g_sim = nullptr;

const RegistryFileOps& Real() {
  return RegistryDefaultFileOps();
}

// "/r/store" gives "/r", and a bare "store" gives ".". The result must match a key of `folders`
// exactly for the path to be tracked.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}
std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
bool Tracked(const std::string& path) {
  return g_sim->folders.count(FolderOf(path)) > 0;
}

// Uses the system calls directly, so these reads work after the crash and are not counted. A file
// that can't be opened reads as empty.
std::string ReadAllOf(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  close(fd);
  return bytes;
}

// The inode behind `path` (lstat, not followed), made known if it is new.
int Know(const std::string& path, bool durable) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  auto found = g_sim->byInode.find(info.st_ino);
  if (found != g_sim->byInode.end()) return found->second;
  Inode inode;
  inode.keep = g_sim->keepFolder + "/" + std::to_string(g_sim->inodes.size());
  // A hard link can't cross file systems, which is why the keep folder sits beside the root.
  if (link(path.c_str(), inode.keep.c_str()) != 0) abort();  // the simulator can't go on
  inode.hasSyncedTime = durable;
  inode.syncedTime = info.st_mtim;
  // Contents found at the start count as flushed. For a file made or first seen later, `synced`
  // stays empty until a flush, and its bytes come from the pending writes.
  if (durable) inode.synced = ReadAllOf(path);
  g_sim->inodes.push_back(inode);
  int index = static_cast<int>(g_sim->inodes.size() - 1);
  g_sim->byInode[info.st_ino] = index;
  return index;
}

// Replays the pending changes in the order they were made, since later writes may overlap earlier
// ones or follow a truncation.
void Commit(Inode* inode, int fd) {
  for (const Change& change : inode->pending) {
    if (change.truncate) {
      inode->synced.resize(change.offset);
    } else {
      if (inode->synced.size() < change.offset + change.bytes.size()) {
        // A write past the end leaves a gap of zero bytes, as in a sparse file: 6 bytes held and 2
        // written at offset 8 give 10 bytes, with 6 and 7 zero.
        inode->synced.resize(change.offset + change.bytes.size());
      }
      inode->synced.replace(change.offset, change.bytes.size(), change.bytes);
    }
  }
  inode->pending.clear();
  struct stat info;
  if (fstat(fd, &info) == 0) {
    inode->hasSyncedTime = true;
    inode->syncedTime = info.st_mtim;
  }
}

// True (and the crash made, when its point is reached) for a changing
// operation that may go ahead.
bool Proceed() {
  if (g_sim->crashed) return false;
  // The operation at the crash point does not happen: with crashPoint 3, two changes reach the
  // disk and the third fails. The count then stays at 3, because later calls return above.
  if (++g_sim->operations == g_sim->crashPoint) {
    g_sim->crashed = true;
    return false;
  }
  return true;
}

// Also used for the failures that PowerLossFailFsyncs asks for, so EIO alone doesn't mean that
// `crashed` is set.
int Crashed() {
  errno = EIO;
  return -1;
}

int SimOpen(const char* path, int flags, mode_t mode) {
  if (g_sim->crashed) return Crashed();
  // A folder opened to list it: nothing of it changes.
  if ((flags & O_DIRECTORY) != 0) return Real().open(path, flags, mode);
  struct stat before;
  // Must be read before the real open, which may create or empty the file and so hide whether
  // anything changed.
  bool existed = lstat(path, &before) == 0;
  // Only a creation, or a truncation that discards bytes, counts as an operation. Reopening an
  // existing file, or truncating an empty one, doesn't shift the crash points.
  bool changes = ((flags & O_CREAT) != 0 && !existed) ||
                 ((flags & O_TRUNC) != 0 && existed && before.st_size > 0);
  if (changes && !Proceed()) return Crashed();
  int fd = Real().open(path, flags, mode);
  if (fd < 0 || !Tracked(path)) return fd;
  int inode = Know(path, existed);
  if (inode < 0) return fd;
  g_sim->descriptors[fd] = inode;
  if (!existed) {
    // The new name is pending even if the file itself is flushed later; only a flush of the folder
    // makes it durable.
    g_sim->folders[FolderOf(path)].pending.push_back(
        FolderChange{"", NameOf(path), {false, inode}});
  } else if ((flags & O_TRUNC) != 0 && before.st_size > 0) {
    g_sim->inodes[inode].pending.push_back(Change{true, 0, ""});
  }
  return fd;
}

ssize_t SimRead(int fd, void* buffer, size_t size) {
  if (g_sim->crashed) return Crashed();
  return Real().read(fd, buffer, size);
}

// Records what was actually written: a short write logs just its first `wrote` bytes, and a failed
// one logs nothing.
ssize_t SimWrite(int fd, const void* buffer, size_t size) {
  if (!Proceed()) return Crashed();
  ssize_t wrote = Real().write(fd, buffer, size);
  auto found = g_sim->descriptors.find(fd);
  if (wrote > 0 && found != g_sim->descriptors.end()) {
    // The position after the write gives the offset, which also holds for appends: ending at 10
    // after 4 bytes means the write began at 6.
    off_t end = lseek(fd, 0, SEEK_CUR);
    g_sim->inodes[found->second].pending.push_back(
        Change{false, static_cast<uint64_t>(end - wrote),
               std::string(static_cast<const char*>(buffer), static_cast<size_t>(wrote))});
  }
  return wrote;
}

int SimFsync(int fd) {
  // A flush counts as an operation even when it is told to fail or to lie, so those settings keep
  // the numbering of crash points.
  if (!Proceed() || g_sim->fsyncsFail) return Crashed();
  // Reports success but leaves the changes pending, so PowerLossApply may still lose them.
  if (g_sim->lie == FlushLie::FileFsync) return 0;
  int result = Real().fsync(fd);
  auto found = g_sim->descriptors.find(fd);
  if (result == 0 && found != g_sim->descriptors.end()) Commit(&g_sim->inodes[found->second], fd);
  return result;
}

int SimClose(int fd) {
  // Forgotten first, since the system may hand the same number to another file. It also keeps
  // PowerLossApply from closing it a second time.
  g_sim->descriptors.erase(fd);
  if (g_sim->crashed) {
    (void)close(fd);
    return Crashed();
  }
  return Real().close(fd);
}

int SimRename(const char* from, const char* to) {
  if (!Proceed()) return Crashed();
  // The inode has to be looked up while the old name still exists.
  int inode = Tracked(from) ? Know(from, false) : -1;
  int result = Real().rename(from, to);
  // Recorded only within one folder, because a FolderChange describes a single folder's entries.
  if (result == 0 && inode >= 0 && FolderOf(from) == FolderOf(to)) {
    g_sim->folders[FolderOf(to)].pending.push_back(
        FolderChange{NameOf(from), NameOf(to), {false, inode}});
  }
  return result;
}

int SimUnlink(const char* path) {
  if (!Proceed()) return Crashed();
  if (Tracked(path)) (void)Know(path, false);  // kept alive for the image
  int result = Real().unlink(path);
  if (result == 0 && Tracked(path)) {
    g_sim->folders[FolderOf(path)].pending.push_back(FolderChange{NameOf(path), "", {}});
  }
  return result;
}

int SimFstat(int fd, struct stat* info) {
  if (g_sim->crashed) return Crashed();
  return Real().fstat(fd, info);
}

int SimLstat(const char* path, struct stat* info) {
  if (g_sim->crashed) return Crashed();
  return Real().lstat(path, info);
}

// pathTemplate is read again after the real call, as the path of the file that was made; its
// folder part must be the same before and after.
int SimMakeTemporary(char* pathTemplate) {
  if (!Proceed()) return Crashed();
  int fd = Real().makeTemporary(pathTemplate);
  if (fd < 0 || !Tracked(pathTemplate)) return fd;
  int inode = Know(pathTemplate, false);
  g_sim->descriptors[fd] = inode;
  g_sim->folders[FolderOf(pathTemplate)].pending.push_back(
      FolderChange{"", NameOf(pathTemplate), {false, inode}});
  return fd;
}

int SimFsyncDirectory(const char* folder) {
  if (!Proceed() || g_sim->fsyncsFail) return Crashed();
  if (g_sim->lie == FlushLie::FolderFsync) return 0;
  int result = Real().fsyncDirectory(folder);
  auto found = g_sim->folders.find(folder);
  if (result == 0 && found != g_sim->folders.end()) {
    Folder& dir = found->second;
    for (const FolderChange& change : dir.pending) {
      // Removal comes before the addition, so a rename from a to b drops a and then points b at
      // the inode, replacing what b held.
      if (!change.removed.empty()) dir.durable.erase(change.removed);
      if (!change.name.empty()) dir.durable[change.name] = change.entry;
    }
    dir.pending.clear();
  }
  return result;
}

int SimLock(int fd, bool exclusive) {
  if (g_sim->crashed) return Crashed();
  return Real().lock(fd, exclusive);
}

int SimUnlock(int fd) {
  if (g_sim->crashed) return Crashed();
  return Real().unlock(fd);
}

int SimFtruncate(int fd, off_t length) {
  if (!Proceed()) return Crashed();
  int result = Real().ftruncate(fd, length);
  auto found = g_sim->descriptors.find(fd);
  if (result == 0 && found != g_sim->descriptors.end()) {
    g_sim->inodes[found->second].pending.push_back(Change{true, static_cast<uint64_t>(length), ""});
  }
  return result;
}

int SimMkdir(const char* path, mode_t mode) {
  struct stat info;
  if (g_sim->crashed) return Crashed();
  if (lstat(path, &info) == 0) return Real().mkdir(path, mode);  // EEXIST: nothing changes
  if (!Proceed()) return Crashed();
  int result = Real().mkdir(path, mode);
  if (result == 0 && Tracked(path)) {
    g_sim->folders[FolderOf(path)].pending.push_back(FolderChange{"", NameOf(path), {true, -1}});
    g_sim->folders[path];  // its entries are tracked from now on
  }
  return result;
}

int SimFchmod(int fd, mode_t mode) {
  if (g_sim->crashed) return Crashed();
  return Real().fchmod(fd, mode);
}

ssize_t SimReadDirectory(int fd, void* buffer, size_t size) {
  if (g_sim->crashed) return Crashed();
  return Real().readDirectory(fd, buffer, size);
}

// Filled by position, so the order must follow RegistryFileOps. Several entries share a signature,
// such as SimFsync, SimClose and SimUnlock, and the compiler would accept them swapped.
const RegistryFileOps kSimulated = {
    SimOpen,      SimRead,  SimWrite,  SimFsync,         SimClose,          SimRename,
    SimUnlink,    SimFstat, SimLstat,  SimMakeTemporary, SimFsyncDirectory, SimLock,
    SimFtruncate, SimMkdir, SimFchmod, SimReadDirectory, SimUnlock,
};

// Takes everything on disk as durable, going one level below the root. `dir` stays valid through
// the recursion because inserting into a std::map doesn't move its elements.
void Snapshot(const std::string& folder, int depth) {
  Folder& dir = g_sim->folders[folder];
  std::vector<std::string> names;
  if (DIR* handle = opendir(folder.c_str())) {
    while (dirent* entry = readdir(handle)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(handle);
  }
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode) && depth == 0) {
      dir.durable[name] = Entry{true, -1};
      Snapshot(path, depth + 1);
    } else if (S_ISREG(info.st_mode)) {
      dir.durable[name] = Entry{false, Know(path, true)};
    }
  }
}

// A path that doesn't exist is harmless: nothing is listed and the failed rmdir is ignored.
void RemoveTree(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* handle = opendir(path.c_str())) {
    while (dirent* entry = readdir(handle)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(handle);
  }
  for (const std::string& name : names) (void)unlink((path + "/" + name).c_str());
  (void)rmdir(path.c_str());  // flat folders only: the keep folder, a store's folder
}

}  // namespace

// A run with crashPoint 0 goes to its end, and PowerLossOperations then gives the number of points
// worth trying, from 1 up to that count.
void PowerLossStart(const std::string& root, uint64_t crashPoint, FlushLie lie) {
  delete g_sim;
  g_sim = new Simulator;
  g_sim->root = root;
  g_sim->keepFolder = root + ".keep";
  g_sim->crashPoint = crashPoint;
  g_sim->lie = lie;
  RemoveTree(g_sim->keepFolder);
  if (mkdir(g_sim->keepFolder.c_str(), 0700) != 0) abort();
  // Needs the keep folder in place, as Know links each file into it, and comes before the
  // simulated operations are installed.
  Snapshot(root, 0);
  TestRegistrySetFileOps(&kSimulated);
}

// Needs a simulation in progress: g_sim is null before PowerLossStart and after PowerLossApply.
void PowerLossFailFsyncs(bool fail) {
  g_sim->fsyncsFail = fail;
}

uint64_t PowerLossOperations() {
  return g_sim->operations;
}
bool PowerLossCrashed() {
  return g_sim->crashed;
}

const char* FileModelName(FileModel model) {
  return model == FileModel::InOrder ? "writes kept in order" : "any subset of writes kept";
}

// Ends the simulation, so read PowerLossOperations and PowerLossCrashed beforehand. It also works
// when no crash point was reached, treating that moment as the power cut.
void PowerLossApply(uint64_t seed, FileModel model) {
  TestRegistrySetFileOps(nullptr);
  // The open descriptors of the crashed process are gone with it.
  for (auto& open : g_sim->descriptors) (void)close(open.first);
  std::mt19937_64 random(seed);
  // Each folder: its durable entries and a random subset of the changes.
  std::map<std::string, std::map<std::string, Entry>> image;
  for (auto& [path, folder] : g_sim->folders) {
    std::map<std::string, Entry> entries = folder.durable;
    for (const FolderChange& change : folder.pending) {
      // Each change is dropped or kept on its own, with even odds. After a temporary file is
      // created and renamed over the store, keeping only the creation leaves the temporary file
      // beside the old store.
      if (random() % 2 == 0) continue;
      if (!change.removed.empty()) entries.erase(change.removed);
      if (!change.name.empty()) entries[change.name] = change.entry;
    }
    image[path] = entries;
  }
  // Each file: its flushed contents and what the model keeps of later writes.
  std::vector<std::string> contents(g_sim->inodes.size());
  for (size_t i = 0; i < g_sim->inodes.size(); ++i) {
    Inode& inode = g_sim->inodes[i];
    std::string bytes = inode.synced;
    size_t count = inode.pending.size();
    // In order: the first `kept` land whole, the next perhaps torn.
    size_t kept = count == 0 ? 0 : static_cast<size_t>(random() % (count + 1));
    for (size_t at = 0; at < count; ++at) {
      const Change& change = inode.pending[at];
      bool torn;
      if (model == FileModel::InOrder) {
        if (at > kept) break;
        torn = at == kept;
        if (torn && random() % 2 == 0) break;
      } else {
        // Of the four picks, 0 and 1 apply the change whole, 2 drops it and 3 tears it. A dropped
        // change doesn't stop later ones from landing.
        uint64_t pick = random() % 4;
        if (pick == 2) continue;
        torn = pick == 3;
      }
      Change applied = change;
      if (torn && !change.truncate && !change.bytes.empty()) {
        // Keeps a strict prefix: a 10-byte write leaves 0 to 9 bytes. Truncations can't be torn
        // and apply whole.
        applied.bytes.resize(random() % change.bytes.size());
      }
      if (applied.truncate) {
        bytes.resize(applied.offset);
      } else {
        if (bytes.size() < applied.offset + applied.bytes.size()) {
          bytes.resize(applied.offset + applied.bytes.size());
        }
        bytes.replace(applied.offset, applied.bytes.size(), applied.bytes);
      }
    }
    contents[i] = bytes;
  }
  // Rewrites the folders: files out, the image's entries in.
  for (auto& [path, entries] : image) {
    std::string parent = FolderOf(path);
    // A subfolder survives only if its own entry in the parent's image did; otherwise it goes with
    // all its files, even flushed ones.
    bool exists =
        path == g_sim->root || (image.count(parent) > 0 && image[parent].count(NameOf(path)) > 0 &&
                                image[parent][NameOf(path)].folder);
    if (!exists) {
      RemoveTree(path);
      continue;
    }
    std::vector<std::string> names;
    if (DIR* handle = opendir(path.c_str())) {
      while (dirent* entry = readdir(handle)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(handle);
    }
    for (const std::string& name : names) {
      struct stat info;
      std::string full = path + "/" + name;
      // Removes names only; the bytes live on through the keep links. The names must be gone
      // because link() below fails on an existing one.
      if (lstat(full.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) (void)unlink(full.c_str());
    }
    for (auto& [name, entry] : entries) {
      // Surviving folders are still on disk from the real mkdir, so they need no work here.
      if (entry.folder) continue;
      Inode& inode = g_sim->inodes[entry.inode];
      const std::string& bytes = contents[entry.inode];
      // A file already holding the right bytes is left alone, which preserves its modification
      // time.
      if (ReadAllOf(inode.keep) != bytes) {
        int fd = open(inode.keep.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
          abort();
        }
        // Rewriting sets a new modification time, so a file that falls back to its flushed
        // contents gets the flushed time back. Other contents keep the time of this rewrite.
        if (bytes == inode.synced && inode.hasSyncedTime) {
          struct timespec times[2] = {inode.syncedTime, inode.syncedTime};
          (void)futimens(fd, times);
        }
        close(fd);
      }
      if (link(inode.keep.c_str(), (path + "/" + name).c_str()) != 0) abort();
    }
  }
  // Only after every link is made: until then the keep folder may hold the last name of a file the
  // image needs.
  RemoveTree(g_sim->keepFolder);
  delete g_sim;
  g_sim = nullptr;
}
