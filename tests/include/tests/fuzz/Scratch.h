// Shared by the fuzz harnesses: a private scratch folder (in memory where
// the machine has /dev/shm) and a capture of what the stand-in writes to
// stderr, so a harness can check the stand-in's one-line error reports.
#pragma once

#include <string>

// The harness's own folder, created on first use and emptied and removed
// when the process exits.
const std::string& ScratchFolder();

// Redirects file descriptor 2 into a memory file between Begin and End.
// Sanitizer reports keep going to the real stderr meanwhile.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // What was written to stderr since the capture began; ends it.
  std::string Finish();

 private:
  bool active = true;
};
