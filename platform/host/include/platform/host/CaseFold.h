// Host stand-in: the one case-insensitive rule for the names the platform
// compares without regard to case: registry key and value names and window
// class names. Under Wine both fold the same letters (observed: Latin-1,
// Latin Extended-A, Greek, Cyrillic and fullwidth letters match their other
// case in RegOpenKeyExW and GetClassInfoW alike; sharp s and dotted capital
// I match nothing). Command-line words of the tools (switches, type names)
// are ASCII and compare with strcasecmp.
#pragma once

#include <stdint.h>

// The unit folded to lower case: ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and fullwidth Latin letters. Other units compare as they are.
char16_t FoldUnit(char16_t unit);
