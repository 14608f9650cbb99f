// Test data: name pairs that differ only in case, and whether the platform
// takes them for the same name. Observed under Wine for registry keys and
// window classes alike, so both suites run the one table.
#pragma once

#include "platform/Win32.h"

namespace casefold {

struct NamePair {
  const char* letters;  // what the pair tries
  const WCHAR* created;
  const WCHAR* looked_up;
  bool same;
};

inline constexpr NamePair kNamePairs[] = {
    {"ASCII", WSTR("Wren"), WSTR("wREN"), true},
    {"Latin-1", WSTR("Wren\u00C4\u00D6"), WSTR("Wren\u00E4\u00F6"), true},
    {"Latin Extended-A", WSTR("Wren\u0100\u0139"), WSTR("Wren\u0101\u013A"), true},
    {"Greek", WSTR("Wren\u0391\u03A9"), WSTR("Wren\u03B1\u03C9"), true},
    {"Cyrillic", WSTR("Wren\u0416\u0401"), WSTR("Wren\u0436\u0451"), true},
    {"fullwidth Latin", WSTR("Wren\uFF21"), WSTR("Wren\uFF41"), true},
    {"multiplication sign is no letter", WSTR("Wren\u00D7"), WSTR("Wren\u00F7"), false},
    {"sharp s", WSTR("Wren\u00DF"), WSTR("Wren\u1E9E"), false},
    {"dotted capital I", WSTR("Wren\u0130"), WSTR("Wreni"), false},
};

}  // namespace casefold
