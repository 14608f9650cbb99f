// The store's layout is one definition: whatever the writer writes loads
// as what was written and is written again byte for byte, whether its
// sections are read, changed or left alone; keys load the same in any order.

#include "RegistryTestSupport.h"
#include "tests/common/RegistryDump.h"

#include "platform/host/registry/Names.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/Tree.h"

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct Value {
  std::u16string name;
  uint32_t type;
  std::vector<uint8_t> data;
};

// The forms the writer chooses between, at their edges: plain and hex(1)
// text, dwords of four bytes and of other sizes, hex lists around the wrap
// column (which depends on the name's length), types written as hex(n).
std::vector<Value> Values() {
  std::vector<Value> values;
  const std::u16string names[] = {u"",
                                  u"n",
                                  u"a \"quoted\" name",
                                  u"back\\slash",
                                  u"\u00e9\u4e2d",
                                  u"line\rbreak",
                                  std::u16string(70, u'w')};
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  int n = 0;
  for (const std::u16string& base : names) {
    std::u16string name = base;
    auto add = [&](uint32_t type, std::vector<uint8_t> data) {
      values.push_back(Value{name + u"#" + static_cast<char16_t>(u'A' + n++ % 26), type, data});
    };
    add(REG_SZ, Utf16Bytes(u"plain text", true));
    add(REG_SZ, Utf16Bytes(u"", true));
    add(REG_SZ, Utf16Bytes(u"with\r\nbreaks", true));
    add(REG_SZ, Utf16Bytes(std::u16string(u"inner\0nul", 9), true));
    add(REG_SZ, Utf16Bytes(u"unterminated", false));
    add(REG_SZ, {'o', 0, 'd'});
    add(REG_SZ, Utf16Bytes(u"quote \" and back\\slash", true));
    add(REG_EXPAND_SZ, Utf16Bytes(u"%PATH%", true));
    add(REG_MULTI_SZ, Utf16Bytes(std::u16string(u"a\0b\0", 4), true));
    add(REG_DWORD, {1, 2, 3, 4});
    add(REG_DWORD, {1, 2, 3});
    add(0, {});
    add(0x12345678, {9});
    for (uint32_t size : {0u, 1u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 100u, 333u}) {
      std::vector<uint8_t> bytes(size);
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(next() >> 24);
      add(REG_BINARY, bytes);
      add(REG_MULTI_SZ, bytes);
    }
  }
  return values;
}

// Keys with no values, nested keys and keys whose names need care.
const char16_t* const kKeys[] = {u"Software\\W", u"Software\\W\\Empty", u"Software\\a b\\[c]",
                                 u"Software\\\u00e9"};

void Set(reg::Key* key, const Value& value) {
  reg::Value prepared;
  ASSERT_TRUE(PrepareValue(key, value.name.data(), static_cast<uint32_t>(value.name.size()),
                           value.type, value.data.data(), static_cast<uint32_t>(value.data.size()),
                           &prepared));
  CommitValue(key, prepared);
}

std::string Bytes(const ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Count());
}

// The store as a fold writes it: in pieces to a sink, sections kept as the
// loaded text's lines handed over as they lie.
std::string Sunk(const reg::Tree& tree) {
  std::string all;
  StoreSink sink{[](const uint8_t* bytes, uint32_t size, void* context) {
                   static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes),
                                                              size);
                   return true;
                 },
                 &all};
  EXPECT_TRUE(WriteStore(tree, sink));
  return all;
}

// A key's values as listed: name, type and bytes of each.
std::vector<std::tuple<std::u16string, uint32_t, std::vector<uint8_t>>> ValuesOf(
    const reg::Key* key) {
  std::vector<std::tuple<std::u16string, uint32_t, std::vector<uint8_t>>> all;
  for (uint32_t i = 0; i < key->values.Count(); ++i) {
    const reg::Value& value = key->values[i];
    all.emplace_back(std::u16string(value.name, value.nameLength), value.type,
                     std::vector<uint8_t>(value.data, value.data + value.size));
  }
  return all;
}

uint32_t Length(const char16_t* text) {
  return static_cast<uint32_t>(std::char_traits<char16_t>::length(text));
}

TEST(RegistryLayout, WhatTheWriterWritesLoadsAndIsWrittenAgainByteForByte) {
  // The same tree twice: one the store's text is loaded into, one kept
  // to say what the loaded one must hold and write after changes.
  reg::Tree built;
  ASSERT_TRUE(InitTree(&built));
  std::vector<Value> values = Values();
  for (const char16_t* path : kKeys) {
    reg::Key* key = built.roots[2];  // HKEY_LOCAL_MACHINE
    std::u16string rest = path;
    while (!rest.empty()) {
      size_t slash = rest.find(u'\\');
      std::u16string name = rest.substr(0, slash);
      key = ChildForLoading(key, name.data(), static_cast<uint32_t>(name.size()), nullptr);
      ASSERT_NE(key, nullptr);
      rest = slash == std::u16string::npos ? u"" : rest.substr(slash + 1);
    }
    if (std::u16string(path).find(u"Empty") != std::u16string::npos) continue;
    for (const Value& value : values) Set(key, value);
  }
  ByteBuffer out;
  ASSERT_TRUE(AppendStore(built, &out));
  const std::string written = Bytes(out);

  // Loaded as a store is: in place over the file's bytes, which the tree
  // then holds.
  reg::Tree loaded;
  ASSERT_TRUE(InitTree(&loaded));
  ByteBuffer bytes;
  ASSERT_TRUE(bytes.Append(out.Data(), out.Count()));
  const char16_t* units = nullptr;
  uint32_t count = 0;
  uint32_t body = 0;
  ParseError error;
  ASSERT_EQ(DecodeRegFileInPlace(bytes.Data(), bytes.Count(), &units, &count, &body, &error),
            ParseStatus::Ok);
  ASSERT_EQ(ParseRegBody(units, body, count, 2, ParseMode::StorePending, &loaded, &error),
            ParseStatus::Ok);
  AdoptText(&loaded, bytes.Release());

  // Written back unread, whole and in pieces (as a fold writes it).
  ByteBuffer again;
  ASSERT_TRUE(AppendStore(loaded, &again));
  EXPECT_EQ(Bytes(again), written);
  EXPECT_EQ(Sunk(loaded), written);

  // Every key holds what was written, read through the values' own parse.
  for (const char16_t* path : kKeys) {
    reg::Key* want = WalkPath(built.roots[2], path, Length(path));
    reg::Key* have = WalkPath(loaded.roots[2], path, Length(path));
    ASSERT_NE(have, nullptr);
    ASSERT_TRUE(LoadPendingValues(have));
    EXPECT_EQ(ValuesOf(have), ValuesOf(want));
  }
  // Read, a key is still written as it was; changed, as the writer writes
  // the change, every other key's lines as they were.
  EXPECT_EQ(Sunk(loaded), written);
  const Value changes[] = {{u"n#B", REG_DWORD, {7, 0, 0, 0}},
                           {u"a new one", REG_SZ, {'x', 0, 0, 0}}};
  for (const char16_t* path : {u"Software\\W", u"Software\\\u00e9"}) {
    reg::Key* want = WalkPath(built.roots[2], path, Length(path));
    reg::Key* have = WalkPath(loaded.roots[2], path, Length(path));
    ASSERT_TRUE(LoadPendingValues(have));
    for (const Value& change : changes) {
      Set(want, change);
      Set(have, change);
    }
    ASSERT_TRUE(RemoveValue(want, u"#A", 2));
    ASSERT_TRUE(RemoveValue(have, u"#A", 2));
  }
  // A key not read yet is parsed by its first change.
  reg::Key* unread = WalkPath(loaded.roots[2], u"Software\\a b\\[c]", 16);
  ASSERT_NE(unread, nullptr);
  ASSERT_TRUE(LoadPendingValues(unread));
  Set(unread, changes[0]);
  Set(WalkPath(built.roots[2], u"Software\\a b\\[c]", 16), changes[0]);
  out.Clear();
  ASSERT_TRUE(AppendStore(built, &out));
  EXPECT_EQ(Sunk(loaded), Bytes(out));
  FreeTree(&loaded);
  FreeTree(&built);
}

}  // namespace

namespace {

using RegistryLoadOrder = StoreTest;

// The platform's exports list values in stored order: a store lists them in
// any order, some twice, and loads as if listed sorted, the later of two
// the one kept (with the first one's spelling).
TEST_F(RegistryLoadOrder, ValuesListedInAnyOrderLoadSorted) {
  std::string lines = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n";
  for (int i = 40; i-- > 0;) lines += "\"v" + std::to_string(100 + i) + "\"=dword:0000000" + "1\n";
  lines += "\"b\"=hex:01\n\"A\"=hex:02\n\"B\"=hex:03\n\"a\"=hex:04\n\n";
  WriteFile(storePath, RegFile(lines));
  Reload();
  std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR("K"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("K"), 0, KEY_READ, &key), ERROR_SUCCESS);
  std::vector<std::string> names;
  std::vector<int> bytes;
  for (DWORD index = 0;; ++index) {
    WCHAR name[64];
    DWORD length = 64;
    BYTE data[8];
    DWORD size = sizeof data;
    if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, data, &size) != ERROR_SUCCESS) {
      break;
    }
    std::string ascii;
    for (DWORD i = 0; i < length; ++i) ascii += static_cast<char>(name[i]);
    names.push_back(ascii);
    bytes.push_back(data[0]);
  }
  RegCloseKey(key);
  ASSERT_EQ(names.size(), 42u) << dump;
  EXPECT_EQ(names[0], "A");
  EXPECT_EQ(bytes[0], 4) << "the later of A and a";
  EXPECT_EQ(names[1], "b");
  EXPECT_EQ(bytes[1], 3) << "the later of b and B";
  for (size_t i = 2; i < names.size(); ++i) EXPECT_EQ(names[i], "v" + std::to_string(98 + i));
}

}  // namespace

namespace {

using RegistryUnsortedSections = StoreTest;

// A section in the writer's layout whose names are out of order (as the
// platform's exports list them), one of them twice, is kept as text: a
// fold copies it as it is while nothing reads or changes it, it enumerates
// sorted (the later of two the one kept), and once changed it is written
// back in order.
TEST_F(RegistryUnsortedSections, AreCopiedAsTheyAreAndRewrittenInOrder) {
  const std::string keyLine = "[HKEY_LOCAL_MACHINE\\Kept]\n";
  const std::string kept = keyLine +
                           "\"b\"=dword:00000001\n"
                           "\"A\"=hex:02\n"
                           "@=\"default\"\n"
                           "\"a\"=dword:00000003\n"
                           "\"B\"=hex:04,05\n"
                           "\n";
  const std::string changed =
      "[HKEY_LOCAL_MACHINE\\Changed]\n"
      "\"z\"=\"last\"\n"
      "\"m\"=\"middle\"\n"
      "\n";
  const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE]\n\n";
  WriteFile(storePath, RegFile(header + changed + kept));
  Reload();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Changed"), 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const BYTE one[4] = {1, 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(key, WSTR("a"), 0, REG_DWORD, one, sizeof one), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(storePath), RegFile(header +
                                         "[HKEY_LOCAL_MACHINE\\Changed]\n"
                                         "\"a\"=dword:00000001\n"
                                         "\"m\"=\"middle\"\n"
                                         "\"z\"=\"last\"\n"
                                         "\n" +
                                         kept))
      << "the changed section in order, the other one as it was";

  Reload();
  std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR("Kept"));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Kept"), 0, KEY_READ | KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  std::vector<std::string> listed;
  for (DWORD index = 0;; ++index) {
    WCHAR name[16];
    DWORD length = 16;
    DWORD type = 0;
    BYTE data[16];
    DWORD size = sizeof data;
    if (RegEnumValueW(key, index, name, &length, nullptr, &type, data, &size) != ERROR_SUCCESS) {
      break;
    }
    std::string entry;
    for (DWORD i = 0; i < length; ++i) entry += static_cast<char>(name[i]);
    entry += "=" + std::to_string(type) + ":" + std::to_string(data[0]);
    listed.push_back(entry);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"=1:100", "A=4:3", "b=3:4"})) << dump;
  ASSERT_EQ(RegDeleteValueW(key, WSTR("A")), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  std::string text = ReadFile(storePath);
  EXPECT_NE(
      text.find(Utf16Le("[HKEY_LOCAL_MACHINE\\Kept]\r\n@=\"default\"\r\n\"b\"=hex:04,05\r\n\r\n")),
      std::string::npos)
      << "the section, once changed, is written in order";
}

}  // namespace

namespace {

// The path of every key below `key`, each as created, one a line.
std::u16string Paths(const reg::Key* key, const std::u16string& prefix) {
  std::u16string all;
  for (uint32_t i = 0; i < key->children.Count(); ++i) {
    const reg::Key* child = key->children[i];
    std::u16string path = prefix + u"\\" + std::u16string(child->name, child->nameLength);
    all += path + u"\n" + Paths(child, path);
  }
  return all;
}

// A key line is walked on from the deepest key it shares with the line
// before: only where a name ends, whatever the case, and never through a
// key a deletion took away.
TEST(RegistryKeyPaths, EachLineFindsItsOwnKeys) {
  struct Case {
    const char* name;
    ParseMode mode;
    std::u16string text;
    std::u16string paths;  // below HKEY_LOCAL_MACHINE, as loaded
  };
  const Case cases[] = {
      {"a name that extends the last one", ParseMode::Store,
       u"[HKEY_LOCAL_MACHINE\\A]\n[HKEY_LOCAL_MACHINE\\AB]\n[HKEY_LOCAL_MACHINE\\A\\C]\n",
       u"\\A\n\\A\\C\n\\AB\n"},
      {"a shorter path, then a sibling", ParseMode::Store,
       u"[HKEY_LOCAL_MACHINE\\A\\B\\C]\n[HKEY_LOCAL_MACHINE\\A]\n[HKEY_LOCAL_MACHINE\\A\\D]\n",
       u"\\A\n\\A\\B\n\\A\\B\\C\n\\A\\D\n"},
      {"the same key in another case", ParseMode::Store,
       u"[HKEY_LOCAL_MACHINE\\Key\\Sub]\n[HKEY_LOCAL_MACHINE\\KEY\\sub\\X]\n"
       u"[hkey_local_machine\\key\\Y]\n",
       u"\\Key\n\\Key\\Sub\n\\Key\\Sub\\X\n\\Key\\Y\n"},
      {"another root between", ParseMode::Store,
       u"[HKEY_LOCAL_MACHINE\\A]\n[HKEY_USERS\\A\\B]\n[HKEY_LOCAL_MACHINE\\A\\C]\n",
       u"\\A\n\\A\\C\n"},
      {"a key deleted, then made again below", ParseMode::Log,
       u"[HKEY_LOCAL_MACHINE\\A\\B]\n\n[-HKEY_LOCAL_MACHINE\\A\\B]\n\n"
       u"[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\n[-HKEY_LOCAL_MACHINE\\A]\n\n[HKEY_LOCAL_MACHINE\\A\\B]"
       u"\n\n",
       u"\\A\n\\A\\B\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reg::Tree tree;
    ASSERT_TRUE(InitTree(&tree));
    ParseError error;
    ASSERT_EQ(ParseRegBody(c.text.data(), 0, static_cast<uint32_t>(c.text.size()), 1, c.mode, &tree,
                           &error),
              ParseStatus::Ok);
    EXPECT_EQ(Paths(tree.roots[2], u""), c.paths);
    FreeTree(&tree);
  }
}

// Two lines that differ first at any unit of a long shared prefix, with a
// key between them ending before the difference: each line is walked from
// the key it really shares, wherever the comparison's words break.
TEST(RegistryKeyPaths, ALongSharedPathIsComparedToItsFirstDifference) {
  for (size_t shared = 0; shared <= 20; ++shared) {
    SCOPED_TRACE(shared);
    std::u16string stem = u"\\S" + std::u16string(shared, u'p');
    std::u16string text =
        u"[HKEY_LOCAL_MACHINE" + stem + u"A\\X]\n[HKEY_LOCAL_MACHINE" + stem + u"B\\Y]\n";
    reg::Tree tree;
    ASSERT_TRUE(InitTree(&tree));
    ParseError error;
    ASSERT_EQ(ParseRegBody(text.data(), 0, static_cast<uint32_t>(text.size()), 1, ParseMode::Store,
                           &tree, &error),
              ParseStatus::Ok);
    EXPECT_EQ(Paths(tree.roots[2], u""),
              stem + u"A\n" + stem + u"A\\X\n" + stem + u"B\n" + stem + u"B\\Y\n");
    FreeTree(&tree);
  }
}

}  // namespace

namespace {

using RegistrySectionCopies = StoreTest;

// A fold hands the sections it keeps to the file as they lie in the store
// it loaded, key lines included, but only where those are the lines it
// writes itself, in its own order of keys.
TEST_F(RegistrySectionCopies, KeepTheWritersKeyLinesAndOrder) {
  struct Case {
    const char* name;
    std::string store;    // after the header and the HKEY_LOCAL_MACHINE section
    std::string written;  // the same part of the store the fold writes
    bool bareLineFeed;    // the store's first key line ends with LF alone
  };
  const std::string a = "\"a\"=\"1\"\n\n";
  const std::string b = "\"b\"=\"2\"\n\n";
  const Case cases[] = {
      {"as the writer writes them",
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b,
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b},
      {"a root in another case",
       "[hkey_local_machine\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b,
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b},
      {"a key named first in another case",
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\k\\S]\n" + b,
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b},
      {"a path shared with a line that named a key in another case",
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\k\\S]\n" + b +
           "[HKEY_LOCAL_MACHINE\\k\\S\\T]\n" + a,
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b +
           "[HKEY_LOCAL_MACHINE\\K\\S\\T]\n" + a},
      {"keys out of order", "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b + "[HKEY_LOCAL_MACHINE\\K]\n" + a,
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b},
      {"a key line ending with a line feed alone",
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b,
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\S]\n" + b, true},
      {"a key between not in the store",
       "[HKEY_LOCAL_MACHINE\\K]\n" + a + "[HKEY_LOCAL_MACHINE\\K\\T\\U]\n" + b,
       "[HKEY_LOCAL_MACHINE\\K]\n" + a +
           "[HKEY_LOCAL_MACHINE\\K\\T]\n\n[HKEY_LOCAL_MACHINE\\K\\T\\U]\n" + b},
  };
  const std::string header = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE]\n\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRegistryUseStore(nullptr);
    (void)unlink((storePath + ".log").c_str());
    std::string store = RegFile(header + c.store);
    if (c.bareLineFeed) {
      std::string line = Utf16Le("[HKEY_LOCAL_MACHINE\\K]\r\n");
      size_t at = store.find(line);
      ASSERT_NE(at, std::string::npos);
      store.erase(at + line.size() - 4, 2);  // the CR
    }
    WriteFile(storePath, store);
    Reload();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, WSTR("x"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(storePath),
              RegFile(header + c.written + "[HKEY_USERS]\n\n[HKEY_USERS\\x]\n\n"));
  }
}

}  // namespace

namespace {

// Sections of a store whose keys the index and its look-ahead must find
// in any order: tens of thousands of siblings (past the size at which the
// index's slots are fetched ahead), some with subkeys of their own, names
// that share long prefixes or hold units past Latin-1, a key listed twice,
// a parent whose subkeys start falling and then break that order, listed
// much as the writer would list them.
std::vector<std::u16string> Sections() {
  std::vector<std::u16string> sections;
  auto add = [&sections](const std::u16string& path, const std::u16string& lines) {
    sections.push_back(u"[HKEY_LOCAL_MACHINE\\" + path + u"]\r\n" + lines + u"\r\n");
  };
  auto number = [](int n) {
    std::u16string digits;
    for (int d = 0, k = n; d < 5; ++d, k /= 10)
      digits.insert(digits.begin(), char16_t(u'0' + k % 10));
    return digits;
  };
  add(u"Bench", u"");
  // Listed so, "ab" then "a" start a falling run that "b" breaks.
  for (const char16_t* name : {u"Falling\\ab", u"Falling\\a", u"Falling\\b", u"Falling\\c"}) {
    add(name, u"");
  }
  for (int i = 0; i < 200; ++i) add(u"Bench\\long shared prefix " + number(i), u"");
  for (int i = 0; i < 40000; ++i) {
    std::u16string name = u"Bench\\s" + number(i);
    add(name, i % 3 == 0 ? u"\"v\"=\"" + number(i) + u"\"\r\n" : u"");
    if (i == 7) add(name + u"\\Sub", u"\"first\"=\"1\"\r\n\"shared\"=\"same\"\r\n");
    if (i % 1000 == 1) add(name + u"\\Sub", u"@=dword:00000001\r\n");
  }
  for (int i = 0; i < 50; ++i) add(u"Bench\\s\u4e2d" + number(i), u"");
  for (const char16_t* name : {u"Other\\d", u"Other\\e", u"Other\\f"}) add(name, u"");
  add(u"Other\\e\\x", u"\"x\"=hex:01,02\r\n");
  add(u"Bench\\s00007\\Sub", u"\"second\"=\"2\"\r\n\"shared\"=\"same\"\r\n");
  add(u"Falling\\a\\deep", u"");
  return sections;
}

// The store loaded from `sections` in that order, as the writer writes it.
std::string LoadedAndWritten(const std::vector<std::u16string>& sections) {
  std::u16string text;
  for (const std::u16string& section : sections) text += section;
  reg::Tree tree;
  EXPECT_TRUE(InitTree(&tree));
  ParseError error;
  EXPECT_EQ(ParseRegBody(text.data(), 0, static_cast<uint32_t>(text.size()), 1,
                         ParseMode::StorePending, &tree, &error),
            ParseStatus::Ok);
  ByteBuffer out;
  EXPECT_TRUE(AppendStore(tree, &out));
  FreeTree(&tree);
  return std::string(reinterpret_cast<const char*>(out.Data()), out.Count());
}

// Sibling keys sorted, in reverse and shuffled load the same tree, the
// sections of a key listed twice merged as in any order.
TEST(RegistrySiblingOrder, SortedReversedAndShuffledLoadTheSameTree) {
  std::vector<std::u16string> sorted = Sections();
  std::vector<std::u16string> reversed(sorted.rbegin(), sorted.rend());
  std::vector<std::u16string> shuffled = sorted;
  std::mt19937 random(2027);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::string written = LoadedAndWritten(sorted);
  EXPECT_TRUE(written == LoadedAndWritten(reversed)) << "reversed";
  EXPECT_TRUE(written == LoadedAndWritten(shuffled)) << "shuffled";
  // Every key once, in order.
  std::string keyLine = Utf16Le("\r\n[HKEY_LOCAL_MACHINE\\Bench\\");
  size_t keys = 0;
  for (size_t at = written.find(keyLine); at != std::string::npos;
       at = written.find(keyLine, at + 1)) {
    ++keys;
  }
  EXPECT_EQ(keys, 200u + 40000u + 1u + 40u + 50u);
  EXPECT_NE(written.find(Utf16Le("[HKEY_LOCAL_MACHINE\\Bench\\s00007\\Sub]\r\n\"first\"=\"1\"\r\n"
                                 "\"second\"=\"2\"\r\n\"shared\"=\"same\"\r\n\r\n")),
            std::string::npos);
  EXPECT_LT(written.find(Utf16Le("[HKEY_LOCAL_MACHINE\\Bench\\s39999]")),
            written.find(Utf16Le("[HKEY_LOCAL_MACHINE\\Bench\\s\u4e2d00000]")));
}

// More siblings than a sort keeps in the caches (split by their highest
// bytes first), shuffled, names alike in their first twelve units among
// them: each key once, in order.
TEST(RegistrySiblingOrder, ManyMoreSiblingsLoadInOrder) {
  constexpr int kKeys = 150000;
  std::vector<std::u16string> names;
  for (int i = 0; i < kKeys; ++i) {
    std::u16string digits;
    for (int d = 0, k = i; d < 6; ++d, k /= 10)
      digits.insert(digits.begin(), char16_t(u'0' + k % 10));
    names.push_back(i % 10 == 0 ? u"same first twelve " + digits : u"k" + digits);
  }
  std::mt19937 random(7);
  std::shuffle(names.begin(), names.end(), random);
  std::u16string text;
  for (const std::u16string& name : names)
    text += u"[HKEY_LOCAL_MACHINE\\B\\" + name + u"]\r\n\r\n";
  reg::Tree tree;
  ASSERT_TRUE(InitTree(&tree));
  ParseError error;
  ASSERT_EQ(ParseRegBody(text.data(), 0, static_cast<uint32_t>(text.size()), 1,
                         ParseMode::StorePending, &tree, &error),
            ParseStatus::Ok);
  const reg::Key* parent = WalkPath(tree.roots[2], u"B", 1);
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(parent->children.Count(), static_cast<uint32_t>(kKeys));
  uint32_t outOfOrder = 0;
  for (uint32_t i = 1; i < parent->children.Count(); ++i) {
    const reg::Key* a = parent->children[i - 1];
    const reg::Key* b = parent->children[i];
    if (CompareNames(a->name, a->nameLength, b->name, b->nameLength) >= 0) ++outOfOrder;
  }
  EXPECT_EQ(outOfOrder, 0u);
  FreeTree(&tree);
}

}  // namespace
