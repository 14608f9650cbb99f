// Shared pieces of the stand-in's registry tests.

#include "RegistryTestSupport.h"

#include "platform/host/Utf.h"
#include "tests/common/RegistryWalk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

// Gives registry tests a private store on disk, ways to build and read back its files, and child
// processes for checks that need another user or a rival lock holder. SetUp points the
// process-wide registry at a fresh temporary folder, and TearDown detaches it before deleting that
// folder. Expected .reg text goes from UTF-8 through Wide and Utf16Le into RegFile's result, while
// DumpAt walks the live registry and has TextDump turn it into comparable text.
void StoreTest::SetUp() {
  char name[] = "/tmp/wrenfield-registry-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  folder = name;
  storePath = folder + "/registry.reg";
  TestRegistryUseStore(storePath.c_str());
}

void StoreTest::TearDown() {
  // Counted before the store is switched, which makes the process forget what it holds. EXPECT
  // rather than ASSERT lets the cleanup below run even when a handle leaked.
  EXPECT_EQ(TestRegistryOpenHandles(), 0u) << "a key handle was left open";
  TestRegistrySetFileHook(nullptr, nullptr);
  TestRegistrySetFileOps(nullptr);
  TestRegistryUseStore(nullptr);
  RemoveAll(folder);
}

void SpendFirstFlushPoint() {
  const BYTE datum[1] = {0};
  ASSERT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("first flush point"), 0, REG_BINARY, datum, 1),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, WSTR("first flush point")), ERROR_SUCCESS);
  ASSERT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  // A file that cannot be opened reads the same as an empty one; Exists tells the two apart.
  if (file == nullptr) return bytes;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  fclose(file);
  return bytes;
}

void WriteFileAt(const char* file, int line, const std::string& path, const std::string& bytes) {
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) {
    ADD_FAILURE_AT(file, line) << path << " cannot be opened: " << strerror(errno);
    return;
  }
  size_t wrote = fwrite(bytes.data(), 1, bytes.size(), out);
  // fclose comes first in the condition so that the file is closed even after a short write, and
  // because buffered bytes may fail to reach the disk only then.
  if (fclose(out) != 0 || wrote != bytes.size()) {
    ADD_FAILURE_AT(file, line) << path << ": " << wrote << " of " << bytes.size()
                               << " bytes written";
  }
}

bool Exists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

void RemoveAll(const std::string& path) {
  struct stat info;
  // With lstat a link to a folder is unlinked itself, and the folder it points to keeps its
  // contents.
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    (void)chmod(path.c_str(), 0700);
    // Names are gathered and the folder closed before anything is deleted, so readdir never runs
    // over a changing folder and the recursion holds no descriptors open.
    std::vector<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
      while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(folder);
    }
    for (const std::string& name : names) RemoveAll(path + "/" + name);
    (void)rmdir(path.c_str());
  } else {
    (void)unlink(path.c_str());
  }
}

std::string ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = opendir(path.c_str());
  // Distinguishes a folder that cannot be opened from an empty one, which gives an empty string.
  if (folder == nullptr) return "(none)";
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
  return joined;
}

Text Wide(const std::string& utf8) {
  // UTF-8 never needs more UTF-16 units than it has bytes (four bytes become at most two units),
  // so this size suffices, with one unit left for a terminator.
  std::vector<char16_t> units(utf8.size() + 1);
  long length = Utf8ToUtf16(utf8.c_str(), units.data(), units.size());
  return Text(units.data(), length < 0 ? 0 : static_cast<size_t>(length));
}

std::string Utf16Le(const std::string& utf8) {
  Text units = Wide(utf8);
  std::string bytes;
  // Low byte first whatever the host's byte order: U+00E9 becomes E9 00.
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::string RegFile(const std::string& lines) {
  std::string crlf;
  for (char c : lines) {
    // Every line feed gains a carriage return, so `lines` must use bare "\n". "a\n" ends up as FF
    // FE 61 00 0D 00 0A 00.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return std::string("\xFF\xFE", 2) + Utf16Le(crlf);
}

namespace {

std::string Narrow(const WCHAR* units, size_t count) {
  // One unit takes at most three UTF-8 bytes and a surrogate pair four, so four per unit plus a
  // terminator is enough.
  std::string out(count * 4 + 1, '\0');
  long length = Utf16ToUtf8(units, count, &out[0], out.size());
  out.resize(length < 0 ? 0 : static_cast<size_t>(length));
  return out;
}

// The text of a Dump: "[\PATH]" per key, then "  \"NAME\" TYPE:HEX" per
// value.
struct TextDump {
  std::string out;
  static std::string Path(const RegistryWalkPath& path) {
    std::string text;
    for (const std::u16string& name : path) {
      text += "\\" + Narrow(reinterpret_cast<const WCHAR*>(name.data()), name.size());
    }
    return text;
  }
  void Key(const RegistryWalkPath& path) { out += "[" + Path(path) + "]\n"; }
  void Value(const RegistryWalkPath&, const std::u16string& name, DWORD type,
             const std::vector<uint8_t>& data) {
    char head[32];
    // Closes the name's quote and adds the type in hex: Blob of type 3 holding AB 00 gives the
    // line `  "Blob" 3:ab00`.
    snprintf(head, sizeof head, "\" %x:", type);
    out += "  \"" + Narrow(reinterpret_cast<const WCHAR*>(name.data()), name.size()) + head;
    for (uint8_t byte : data) {
      char hex[4];
      snprintf(hex, sizeof hex, "%02x", byte);
      out += hex;
    }
    out += "\n";
  }
  // Said in the text, where a key of that name would be.
  LONG Unopened(const RegistryWalkPath&, const std::u16string&, LONG) {
    out += "(cannot open)\n";
    return ERROR_SUCCESS;
  }
};

}  // namespace

std::string DumpAt(const char* file, int line, HKEY root, const WCHAR* subkey) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, subkey, 0, KEY_READ, &key);
  // A failed open is returned as text, not reported as a failure, so a test can expect a key to be
  // absent.
  if (status != ERROR_SUCCESS) return "(open failed: " + std::to_string(status) + ")";
  TextDump dump;
  status = WalkKey(key, dump);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    ADD_FAILURE_AT(file, line) << "the walk stopped: " << status << " after\n" << dump.out;
    dump.out += "(walk failed: " + std::to_string(status) + ")\n";
  }
  return dump.out;
}

CapturedStderr::CapturedStderr() {
  char name[] = "/tmp/wrenfield-stderr-XXXXXX";
  int fd = mkstemp(name);
  path = name;
  // Flushed before the switch so that text already buffered goes to the old stderr, not into the
  // capture.
  fflush(stderr);
  saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

CapturedStderr::~CapturedStderr() {
  if (saved >= 0) {
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  unlink(path.c_str());
}

std::string CapturedStderr::Text() {
  fflush(stderr);
  // Reading by path uses a separate file offset, so stderr keeps appending and each call returns
  // everything captured so far.
  return ReadFile(path);
}

std::string AsNobody(const std::string& folder, std::string (*body)(const std::string& folder),
                     bool handOver) {
  int output[2];
  if (pipe(output) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    // Ends a hung body; its end of the pipe then closes and the parent's read loop finishes.
    alarm(20);
    close(output[0]);
    std::string result;
    if (geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      std::string command = "chown -R 65534:65534 '" + folder + "'";
      // Order matters: chown needs root, and setgid would be refused once setuid has given root
      // up.
      if ((handOver && system(command.c_str()) != 0) || setgid(kNobody) != 0 ||
          setuid(kNobody) != 0) {
        result = "skip";
      }
    }
    if (result.empty()) result = body(folder);
    ssize_t ignored = write(output[1], result.data(), result.size());
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    _exit(0);
  }
  // While the parent held this end open, its read would never see end of file.
  close(output[1]);
  std::string result;
  char chunk[256];
  ssize_t got;
  while ((got = read(output[0], chunk, sizeof chunk)) > 0) result.append(chunk, got);
  close(output[0]);
  int status = 0;
  // Reaped only after the pipe is drained; a child blocked on a full pipe would otherwise never
  // exit.
  waitpid(child, &status, 0);
  return result;
}

pid_t ForkStoppedLockHolder(const std::string& lockPath) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char one = 1;
    // Sent only once the lock is held, so the parent's one-byte read doubles as the wait for it.
    if (write(ready[1], &one, 1) != 1) _exit(1);
    raise(SIGSTOP);
    _exit(0);  // closing the descriptor releases the lock
  }
  // Lets the read return 0 instead of blocking when the child exits before taking the lock.
  close(ready[1]);
  char one = 0;
  bool held = holder > 0 && read(ready[0], &one, 1) == 1;
  close(ready[0]);
  if (holder > 0 && !held) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  return held ? holder : -1;
}
