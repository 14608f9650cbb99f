// A plain main for builds without libFuzzer: runs each file named on the
// command line (or each file in a named folder) through the harness once.
// A broken property aborts, so the test that runs the file fails.

#include "tests/fuzz/FuzzCheck.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool RunFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "%s: cannot be read\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so a read past its end is caught.
  std::vector<uint8_t> exact(bytes);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  printf("%s: %zu bytes, passed\n", path.c_str(), exact.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    if (stat(argv[i], &info) == 0 && S_ISDIR(info.st_mode)) {
      std::vector<std::string> files;
      if (DIR* dir = opendir(argv[i])) {
        while (dirent* entry = readdir(dir)) {
          if (entry->d_name[0] != '.') files.push_back(std::string(argv[i]) + "/" + entry->d_name);
        }
        closedir(dir);
      }
      std::sort(files.begin(), files.end());
      for (const std::string& file : files) ok = RunFile(file) && ok;
    } else {
      ok = RunFile(argv[i]) && ok;
    }
  }
  return ok ? 0 : 1;
}
