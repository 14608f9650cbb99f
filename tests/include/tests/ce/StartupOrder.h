// The order the probe's static objects were constructed in, one letter each.
#pragma once

// Appends `letter` to the record.
void NoteConstructed(char letter);
// The record so far, NUL-terminated.
const char* ConstructedOrder();
