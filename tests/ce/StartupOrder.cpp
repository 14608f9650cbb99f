// The second translation unit of the start-up's probe, linked after the
// first: an object of the default priority, and one constructed before
// every object of the default priority (GCC's init_priority). The record
// itself is constant-initialised, so it exists before any constructor runs.

#include "tests/ce/StartupOrder.h"

namespace {

char g_order[8] = {};
unsigned g_used = 0;

struct Constructed {
  explicit Constructed(char letter) { NoteConstructed(letter); }
};

Constructed g_second('B');
Constructed g_early __attribute__((init_priority(101))) ('P');

}  // namespace

void NoteConstructed(char letter) {
  if (g_used + 1 < sizeof(g_order)) g_order[g_used++] = letter;
}

const char* ConstructedOrder() {
  return g_order;
}
