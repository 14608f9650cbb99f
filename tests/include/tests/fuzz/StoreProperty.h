// The property both store harnesses check, for any bytes offered as a
// whole store file:
//  - accepted: saving the tree and loading the text gives the same tree
//    (names with their case, types, bytes, order), and saving that again
//    gives the same bytes (a fixed point);
//  - refused: one error whose description and excerpt are one line each,
//    whose line number is where the excerpt sits (at most the input's line
//    count + 1), and the stand-in, loading the same bytes from disk, refuses
//    them too with exactly one printable stderr line naming that place;
//  - either way: no counted block is left over, and the counted heap never
//    holds more than 64 MB.
#pragma once

#include <stddef.h>
#include <stdint.h>

void CheckStoreFile(const uint8_t* bytes, size_t size);
