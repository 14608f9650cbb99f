// Store files for the benchmarks, laid out like real exports.

#include "bench/host/StoreFiles.h"

#include <stdio.h>

#include <vector>

namespace {

constexpr long kValuesPerKey = 100;  // the store's values spread over keys of 100

// The text of a store laid out like a real export (the platform's `reg
// export` and the stand-in's writer lay it out alike): UTF-16LE with a
// byte-order mark, CRLF line ends, hex lists wrapped past column 76. Keys
// come in name order and, as in the platform's exports, values in stored
// order, not sorted.
class ExportText {
 public:
  ExportText() { text = "Windows Registry Editor Version 5.00\r\n\r\n"; }
  void Key(const std::string& path) {
    if (open) text += "\r\n";
    text += "[" + path + "]\r\n";
    open = true;
  }
  void Line(const std::string& line) { text += line + "\r\n"; }
  // "name"=prefix then `size` bytes as a wrapped hex list.
  void Hex(const std::string& name, const std::string& prefix, long size, long seed) {
    std::string line = "\"" + name + "\"=" + prefix;
    static const char kDigits[] = "0123456789abcdef";
    for (long i = 0; i < size; ++i) {
      unsigned byte = static_cast<unsigned>((seed * 131 + i * 7) & 0xFF);
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0xF];
      if (i + 1 == size) break;
      line += ',';
      if (line.size() > 76) {
        text += line + "\\\r\n";
        line = "  ";
      }
    }
    Line(line);
  }
  bool Save(const std::string& path) {
    std::string all = text + (open ? "\r\n" : "");
    std::vector<unsigned char> bytes;
    bytes.reserve(2 + all.size() * 2);
    bytes.push_back(0xFF);
    bytes.push_back(0xFE);
    for (char c : all) {
      bytes.push_back(static_cast<unsigned char>(c));
      bytes.push_back(0);
    }
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
  }

 private:
  std::string text;
  bool open = false;
};

}  // namespace

bool MakeStore(const std::string& path, long values, bool shuffled) {
  ExportText store;
  store.Key("HKEY_LOCAL_MACHINE");
  store.Key("HKEY_LOCAL_MACHINE\\Bench");
  char line[160];
  for (long first = 0; first < values; first += kValuesPerKey) {
    snprintf(line, sizeof line, "HKEY_LOCAL_MACHINE\\Bench\\k%05ld", first / kValuesPerKey);
    store.Key(line);
    long count = values - first < kValuesPerKey ? values - first : kValuesPerKey;
    for (long i = 0; i < count; ++i) {
      long value = first + (shuffled ? (i * 37) % count : i);  // 37: prime to 100
      char name[32];
      snprintf(name, sizeof name, "v%07ld", value);
      switch (value % 4) {
        case 0:
          store.Hex(name, value % 8 == 0 ? "hex(2):" : "hex:", 40, value);
          break;
        case 1:
          snprintf(line, sizeof line, "\"%s\"=dword:%08lx", name, value);
          store.Line(line);
          break;
        default:
          snprintf(line, sizeof line, "\"%s\"=\"device setting %07ld, as a stored text\"", name,
                   value);
          store.Line(line);
      }
    }
  }
  return store.Save(path);
}

bool MakeOneKeyStore(const std::string& path, long values, bool reverse) {
  ExportText store;
  store.Key("HKEY_LOCAL_MACHINE");
  store.Key("HKEY_LOCAL_MACHINE\\Bench");
  store.Key("HKEY_LOCAL_MACHINE\\Bench\\k00000");
  char line[128];
  for (long i = 0; i < values; ++i) {
    long value = reverse ? values - 1 - i : i;
    snprintf(line, sizeof line, "\"v%07ld\"=\"device setting %07ld\"", value, value);
    store.Line(line);
  }
  return store.Save(path);
}

bool MakeSiblingKeysStore(const std::string& path, long keys, KeyOrder order) {
  ExportText store;
  store.Key("HKEY_LOCAL_MACHINE");
  store.Key("HKEY_LOCAL_MACHINE\\Bench");
  char line[96];
  for (long i = 0; i < keys; ++i) {
    // 7919, a prime, is prime to the counts measured (2^a 5^b): each key once.
    long key = order == KeyOrder::Sorted     ? i
               : order == KeyOrder::Reversed ? keys - 1 - i
                                             : static_cast<long>((i * 7919LL) % keys);
    snprintf(line, sizeof line, "HKEY_LOCAL_MACHINE\\Bench\\s%07ld", key);
    store.Key(line);
  }
  return store.Save(path);
}
