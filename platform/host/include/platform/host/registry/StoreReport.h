// Host stand-in: the registry's one-line messages on stderr, each naming a
// file and saying why a call failed, escaped and capped so a hostile file
// can't act on the terminal or flood it.
#pragma once

#include "platform/host/registry/RegParse.h"

#include <stddef.h>
#include <stdint.h>

// At most this many characters besides the path, the newline included.
constexpr size_t kReportChars = 200;

// "wrenfield registry: <path>: <what>" (printf-style `what`). The path's
// control bytes are escaped. A line the same as the last one written is not
// written again, so a lasting fault says itself once.
void ReportLine(const char* path, const char* what, ...) __attribute__((format(printf, 2, 3)));
// The line of a store or log that does not parse: where, and the line itself.
void ReportParseError(const char* path, const ParseError& error);
// Forgets the last line, so the next one is written whatever it is.
void ReportForget();

// Appends `text` to a message, escaping what a terminal would act on, while
// the message stays within `limit` characters. Text cut short ends in "...",
// and an escape is never split.
void AppendEscaped(char* out, size_t limit, size_t* used, const char16_t* text, uint32_t length);
