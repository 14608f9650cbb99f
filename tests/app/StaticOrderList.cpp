// The deferred-deletion list of the static-order program, in a translation
// unit of its own that the link puts after the application object's.

#include "framework/Globals.h"

DeferredDeleteList g_deferredDeletes;
