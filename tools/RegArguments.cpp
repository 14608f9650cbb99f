// wrenfield-reg: reading the command line.

#include "RegArguments.h"

#include "RegKeyPath.h"
#include "RegOutput.h"
#include "platform/host/Utf.h"

#include <string.h>
#include <strings.h>

namespace {

struct VerbEntry {
  const char* name;
  Verb verb;
};

const VerbEntry kVerbs[] = {{"QUERY", Verb::Query},   {"ADD", Verb::Add},
                            {"DELETE", Verb::Delete}, {"COPY", Verb::Copy},
                            {"EXPORT", Verb::Export}, {"IMPORT", Verb::Import}};

bool IsHelp(const char* argument) {
  return strcmp(argument, "/?") == 0 || strcmp(argument, "-?") == 0;
}

// "/x" or "-x" for the switch named x (any case).
bool IsSwitch(const char* argument, const char* name) {
  return (argument[0] == '/' || argument[0] == '-') && strcasecmp(argument + 1, name) == 0;
}

// True when UTF-8 `text` is one UTF-16 unit: "é" is, "ab" and a
// character outside the BMP (a surrogate pair) are not.
bool OneUnit(const char* text) {
  WCHAR units[8];
  return strlen(text) <= 4 && Utf8ToUtf16(text, units, 8) == 1;
}

// /reg:32 or /reg:64: which view of a 64-bit registry. The store has one
// view, so either is taken and changes nothing.
bool IsView(const char* argument) {
  return IsSwitch(argument, "reg:32") || IsSwitch(argument, "reg:64");
}

bool BadSyntax(Verb verb) {
  const char* name = verb == Verb::None ? "" : VerbName(verb);
  Say("Invalid syntax. Type \"REG %s%s/?\" for help.", name, name[0] != 0 ? " " : "");
  return false;
}

// Sets a flag once; a second time is a syntax fault.
bool Once(bool* flag) {
  if (*flag) return false;
  *flag = true;
  return true;
}

// Sets a switch's argument once, from the next word (whatever it is).
bool TakeArgument(int argc, char** argv, int* at, const char** into) {
  if (*into != nullptr || *at + 1 >= argc) return false;
  *into = argv[++*at];
  return true;
}

// The switches after KEY (and FILE for export), for each verb.
bool ParseSwitches(int argc, char** argv, int at, Command* c) {
  bool nameSeen = false;
  for (; at < argc; ++at) {
    const char* a = argv[at];
    bool ok;
    bool named = c->verb != Verb::Export && c->verb != Verb::Copy;
    if (named && IsSwitch(a, "v")) {
      ok = TakeArgument(argc, argv, &at, &c->valueName) && Once(&nameSeen);
    } else if (named && IsSwitch(a, "ve")) {
      ok = Once(&c->defaultValue) && Once(&nameSeen);
    } else if (c->verb == Verb::Delete && IsSwitch(a, "va")) {
      ok = Once(&c->allValues) && Once(&nameSeen);
    } else if ((c->verb == Verb::Query || c->verb == Verb::Copy) && IsSwitch(a, "s")) {
      ok = Once(&c->recurse);
    } else if (c->verb == Verb::Add && IsSwitch(a, "t")) {
      ok = TakeArgument(argc, argv, &at, &c->type);
    } else if (c->verb == Verb::Add && IsSwitch(a, "s")) {
      // One character (one UTF-16 unit, as reg counts) separates the
      // strings of REG_MULTI_SZ data.
      ok = TakeArgument(argc, argv, &at, &c->separator) && OneUnit(c->separator);
    } else if (c->verb == Verb::Add && IsSwitch(a, "d")) {
      ok = TakeArgument(argc, argv, &at, &c->data);
    } else if ((c->verb == Verb::Add || c->verb == Verb::Delete || c->verb == Verb::Copy) &&
               IsSwitch(a, "f")) {
      ok = Once(&c->force);
    } else if (IsView(a)) {
      ok = Once(&c->view);  // one of the two, once (observed)
    } else if (c->verb == Verb::Export && IsSwitch(a, "y")) {
      c->overwrite = true;  // reg takes it more than once (observed)
      ok = true;
    } else {
      ok = false;
    }
    if (!ok) return BadSyntax(c->verb);
  }
  return true;
}

// A KEY argument; false with the fault said.
bool CheckKey(const char* key) {
  KeyPath path;
  const char* fault = nullptr;
  if (!ParseKeyPath(key, &path, &fault)) {
    Say("%s", fault != nullptr ? fault : "Out of memory");
    return false;
  }
  FreeKeyPath(&path);
  return true;
}

}  // namespace

const char* VerbName(Verb verb) {
  for (const VerbEntry& entry : kVerbs) {
    if (entry.verb == verb) return entry.name;
  }
  return "";
}

bool ParseArguments(int argc, char** argv, Command* c) {
  *c = Command();
  if (argc < 2) return BadSyntax(Verb::None);
  // /h and -h (any case) print the tool's usage too, and exit 0 (observed).
  if (IsHelp(argv[1]) || strcmp(argv[1], "--help") == 0 || IsSwitch(argv[1], "h")) {
    c->help = true;
    return true;
  }
  for (const VerbEntry& entry : kVerbs) {
    if (strcasecmp(argv[1], entry.name) == 0) c->verb = entry.verb;
  }
  if (c->verb == Verb::None) {
    Say("Invalid option [%s]. Type \"REG /?\" for help.", argv[1]);
    return false;
  }
  if (argc < 3) return BadSyntax(c->verb);
  if (IsHelp(argv[2]) || strcmp(argv[2], "--help") == 0) {
    c->help = true;
    return argc == 3 || BadSyntax(c->verb);
  }
  if (c->verb == Verb::Import) {
    c->file = argv[2];
    // The file first, then at most a view switch (observed).
    return argc == 3 || (argc == 4 && IsView(argv[3])) || BadSyntax(c->verb);
  }
  c->key = argv[2];
  // The key is checked before the switches, as reg checks it.
  if (!CheckKey(c->key)) return false;
  int at = 3;
  if (c->verb == Verb::Copy) {
    if (argc < 4) return BadSyntax(c->verb);
    c->destination = argv[at++];
    if (!CheckKey(c->destination)) return false;
  }
  if (c->verb == Verb::Export) {
    if (argc < 4) return BadSyntax(c->verb);
    c->file = argv[at++];
  }
  return ParseSwitches(argc, argv, at, c);
}
