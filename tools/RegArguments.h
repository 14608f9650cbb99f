// wrenfield-reg: the command line, read as the platform's reg reads it
// (verbs and switches in any case, switches with / or -).
#pragma once

enum class Verb { None, Query, Add, Delete, Copy, Export, Import };

struct Command {
  Verb verb = Verb::None;
  bool help = false;                  // /? (for `verb`, or the tool when None)
  const char* key = nullptr;          // KEY as given (KEY1 of copy)
  const char* destination = nullptr;  // KEY2 of copy
  const char* file = nullptr;
  const char* valueName = nullptr;  // /v NAME
  bool defaultValue = false;        // /ve
  bool allValues = false;           // /va
  bool recurse = false;             // /s of query and copy
  const char* type = nullptr;       // /t TYPE
  const char* separator = nullptr;  // /s SEPARATOR of add
  const char* data = nullptr;       // /d DATA
  bool force = false;               // /f
  bool overwrite = false;           // /y
  bool view = false;                // /reg:32 or /reg:64 (taken, no effect)
};

// The verb's name as reg spells it in messages ("QUERY").
const char* VerbName(Verb verb);

// Reads argv. On a fault it says what was wrong, as reg does, and returns
// false: the tool then ends with exit code 1.
bool ParseArguments(int argc, char** argv, Command* command);
