// The framework's two program objects, for benchmark programs: the
// deferred-deletion list and an application object no benchmark runs.

#include "framework/Application.h"
#include "framework/ProgramObjects.h"

// The program's own name: the benchmarks run its publisher, whose key and
// allocations (the key's name among them) must be the program's.
WRENFIELD_PROGRAM_OBJECTS(Application, "Wrenfield");
