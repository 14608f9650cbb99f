// Running wrenfield-reg from tests.

#include "ToolRunner.h"

namespace {

// The program comes first, as argv[0], and the arguments follow in order: {"query", "HKCU"} makes
// three entries.
std::vector<std::string> CommandLine(const std::vector<std::string>& arguments,
                                     const std::string& program = WRENFIELD_REG_TOOL) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

ChildOptions Captured(long fileSizeLimit) {
  ChildOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  options.captureInput = true;  // closed at once: stdin reads as empty
  options.fileSizeLimit = fileSizeLimit;
  return options;
}

// The store's entry leads the list and the test's own entries follow it; ChildEnvironment makes
// the child's environment from them.
std::vector<std::string> Environment(const std::string& store,
                                     const std::vector<std::string>& extra) {
  std::vector<std::string> entries = {"WRENFIELD_REGISTRY=" + store};
  entries.insert(entries.end(), extra.begin(), extra.end());
  return ChildEnvironment(entries);
}

// An outcome without a normal exit becomes -1, so its code is not read as a result; what was
// printed is kept either way.
ToolRun Collected(const ChildOutcome& outcome) {
  return {outcome.exited ? outcome.code : -1, outcome.output, outcome.errors};
}

}  // namespace

ToolRun RunTool(const std::string& store, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, long fileSizeLimit) {
  return Collected(
      RunChild(CommandLine(arguments), Environment(store, environment), Captured(fileSizeLimit)));
}

ToolRun RunToolBuild(const std::string& program, const std::string& store,
                     const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, ChildOptions options) {
  // These three settings replace the caller's, in this function's own copy; fileSizeLimit and the
  // rest stay as given. Output is captured only when no outputPath is set.
  options.captureOutput = options.outputPath.empty();
  options.captureErrors = true;
  options.captureInput = true;
  return Collected(
      RunChild(CommandLine(arguments, program), Environment(store, environment), options));
}

// Unlike RunTool, this adds no environment entries and passes 0, so no file size cap applies. The
// exit code and output come from FinishTool.
Child StartTool(const std::string& store, const std::vector<std::string>& arguments) {
  return StartChild(CommandLine(arguments), Environment(store, {}), Captured(0));
}

ToolRun FinishTool(Child* tool) {
  return Collected(WaitChild(tool));
}
