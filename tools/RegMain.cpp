// wrenfield-reg: the platform's `reg` for the stand-in's registry store
// (query, add, delete, copy, export, import). Host only; it works on the same
// store as the program (WRENFIELD_REGISTRY, else the default under the
// state folder). `wrenfield-reg /?` says how to use it.

#include "RegArguments.h"
#include "RegOutput.h"
#include "RegVerbs.h"

int main(int argc, char** argv) {
  Command command;
  int result = 1;
  if (ParseArguments(argc, argv, &command)) {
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
