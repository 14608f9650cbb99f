// wrenfield-reg: the platform's `reg` for the stand-in's registry store
// (query, add, delete, copy, export, import). Host only; it works on the same
// store as the program (WRENFIELD_REGISTRY, else the default under the
// state folder). `wrenfield-reg /?` says how to use it.

#include "RegArguments.h"
#include "RegOutput.h"
#include "RegVerbs.h"

#include <stdint.h>

namespace {

// True when `text` (null: nothing given) is well-formed UTF-8: no stray or
// missing continuation bytes, no overlong form, no surrogate, nothing past
// U+10FFFF.
bool WellFormedUtf8(const char* text) {
  if (text == nullptr) return true;
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (*at != 0) {
    unsigned lead = *at++;
    if (lead < 0x80) continue;
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (more < 0 || lead > 0xF4) return false;
    uint32_t code = lead & (0x3Fu >> more);
    for (int i = 0; i < more; ++i, ++at) {
      if ((*at & 0xC0) != 0x80) return false;
      code = code << 6 | (*at & 0x3Fu);
    }
    if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
  }
  return true;
}

// Names and data that are not UTF-8 are refused: converted, their faulty
// bytes would each become U+FFFD, and two different names one.
bool Utf8Arguments(const Command& command) {
  const struct {
    const char* text;
    const char* what;
  } given[] = {{command.key, "key name"},
               {command.valueName, "value name"},
               {command.data, "data"},
               {command.separator, "separator"}};
  for (const auto& argument : given) {
    if (!WellFormedUtf8(argument.text)) {
      Say("The %s is not valid UTF-8, so nothing was read or changed", argument.what);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  int result = 1;
  if (ParseArguments(argc, argv, &command) && (command.help || Utf8Arguments(command))) {
    switch (command.help ? Verb::None : command.verb) {
      case Verb::Query:
        result = RunQuery(command);
        break;
      case Verb::Add:
        result = RunAdd(command);
        break;
      case Verb::Delete:
        result = RunDelete(command);
        break;
      case Verb::Copy:
        result = RunCopy(command);
        break;
      case Verb::Export:
        result = RunExport(command);
        break;
      case Verb::Import:
        result = RunImport(command);
        break;
      case Verb::None:
        result = RunHelp(command);
        break;
    }
  }
  return OutputFinish() ? result : 1;
}
