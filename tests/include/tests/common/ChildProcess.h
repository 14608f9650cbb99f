// Test helper (host only): starts a program as a child process, with an
// environment of the test's choosing and a bounded life, and collects what
// it printed and how it ended. The one way tests run the programs they
// test: the tool, the program, and the reliability children.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The environment of this process with `extra` ("NAME=value") added or
// replacing entries of the same name; the heap, store and device knobs of
// this process are never passed on unless `extra` names them.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra);

struct ChildOptions {
  bool captureOutput = false;  // stdout through a pipe
  bool captureErrors = false;  // stderr through a pipe
  bool captureInput = false;   // stdin through a pipe (else inherited)
  unsigned alarmSeconds = 60;  // armed before exec, so a hang ends it
  // When above 0: the largest file the child may write, in bytes, with
  // SIGXFSZ ignored, so a write past it fails with EFBIG instead.
  long fileSizeLimit = 0;
  // When not empty, and stdout is not captured: the file stdout writes to
  // (opened for writing as it is, not made).
  std::string outputPath;
};

struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the child's stdout, when captured
  int errors = -1;  // read end of the child's stderr, when captured
  int input = -1;   // write end of the child's stdin, when captured
};

// Starts `argv` with `environment`, under the cross build's emulator when
// the including target defines WRENFIELD_CHILD_EMULATOR.
Child StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const ChildOptions& options);
Child StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 bool captureOutput, bool captureInput = false, unsigned alarmSeconds = 60);

struct ChildOutcome {
  bool exited = false;
  int code = -1;       // exit code when it exited
  int signal = 0;      // the signal that ended it otherwise
  std::string output;  // what it wrote to stdout, when captured
  std::string errors;  // what it wrote to stderr, when captured
  std::string Describe() const;
};
// Sends SIGKILL to the child, if it is still one to wait for (never to a
// pid of 0 or -1, which would reach a group or every process).
void KillChild(const Child& child);
// True while the child has not ended (it is not reaped here).
bool ChildRunning(const Child& child);
// Reads the rest of the child's output (when captured) and waits for it.
ChildOutcome WaitChild(Child* child);
// Runs to the end.
ChildOutcome RunChild(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const ChildOptions& options);
ChildOutcome RunChild(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, bool captureOutput = false);
