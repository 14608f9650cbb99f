// The store harnesses' property: load, save, load again, and the stand-in's
// own load of the same bytes from disk.

#include "tests/fuzz/StoreProperty.h"

#include "platform/Win32.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/Store.h"
#include "testing/Heap.h"
#include "testing/Registry.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/Scratch.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kHeapCap = 64ull << 20;

// A tree that frees itself.
struct OwnedTree {
  reg::Tree tree;
  OwnedTree() { FUZZ_CHECK(InitTree(&tree), "out of memory for an empty tree"); }
  ~OwnedTree() { FreeTree(&tree); }
  OwnedTree(const OwnedTree&) = delete;
  OwnedTree& operator=(const OwnedTree&) = delete;
};

// Loads a whole file as the stand-in's loader does: header first, then the
// body counted from line 2.
ParseStatus Load(const uint8_t* bytes, size_t size, UnitBuffer* units, reg::Tree* tree,
                 ParseError* error) {
  // DecodeRegFile sets this to the unit index where parsing of the body starts; it stays 0 if
  // decoding fails, and is then not used.
  uint32_t body = 0;
  ParseStatus status = DecodeRegFile(bytes, size, units, &body, error);
  if (status != ParseStatus::Ok) return status;
  return ParseRegBody(units->Data(), body, units->Count(), 2, ParseMode::Store, tree, error);
}

// Lengths are in UTF-16 units, hence the scaling for memcmp. Two empty runs are equal without
// touching the pointers, which may then be null. The match is exact, so names that differ only in
// case are different.
bool SameUnits(const char16_t* a, uint32_t aLength, const char16_t* b, uint32_t bLength) {
  return aLength == bLength && (aLength == 0 || memcmp(a, b, aLength * sizeof(char16_t)) == 0);
}

// Compares one level only: the name, the values in order and the number of children. SameTree
// visits the children themselves.
bool SameKey(const reg::Key* a, const reg::Key* b) {
  if (!SameUnits(a->name, a->nameLength, b->name, b->nameLength)) return false;
  if (a->children.Count() != b->children.Count()) return false;
  if (a->values.Count() != b->values.Count()) return false;
  for (uint32_t i = 0; i < a->values.Count(); ++i) {
    const reg::Value& x = a->values[i];
    const reg::Value& y = b->values[i];
    if (!SameUnits(x.name, x.nameLength, y.name, y.nameLength)) return false;
    if (!SameData(x, y.type, y.data, y.size)) return false;
  }
  return true;
}

// Compares two trees without recursion: a fuzzed path can be deep.
bool SameTree(const reg::Tree& a, const reg::Tree& b) {
  std::vector<std::pair<const reg::Key*, const reg::Key*>> pending;
  for (uint32_t i = 0; i < kRootCount; ++i) pending.emplace_back(a.roots[i], b.roots[i]);
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    // This must come before the loop below: it proves the child counts equal, so an index valid
    // for x is valid for y too. Children are paired by position, so a different order counts as a
    // different tree.
    if (!SameKey(x, y)) return false;
    for (uint32_t i = 0; i < x->children.Count(); ++i) {
      pending.emplace_back(x->children[i], y->children[i]);
    }
  }
  return true;
}

uint32_t LineOf(const UnitBuffer& units, const char16_t* at) {
  uint32_t line = 1;
  for (const char16_t* unit = units.Data(); unit < at; ++unit) line += *unit == u'\n' ? 1u : 0u;
  return line;
}

void CheckRefusal(size_t size, const UnitBuffer& units, const ParseError& error) {
  FUZZ_CHECK(error.what != nullptr && error.what[0] != 0, "a refusal without a description");
  FUZZ_CHECK(strchr(error.what, '\n') == nullptr, "a description of more than one line");
  if (error.line == 0) {
    // An offset must name a real byte, so 4 bytes allow 0 to 3. Empty input has no such byte, and
    // only offset 0 is accepted.
    FUZZ_CHECK(error.byteOffset < size || (size == 0 && error.byteOffset == 0),
               "an encoding fault past the end of the input");
    return;
  }
  const char16_t* begin = units.Data();
  const char16_t* end = begin + units.Count();
  FUZZ_CHECK(error.textLength == 0 || (error.text >= begin && error.text + error.textLength <= end),
             "an excerpt outside the input");
  for (uint32_t i = 0; i < error.textLength; ++i) {
    FUZZ_CHECK(error.text[i] != u'\n', "an excerpt of more than one line");
  }
  uint32_t lines = LineOf(units, end);
  FUZZ_CHECK(error.line <= lines + 1, "a line number past the input's line count + 1");
  FUZZ_CHECK(error.textLength == 0 || error.line == LineOf(units, error.text),
             "a line number that is not the excerpt's");
}

// The stand-in loads the same bytes from a store file: it must agree, and a
// refusal must be one printable stderr line that names the same place.
void CheckDiskLoad(const uint8_t* bytes, size_t size, ParseStatus status, const reg::Tree& tree,
                   const ParseError& error) {
  const std::string path = ScratchFolder() + "/store.reg";
  // Each run reuses this path, so O_TRUNC is needed: without it, a shorter input would keep the
  // tail of a longer one before it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0, "cannot write the scratch store");
  FUZZ_CHECK(size == 0 || write(fd, bytes, size) == static_cast<ssize_t>(size),
             "cannot write the scratch store");
  close(fd);
  TestRegistryUseStore(path.c_str());
  StderrCapture capture;
  LONG loaded = RegQueryValueExW(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::string report = capture.Finish();
  if (status == ParseStatus::Ok) {
    // Not found is also a success here: the query asks for the root's default value, which an
    // accepted store need not set.
    FUZZ_CHECK(loaded == ERROR_SUCCESS || loaded == ERROR_FILE_NOT_FOUND,
               "the stand-in refuses a store the loader accepts");
    FUZZ_CHECK(report.empty(), "stderr output for a store that was accepted");
    // Compared through a save and a load: the stand-in may hold values it
    // has not parsed yet, and a save writes those as they were read (in
    // the order they were listed).
    ByteBuffer loadedText;
    FUZZ_CHECK(AppendStore(*TheStore().Tree(), &loadedText), "out of memory while saving");
    UnitBuffer loadedUnits;
    OwnedTree reloaded;
    ParseError again;
    FUZZ_CHECK(Load(loadedText.Data(), loadedText.Count(), &loadedUnits, &reloaded.tree, &again) ==
                   ParseStatus::Ok,
               "the loader refuses what the stand-in saved");
    FUZZ_CHECK(SameTree(tree, reloaded.tree), "the stand-in loaded another tree than the loader");
  } else {
    FUZZ_CHECK(loaded == ERROR_REGISTRY_CORRUPT, "a refused store not reported as corrupt");
    FUZZ_CHECK(!report.empty() && report.back() == '\n' && report.find('\n') == report.size() - 1,
               "not exactly one stderr line for a refused store");
    // Stops before the last character, the LF already checked above.
    for (size_t i = 0; i + 1 < report.size(); ++i) {
      FUZZ_CHECK(report[i] >= 0x20 && report[i] < 0x7F, "an unprintable character on stderr");
    }
    std::string place = "wrenfield registry: " + path +
                        (error.line == 0 ? ": byte " + std::to_string(error.byteOffset) + ": "
                                         : ":" + std::to_string(error.line) + ": ");
    FUZZ_CHECK(report.compare(0, place.size(), place) == 0,
               "a stderr line that does not name the refusal's place");
  }
  TestRegistryUseStore(nullptr);  // frees the stand-in's tree and paths
}

}  // namespace

void CheckStoreFile(const uint8_t* bytes, size_t size) {
  // Taken before anything is loaded, so blocks that were already live don't count as left over.
  const uint64_t baseline = TestHeapCounts().liveBlocks;
  {
    // Must outlive the call to CheckRefusal, as error.text points into these units.
    UnitBuffer units;
    ParseError error;
    OwnedTree first;
    ParseStatus status = Load(bytes, size, &units, &first.tree, &error);
    FUZZ_CHECK(status != ParseStatus::OutOfMemory, "out of memory without a fault injected");
    if (status == ParseStatus::Malformed) {
      CheckRefusal(size, units, error);
    } else {
      ByteBuffer saved;
      FUZZ_CHECK(AppendStore(first.tree, &saved), "out of memory while saving");
      UnitBuffer savedUnits;
      OwnedTree second;
      ParseError again;
      FUZZ_CHECK(
          Load(saved.Data(), saved.Count(), &savedUnits, &second.tree, &again) == ParseStatus::Ok,
          "the loader refuses what the writer wrote");
      FUZZ_CHECK(SameTree(first.tree, second.tree), "load(save(tree)) differs from the tree");
      ByteBuffer resaved;
      FUZZ_CHECK(AppendStore(second.tree, &resaved), "out of memory while saving");
      // Compares bytes as well as trees, so a writer that gives equal trees different text is
      // caught too.
      FUZZ_CHECK(resaved.Count() == saved.Count() &&
                     memcmp(resaved.Data(), saved.Data(), saved.Count()) == 0,
                 "save(load(save(tree))) is not save(tree)");
    }
    CheckDiskLoad(bytes, size, status, first.tree, error);
  }
  FUZZ_CHECK(TestHeapCounts().liveBlocks == baseline, "counted blocks left over");
  FUZZ_CHECK(TestHeapCounts().peakBytes <= kHeapCap, "the counted heap passed 64 MB");
}
