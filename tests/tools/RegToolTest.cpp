// wrenfield-reg, verb by verb: the main paths and the errors, each row run
// on a fresh copy of the seed store, with what it printed, its exit code
// and what the store holds afterwards.

#include "ToolRunner.h"
#include "ToolStore.h"

#include <string>
#include <vector>

namespace {

// The short root name is what the tool is given, but it prints the long one, so the expected texts
// below spell out HKEY_CURRENT_USER. The rest of the path is echoed as typed: `hkcu\software\seed`
// comes back as `HKEY_CURRENT_USER\software\seed`.
const std::string K = "HKCU\\Software\\Seed";
// Goes in a row's `out`, not its `err`: success is reported on stdout and refusals on stderr,
// though both start with `reg: `. The line break counts, as the comparison is exact.
const std::string kDone = "reg: The operation completed successfully\n";

// REG_SZ data as ToolTest::Value shows it.
std::string Sz(const std::string& ascii) {
  // The number before the colon is the registry type, 1 for REG_SZ; the data bytes follow in hex
  // with nothing between them. `Sz("x y")` gives `1:7800200079000000`.
  std::string text = "1:";
  // Two hex digits and the NUL that snprintf adds.
  char pair[3];
  for (char c : ascii) {
    // Without the cast, a char above 0x7f could be sign-extended: 0xe9 would format as `ffffffe9`
    // and be cut to `ff` by the small buffer.
    snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    // The data is UTF-16LE, so the low byte comes first and the high byte is zero. That holds for
    // ASCII input only: a UTF-8 sequence passed here would become one wrong unit per byte.
    text += std::string(pair) + "00";
  }
  // The terminating NUL is part of the stored data and takes two bytes, so an empty string is
  // `1:0000` and not a bare `1:`.
  return text + "0000";
}

// Rows are filled by position, so the order of the fields matters. A row that stops after `err`
// leaves `key` empty and `outPart` false, and so asks for exact output and an unchanged store. To
// set `outPart`, a row must also write out the three fields before it, even when they are empty.
struct Row {
  const char* name;
  // Each element reaches the tool as one argument, so `x y` needs no quotes. An empty list runs
  // the tool with no verb at all.
  std::vector<std::string> arguments;
  int exitCode;
  std::string out;  // exactly, or a part of it when `outPart`
  // Checked whole even when `outPart` is set, so a row that succeeds with a stray warning on
  // stderr still fails.
  std::string err;  // exactly
  // Afterwards: the value `name` of HKCU\`key` as Value shows it; an empty
  // key means the store is as it was.
  std::string key;
  // Read only when `key` is given. An empty name then means the key's default value, as in the
  // `/ve` delete row, and not that there is nothing to check.
  std::string value;
  // Type and bytes as in `Sz`, or one of two words: `absent` when the key is there without the
  // value, `no key` when the key itself is gone. REG_DWORD 0x1f reads `4:1f000000`, low byte
  // first.
  std::string holds;
  // Set for the help rows, which look for one passage so that the rest of the usage text can
  // change without breaking them.
  bool outPart = false;
};

// Must be kept in step with the seed store's values. It ends with a blank line because the subkeys
// are printed after one, so the query rows can append their own lines directly.
const std::string kSeedListing =
    "\nHKEY_CURRENT_USER\\Software\\Seed\n"
    "    (Default)    REG_SZ    seed default\n"
    "    Number    REG_DWORD    0x2a\n"
    "    Text    REG_SZ    hello\n\n";

std::vector<Row> Rows() {
  // Longer than the key name limit of either profile (255 units on CE, 256 on the desktop), so the
  // row fails the same way under both.
  std::string longKey(300, 'k');
  // Likewise above the larger of the two value name limits, 16383 units.
  std::string longName(17000, 'v');
  // Some expected data, worked through: `abc` as REG_BINARY is padded in front to `0abc`, the
  // bytes 0a and bc. `a,b,` split at commas gives 6100 0000, 6200 0000 and a closing 0000, so the
  // last separator adds no empty string. The largest REG_QWORD, 2^64 - 1, is eight ff bytes.
  return {
      {"query lists the values, then the subkeys",
       {"query", K},
       0,
       kSeedListing + "HKEY_CURRENT_USER\\Software\\Seed\\Sub\n",
       ""},
      {"query /s goes below, depth first",
       {"query", K, "/s"},
       0,
       kSeedListing + "HKEY_CURRENT_USER\\Software\\Seed\\Sub\n    Inner    REG_SZ    deep\n\n" +
           "HKEY_CURRENT_USER\\Software\\Seed\\Sub\\Leaf\n\n",
       ""},
      {"query /v shows the name as typed",
       {"query", "hkcu\\software\\seed", "/v", "TEXT"},
       0,
       "\nHKEY_CURRENT_USER\\software\\seed\n    TEXT    REG_SZ    hello\n\n",
       ""},
      {"query /ve",
       {"query", K, "/ve"},
       0,
       "\nHKEY_CURRENT_USER\\Software\\Seed\n    (Default)    REG_SZ    seed default\n\n",
       ""},
      {"query /ve of a key without one",
       {"query", K + "\\Sub", "/ve"},
       0,
       "\nHKEY_CURRENT_USER\\Software\\Seed\\Sub\n    (Default)    REG_SZ    (value not set)\n",
       ""},
      {"query /v /s counts the keys that hold it",
       {"query", K, "/v", "Inner", "/s"},
       0,
       "\nHKEY_CURRENT_USER\\Software\\Seed\\Sub\n    Inner    REG_SZ    deep\n\n"
       "Search complete. Number of matches found: 1\n",
       ""},
      {"query of a missing value",
       {"query", K, "/v", "Nope"},
       1,
       "\n",
       "reg: Unable to find the specified registry value\n"},
      {"query of a missing key",
       {"query", K + "\\Nope"},
       1,
       "",
       "reg: Unable to find the specified registry key\n"},
      {"a long root name in any case",
       {"query", "Hkey_Current_User\\Software\\Seed\\Sub\\"},
       0,
       "\nHKEY_CURRENT_USER\\Software\\Seed\\Sub\n    Inner    REG_SZ    deep\n\n"
       "HKEY_CURRENT_USER\\Software\\Seed\\Sub\\Leaf\n",
       ""},
      {"a root and a lone backslash", {"query", "HKCU\\"}, 1, "", "reg: Invalid system key\n"},
      {"a root and two backslashes", {"query", "HKLM\\\\"}, 1, "", "reg: Invalid registry key\n"},
      {"a key path ending in two backslashes",
       {"delete", K + "\\Sub\\\\", "/f"},
       1,
       "",
       "reg: Invalid registry key\n"},
      {"a root the store does not have",
       {"query", "HKCC\\Software"},
       1,
       "",
       "reg: Invalid system key\n"},
      {"a key name that is too long",
       {"query", K + "\\" + longKey},
       1,
       "",
       "reg: The key name is too long, holds a line break or is nested too deep\n"},
      {"query switches given twice",
       {"query", K, "/s", "/S"},
       1,
       "",
       "reg: Invalid syntax. Type \"REG QUERY /?\" for help.\n"},

      {"add a value",
       {"add", K, "/v", "New", "/d", "x y"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "New",
       Sz("x y")},
      {"add keeps an existing value without /f",
       {"add", K, "/v", "Text", "/d", "other"},
       1,
       "",
       "reg: The registry value 'Text' already exists; not overwritten without /f\n"},
      {"add /f overwrites",
       {"add", K, "/v", "Text", "/d", "other", "/f"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "Text",
       Sz("other")},
      {"add without /v sets an empty default",
       {"add", K + "\\Fresh"},
       0,
       kDone,
       "",
       "Software\\Seed\\Fresh",
       "",
       Sz("")},
      {"add REG_DWORD in hex",
       {"add", K, "/v", "D", "/t", "REG_DWORD", "/d", "0x1f"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "D",
       "4:1f000000"},
      {"add REG_DWORD_LITTLE_ENDIAN is REG_DWORD",
       {"add", K, "/v", "D", "/t", "REG_DWORD_LITTLE_ENDIAN", "/d", "5"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "D",
       "4:05000000"},
      {"add REG_QWORD, the largest",
       {"add", K, "/v", "Q", "/t", "reg_qword", "/d", "18446744073709551615"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "Q",
       "11:ffffffffffffffff"},
      {"add REG_BINARY, an odd count of digits",
       {"add", K, "/v", "B", "/t", "REG_BINARY", "/d", "abc"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "B",
       "3:0abc"},
      {"add REG_MULTI_SZ with a separator",
       {"add", K, "/v", "M", "/t", "REG_MULTI_SZ", "/s", ",", "/d", "a,b,"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "M",
       "7:61000000620000000000"},
      {"add REG_MULTI_SZ with a separator of one character, two bytes of UTF-8",
       {"add", K, "/v", "M", "/t", "REG_MULTI_SZ", "/s", "\xc3\xa9", "/d", "p\xc3\xa9r"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "M",
       "7:70000000720000000000"},
      {"add /s of two characters",
       {"add", K, "/v", "M", "/t", "REG_MULTI_SZ", "/s", "\xc3\xa9\xc3\xa9", "/d", "x"},
       1,
       "",
       "reg: Invalid syntax. Type \"REG ADD /?\" for help.\n"},
      {"add /s of a character outside the BMP (two UTF-16 units)",
       {"add", K, "/v", "M", "/t", "REG_MULTI_SZ", "/s", "\xf0\x9f\x98\x80", "/d", "x"},
       1,
       "",
       "reg: Invalid syntax. Type \"REG ADD /?\" for help.\n"},
      {"add REG_MULTI_SZ with an empty string inside",
       {"add", K, "/v", "M", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"},
       1,
       "",
       "reg: The option [/d] must be followed by a valid string\n"},
      {"add with a bad number creates no key",
       {"add", K + "\\NotMade", "/v", "D", "/t", "REG_DWORD", "/d", "12x"},
       1,
       "",
       "reg: The option [/d] must be followed by a valid numeric value\n",
       "Software\\Seed\\NotMade",
       "D",
       "no key"},
      {"add REG_BINARY that is not hex",
       {"add", K, "/v", "B", "/t", "REG_BINARY", "/d", "0x12"},
       1,
       "",
       "reg: The option [/d] must be followed by a valid hexadecimal value\n"},
      {"add an unsupported type",
       {"add", K, "/v", "L", "/t", "REG_LINK", "/d", "x"},
       1,
       "",
       "reg: Unsupported registry data type [REG_LINK]\n"},
      {"add REG_DWORD without /d",
       {"add", K, "/v", "D", "/t", "REG_DWORD"},
       1,
       "",
       "reg: Invalid command line parameters\n"},
      {"add a value name that is too long",
       {"add", K, "/v", longName, "/d", "x"},
       1,
       "",
       "reg: The value name is too long\n"},
      {"add /v without its name",
       {"add", K, "/v"},
       1,
       "",
       "reg: Invalid syntax. Type \"REG ADD /?\" for help.\n"},

      {"delete keeps a value without /f",
       {"delete", K, "/v", "Text"},
       1,
       "",
       "reg: Not deleting the registry value 'Text' without /f\n"},
      {"delete /v /f",
       {"delete", K, "/v", "Text", "/f"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "Text",
       "absent"},
      {"delete of a missing value",
       {"delete", K, "/v", "Nope", "/f"},
       1,
       "",
       "reg: Unable to find the specified registry value\n"},
      {"delete /ve /f", {"delete", K, "/ve", "/f"}, 0, kDone, "", "Software\\Seed", "", "absent"},
      {"delete /va /f",
       {"delete", K, "/va", "/f"},
       0,
       kDone,
       "",
       "Software\\Seed",
       "Number",
       "absent"},
      {"delete /va keeps the subkeys' values",
       {"delete", K, "/va", "/f"},
       0,
       kDone,
       "",
       "Software\\Seed\\Sub",
       "Inner",
       Sz("deep")},
      {"delete a key and everything below it",
       {"delete", K, "/f"},
       0,
       kDone,
       "",
       "Software\\Seed\\Sub",
       "Inner",
       "no key"},
      {"delete keeps a key without /f",
       {"delete", K},
       1,
       "",
       "reg: Not deleting the registry key 'HKEY_CURRENT_USER\\Software\\Seed' without /f\n"},
      {"delete never deletes a root",
       {"delete", "HKCU", "/f"},
       1,
       "",
       "reg: A root key (HKEY_CURRENT_USER) cannot be deleted\n"},
      {"delete of a missing key",
       {"delete", K + "\\Nope", "/f"},
       1,
       "",
       "reg: Unable to find the specified registry key\n"},
      {"delete /v and /va together",
       {"delete", K, "/v", "Text", "/va", "/f"},
       1,
       "",
       "reg: Invalid syntax. Type \"REG DELETE /?\" for help.\n"},

      {"no arguments", {}, 1, "", "reg: Invalid syntax. Type \"REG /?\" for help.\n"},
      {"an unknown verb",
       {"move", K},
       1,
       "",
       "reg: Invalid option [move]. Type \"REG /?\" for help.\n"},
      {"/? says the tool refuses rather than asks",
       {"/?"},
       0,
       "where\nreg would ask before overwriting or deleting, it refuses unless /f",
       "",
       "",
       "",
       "",
       true},
      {"/h prints the usage", {"/h"}, 0, "Supported operations:", "", "", "", "", true},
      {"-H prints the usage", {"-H"}, 0, "Supported operations:", "", "", "", "", true},
      {"query /? says the view switches are ignored",
       {"query", "/?"},
       0,
       "  /reg:32 | /reg:64  taken (one of them, once) and ignored",
       "",
       "",
       "",
       "",
       true},
      {"/? names the departures that are in no verb's help",
       {"/?"},
       0,
       "output is UTF-8, not the console's code\npage; HKEY_CURRENT_CONFIG (HKCC) is not a root of "
       "the store",
       "",
       "",
       "",
       "",
       true},
      {"query /? says REG_QWORD is printed as a number",
       {"query", "/?"},
       0,
       "REG_QWORD data is printed as a number",
       "",
       "",
       "",
       "",
       true},
      {"add /? says the data is checked before the key is made",
       {"add", "/?"},
       0,
       "The type and the data are checked before KEY is created",
       "",
       "",
       "",
       "",
       true},
      {"export /? says how text with a NUL is written",
       {"export", "/?"},
       0,
       "except text with a NUL\n  inside or none at its end: that goes as hex(1) bytes",
       "",
       "",
       "",
       "",
       true},
      {"--help is /?", {"--help"}, 0, "Supported operations:", "", "", "", "", true},
      {"add /? names /f",
       {"ADD", "/?"},
       0,
       "  /f       overwrite an existing value; without it",
       "",
       "",
       "",
       "",
       true},
      {"import /? says which files it takes",
       {"import", "/?"},
       0,
       "  Files taken: UTF-16LE with its byte-order mark, or 8-bit text with\n"
       "  none, read as Windows-1252",
       "",
       "",
       "",
       "",
       true},
      {"import /? names the lines reg takes that are bad lines here",
       {"import", "/?"},
       0,
       "Bad lines here that reg takes: a key line with\n"
       "  an empty name in its path (\\\\ inside it, or \\ before the ]) or\n"
       "  text after its ], and a value line with blanks around its = or text\n"
       "  after its data.",
       "",
       "",
       "",
       "",
       true},
      {"import /? says a bad line changes nothing",
       {"import", "-?"},
       0,
       "a file with a bad line changes nothing",
       "",
       "",
       "",
       "",
       true},
  };
}

// Rows don't depend on each other or on their order, because the store is reset before each one.
// The checks on a row are EXPECTs, so one failing row doesn't hide the results of those after it.
TEST_F(ToolTest, EachVerbAsRegDoesIt) {
  // Taken before any row runs, as the baseline for the rows that must leave the store alone.
  std::string seed = SeedDump();
  // Guards that baseline: an empty dump would equal another empty dump, and the unchanged-store
  // check would then pass whatever the tool did. `Inner` sits in the subkey, so finding it also
  // shows that the dump goes below the top key.
  ASSERT_NE(seed.find("\"Inner\""), std::string::npos) << seed;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    WriteFile(storePath, SeedStore());
    // The log has to go along with the store, since a small change by the previous row may be held
    // there and not in the store file; replacing the store alone would not undo it.
    RemoveAll(storePath + ".log");
    ToolRun run = RunTool(storePath, row.arguments);
    EXPECT_EQ(run.exitCode, row.exitCode);
    if (row.outPart) {
      // An empty `out` would be found in any output, so a row with `outPart` must give some text.
      EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, row.out);
    }
    EXPECT_EQ(run.err, row.err);
    // A row that is meant to change the store has to name a key, or it fails here. Query and help
    // rows leave it empty, and so also prove that they write nothing.
    if (row.key.empty()) {
      EXPECT_EQ(SeedDump(), seed) << "the store changed";
    } else {
      // Looks at this one value only and not at the rest of the store. That is why `delete /va`
      // has two rows: one sees that `Number` is gone, the other that `Inner` in the subkey is
      // still there. A failing command may name a key too, as the bad number row does to show that
      // `NotMade` was not created.
      EXPECT_EQ(Value(row.key, row.value), row.holds);
    }
  }
}

}  // namespace
