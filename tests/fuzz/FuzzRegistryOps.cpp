// Fuzz harness fuzz_registry_ops: the input decodes into up to 64 registry
// calls on a store of the harness's own, run on the stand-in and on a small
// reference model (maps keyed by case-folded names). Checks:
//  - every status code agrees with the model; ERROR_NOT_ENOUGH_MEMORY only
//    where an allocation was made to fail, and then the call changed
//    nothing (one op arms the test heap for the next call);
//  - returned names, types and data agree, and nothing is written past them;
//  - open handles agree, nothing reaches stderr, no temporary file is left;
//  - at the end, the store folded and loaded from its file equals the model,
//    and every counted block is given back.
// The store's fsyncs are skipped: durability is not what this checks, and
// flushing each change would make the harness a hundred times slower.

#include "platform/Win32.h"
#include "platform/host/registry/FileOps.h"
#include "platform/host/registry/RegParse.h"
#include "testing/Heap.h"
#include "testing/Platform.h"
#include "testing/Registry.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/Scratch.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- The input, read a byte at a time (zeros once it runs out).

class Input {
 public:
  Input(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }

 private:
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

// ---- What the calls are made with.

std::u16string Repeat(char16_t unit, size_t count) {
  return std::u16string(count, unit);
}

struct NameChoice {
  bool isNull;
  std::u16string text;
};

// Subkey arguments: case variants, paths, the length limits (256 is the
// longest name), a line break and `]` (a store line's end) inside names, an
// injected key line, a terminal escape, leading, doubled and trailing
// backslashes, and null.
const std::vector<NameChoice>& SubkeyNames() {
  static const std::vector<NameChoice> names = {
      {false, u"a"},
      {false, u"A"},
      {false, u"b"},
      {false, u"Ab\\c"},
      {false, u"aB\\C"},
      {false, u"\u00e4"},
      {false, u"\u00c4\\d"},
      {false, Repeat(u'k', 255)},
      {false, Repeat(u'K', 256)},
      {false, Repeat(u'k', 257)},
      {false, u"x\r\ny"},
      {false, u"e]"},
      {false, u""},
      {false, u"\\lead"},
      {false, u"a\\\\b"},
      {false, u"a\\"},
      {false, u"]\r\n[HKEY_LOCAL_MACHINE\\Injected"},
      {false, u"z\x1b[2J"},
      {true, u""},
  };
  return names;
}

// Value names: the unnamed value, case variants, quotes, line breaks and
// an injected value line, the limit (16383) and one past it.
const std::vector<NameChoice>& ValueNames() {
  static const std::vector<NameChoice> names = {
      {false, u""},
      {true, u""},
      {false, u"v"},
      {false, u"V"},
      {false, u"w"},
      {false, u"x\"=\"y"},
      {false, u"l\r\n\"w\"=\"z"},
      {false, u"]"},
      {false, u"\\"},
      {false, Repeat(u'n', 255)},
      {false, Repeat(u'N', 16383)},
      {false, Repeat(u'n', 16384)},
      {false, u"\u00e4"},
      {false, u"\u00c4"},
  };
  return names;
}

const DWORD kTypes[] = {REG_SZ,    REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY,
                        REG_DWORD, REG_NONE,      REG_QWORD,    0x12345678};

// Requested access and the rights the model grants for it.
struct AccessChoice {
  REGSAM desired;
  bool query;
  bool set;
  bool enumerate;
};
const AccessChoice kAccess[] = {
    {KEY_ALL_ACCESS, true, true, true},  {KEY_READ, true, false, true},
    {KEY_WRITE, false, true, false},     {KEY_QUERY_VALUE, true, false, false},
    {KEY_SET_VALUE, false, true, false}, {0, false, false, false},
    {MAXIMUM_ALLOWED, true, true, true}, {GENERIC_READ, true, false, true},
};

LPCWSTR Wide(const NameChoice& name) {
  return name.isNull ? nullptr : reinterpret_cast<LPCWSTR>(name.text.c_str());
}

// ---- The model.

// Names compare after folding ASCII and Latin-1 letters, which covers every
// name above.
std::u16string Fold(const std::u16string& name) {
  std::u16string folded = name;
  for (char16_t& unit : folded) {
    if ((unit >= u'A' && unit <= u'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7)) {
      unit = static_cast<char16_t>(unit + 0x20);
    }
  }
  return folded;
}

struct ModelValue {
  std::u16string name;  // as first written
  DWORD type;
  std::vector<uint8_t> data;
};

struct ModelKey {
  std::u16string name;                                           // as created
  std::map<std::u16string, std::unique_ptr<ModelKey>> children;  // by folded name
  std::map<std::u16string, ModelValue> values;                   // by folded name
};

const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
const char16_t* const kRootNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER",
                                      u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"};

struct Slot {
  HKEY real = nullptr;  // what the caller's variable holds
  bool open = false;
  bool isRoot = false;
  uint32_t root = 0;
  std::vector<std::u16string> path;  // folded
  AccessChoice access{};
};

constexpr uint32_t kSlots = 8;

struct Model {
  ModelKey roots[4];
  Slot slots[kSlots];
};

// A handle as a call sees it.
struct Ref {
  uint32_t root;
  std::vector<std::u16string> path;
  AccessChoice access;
};

// Picks a handle: the two roots the program uses, or one of the slots
// (open, closed or never filled).
HKEY PickHandle(Model& model, uint8_t choice, LONG* status, Ref* ref) {
  uint32_t which = choice % (kSlots + 2);
  if (which < 2) {
    uint32_t root = which == 0 ? 2 : 1;  // HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER
    *status = ERROR_SUCCESS;
    *ref = Ref{root, {}, kAccess[0]};
    return kRoots[root];
  }
  Slot& slot = model.slots[which - 2];
  if (!slot.open) {
    *status = ERROR_INVALID_HANDLE;
    return slot.real;
  }
  *status = ERROR_SUCCESS;
  *ref = Ref{slot.root, slot.path, slot.access};
  if (slot.isRoot) ref->access = kAccess[0];
  return slot.real;
}

ModelKey* Walk(Model& model, const Ref& ref) {
  ModelKey* key = &model.roots[ref.root];
  for (const std::u16string& name : ref.path) {
    auto found = key->children.find(name);
    if (found == key->children.end()) return nullptr;
    key = found->second.get();
  }
  return key;
}

// Splits a subkey argument as the platform does: a leading backslash is a
// bad path, empty components are skipped, a name longer than 256 units is
// refused, and so is a line break in a name to be created.
LONG Split(const NameChoice& subkey, bool creating, std::vector<std::u16string>* parts) {
  if (subkey.isNull || subkey.text.empty()) return ERROR_SUCCESS;
  if (subkey.text[0] == u'\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  while (start <= subkey.text.size()) {
    size_t end = subkey.text.find(u'\\', start);
    if (end == std::u16string::npos) end = subkey.text.size();
    std::u16string name = subkey.text.substr(start, end - start);
    if (name.size() > 256) return ERROR_INVALID_PARAMETER;
    if (creating && name.find_first_of(u"\r\n") != std::u16string::npos) {
      return ERROR_INVALID_PARAMETER;
    }
    if (!name.empty()) parts->push_back(name);
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Text stored without its terminator is reported with one.
// What a query reports for a value: its bytes exactly as stored (observed
// under Wine: text without a terminator is reported at its stored size; an
// uncounted NUL unit may follow it in the caller's buffer).
std::vector<uint8_t> Reported(const ModelValue& value) {
  return value.data;
}

// ---- Running one call on both.

constexpr uint8_t kFill = 0xAB;

struct Run {
  Model model;
  uint32_t unreachable = 0;  // handles still open whose variable was overwritten
  uint64_t armAt = 0;        // the next call's k-th allocation fails (0: none)
  bool armPersistent = false;
  uint32_t call = 0;
};

// Arms the test heap for one call; afterwards tells whether it refused.
class Armed {
 public:
  explicit Armed(Run& run) {
    if (run.armAt != 0) {
      TestHeapFailAt(run.armAt,
                     run.armPersistent ? HeapFailMode::Persistent : HeapFailMode::Transient);
    }
    armed = run.armAt != 0;
    run.armAt = 0;
  }
  // Disarms; true when an allocation was made to fail during the call.
  bool Faulted() {
    bool faulted = armed && TestHeapCounts().faults > 0;
    TestHeapDisarm();
    return faulted;
  }

 private:
  bool armed;
};

// The status agrees with the model, or is out-of-memory after a fault. True
// when the model's outcome applies.
bool Agrees(LONG actual, LONG expected, bool faulted) {
  if (actual == ERROR_NOT_ENOUGH_MEMORY && expected != ERROR_NOT_ENOUGH_MEMORY) {
    FUZZ_CHECK(faulted, "ERROR_NOT_ENOUGH_MEMORY without an injected fault");
    return false;
  }
  if (actual != expected) {
    char what[96];
    snprintf(what, sizeof what, "status %ld differs from the model's %ld",
             static_cast<long>(actual), static_cast<long>(expected));
    FuzzFailure(__FILE__, __LINE__, what);
  }
  return true;
}

void OpenOrCreate(Run& run, Input& in, bool creating) {
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, in.Byte(), &status, &ref);
  const NameChoice& subkey = SubkeyNames()[in.Byte() % SubkeyNames().size()];
  const AccessChoice& access = kAccess[in.Byte() % 8];
  Slot& target = run.model.slots[in.Byte() % kSlots];

  // The model's outcome.
  Slot made;
  DWORD disposition = 0;
  std::vector<std::u16string> parts;
  ModelKey* key = nullptr;
  bool rootItself = !creating && status == ERROR_SUCCESS && ref.path.empty() &&
                    (subkey.isNull || subkey.text.empty()) && source == kRoots[ref.root];
  if (status == ERROR_SUCCESS && !rootItself) status = Split(subkey, creating, &parts);
  if (status == ERROR_SUCCESS && !rootItself) {
    key = Walk(run.model, ref);
    if (key == nullptr) status = ERROR_KEY_DELETED;
  }
  size_t existing = 0;
  if (status == ERROR_SUCCESS && !rootItself) {
    for (; existing < parts.size(); ++existing) {
      auto found = key->children.find(Fold(parts[existing]));
      if (found == key->children.end()) break;
      key = found->second.get();
    }
    if (existing < parts.size() && !creating) status = ERROR_FILE_NOT_FOUND;
    disposition =
        existing < parts.size() || parts.empty() ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }

  HKEY result = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
  DWORD gotDisposition = 0xdeadbeef;
  Armed armed(run);
  LONG actual = creating ? RegCreateKeyExW(source, Wide(subkey), 0, nullptr, 0, access.desired,
                                           nullptr, &result, &gotDisposition)
                         : RegOpenKeyExW(source, Wide(subkey), 0, access.desired, &result);
  bool applies = Agrees(actual, status, armed.Faulted());
  if (target.open && !target.isRoot) ++run.unreachable;  // its handle stays open
  if (actual != ERROR_SUCCESS) {
    // A failed call clears the result, except a create from a zero key,
    // which leaves the caller's variable as it was (observed under Wine).
    if (creating && source == nullptr) {
      FUZZ_CHECK(result == reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef)),
                 "a create from a zero key touched the result");
    } else {
      FUZZ_CHECK(result == nullptr, "a failed open leaves a handle behind");
    }
    target = Slot{};  // the caller's variable now holds null
    return;
  }
  (void)applies;  // a success is the model's outcome
  if (creating) FUZZ_CHECK(gotDisposition == disposition, "a disposition that differs");
  made.real = result;
  made.open = true;
  made.root = ref.root;
  made.access = access;
  if (rootItself) {
    made.isRoot = true;
    FUZZ_CHECK(result == source, "a root opened with no subkey is not the root itself");
  } else {
    made.path = ref.path;
    for (size_t i = 0; i < parts.size(); ++i) {
      std::u16string folded = Fold(parts[i]);
      if (i >= existing) {
        auto child = std::make_unique<ModelKey>();
        child->name = parts[i];
        ModelKey* next = child.get();
        key->children[folded] = std::move(child);
        key = next;
      }
      made.path.push_back(folded);
    }
    for (const Slot& other : run.model.slots) {
      FUZZ_CHECK(!other.open || other.isRoot || other.real != result,
                 "a new handle equals one still open");
    }
  }
  target = made;
}

void SetValue(Run& run, Input& in) {
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, in.Byte(), &status, &ref);
  const NameChoice& name = ValueNames()[in.Byte() % ValueNames().size()];
  DWORD type = kTypes[in.Byte() % 8];
  uint8_t length = in.Byte();
  std::vector<uint8_t> data;
  bool nullData = length >= 250;
  DWORD size = length == 255 ? 4 : 0;  // null data of a nonzero size
  if (!nullData) {
    for (uint32_t i = 0; i < length % 48u; ++i) data.push_back(in.Byte());
    size = static_cast<DWORD>(data.size());
  }
  if (status == ERROR_SUCCESS && !ref.access.set) status = ERROR_ACCESS_DENIED;
  if (status == ERROR_SUCCESS && name.text.size() > 16383) status = ERROR_INVALID_PARAMETER;
  if (status == ERROR_SUCCESS && nullData && size > 0) status = ERROR_NOACCESS;
  ModelKey* key = status == ERROR_SUCCESS ? Walk(run.model, ref) : nullptr;
  if (status == ERROR_SUCCESS && key == nullptr) status = ERROR_KEY_DELETED;

  Armed armed(run);
  LONG actual = RegSetValueExW(source, Wide(name), 0, type, nullData ? nullptr : data.data(), size);
  if (!Agrees(actual, status, armed.Faulted()) || actual != ERROR_SUCCESS) return;
  std::u16string folded = Fold(name.text);
  auto found = key->values.find(folded);
  if (found == key->values.end()) {
    key->values[folded] = ModelValue{name.text, type, data};
  } else {
    found->second.type = type;  // the name keeps its first spelling
    found->second.data = data;
  }
}

// A value's type and bytes as a call returned them, against the model.
void CheckData(const ModelValue& value, DWORD type, const std::vector<uint8_t>& buffer,
               DWORD size) {
  std::vector<uint8_t> expected = Reported(value);
  FUZZ_CHECK(type == value.type, "a type that differs from the model's");
  FUZZ_CHECK(size == expected.size(), "a size that differs from the model's");
  if (buffer.empty()) return;
  FUZZ_CHECK(expected.empty() || memcmp(buffer.data(), expected.data(), expected.size()) == 0,
             "data that differs from the model's");
  // An odd-sized text may get a NUL unit after it; nothing goes further.
  for (size_t i = expected.size() + 2; i < buffer.size(); ++i) {
    FUZZ_CHECK(buffer[i] == kFill, "a write past the reported data");
  }
}

const DWORD kDataBuffers[] = {0, 3, 70};  // 0: no buffer, ask for the size

void QueryValue(Run& run, Input& in) {
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, in.Byte(), &status, &ref);
  const NameChoice& name = ValueNames()[in.Byte() % ValueNames().size()];
  DWORD capacity = kDataBuffers[in.Byte() % 3];
  if (status == ERROR_SUCCESS && !ref.access.query) status = ERROR_ACCESS_DENIED;
  ModelKey* key = status == ERROR_SUCCESS ? Walk(run.model, ref) : nullptr;
  if (status == ERROR_SUCCESS && key == nullptr) status = ERROR_KEY_DELETED;
  const ModelValue* value = nullptr;
  if (status == ERROR_SUCCESS) {
    auto found = key->values.find(Fold(name.text));
    if (found == key->values.end()) {
      status = ERROR_FILE_NOT_FOUND;
    } else {
      value = &found->second;
      if (capacity > 0 && capacity < Reported(*value).size()) status = ERROR_MORE_DATA;
    }
  }
  std::vector<uint8_t> buffer(capacity, kFill);
  DWORD type = 0xdeadbeef;
  DWORD size = capacity;
  Armed armed(run);
  LONG actual = RegQueryValueExW(source, Wide(name), nullptr, &type,
                                 capacity > 0 ? buffer.data() : nullptr, &size);
  if (!Agrees(actual, status, armed.Faulted())) return;
  if (actual == ERROR_SUCCESS) CheckData(*value, type, buffer, size);
  if (actual == ERROR_MORE_DATA) {
    FUZZ_CHECK(size == Reported(*value).size(), "ERROR_MORE_DATA without the size needed");
    for (uint8_t byte : buffer) FUZZ_CHECK(byte == kFill, "a write into too small a buffer");
  }
}

const DWORD kNameBuffers[] = {1, 4, 257, 16384};

void EnumKey(Run& run, Input& in) {
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, in.Byte(), &status, &ref);
  DWORD index = in.Byte() % 5;
  DWORD capacity = kNameBuffers[in.Byte() % 4];
  if (status == ERROR_SUCCESS && !ref.access.enumerate) status = ERROR_ACCESS_DENIED;
  ModelKey* key = status == ERROR_SUCCESS ? Walk(run.model, ref) : nullptr;
  if (status == ERROR_SUCCESS && key == nullptr) status = ERROR_KEY_DELETED;
  const ModelKey* child = nullptr;
  if (status == ERROR_SUCCESS) {
    if (index >= key->children.size()) {
      status = ERROR_NO_MORE_ITEMS;
    } else {
      child = std::next(key->children.begin(), index)->second.get();
      if (child->name.size() + 1 > capacity) status = ERROR_MORE_DATA;
    }
  }
  std::vector<char16_t> buffer(capacity + 1, u'\xABAB');
  DWORD length = capacity;
  Armed armed(run);
  LONG actual = RegEnumKeyExW(source, index, reinterpret_cast<LPWSTR>(buffer.data()), &length,
                              nullptr, nullptr, nullptr, nullptr);
  if (!Agrees(actual, status, armed.Faulted())) return;
  if (actual == ERROR_MORE_DATA) FUZZ_CHECK(length == capacity, "a length changed on MORE_DATA");
  if (actual != ERROR_SUCCESS) return;
  FUZZ_CHECK(length == child->name.size() && std::u16string(buffer.data(), length) == child->name &&
                 buffer[length] == 0,
             "an enumerated key name that differs from the model's");
  FUZZ_CHECK(buffer[capacity] == u'\xABAB', "a write past the name buffer");
}

void EnumValue(Run& run, Input& in) {
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, in.Byte(), &status, &ref);
  DWORD index = in.Byte() % 5;
  DWORD nameCapacity = kNameBuffers[in.Byte() % 4];
  DWORD capacity = kDataBuffers[in.Byte() % 3];
  if (status == ERROR_SUCCESS && !ref.access.query) status = ERROR_ACCESS_DENIED;
  ModelKey* key = status == ERROR_SUCCESS ? Walk(run.model, ref) : nullptr;
  if (status == ERROR_SUCCESS && key == nullptr) status = ERROR_KEY_DELETED;
  const ModelValue* value = nullptr;
  bool nameFits = true;
  if (status == ERROR_SUCCESS) {
    if (index >= key->values.size()) {
      status = ERROR_NO_MORE_ITEMS;
    } else {
      value = &std::next(key->values.begin(), index)->second;
      nameFits = value->name.size() + 1 <= nameCapacity;
      if (!nameFits || (capacity > 0 && capacity < Reported(*value).size())) {
        status = ERROR_MORE_DATA;
      }
    }
  }
  std::vector<char16_t> name(nameCapacity + 1, u'\xABAB');
  DWORD nameLength = nameCapacity;
  std::vector<uint8_t> buffer(capacity, kFill);
  DWORD type = 0xdeadbeef;
  DWORD size = capacity;
  Armed armed(run);
  LONG actual = RegEnumValueW(source, index, reinterpret_cast<LPWSTR>(name.data()), &nameLength,
                              nullptr, &type, capacity > 0 ? buffer.data() : nullptr, &size);
  if (!Agrees(actual, status, armed.Faulted())) return;
  FUZZ_CHECK(name[nameCapacity] == u'\xABAB', "a write past the name buffer");
  if (actual == ERROR_MORE_DATA) {
    FUZZ_CHECK(size == Reported(*value).size(), "ERROR_MORE_DATA without the size needed");
    for (uint8_t byte : buffer) FUZZ_CHECK(byte == kFill, "a write into too small a buffer");
  }
  if (actual != ERROR_SUCCESS) return;
  FUZZ_CHECK(nameLength == value->name.size() &&
                 std::u16string(name.data(), nameLength) == value->name && name[nameLength] == 0,
             "an enumerated value name that differs from the model's");
  CheckData(*value, type, buffer, size);
}

void DeleteValue(Run& run, Input& in) {
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, in.Byte(), &status, &ref);
  const NameChoice& name = ValueNames()[in.Byte() % ValueNames().size()];
  if (status == ERROR_SUCCESS && !ref.access.set) status = ERROR_ACCESS_DENIED;
  ModelKey* key = status == ERROR_SUCCESS ? Walk(run.model, ref) : nullptr;
  if (status == ERROR_SUCCESS && key == nullptr) status = ERROR_KEY_DELETED;
  std::u16string folded = Fold(name.text);
  if (status == ERROR_SUCCESS && key->values.count(folded) == 0) status = ERROR_FILE_NOT_FOUND;
  Armed armed(run);
  LONG actual = RegDeleteValueW(source, Wide(name));
  if (Agrees(actual, status, armed.Faulted()) && actual == ERROR_SUCCESS) {
    key->values.erase(folded);
  }
}

void DeleteKey(Run& run, Input& in) {
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, in.Byte(), &status, &ref);
  const NameChoice& subkey = SubkeyNames()[in.Byte() % SubkeyNames().size()];
  std::vector<std::u16string> parts;
  if (status == ERROR_SUCCESS && subkey.isNull) status = ERROR_INVALID_PARAMETER;
  if (status == ERROR_SUCCESS) status = Split(subkey, /*creating=*/false, &parts);
  ModelKey* key = status == ERROR_SUCCESS ? Walk(run.model, ref) : nullptr;
  if (status == ERROR_SUCCESS && key == nullptr) status = ERROR_KEY_DELETED;
  ModelKey* parent = nullptr;
  std::u16string folded;
  for (size_t i = 0; status == ERROR_SUCCESS && i < parts.size(); ++i) {
    folded = Fold(parts[i]);
    auto found = key->children.find(folded);
    if (found == key->children.end()) {
      status = ERROR_FILE_NOT_FOUND;
      break;
    }
    parent = key;
    key = found->second.get();
  }
  Ref parentRef = ref;
  if (status == ERROR_SUCCESS && parts.empty()) {
    // An empty subkey deletes the handle's own key.
    if (ref.path.empty()) {
      status = ERROR_ACCESS_DENIED;  // a root
    } else {
      folded = ref.path.back();
      parentRef.path.pop_back();
      parent = Walk(run.model, parentRef);
    }
  }
  if (status == ERROR_SUCCESS && !key->children.empty()) status = ERROR_ACCESS_DENIED;
  Armed armed(run);
  LONG actual = RegDeleteKeyW(source, Wide(subkey));
  if (Agrees(actual, status, armed.Faulted()) && actual == ERROR_SUCCESS) {
    parent->children.erase(folded);
  }
}

void CloseKey(Run& run, Input& in) {
  uint8_t choice = in.Byte();
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, choice, &status, &ref);
  Armed armed(run);
  LONG actual = RegCloseKey(source);
  bool agreed = Agrees(actual, status, armed.Faulted());
  // A valid handle is closed even when the flush its close makes runs out
  // of memory (nothing allocates before it is released).
  if (status == ERROR_SUCCESS && (actual == ERROR_SUCCESS || !agreed) &&
      choice % (kSlots + 2) >= 2) {
    // The variable keeps the value; a root stays usable after its close.
    Slot& slot = run.model.slots[choice % (kSlots + 2) - 2];
    if (!slot.isRoot) slot.open = false;
  }
}

void FlushKey(Run& run, Input& in) {
  Ref ref;
  LONG status;
  HKEY source = PickHandle(run.model, in.Byte(), &status, &ref);
  Armed armed(run);
  LONG actual = RegFlushKey(source);
  (void)Agrees(actual, status, armed.Faulted());
}

// ---- The store at the end.

bool SameAsModel(const reg::Key* key, const ModelKey& model) {
  if (key->nameLength != model.name.size() ||
      std::u16string(key->name, key->nameLength) != model.name) {
    return false;
  }
  if (key->children.Count() != model.children.size()) return false;
  if (key->values.Count() != model.values.size()) return false;
  uint32_t i = 0;
  for (const auto& entry : model.values) {
    const reg::Value& value = key->values[i++];
    const ModelValue& expected = entry.second;
    if (std::u16string(value.name, value.nameLength) != expected.name) return false;
    if (!SameData(value, expected.type, expected.data.data(),
                  static_cast<uint32_t>(expected.data.size()))) {
      return false;
    }
  }
  i = 0;
  for (const auto& entry : model.children) {
    if (!SameAsModel(key->children[i++], *entry.second)) return false;
  }
  return true;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

void CheckStoreEqualsModel(const std::string& storePath, Model& model) {
  FUZZ_CHECK(TestRegistryFold() == ERROR_SUCCESS, "folding the log into the store failed");
  std::vector<uint8_t> bytes = ReadFile(storePath);
  reg::Tree tree;
  FUZZ_CHECK(InitTree(&tree), "out of memory for an empty tree");
  if (!bytes.empty()) {
    UnitBuffer units;
    uint32_t body = 0;
    ParseError error;
    FUZZ_CHECK(
        DecodeRegFile(bytes.data(), bytes.size(), &units, &body, &error) == ParseStatus::Ok &&
            ParseRegBody(units.Data(), body, units.Count(), 2, ParseMode::Store, &tree, &error) ==
                ParseStatus::Ok,
        "the folded store does not load");
  }
  for (uint32_t i = 0; i < 4; ++i) {
    model.roots[i].name = kRootNames[i];
    FUZZ_CHECK(SameAsModel(tree.roots[i], model.roots[i]),
               "the store, saved and loaded, differs from the model");
  }
  FreeTree(&tree);
}

// Only the store, its lock and its log may be in the folder.
void CheckNoTemporaryFiles(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  FUZZ_CHECK(dir != nullptr, "the scratch folder is gone");
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    FUZZ_CHECK(name == "." || name == ".." || name == "registry.reg" ||
                   name == "registry.reg.lock" || name == "registry.reg.log",
               "a file left behind in the store's folder");
  }
  closedir(dir);
}

const RegistryFileOps& FastFileOps() {
  static RegistryFileOps ops = [] {
    RegistryFileOps table = RegistryDefaultFileOps();
    table.fsync = [](int) { return 0; };
    table.fsyncDirectory = [](const char*) { return 0; };
    return table;
  }();
  return ops;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = ScratchFolder();
  static const std::string store = folder + "/registry.reg";
  static bool ready = false;
  if (!ready) {
    // The model keeps the desktop's rules (access rights, name limits), so
    // the stand-in behaves as the desktop here whatever the environment says.
    TestPlatformSet(HostPlatform::kDesktop);
    TestRegistrySetFileOps(&FastFileOps());
    // The handle table is allocated once and then kept: take it now, so it
    // is in every input's baseline.
    TestRegistryUseStore(store.c_str());
    HKEY key = nullptr;
    FUZZ_CHECK(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_READ, nullptr, &key,
                               nullptr) == ERROR_SUCCESS &&
                   RegCloseKey(key) == ERROR_SUCCESS,
               "cannot open a handle on an empty store");
    ready = true;
  }
  for (const char* suffix : {"", ".lock", ".log"}) (void)unlink((store + suffix).c_str());
  TestRegistryUseStore(store.c_str());
  const uint64_t baseline = TestHeapCounts().liveBlocks;
  {
    Run run;
    Input in(data, size);
    StderrCapture capture;
    for (; run.call < 64 && in.More(); ++run.call) {
      switch (in.Byte() % 11) {
        case 0:
          OpenOrCreate(run, in, /*creating=*/false);
          break;
        case 1:
          OpenOrCreate(run, in, /*creating=*/true);
          break;
        case 2:
          SetValue(run, in);
          break;
        case 3:
          QueryValue(run, in);
          break;
        case 4:
          EnumKey(run, in);
          break;
        case 5:
          EnumValue(run, in);
          break;
        case 6:
          DeleteValue(run, in);
          break;
        case 7:
          DeleteKey(run, in);
          break;
        case 8:
          CloseKey(run, in);
          break;
        case 9:
          FlushKey(run, in);
          break;
        default: {
          // Makes the k-th allocation of the next call fail, once or from then on.
          uint8_t k = in.Byte();
          run.armAt = k % 48 + 1;
          run.armPersistent = (k & 0x80) != 0;
          break;
        }
      }
    }
    TestHeapDisarm();
    std::string report = capture.Finish();
    if (!report.empty()) fprintf(stderr, "the stand-in wrote: %s", report.c_str());
    FUZZ_CHECK(report.empty(), "the stand-in wrote to stderr");
    uint32_t open = 0;
    for (const Slot& slot : run.model.slots) open += slot.open && !slot.isRoot ? 1 : 0;
    FUZZ_CHECK(TestRegistryOpenHandles() == open + run.unreachable,
               "open handles differ from the model's");
    CheckStoreEqualsModel(store, run.model);
    CheckNoTemporaryFiles(folder);
  }
  TestRegistryUseStore(store.c_str());
  FUZZ_CHECK(TestHeapCounts().liveBlocks == baseline, "counted blocks left over");
  return 0;
}
