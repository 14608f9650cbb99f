// Runs wrenfield-reg on a store of the test's choosing and collects what
// it printed and its exit code.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
  int exitCode;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs the tool with `arguments` (passed as they are, no shell), the store
// named by WRENFIELD_REGISTRY=`store`. `prefix` is shell text run first in
// the child's shell (a ulimit, say).
ToolRun RunTool(const std::string& store, const std::vector<std::string>& arguments,
                const std::string& prefix = "");

// The same, started in the background: the child's process id. Finish
// waits for it.
int StartTool(const std::string& store, const std::vector<std::string>& arguments,
              const std::string& folder);
ToolRun FinishTool(int pid, const std::string& folder);
// True when the started tool is still running (one that has ended is left
// for FinishTool).
bool StillRunning(int pid);
