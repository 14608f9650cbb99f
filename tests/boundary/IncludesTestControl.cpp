// A program that reaches for a test control: it must not compile, since
// test controls are linked only into test code.
#include "testing/Heap.h"
