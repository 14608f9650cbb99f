// A program whose counted blocks are freed as late as C++ lets them be, for
// the test of the heap report: one by a static object's destructor, one by
// a handler registered with atexit in main. With "leak" it also drops a
// block of 40 bytes, which the report must show.

#include <stdlib.h>
#include <string.h>

#include <new>

namespace {

struct StaticHolder {
  StaticHolder() : block(new (std::nothrow) char[24]) {}
  ~StaticHolder() { delete[] block; }
  char* block;
};
StaticHolder g_holder;

char* g_atExitBlock = nullptr;
void FreeAtExit() {
  delete[] g_atExitBlock;
}

}  // namespace

// Kept reachable from outside so the leaked block is not optimised away.
char* volatile g_leaked = nullptr;

int main(int argc, char** argv) {
  g_atExitBlock = new (std::nothrow) char[16];
  if (atexit(FreeAtExit) != 0) return 2;
  if (argc > 1 && strcmp(argv[1], "leak") == 0) {
    g_leaked = new (std::nothrow) char[40];
    g_leaked = nullptr;
  }
  return g_holder.block != nullptr && g_atExitBlock != nullptr ? 0 : 1;
}
