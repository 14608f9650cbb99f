// Store files for the benchmarks, laid out like real exports (the
// platform's `reg export` and the stand-in's writer lay them out alike).
#pragma once

#include <string>

// Writes a store of `values` values over keys of 100, like a real export:
// text, dwords and a wrapped hex(2) or binary list in every fourth value;
// each key's values in name order as the stand-in writes them, or shuffled
// as the platform's exports list them. About 130 bytes a value. False when
// the file can't be written.
bool MakeStore(const std::string& path, long values, bool shuffled = false);

// `values` REG_SZ values in one key, in name order or in reverse.
bool MakeOneKeyStore(const std::string& path, long values, bool reverse);

// How sibling keys are listed in a store.
enum class KeyOrder { Sorted, Shuffled, Reversed };

// `keys` empty sibling keys under one key, in name order, shuffled or in
// reverse.
bool MakeSiblingKeysStore(const std::string& path, long keys, KeyOrder order);
