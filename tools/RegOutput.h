// wrenfield-reg: everything the tool prints, with every write to stdout
// checked and failures said in words on stderr.
#pragma once

#include "platform/Win32.h"

#include <stddef.h>

// Text for stdout. A failed write is remembered (OutputFailed) and said
// once by OutputFinish; later writes are dropped.
void Out(const char* text);
void OutFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
void OutUnits(const WCHAR* units, size_t count);

// "reg: " and the message on stderr, after what stdout holds so far, so
// the two keep their order when they go to one place.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes stdout. False, with the reason on stderr, when anything written
// to it was lost (a full disk, a closed pipe).
bool OutputFinish();
