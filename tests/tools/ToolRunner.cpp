// Running wrenfield-reg from tests.

#include "ToolRunner.h"

#include "RegistryTestSupport.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandLine(const std::string& store, const std::vector<std::string>& arguments,
                        const std::string& folder, const std::string& prefix) {
  std::string command =
      prefix + " WRENFIELD_REGISTRY=" + Quoted(store) + " exec " + Quoted(WRENFIELD_REG_TOOL);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  return command + " >" + Quoted(folder + "/tool.out") + " 2>" + Quoted(folder + "/tool.err") +
         " </dev/null";
}

ToolRun Collect(int status, const std::string& folder) {
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(folder + "/tool.out");
  run.err = ReadFile(folder + "/tool.err");
  return run;
}

// A folder of its own for one run's output, apart from the store's folder.
std::string OutputFolder() {
  char name[] = "/tmp/wrenfield-tool-XXXXXX";
  return mkdtemp(name) == nullptr ? std::string("/nonexistent") : std::string(name);
}

}  // namespace

ToolRun RunTool(const std::string& store, const std::vector<std::string>& arguments,
                const std::string& prefix) {
  std::string folder = OutputFolder();
  int status = system(CommandLine(store, arguments, folder, prefix).c_str());
  ToolRun run = Collect(status, folder);
  RemoveAll(folder);
  return run;
}

int StartTool(const std::string& store, const std::vector<std::string>& arguments,
              const std::string& folder) {
  std::string command = CommandLine(store, arguments, folder, "");
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

ToolRun FinishTool(int pid, const std::string& folder) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) status = -1;
  return Collect(status, folder);
}

bool StillRunning(int pid) {
  // WNOWAIT leaves a child that has ended for FinishTool to collect.
  siginfo_t info;
  memset(&info, 0, sizeof info);
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}
