// Corrupt stores: every call fails, the file is left as it was, and the
// error line is escaped and capped.

#include "RegistryTestSupport.h"
#include "StoreHelpers.h"
#include "tests/common/ChildProcess.h"

#include <string>
#include <vector>

namespace {

using StoreCorrupt = StoreTest;

struct CorruptCase {
  // Names the case in SCOPED_TRACE, so a failure inside the loop tells which store caused it.
  const char* name;
  std::string bytes;
  // Has a second use in the test below: a line number past the first also means that a lock file
  // is expected beside the store.
  const char* where;  // in the message: ":<line>:" or "byte <offset>"
};

// 64 KB of seeded random bytes that do not start with a byte-order mark.
std::string Junk() {
  std::string bytes(65536, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    // The unsigned arithmetic wraps modulo 2^32, so every run gets the same bytes. The top byte is
    // taken because the low bits of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  // A leading zero rules out every byte-order mark, so the load must fail at byte 0 whatever the
  // generator gave.
  bytes[0] = 0;
  return bytes;
}

std::vector<CorruptCase> CorruptCases() {
  std::string h = Header();
  std::string key = "[HKEY_LOCAL_MACHINE\\a]\n";
  // Strings with a NUL inside are given an explicit length, since the plain constructor would stop
  // at the NUL: the key line with one counts 25 characters. The bare-LF cases append their text
  // through Utf16Le, because RegFile writes each \n as CR LF and would turn the fault into an
  // ordinary line end.
  return {
      {"empty file", "", "byte 0"},
      {"byte-order mark only", std::string("\xFF\xFE", 2), ":1:"},
      {"UTF-8 mark", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n", "UTF-8"},
      {"UTF-16BE mark", std::string("\xFE\xFF\0W", 4), "UTF-16BE"},
      {"no mark", "Windows Registry Editor Version 5.00\r\n", "no UTF-16LE"},
      {"odd size", RegFile(h) + "x", "byte 82"},
      {"wrong header", RegFile("REGEDIT4\n\n"), ":1:"},
      {"key line without ]", RegFile(h + "[HKEY_LOCAL_MACHINE\\a\n"), ":3:"},
      {"text after ]", RegFile(h + "[HKEY_LOCAL_MACHINE\\a] x\n"), ":3:"},
      {"unknown root", RegFile(h + "[HKEY_FOO\\x]\n"), ":3:"},
      {"key deletion", RegFile(h + "[-HKEY_LOCAL_MACHINE\\a]\n"), ":3:"},
      {"value deletion", RegFile(h + key + "\"v\"=-\n"), ":4:"},
      {"dword of 9 digits", RegFile(h + key + "\"v\"=dword:000000001\n"), ":4:"},
      {"dword not hex", RegFile(h + key + "\"v\"=dword:0000000g\n"), ":4:"},
      {"hex byte above ff", RegFile(h + key + "\"v\"=hex:01,100\n"), ":4:"},
      {"hex list cut off", RegFile(h + key + "\"v\"=hex:01,\\\n"), ":4:"},
      {"quoted value cut off", RegFile(h + key + "\"v\"=\"abc\n"), ":4:"},
      {"unknown escape", RegFile(h + key + "\"v\"=\"a\\tb\"\n"), ":4:"},
      // (Found by fuzz_store_bytes: regression-bare-lf-inside-quotes.)
      {"quoted value broken by a bare LF", RegFile(h + key) + Utf16Le("\"v\"=\"ab\nc\"\r\n\r\n"),
       ":4:"},
      {"value name broken by a bare LF", RegFile(h + key) + Utf16Le("\"v\nw\"=\"x\"\r\n\r\n"),
       ":4:"},
      {"value before any key", RegFile(h + "\"v\"=dword:00000001\n"), ":3:"},
      {"NUL in a key line", RegFile(h + std::string("[HKEY_LOCAL_MACHINE\\a\0b]\n", 25)), ":3:"},
      {"a line of neither kind", RegFile(h + key + "junk\n"), ":4:"},
      {"binary junk", Junk(), "byte 0"},
      {"cut off in a key line", RegFile(h + "[HKEY_LOCAL_MACHINE\\ab"), ":3:"},
      {"cut off in a quoted value at the end", RegFile(h + key + "\"v\"=\"abc"), ":4:"},
      {"NUL between lines", RegFile(h + key) + std::string(2, '\0') + Utf16Le("\r\n"), ":4:"},
      {"NUL after a dword", RegFile(h + key + "\"v\"=dword:00000001") + std::string(2, '\0'),
       ":4:"},
      {"513 levels", RegFile(h + "[HKEY_LOCAL_MACHINE" + Levels(513) + "]\n"), ":3:"},
      {"513 levels, 512 of them the key line's before",
       RegFile(h + "[HKEY_LOCAL_MACHINE" + Levels(512) + "]\n[HKEY_LOCAL_MACHINE" + Levels(512) +
               "\\x]\n"),
       ":4:"},
      {"100,000 levels, refused in linear time",
       RegFile(h + "[HKEY_LOCAL_MACHINE" + Levels(100000) + "]\n"), ":3:"},
      {"a key name of 257 characters",
       RegFile(h + "[HKEY_LOCAL_MACHINE\\" + std::string(257, 'k') + "]\n"), ":3:"},
      {"a value name of 16,384 characters",
       RegFile(h + key + "\"" + std::string(16384, 'n') + "\"=dword:00000001\n"), ":4:"},
  };
}

TEST_F(StoreCorrupt, ACorruptStoreFailsEveryCallAndIsLeftAsItWas) {
  for (const CorruptCase& c : CorruptCases()) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, c.bytes);
    // Taken after the file is written and before any registry call, so a later difference comes
    // from the calls under test.
    struct stat before = StatOf(storePath);
    Reload();
    CapturedStderr captured;
    // A junk handle that is not null, so the null check below proves that the failed create
    // cleared it.
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("New"), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              kCorruptStore);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WSTR("Software"), 0, KEY_READ, &key), kCorruptStore);
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>("x"), 1),
              kCorruptStore);
    // Asking for a fold outright must fail too, as it would otherwise rewrite the store file.
    EXPECT_EQ(TestRegistryFold(), kCorruptStore);
    // Four calls have failed by now, yet one newline is expected: the calls after the first report
    // nothing more.
    std::string message = captured.Text();
    // One line per failed load, naming the file and the place.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find(storePath), std::string::npos) << message;
    EXPECT_NE(message.find(c.where), std::string::npos) << message;
    EXPECT_EQ(ReadFile(storePath), c.bytes);
    struct stat after = StatOf(storePath);
    // A new inode would show that the file was replaced by a rename, even by one with equal bytes;
    // the modification time shows a rewrite in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A lock file is made only beside a file whose first line is a store's
    // header (the fault is on a later line): a file that is no store gets
    // nothing beside it.
    std::string where = c.where;
    // For example ":3:" and ":4:" expect a lock file, while ":1:", "UTF-8" and "byte 82" do not.
    // The odd-size store counts as headless here, although its text starts with the header.
    bool headed = where[0] == ':' && where != ":1:";
    std::string listing = headed ? "registry.reg registry.reg.lock" : "registry.reg";
    EXPECT_EQ(ListFolder(folder), listing);
    // The program's calls fail silently: it exits 0 and writes nothing.
    ChildOptions quiet;
    quiet.captureErrors = true;
    // A separate process loads the same corrupt file afresh, so the checks on bytes, time and
    // folder are repeated after it.
    ChildOutcome run = RunChild({WRENFIELD_PROGRAM_PATH},
                                ChildEnvironment({"WRENFIELD_REGISTRY=" + storePath}), quiet);
    EXPECT_TRUE(run.exited && run.code == 0) << run.Describe();
    EXPECT_EQ(ReadFile(storePath), c.bytes);
    EXPECT_EQ(StatOf(storePath).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The listing still holds the lock file the calls above made. It is removed before the next
    // case, whose own listing it would spoil.
    EXPECT_EQ(ListFolder(folder), listing);
    (void)unlink((storePath + ".lock").c_str());
  }
}

TEST_F(StoreCorrupt, TheErrorLineIsEscapedAndCapped) {
  struct Case {
    const char* name;
    // Refused either because it starts like neither a key nor a value, or because its opening
    // quote is never closed.
    std::string line;   // the refused line, UTF-8
    const char* head;   // how the excerpt starts, escaped
    const char* piece;  // what it repeats after that, escaped
    // True when the escaped line is too long for the message, which then ends in dots.
    bool cut;
  };
  std::string accents;
  // Two UTF-8 bytes but one UTF-16 unit each, so the 100 units grow to 600 characters once
  // escaped.
  for (int i = 0; i < 100; ++i) accents += "\xc3\xa9";  // U+00E9, escaped as \u00e9
  const Case cases[] = {
      {"a terminal's control sequence, then 300 characters", "\x1b[2J" + std::string(300, 'x'),
       "\\x1b[2J", "x", true},
      {"100 units of six characters each once escaped", "\"" + accents, "\"", "\\u00e9", true},
      {"a short line, whole", "\"" + std::string(10, 'y'), "\"", "y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, RegFile(Header() + c.line + "\n"));
    Reload();
    CapturedStderr captured;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("a"), 0, KEY_READ, &key), kCorruptStore);
    std::string message = captured.Text();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    // The path may have any length, so the cap is on the rest: 200 characters, which neither 300
    // x's nor 600 escaped characters would fit.
    EXPECT_LE(message.size(), storePath.size() + 200) << message;
    // The excerpt is whole escapes up to the closing quote, or to "..." when cut.
    const std::string end = c.cut ? "...\"\n" : "\"\n";
    // Keeps the subtraction in the next line from wrapping below zero on a short message.
    ASSERT_GT(message.size(), end.size());
    EXPECT_EQ(message.substr(message.size() - end.size()), end) << message;
    const std::string opening = std::string(": \"") + c.head;
    size_t first = message.find(opening);
    ASSERT_NE(first, std::string::npos) << message;
    first += opening.size();
    // What lies between the head and the ending, which should be the piece repeated and nothing
    // else.
    std::string run = message.substr(first, message.size() - end.size() - first);
    size_t pieceLength = strlen(c.piece);
    // A remainder means the cut fell inside an escape: with six-character pieces, 120 characters
    // are 20 whole ones, while 121 would end in a lone backslash.
    ASSERT_EQ(run.size() % pieceLength, 0u) << message;
    for (size_t at = 0; at < run.size(); at += pieceLength) {
      ASSERT_EQ(run.compare(at, pieceLength, c.piece), 0) << message;
    }
    if (!c.cut) {
      // All ten y's must be there. The cut cases have no exact length to check, only the cap
      // above.
      EXPECT_EQ(run.size(), 10u);
    }
  }
}

}  // namespace
