// The start-up of a Windows CE program, in place of the C run-time's: the
// device's loader calls the entry with WinMain's own four arguments
// ("called by the system as the initial entry point", WinMain's CE pages),
// so the start-up runs the static constructors and passes those arguments
// on. What the entry returns ends the process: CE's C run-time documents
// no exit processing (docs/PLATFORM.md, "Exit processing on the device"),
// so nothing registered with atexit runs and no static destructor runs.
// It also supplies the two things the compiler's code expects of a C++
// run-time that this program would otherwise take from the desktop's:
// std::nothrow and the pure virtual call's trap.

#include <new>

#include "platform/Win32.h"

// The driver (app/Driver.cpp).
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine,
                              int showCommand);

namespace {

using Constructor = void (*)();

// The linker's list of the objects' constructor functions: -1, then the
// functions, then 0. GCC's lists run from the last entry back to the first
// (as the desktop start-up runs them), which puts init_priority objects
// first and each translation unit's objects in the order they appear in
// it. Between units the order is the compiler's (C++ leaves it open; with
// link-time optimisation one merged function runs them all): the program
// keeps its static objects in one unit (app/ProgramObjects.cpp).
extern "C" Constructor __CTOR_LIST__[];

void RunConstructors() {
  size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

}  // namespace

// The entry the device's loader calls (the link's entry point). Windows CE
// keeps no previous instance: WinMain's hPrevInstance "is always NULL".
extern "C" int WINAPI WinMainCRTStartup(HINSTANCE instance, HINSTANCE /*previous*/,
                                        LPWSTR commandLine, int showCommand) {
  RunConstructors();
  return WinMain(instance, nullptr, commandLine, showCommand);
}

// The compiler registers each static object's destructor here. Nothing
// runs after WinMain returns on the device, so nothing is registered, and
// the answer says so: nonzero, the registration failed.
extern "C" int atexit(void (*)()) {
  return -1;
}

// The tag of the non-throwing operator new (the heap is the program's own,
// platform/common/Heap.cpp).
namespace std {
const nothrow_t nothrow{};
}  // namespace std

// A pure virtual function called during construction or destruction: a
// fault in the program, which ends it at once.
extern "C" void __cxa_pure_virtual() {
  __builtin_trap();
}
