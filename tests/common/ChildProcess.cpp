// Child processes for tests (see ChildProcess.h).

#include "tests/common/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#ifndef WRENFIELD_CHILD_EMULATOR
#define WRENFIELD_CHILD_EMULATOR ""
#endif

// Starts a child process with chosen environment, redirections and limits, then collects its
// output and how it ended. StartChild hands back a Child holding the pid and the parent's pipe
// ends; WaitChild takes these over, closing the descriptors and reaping the process. Between the
// two calls a test may write to the input pipe, poll with ChildRunning or end the child with
// KillChild. RunChild does both steps at once. A descriptor or pid of -1 marks something absent or
// already finished.
extern char** environ;

// Copies this process's environment without the listed settings, so they reach a child only when
// the caller names them in `extra`. Inherited entries that `extra` redefines are dropped too,
// which keeps a name from appearing twice with different values.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  const char* const kNotPassedOn[] = {
      "WRENFIELD_HEAP_FAIL=", "WRENFIELD_HEAP_REPORT=",   "WRENFIELD_REGISTRY=",
      "WRENFIELD_OEM_INFO=",  "WRENFIELD_PLATFORM_TYPE=", "WRENFIELD_OS_VERSION="};
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool dropped = false;
    for (const char* prefix : kNotPassedOn) dropped = dropped || text.rfind(prefix, 0) == 0;
    for (const std::string& added : extra) {
      // The name keeps its '=', so "A=1" replaces "A=0" but leaves "AB=0" alone. Each added entry
      // must contain an '='.
      std::string name = added.substr(0, added.find('=') + 1);
      dropped = dropped || text.rfind(name, 0) == 0;
    }
    if (!dropped) entries.push_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

Child StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const ChildOptions& options) {
  // Everything the child needs is built before fork: after it, the child
  // makes only async-signal-safe calls.
  // A cross build's emulator (space-separated words; empty natively) comes
  // first.
  std::vector<std::string> words;
  std::istringstream emulator(WRENFIELD_CHILD_EMULATOR);
  for (std::string word; emulator >> word;) words.push_back(word);
  words.insert(words.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  // These pointers refer to the strings' own storage, so `words` must not change from here until
  // the exec; the same holds for `entries` below.
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  std::vector<std::string> entries = environment;
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int in[2] = {-1, -1};
  // Close-on-exec removes the original pipe ends from the child, while the copies dup2 makes stay
  // open. Otherwise the child would hold the write end of its own input and never see it end.
  if (options.captureOutput && pipe2(out, O_CLOEXEC) != 0) return Child{};
  if (options.captureErrors && pipe2(err, O_CLOEXEC) != 0) return Child{};
  if (options.captureInput && pipe2(in, O_CLOEXEC) != 0) return Child{};
  int outputFile = -1;
  if (!options.captureOutput && !options.outputPath.empty()) {
    // Opened without O_CREAT or O_TRUNC: the file must already exist, and its old content is
    // overwritten from the start. Capturing the output takes precedence over the path.
    outputFile = open(options.outputPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (outputFile < 0) return Child{};
  }
  struct rlimit fileSize = {};
  fileSize.rlim_cur = fileSize.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
  pid_t pid = fork();
  if (pid == 0) {
    if (options.captureOutput) dup2(out[1], STDOUT_FILENO);
    if (outputFile >= 0) dup2(outputFile, STDOUT_FILENO);
    if (options.captureErrors) dup2(err[1], STDERR_FILENO);
    if (options.captureInput) dup2(in[0], STDIN_FILENO);
    if (options.fileSizeLimit > 0) {
      // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
      // child, so the program's own error handling runs.
      signal(SIGXFSZ, SIG_IGN);  // ignored stays ignored across exec
      if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(126);
    }
    alarm(options.alarmSeconds);  // kept across exec: a hang ends the child
    execvpe(args[0], args.data(), envp.data());
    // Reached only when exec fails. 127 then stands for a program that could not be started, as
    // 126 does for a limit that could not be set.
    _exit(127);
  }
  if (outputFile >= 0) close(outputFile);
  Child child;
  // When fork fails this is -1. The child's pipe ends are still closed below, so WaitChild reads
  // end of file at once and returns without waiting.
  child.pid = pid;
  if (options.captureOutput) {
    // The parent must give up its copy of the write end, or Drain would never see end of file
    // after the child exits.
    close(out[1]);
    child.output = out[0];
  }
  if (options.captureErrors) {
    close(err[1]);
    child.errors = err[0];
  }
  if (options.captureInput) {
    close(in[0]);
    child.input = in[1];
  }
  return child;
}

Child StartChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 bool captureOutput, bool captureInput, unsigned alarmSeconds) {
  ChildOptions options;
  options.captureOutput = captureOutput;
  options.captureInput = captureInput;
  options.alarmSeconds = alarmSeconds;
  return StartChild(argv, environment, options);
}

std::string ChildOutcome::Describe() const {
  std::ostringstream text;
  if (exited) {
    text << "exit code " << code;
  } else {
    text << "signal " << signal << " (" << strsignal(signal) << ")";
  }
  return text.str();
}

void KillChild(const Child& child) {
  // The guard matters: kill with pid 0 signals the caller's whole process group, and with -1 every
  // process it may signal. The child still has to be reaped by WaitChild.
  if (child.pid > 0) kill(child.pid, SIGKILL);
}

bool ChildRunning(const Child& child) {
  if (child.pid <= 0) return false;
  siginfo_t info = {};
  // WNOWAIT leaves an ended child to WaitChild.
  if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  // With WNOHANG, waitid also succeeds when the child has not ended, and then leaves si_pid at 0.
  return info.si_pid == 0;
}

namespace {

// Reads both captured streams to their ends at once, so a child that
// fills one pipe while the other is read cannot stall.
void Drain(Child* child, ChildOutcome* outcome) {
  struct Stream {
    int* fd;
    std::string* text;
  };
  Stream streams[] = {{&child->output, &outcome->output}, {&child->errors, &outcome->errors}};
  for (;;) {
    pollfd fds[2];
    Stream* owners[2];
    nfds_t count = 0;
    for (Stream& stream : streams) {
      if (*stream.fd < 0) continue;
      fds[count] = {*stream.fd, POLLIN, 0};
      owners[count++] = &stream;
    }
    if (count == 0) return;
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP, and the
      // read returning 0 is what retires the stream.
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        owners[i]->text->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        *owners[i]->fd = -1;
      }
    }
  }
}

}  // namespace

// The order prevents deadlock: closing the input lets a child that reads to the end finish, and
// draining before waitpid keeps it from blocking on a full pipe.
ChildOutcome WaitChild(Child* child) {
  ChildOutcome outcome;
  if (child->input >= 0) {
    close(child->input);
    child->input = -1;
  }
  Drain(child, &outcome);
  if (child->pid <= 0) return outcome;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child->pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // Forgetting the pid keeps a later KillChild or WaitChild from acting on an unrelated process
  // that was given the same number.
  child->pid = -1;
  if (waited < 0) return outcome;
  outcome.exited = WIFEXITED(status);
  // An exit with 42 gives code 42 and signal 0; a SIGKILL gives code -1 and signal 9.
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

ChildOutcome RunChild(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const ChildOptions& options) {
  Child child = StartChild(argv, environment, options);
  return WaitChild(&child);
}

ChildOutcome RunChild(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, bool captureOutput) {
  ChildOptions options;
  options.captureOutput = captureOutput;
  return RunChild(argv, environment, options);
}
