// wrenfield-reg: the help text, for the tool and for each verb.

#include "RegOutput.h"
#include "RegVerbs.h"

namespace {

// Holds the help as fixed strings, one for the tool, one for each verb and two pieces the verbs
// share, and prints the set that fits the command. RunHelp picks by command.verb, and everything
// goes out through Out, which reports nothing back. A failed write therefore shows only when main
// calls OutputFinish, which turns the exit code into 1. The closing paragraph here sums up rules
// that the verb texts state again, so a change to one of those rules has to be made in both
// places.
const char kTool[] =
    "Usage:\n"
    "  REG [operation] [parameters]\n"
    "\n"
    "Supported operations:\n"
    "  ADD | COPY | DELETE | EXPORT | IMPORT | QUERY\n"
    "\n"
    "For help on a specific operation, type:\n"
    "  REG [operation] /?\n"
    "\n"
    "wrenfield-reg works on the stand-in's registry store: WRENFIELD_REGISTRY,\n"
    "else $XDG_STATE_HOME/wrenfield/registry.reg, else\n"
    "~/.local/state/wrenfield/registry.reg (the account's home when HOME is\n"
    "unset). A store another process keeps locked is waited for up to\n"
    "WRENFIELD_REGISTRY_LOCK_WAIT seconds (30 when unset), then the command\n"
    "fails naming the lock and that process. It never asks a question: where\n"
    "reg would ask before overwriting or deleting, it refuses unless /f (or\n"
    "/y for export) is given. It exits 0 when done and 1 when not, with the\n"
    "reason on stderr.\n"
    "\n"
    "Where else it departs from reg: output is UTF-8, not the console's code\n"
    "page; HKEY_CURRENT_CONFIG (HKCC) is not a root of the store; REG_QWORD\n"
    "data is printed as a number; `add` checks the type and data before it\n"
    "creates the key; `delete` never empties a root; `import` refuses a file\n"
    "with a bad line whole. Each verb's /? says more.\n";

// These are the four rows of kRoots in RegKeyPath.cpp, short and long names alike, so a root added
// there needs a line here. "Any case" holds because SameAscii folds the typed name to capitals
// before comparing.
const char kKeyFormat[] =
    "  KEY is ROOT\\Subkey, ROOT one of (any case):\n"
    "      HKEY_LOCAL_MACHINE | HKLM    HKEY_CURRENT_USER | HKCU\n"
    "      HKEY_CLASSES_ROOT  | HKCR    HKEY_USERS        | HKU\n";

// RunHelp puts this straight after a verb's options, which is why it is indented like them and has
// no blank line of its own at the top.
const char kView[] =
    "  /reg:32 | /reg:64  taken (one of them, once) and ignored: the store has\n"
    "           one view, not a 32-bit and a 64-bit one\n";

// The separator is written \\0 so that it prints as a backslash and a zero; with a single
// backslash the literal would hold a NUL, and the text would end there. One result the text leaves
// out: without /s, an unset default value prints as "(value not set)" and counts as success, while
// a missing named value is an error.
const char kQuery[] =
    "REG QUERY <key> [/v value_name | /ve] [/s]\n"
    "\n"
    "  Lists the values of KEY and the names of its subkeys.\n"
    "\n"
    "  /v NAME  show only the value NAME\n"
    "  /ve      show only the default (unnamed) value\n"
    "  /s       go through every key below KEY too\n"
    "\n"
    "  Output is UTF-8. REG_QWORD data is printed as a number (0x...), as\n"
    "  the platform's reg prints it. REG_MULTI_SZ strings are joined by \\0,\n"
    "  empty ones too, up to the two NULs that end the list; of a list that\n"
    "  does not end so, every character is printed.\n";

// Checking the type and data before KEY is created is a promise kTool makes as well, so reordering
// those steps in the verb would make both texts untrue.
const char kAdd[] =
    "REG ADD <key> [/v value_name | /ve] [/t type] [/s separator] [/d data] [/f]\n"
    "\n"
    "  Creates KEY (and the keys above it) and sets a value in it; without\n"
    "  /v or /ve, the default value.\n"
    "\n"
    "  /v NAME  the value to set\n"
    "  /ve      the default (unnamed) value\n"
    "  /t TYPE  REG_SZ (when absent), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
    "           REG_QWORD, REG_BINARY or REG_NONE\n"
    "  /s C     the character between the strings of REG_MULTI_SZ data\n"
    "           (the two characters \\0 when absent)\n"
    "  /d DATA  the data: text; a decimal number or 0x and hex digits for\n"
    "           REG_DWORD and REG_QWORD; hex digits for REG_BINARY\n"
    "  /f       overwrite an existing value; without it the tool refuses\n"
    "           (it has no terminal to ask on) and changes nothing\n"
    "\n"
    "  The type and the data are checked before KEY is created, so a\n"
    "  refused add changes nothing (reg creates the key first).\n"
    "  REG_DWORD_LITTLE_ENDIAN is REG_DWORD; REG_DWORD_BIG_ENDIAN is taken.\n";

// Without /v, /ve or /va the key itself goes: by this text HKCU\A with /f removes A and its
// subkeys, while adding /va empties A of values but leaves A and the keys below it.
const char kDelete[] =
    "REG DELETE <key> [/v value_name | /ve | /va] [/f]\n"
    "\n"
    "  Deletes KEY with everything below it, or values in KEY. A root key\n"
    "  itself is never deleted (reg empties it). Every key below KEY is\n"
    "  opened first, so a tree the active platform can't reach all of (a\n"
    "  name too long or a key too deep for it) is refused whole; the tree\n"
    "  is then deleted as one change: all of it, or (on any failure) none.\n"
    "\n"
    "  /v NAME  delete the value NAME\n"
    "  /ve      delete the default (unnamed) value\n"
    "  /va      delete all of KEY's own values\n"
    "  /f       needed for every delete: without it the tool refuses (it\n"
    "           has no terminal to ask on) and changes nothing\n";

// The copy merges and does not mirror, so nothing is removed from KEY2. An example of the refused
// /s case is HKCU\A into HKCU\A\B: B is itself below A, so it would be among the keys to copy.
const char kCopy[] =
    "REG COPY <key1> <key2> [/s] [/f]\n"
    "\n"
    "  Copies the values of KEY1 into KEY2, which is created when missing;\n"
    "  with /s every key below KEY1 too. Values only KEY2 has stay. The copy\n"
    "  is one change: all of it is made, or (on any failure) none.\n"
    "\n"
    "  /s       copy every key below KEY1 too; refused when KEY2 is below\n"
    "           KEY1 (it would copy its own copy)\n"
    "  /f       overwrite values KEY2 already has; without it the tool\n"
    "           refuses when any would be overwritten (it has no terminal\n"
    "           to ask on) and copies nothing\n";

// The temporary file sits beside FILE because a rename can't cross file systems. For the last
// rule, StoreFileNamed in RegStoreFiles.cpp tells existing files by device and inode, so a link to
// the store is recognised as the store.
const char kExport[] =
    "REG EXPORT <key> <file> [/y]\n"
    "\n"
    "  Writes KEY and everything below it to FILE as a .reg file (version\n"
    "  5.00, UTF-16), KEY's path spelled as typed. REG_SZ text is written\n"
    "  between quotes (line breaks as \\r and \\n), except text with a NUL\n"
    "  inside or none at its end: that goes as hex(1) bytes, which carry it\n"
    "  back whole (reg cuts it at the NUL). The file is written beside FILE\n"
    "  under another name and then renamed, so a failed export leaves FILE\n"
    "  as it was. The store, its log and its lock are never written, under\n"
    "  any name.\n"
    "\n"
    "  /y       overwrite an existing FILE; without it the tool refuses\n";

const char kImport[] =
    "REG IMPORT <file> [/reg:32 | /reg:64]\n"
    "\n"
    "  Merges the keys and values of a .reg file into the store as one\n"
    "  change: the whole file is checked first, and\n"
    "  a file with a bad line changes nothing (the message names the line);\n"
    "  reg skips such lines and imports the rest. Names and paths are held\n"
    "  to the limits of the active platform's API (WRENFIELD_PLATFORM: on\n"
    "  ce, 255 characters and 16 levels below the root).\n"
    "\n"
    "  Files taken: UTF-16LE with its byte-order mark, or 8-bit text with\n"
    "  none, read as Windows-1252 (hex(1), hex(2) and hex(7) data too, as\n"
    "  reg converts them from the ANSI code page); UTF-8 text without a mark\n"
    "  is read as Windows-1252 too, as reg reads it. Each starts with\n"
    "  \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\". Refused: a\n"
    "  UTF-8 byte-order mark, UTF-16BE, and a file without either header.\n"
    "  Lines may be indented and end in blanks, and roots given by their\n"
    "  short names (HKCU). Bad lines here that reg takes: a key line with\n"
    "  an empty name in its path (\\\\ inside it, or \\ before the ]) or\n"
    "  text after its ], and a value line with blanks around its = or text\n"
    "  after its data.\n"
    "  Deletion lines apply in the file's order: [-KEY] deletes KEY and\n"
    "  everything below it, \"name\"=- (or @=-) one value.\n";

}  // namespace

// Reached from main both for help on a verb and when no verb was given: main switches on
// Verb::None for help but passes the command unchanged, so the verb asked about is still in it.
// The switch has no default, which lets a compiler warn when a new verb has no case.
int RunHelp(const Command& command) {
  switch (command.verb) {
    case Verb::Query:
      Out(kQuery);
      break;
    case Verb::Add:
      Out(kAdd);
      break;
    case Verb::Delete:
      Out(kDelete);
      break;
    case Verb::Copy:
      Out(kCopy);
      break;
    case Verb::Export:
      Out(kExport);
      break;
    // Import takes a FILE and no KEY, so it returns before kKeyFormat is printed. Its text ends in
    // a paragraph, not in options, hence the blank line before kView.
    case Verb::Import:
      Out(kImport);
      Out("\n");
      Out(kView);
      return 0;
    // The general text describes no single verb's parameters, so neither shared piece follows it.
    case Verb::None:
      Out(kTool);
      return 0;
  }
  // The five verbs that take a KEY break out of the switch to here and share this ending.
  Out(kView);
  Out("\n");
  Out(kKeyFormat);
  return 0;
}
