// wrenfield-reg: the registry's status codes in words, for messages.
#pragma once

#include "platform/Win32.h"

// What a failed registry call means, as a sentence without its full stop.
// `naming` says what the call was given a name for ("key" or "value"),
// for the codes that mean the name was refused.
const char* StatusText(LONG status, const char* naming);

// Says a failed registry call in words (reg: ...). Returns 1, the exit code.
int SayStatus(LONG status, const char* naming);

// Says that a change was made but its flush point failed (the store has
// said which file and why on the line above): the change is visible, but
// a power cut may lose it. Returns 1, the exit code.
int SayFlushFailed(LONG status);
