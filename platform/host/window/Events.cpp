// Host stand-in: event objects, waits on them, and the combined wait on
// objects and the calling thread's input (MsgWaitForMultipleObjectsEx).
//
// Observed under Wine and followed here: an auto-reset event is reset by
// the wait it satisfies; objects are checked before input; input counts
// as new only until the thread next looks at its queue (GetMessageW or
// PeekMessageW, PM_NOREMOVE included), unless MWMO_INPUTAVAILABLE asks for
// any input at all; posted messages and the quit flag are QS_POSTMESSAGE;
// a bad handle gives WAIT_FAILED with ERROR_INVALID_HANDLE.

#include <chrono>
#include <new>
#include <thread>

#include "platform/host/window/WindowManager.h"

namespace {

struct Event {
  Event* next;
  HANDLE handle;
  bool manualReset;
  bool signalled;
};

Event* g_events = nullptr;
// Kernel handles are multiples of 4; the stand-in never gives one out twice.
uintptr_t g_nextHandle = 0x1000;

Event* FindEventLocked(HANDLE handle) {
  if (handle == nullptr) return nullptr;
  for (Event* event = g_events; event != nullptr; event = event->next) {
    if (event->handle == handle) return event;
  }
  return nullptr;
}

// Takes the event when it is signalled, resetting an auto-reset one.
bool TryTakeLocked(Event* event) {
  if (!event->signalled) return false;
  if (!event->manualReset) event->signalled = false;
  return true;
}

using Clock = std::chrono::steady_clock;

// Waits on the shared condition until `ready` holds or the time runs out;
// true when `ready` held.
template <typename Ready>
bool WaitLocked(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, Ready ready) {
  if (timeoutMs == INFINITE) {
    for (;;) {
      if (ready()) return true;
      wm::Changed().wait(lock);
    }
  }
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ready()) return true;
    if (wm::Changed().wait_until(lock, deadline) == std::cv_status::timeout) return ready();
  }
}

}  // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL manualReset,
                                      BOOL initialState, LPCWSTR name) {
  if (name != nullptr) {
    // FIXME: named events (shared between processes) are not emulated.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  Event* event = new (std::nothrow) Event();
  if (event == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(wm::Lock());
  event->handle = reinterpret_cast<HANDLE>(g_nextHandle);
  g_nextHandle += 4;
  event->manualReset = manualReset != FALSE;
  event->signalled = initialState != FALSE;
  event->next = g_events;
  g_events = event;
  return event->handle;
}

extern "C" BOOL WINAPI SetEvent(HANDLE handle) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  Event* event = FindEventLocked(handle);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->signalled = true;
  wm::Changed().notify_all();
  return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE handle) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  Event* event = FindEventLocked(handle);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->signalled = false;
  return TRUE;
}

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  for (Event** link = &g_events; *link != nullptr; link = &(*link)->next) {
    if ((*link)->handle == handle) {
      Event* event = *link;
      *link = event->next;
      delete event;
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(wm::Lock());
  if (FindEventLocked(handle) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  bool closed = false;
  bool taken = WaitLocked(lock, timeoutMs, [&] {
    Event* event = FindEventLocked(handle);
    if (event == nullptr) {
      closed = true;
      return true;
    }
    return TryTakeLocked(event);
  });
  if (closed) {
    // FIXME: closing a handle that another thread waits on is undefined on
    // the platform; the stand-in ends the wait as failed.
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return taken ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

extern "C" DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles,
                                                    DWORD timeoutMs, DWORD wakeMask, DWORD flags) {
  if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count > 0 && handles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  wm::MessageQueue* queue = wm::CurrentQueue();
  std::unique_lock<std::mutex> lock(wm::Lock());
  for (DWORD i = 0; i < count; ++i) {
    if (FindEventLocked(handles[i]) == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  bool waitAll = (flags & MWMO_WAITALL) != 0;
  bool anyInput = (flags & MWMO_INPUTAVAILABLE) != 0;
  DWORD result = WAIT_TIMEOUT;
  bool failed = false;
  (void)WaitLocked(lock, timeoutMs, [&] {
    if (waitAll && count > 0) {
      bool all = true;
      for (DWORD i = 0; i < count && all; ++i) {
        Event* event = FindEventLocked(handles[i]);
        if (event == nullptr) {
          failed = true;
          return true;
        }
        all = event->signalled;
      }
      if (all) {
        for (DWORD i = 0; i < count; ++i) (void)TryTakeLocked(FindEventLocked(handles[i]));
        result = WAIT_OBJECT_0;
        return true;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        Event* event = FindEventLocked(handles[i]);
        if (event == nullptr) {
          failed = true;
          return true;
        }
        if (TryTakeLocked(event)) {
          result = WAIT_OBJECT_0 + i;
          return true;
        }
      }
    }
    DWORD input = queue->newInput;
    if (anyInput) input |= wm::QueueStatusLocked(queue);
    if ((input & wakeMask) != 0) {
      result = WAIT_OBJECT_0 + count;
      return true;
    }
    return false;
  });
  if (failed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return result;
}

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void wm::DropAllEventsLocked() {
  while (g_events != nullptr) {
    Event* event = g_events;
    g_events = event->next;
    delete event;
  }
}
