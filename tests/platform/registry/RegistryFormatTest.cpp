// The store's format both ways: every type written in the export layout and
// read back, Wine's exports taken as stores, names that would break the format,
// stores the platform's import would take, and layouts other writers leave.

#include "RegistryTestSupport.h"
#include "StoreHelpers.h"
#include "platform/host/registry/RegistryExport.h"

#include <string>
#include <vector>

namespace {

using StoreFormat = StoreTest;

TEST_F(StoreFormat, EveryTypeIsWrittenInTheExportLayoutAndReadBack) {
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Fmt"));
  auto utf16 = [](const std::string& utf8) { return Utf16Le(utf8) + std::string(2, '\0'); };
  std::string binary;
  for (int i = 0; i < 30; ++i) binary.push_back(static_cast<char>(i));
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  };
  const Case cases[] = {
      {"", REG_SZ, utf16("default")},
      {"Big", REG_DWORD_BIG_ENDIAN, "\x12\x34\x56\x78"},
      {"Binary", REG_BINARY, binary},
      {"Dword", REG_DWORD, "\x78\x56\x34\x12"},
      {"Empty", REG_SZ, utf16("")},
      {"Lines", REG_SZ, utf16("a\r\nb")},
      {"Multi", REG_MULTI_SZ, utf16("a") + utf16("b") + std::string(2, '\0')},
      {"Name \"quoted\" \\ \r\n", REG_DWORD, std::string("\x01\0\0\0", 4)},
      {"No data", REG_SZ, ""},
      {"Odd", REG_SZ, std::string("a\0b", 3)},
      {"Qword", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"Short dword", REG_DWORD, "\x01\x02\x03"},
      {"Surrogate", REG_SZ, utf16("\xF0\x9F\x98\x80")},
      {"Text", REG_SZ, utf16("a \"q\" \\ b")},
      {"Type", 0x12345, "\xab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetBytes(key, Wide(c.name).c_str(), c.type, c.bytes), ERROR_SUCCESS);
  }
  RegCloseKey(key);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  EXPECT_EQ(
      ReadFile(storePath),
      RegFile(
          Header() +
          "[HKEY_LOCAL_MACHINE]\n\n"
          "[HKEY_LOCAL_MACHINE\\Fmt]\n"
          "@=\"default\"\n"
          "\"Big\"=hex(5):12,34,56,78\n"
          "\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
          "  16,17,18,19,1a,1b,1c,1d\n"
          "\"Dword\"=dword:12345678\n"
          "\"Empty\"=\"\"\n"
          "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n"
          "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
          "\"Name \\\"quoted\\\" \\\\ \\r\\n\"=dword:00000001\n"
          "\"No data\"=hex(1):\n"
          "\"Odd\"=hex(1):61,00,62\n"
          "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\n"
          "\"Short dword\"=hex(4):01,02,03\n"
          "\"Surrogate\"=\"\xF0\x9F\x98\x80\"\n"
          "\"Text\"=\"a \\\"q\\\" \\\\ b\"\n"
          "\"Type\"=hex(12345):ab\n\n"));
  // Read back from the file alone: the same bytes and types.
  Reload();
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Fmt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> buffer(c.bytes.size() + 8, 0xCC);
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD type = 0xdeadbeef;
    ASSERT_EQ(RegQueryValueExW(key, Wide(c.name).c_str(), nullptr, &type, buffer.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    size_t stored = c.bytes.size();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), stored), c.bytes);
  }
  RegCloseKey(key);
}

// The export of Wine's `reg export`, byte for byte: a REG_SZ with a line
// break too, which Wine writes as "line1\r\nline2" and the stand-in reads
// back and writes the same way.
std::string ExpectedReexport() {
  return ReadFile(std::string(WRENFIELD_REGISTRY_DATA) + "/wine-export.reg");
}

TEST_F(StoreFormat, AWineExportServesAsTheStoreAndComesBackOut) {
  std::string fixture = ReadFile(std::string(WRENFIELD_REGISTRY_DATA) + "/wine-export.reg");
  ASSERT_FALSE(fixture.empty());
  WriteFile(storePath, fixture);
  std::string before = Dump(HKEY_CURRENT_USER, WSTR("Software\\WrenfieldExport"));
  EXPECT_NE(before.find("\"Line break\" 1:6c0069006e00650031000d000a006c0069006e00650032000000"),
            std::string::npos);
  std::string exported = folder + "/export.reg";
  ASSERT_EQ(
      RegistryExportKey(HKEY_CURRENT_USER, WSTR("Software\\WrenfieldExport"), exported.c_str()),
      ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(exported), ExpectedReexport());
  // A change elsewhere rewrites the store; the imported tree is unchanged.
  HKEY other = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Other"));
  RegCloseKey(other);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  EXPECT_NE(ReadFile(storePath), fixture);
  Reload();
  EXPECT_EQ(Dump(HKEY_CURRENT_USER, WSTR("Software\\WrenfieldExport")), before);
  ASSERT_EQ(
      RegistryExportKey(HKEY_CURRENT_USER, WSTR("Software\\WrenfieldExport"), exported.c_str()),
      ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(exported), ExpectedReexport());
}

TEST_F(StoreFormat, NamesThatWouldBreakTheFormatAreCarriedOrRefused) {
  // A key name with a line break can't be written in a key line: refused.
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("a]\r\n[HKEY_LOCAL_MACHINE\\Injected"), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key, nullptr);
  // A bracket is carried: the key line ends at its last ].
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("a]b]"));
  // A value name with quotes and a line break is escaped.
  const Text name = WSTR("v\"=\"x\"\r\n\"w");
  const BYTE data[2] = {1, 2};
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data, 2), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key, WSTR("data"), REG_SZ,
                     Utf16Le("x\"\r\n[HKEY_LOCAL_MACHINE\\Injected]") + std::string(2, '\0')),
            ERROR_SUCCESS);
  RegCloseKey(key);
  std::string before = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  Reload();
  EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("")), before);
  EXPECT_EQ(before.find("Injected]\n"), std::string::npos);
  EXPECT_NE(before.find("[\\a]b]]"), std::string::npos);
  // Nothing the names held became a key or a value of its own.
  HKEY probe = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Injected"), 0, KEY_READ, &probe),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("a]b]"), 0, KEY_READ, &probe), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(probe, WSTR("w"), nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(probe, name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(probe);
  // Names never become paths: the folder holds the store and its lock only.
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, WSTR("..\\a/b\\\x1b[2J")));
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  EXPECT_EQ(ListFolder(folder), "registry.reg registry.reg.lock");
}

TEST_F(StoreFormat, StoresThePlatformsImportWouldTakeAreAccepted) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* dump;  // of HKLM
    // Checked as loaded and again after the round trip, when set.
    void (*holds)() = nullptr;
  };
  // The lone surrogates came through as the same units.
  auto loneSurrogatesKept = [] {
    HKEY key = nullptr;
    const WCHAR keyName[] = {0xD800, 0};
    const WCHAR valueName[] = {0xDC00, 0};
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE data[8];
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, valueName, nullptr, nullptr, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("\x01\xD8\0\0", 4));
    RegCloseKey(key);
  };
  const Case cases[] = {
      {"header only", RegFile(Header()), "[]\n"},
      {"LF line ends, no final line end",
       "\xFF\xFE" + Utf16Le(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"v\"=dword:00000001"),
       "[]\n[\\a]\n  \"v\" 4:01000000\n"},
      {"any 32-bit type", RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex(ffffffff):01\n"),
       "[]\n[\\a]\n  \"v\" ffffffff:01\n"},
      {"sections repeated in other cases merge, the first spelling kept, the later value wins",
       RegFile(Header() + "[HKEY_LOCAL_MACHINE\\Foo]\n\"v\"=hex:01\n\"w\"=hex:02\n\n"
                          "[hkey_local_machine\\FOO]\n\"V\"=hex:03\n"),
       "[]\n[\\Foo]\n  \"v\" 3:03\n  \"w\" 3:02\n"},
      {"comments", RegFile(Header() + "; a comment\n[HKEY_LOCAL_MACHINE\\a]\n"), "[]\n[\\a]\n"},
      {"the same section twice, a value name repeated: the later value wins",
       RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"x\"=hex:01\n\"x\"=hex:02\n\n"
                          "[HKEY_LOCAL_MACHINE\\a]\n\"y\"=hex:03\n\"x\"=hex:04\n"),
       "[]\n[\\a]\n  \"x\" 3:04\n  \"y\" 3:03\n"},
      {"a section read line by line, then one of the same key as the writer writes it",
       "\xFF\xFE" + Utf16Le(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"x\"=hex:01\n\n") +
           Utf16Le("[HKEY_LOCAL_MACHINE\\a]\r\n\"y\"=hex:02\r\n\r\n"),
       "[]\n[\\a]\n  \"x\" 3:01\n  \"y\" 3:02\n"},
      {"512 levels", RegFile(Header() + "[HKEY_LOCAL_MACHINE" + Levels(512) + "]\n"), nullptr},
      {"key names of 255 and 256 characters",
       RegFile(Header() + "[HKEY_LOCAL_MACHINE\\" + std::string(255, 'k') + "]\n\n" +
               "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'l') + "]\n"),
       nullptr},
      {"a value name of 16,383 characters",
       RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"" + std::string(16383, 'n') +
               "\"=dword:00000001\n"),
       nullptr},
      {"lone surrogates in names and data",
       std::string("\xFF\xFE", 2) + Utf16Le(Header() + "[HKEY_LOCAL_MACHINE\\") +
           std::string("\x00\xD8", 2) + Utf16Le("]\r\n\"") + std::string("\x00\xDC", 2) +
           Utf16Le("\"=\"") + std::string("\x01\xD8", 2) + Utf16Le("\"\r\n"),
       nullptr, loneSurrogatesKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, c.bytes);
    Reload();
    std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("none"), nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND)
        << "not loaded";
    if (c.dump != nullptr) {
      EXPECT_EQ(dump, c.dump);
    } else {
      EXPECT_NE(dump, "[]\n") << "the keys and values came through";
    }
    if (c.holds != nullptr) c.holds();
    // Round trip: a change elsewhere rewrites the store; HKLM is unchanged.
    HKEY other = CreateKey(HKEY_USERS, WSTR("x"));
    RegCloseKey(other);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    Reload();
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("")), dump);
    if (c.holds != nullptr) c.holds();
  }
}

// A key's first section laid out as the writer writes it is kept as text
// and written back as it lies; one that only looks so must be rewritten in
// the writer's layout. (Found by fuzz_store_text: regression-* in its corpus.)
// Sibling keys listed in any order (shuffled, reversed, a key listed twice
// in another case, a subkey of an earlier sibling after later ones) load
// as sorted ones do: enumerated in order, each key once, its values merged.
TEST_F(StoreFormat, SiblingKeysInAnyOrderLoadAsSortedOnes) {
  std::string sorted = Header();
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    snprintf(name, sizeof name, "k%03d", i);
    names.push_back(name);
    sorted += "[HKEY_LOCAL_MACHINE\\S\\" + std::string(name) +
              "]\n\"v\"=dword:" + std::string(8 - std::to_string(i).size(), '0') +
              std::to_string(i) + "\n\n";
  }
  sorted += "[HKEY_LOCAL_MACHINE\\S\\k007\\deep]\n\"d\"=\"x\"\n\n";
  WriteFile(storePath, RegFile(sorted));
  Reload();
  std::string expected = Dump(HKEY_LOCAL_MACHINE, WSTR("S"));
  // Shuffled (i * 7 mod 300 would repeat: 7 and 300 share nothing, so
  // each once), then k007's subkey, then k007 again as K007 with a second
  // value.
  std::string shuffled = Header();
  for (int i = 0; i < 300; ++i) {
    int k = (i * 7 + 11) % 300;
    shuffled += "[HKEY_LOCAL_MACHINE\\S\\" + names[k] +
                "]\n\"v\"=dword:" + std::string(8 - std::to_string(k).size(), '0') +
                std::to_string(k) + "\n\n";
  }
  shuffled += "[HKEY_LOCAL_MACHINE\\S\\k007\\deep]\n\"d\"=\"x\"\n\n";
  shuffled += "[HKEY_LOCAL_MACHINE\\S\\K007]\n\"w\"=dword:00000001\n\n";
  std::string reversed = Header();
  for (int i = 299; i >= 0; --i) {
    reversed += "[HKEY_LOCAL_MACHINE\\S\\" + names[i] +
                "]\n\"v\"=dword:" + std::string(8 - std::to_string(i).size(), '0') +
                std::to_string(i) + "\n\n";
    if (i == 7) reversed += "[HKEY_LOCAL_MACHINE\\S\\k007\\deep]\n\"d\"=\"x\"\n\n";
  }
  reversed += "[HKEY_LOCAL_MACHINE\\S\\K007]\n\"w\"=dword:00000001\n\n";
  // Falling, then rising: k299 down to k150, then k000 up to k149.
  std::string turning = Header();
  for (int n = 0; n < 300; ++n) {
    int i = n < 150 ? 299 - n : n - 150;
    turning += "[HKEY_LOCAL_MACHINE\\S\\" + names[i] +
               "]\n\"v\"=dword:" + std::string(8 - std::to_string(i).size(), '0') +
               std::to_string(i) + "\n\n";
  }
  turning += "[HKEY_LOCAL_MACHINE\\S\\k007\\deep]\n\"d\"=\"x\"\n\n";
  turning += "[HKEY_LOCAL_MACHINE\\S\\K007]\n\"w\"=dword:00000001\n\n";
  // k007 gains "w" in both.
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("S\\k007"));
  ASSERT_EQ(SetBytes(key, WSTR("w"), REG_DWORD, std::string("\x01\0\0\0", 4)), ERROR_SUCCESS);
  RegCloseKey(key);
  expected = Dump(HKEY_LOCAL_MACHINE, WSTR("S"));
  for (const std::string& text : {shuffled, reversed, turning}) {
    (void)unlink((storePath + ".log").c_str());
    WriteFile(storePath, RegFile(text));
    Reload();
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("S")), expected);
    WCHAR name[32];
    DWORD length = 32;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("S"), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKeyExW(key, 299, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(Text(name), Wide("k299"));
    length = 32;
    EXPECT_EQ(RegEnumKeyExW(key, 300, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
  }
}

// Sibling names of every shape, listed shuffled, enumerate in the order
// keys created one by one take: names that tie in their first twelve
// units, a name and its prefix, case and the characters between the
// letters, Latin-1 and, in the second key only, a character past it (the
// sort packs units a byte each only where every name allows).
TEST_F(StoreFormat, ShuffledSiblingNamesOfEveryShapeSortAsCreatedOnes) {
  const char* stems[] = {"SharedPrefixOfMany_", "sharedprefixofmanY", "ab", "AB_", "a[", "a`",
                         "\xC3\xA9t\xC3\xA9",   "\xC3\x89T\xC3\x89_", "z",  "Z~"};
  for (const char* parent : {"N", "W"}) {
    SCOPED_TRACE(parent);
    std::vector<std::string> names;
    for (const char* stem : stems) {
      for (int i = 0; i < 30; ++i) names.push_back(stem + std::to_string(i * 37 % 30));
    }
    names.push_back("ab");  // a prefix of "ab0".."ab29"
    // Runs of two that tie in their first twelve units, in either order.
    for (const char* pair :
         {"PairOfTwelve_b", "pairoftwelve_A", "OtherOfTwelv_a", "OTHEROFTWELV_B"}) {
      names.push_back(pair);
    }
    if (std::string(parent) == "W") names.push_back("\xC4\x80wide");  // U+0100
    std::string root = std::string("HKEY_LOCAL_MACHINE\\") + parent + "\\";
    std::string text = Header();
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[(i * 101 + 7) % names.size()];  // 101: prime to 306, 305
      text += "[" + root + name + "]\n\n";
    }
    (void)unlink((storePath + ".log").c_str());
    WriteFile(storePath, RegFile(text));
    Reload();
    Text parentName = Wide(parent);
    std::string loaded = Dump(HKEY_LOCAL_MACHINE, parentName.c_str());
    ASSERT_NE(loaded, "[]\n");
    (void)unlink((storePath + ".log").c_str());
    WriteFile(storePath, RegFile(Header()));
    Reload();
    for (const std::string& name : names) {
      Text path = Wide(std::string(parent) + "\\" + name);
      RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, path.c_str()));
    }
    EXPECT_EQ(loaded, Dump(HKEY_LOCAL_MACHINE, parentName.c_str()));
  }
}

TEST_F(StoreFormat, SectionsOffTheWritersLayoutAreRewrittenInIt) {
  struct Case {
    const char* name;
    std::string section;  // the values of HKLM\a, as read
    std::string written;  // as the next fold writes them
  };
  // 23 bytes take "t"=hex: past the wrap column: the writer wraps there.
  std::string wrapped;
  for (int i = 0; i < 23; ++i) {
    wrapped += "0" + std::string(1, static_cast<char>('a' + i % 6)) + ",";
  }
  const Case cases[] = {
      {"an upper-case first hex digit", "\"t\"=hex:01,A2\n", "\"t\"=hex:01,a2\n"},
      {"an upper-case second hex digit", "\"t\"=hex:2A,03\n", "\"t\"=hex:2a,03\n"},
      {"a byte of one digit", "\"t\"=hex:2,3b\n", "\"t\"=hex:02,3b\n"},
      {"a hex list wrapped before the column", "\"t\"=hex:01,\\\n  02\n", "\"t\"=hex:01,02\n"},
      {"a wrapped hex list indented by a space and a tab", "\"t\"=hex:" + wrapped + "\\\n \t17\n",
       "\"t\"=hex:" + wrapped + "\\\n  17\n"},
      {"a hex list not wrapped past the column", "\"t\"=hex:" + wrapped + "17,18\n",
       "\"t\"=hex:" + wrapped + "\\\n  17,18\n"},
      {"a hex list ending with a comma", "\"m\"=hex(7):01,\n", "\"m\"=hex(7):01\n"},
      {"an upper-case dword", "\"d\"=dword:A0000000\n", "\"d\"=dword:a0000000\n"},
      {"an upper-case last dword digit", "\"d\"=dword:0000000A\n", "\"d\"=dword:0000000a\n"},
      {"a dword of fewer digits", "\"d\"=dword:a\n", "\"d\"=dword:0000000a\n"},
      {"a dword as hex(4)", "\"d\"=hex(4):01,02,03,04\n", "\"d\"=dword:04030201\n"},
      {"plain text as hex(1)", "\"s\"=hex(1):61,00,00,00\n", "\"s\"=\"a\"\n"},
      {"the empty name in quotes", "\"\"=\"x\"\n", "@=\"x\"\n"},
      {"the empty name in quotes of a dword", "\"\"=dword:00000001\n", "@=dword:00000001\n"},
      {"a space after hex: of an empty list", "\"t\"=hex: \n", "\"t\"=hex:\n"},
      {"spaces before the first byte", "\"t\"=hex:  23,2a\n", "\"t\"=hex:23,2a\n"},
      {"a tab after hex(b):", "\"q\"=hex(b):\t01,02\n", "\"q\"=hex(b):01,02\n"},
      {"a CR inside quoted data", "\"t\"=\"a\rb\"\n", "\"t\"=hex(1):61,00,0d,00,62,00,00,00\n"},
      {"a CR inside quoted data with an escape", "\"t\"=\"\\\\a\rb\"\n",
       "\"t\"=hex(1):5c,00,61,00,0d,00,62,00,00,00\n"},
      {"a CR inside a value name", "\"a\rb\"=\"x\"\n", "\"a\\rb\"=\"x\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n" + c.section + "\n"));
    Reload();
    // A change elsewhere rewrites the store; HKLM\a's values are not read.
    RegCloseKey(CreateKey(HKEY_USERS, WSTR("x")));
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(storePath),
              RegFile(Header() + "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\a]\n" + c.written +
                      "\n[HKEY_USERS]\n\n[HKEY_USERS\\x]\n\n"));
  }
}

}  // namespace
