// Shared pieces of the stand-in's registry tests.

#include "RegistryTestSupport.h"

#include "platform/host/Utf.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

void StoreTest::SetUp() {
  char name[] = "/tmp/wrenfield-registry-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  folder = name;
  storePath = folder + "/registry.reg";
  TestRegistryUseStore(storePath.c_str());
}

void StoreTest::TearDown() {
  EXPECT_EQ(TestRegistryOpenHandles(), 0u) << "a key handle was left open";
  TestRegistrySetFileHook(nullptr, nullptr);
  TestRegistrySetFileOps(nullptr);
  TestRegistrySetFirstFlushFolds(true);
  TestRegistryUseStore(nullptr);
  RemoveAll(folder);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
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
  if (fclose(out) != 0 || wrote != bytes.size()) {
    ADD_FAILURE_AT(file, line) << path << ": " << wrote << " of " << bytes.size()
                               << " bytes written";
  }
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void RemoveAll(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    (void)chmod(path.c_str(), 0700);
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
  std::vector<char16_t> units(utf8.size() + 1);
  long length = Utf8ToUtf16(utf8.c_str(), units.data(), units.size());
  return Text(units.data(), length < 0 ? 0 : static_cast<size_t>(length));
}

std::string Utf16Le(const std::string& utf8) {
  Text units = Wide(utf8);
  std::string bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::string RegFile(const std::string& lines) {
  std::string crlf;
  for (char c : lines) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return std::string("\xFF\xFE", 2) + Utf16Le(crlf);
}

namespace {

std::string Narrow(const WCHAR* units, size_t count) {
  std::string out(count * 4 + 1, '\0');
  long length = Utf16ToUtf8(units, count, &out[0], out.size());
  out.resize(length < 0 ? 0 : static_cast<size_t>(length));
  return out;
}

void DumpKey(const char* file, int line, HKEY key, const std::string& path, std::string* out) {
  *out += "[" + path + "]\n";
  for (DWORD i = 0;; ++i) {
    static WCHAR name[16384];
    DWORD length = 16384;
    DWORD type = 0;
    DWORD size = 0;
    if (RegEnumValueW(key, i, name, &length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      break;
    std::vector<BYTE> data(size + 1);
    length = 16384;
    LONG status = RegEnumValueW(key, i, name, &length, nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS) {
      ADD_FAILURE_AT(file, line) << "value " << i << " of [" << path
                                 << "] cannot be read: " << status;
    }
    char head[32];
    snprintf(head, sizeof head, "\" %x:", type);
    *out += "  \"" + Narrow(name, length) + head;
    for (DWORD b = 0; b < size; ++b) {
      char hex[4];
      snprintf(hex, sizeof hex, "%02x", data[b]);
      *out += hex;
    }
    *out += "\n";
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[300];
    DWORD length = 300;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    HKEY child = nullptr;
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) {
      *out += "(cannot open)\n";
      continue;
    }
    DumpKey(file, line, child, path + "\\" + Narrow(name, length), out);
    RegCloseKey(child);
  }
}

}  // namespace

std::string DumpAt(const char* file, int line, HKEY root, const WCHAR* subkey) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, subkey, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return "(open failed: " + std::to_string(status) + ")";
  std::string out;
  DumpKey(file, line, key, "", &out);
  RegCloseKey(key);
  return out;
}

CapturedStderr::CapturedStderr() {
  char name[] = "/tmp/wrenfield-stderr-XXXXXX";
  int fd = mkstemp(name);
  path = name;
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
  return ReadFile(path);
}

std::string AsNobody(const std::string& folder, std::string (*body)(const std::string& folder),
                     bool handOver) {
  int output[2];
  if (pipe(output) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    alarm(20);
    close(output[0]);
    std::string result;
    if (geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      std::string command = "chown -R 65534:65534 '" + folder + "'";
      if ((handOver && system(command.c_str()) != 0) || setgid(kNobody) != 0 ||
          setuid(kNobody) != 0) {
        result = "skip";
      }
    }
    if (result.empty()) result = body(folder);
    ssize_t ignored = write(output[1], result.data(), result.size());
    (void)ignored;
    _exit(0);
  }
  close(output[1]);
  std::string result;
  char chunk[256];
  ssize_t got;
  while ((got = read(output[0], chunk, sizeof chunk)) > 0) result.append(chunk, got);
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return result;
}
