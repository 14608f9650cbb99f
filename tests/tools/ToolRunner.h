// Runs wrenfield-reg on a store of the test's choosing and collects what
// it printed and its exit code (through tests/common/ChildProcess.h).
#pragma once

#include "tests/common/ChildProcess.h"

#include <string>
#include <vector>

struct ToolRun {
  int exitCode;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs the tool with `arguments` (passed as they are, no shell), the store
// named by WRENFIELD_REGISTRY=`store`, and `environment` ("NAME=value")
// added. A `fileSizeLimit` above 0 caps the files it may write, in bytes.
ToolRun RunTool(const std::string& store, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {}, long fileSizeLimit = 0);
// The same for another build of the tool (`program`), with `options` for the
// child beyond the captured output and errors.
ToolRun RunToolBuild(const std::string& program, const std::string& store,
                     const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, ChildOptions options);

// The same, started in the background; FinishTool waits for it.
Child StartTool(const std::string& store, const std::vector<std::string>& arguments);
ToolRun FinishTool(Child* tool);
