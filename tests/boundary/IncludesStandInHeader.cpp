// A program that reaches into the stand-in: it must not compile, since the
// stand-in's headers are private to it.
#include "platform/host/registry/Store.h"
