// Host stand-in: the window manager's one lock and the condition on which
// threads wait for their queue or for an event.

#include "platform/host/window/WindowManager.h"

std::mutex& wm::Lock() {
  static std::mutex lock;
  return lock;
}

std::condition_variable& wm::Changed() {
  static std::condition_variable changed;
  return changed;
}
