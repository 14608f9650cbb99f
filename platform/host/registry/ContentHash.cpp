// Host stand-in: the store's content hash, eight bytes at a time.

#include "platform/host/registry/ContentHash.h"

#include <string.h>

namespace {

uint64_t Finalize(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

uint64_t Word(const uint8_t* bytes) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];  // the same on any host
  return word;
}

}  // namespace

void ContentHash::Mix(uint64_t word) {
  state ^= word * 0x9e3779b97f4a7c15ull;
  state = ((state << 31) | (state >> 33)) * 0xbf58476d1ce4e5b9ull;
}

void ContentHash::Add(const uint8_t* bytes, size_t count) {
  size += count;
  if (partialCount > 0) {
    while (count > 0 && partialCount < 8) partial[partialCount++] = *bytes++, --count;
    if (partialCount < 8) return;
    Mix(Word(partial));
    partialCount = 0;
  }
  const uint16_t probe = 1;
  bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  for (; count >= 8; bytes += 8, count -= 8) {
    uint64_t word;
    if (little) {
      memcpy(&word, bytes, sizeof word);
    } else {
      word = Word(bytes);
    }
    Mix(word);
  }
  while (count > 0) partial[partialCount++] = *bytes++, --count;
}

uint64_t ContentHash::Value() const {
  uint64_t last = 0;
  for (uint32_t i = partialCount; i-- > 0;) last = (last << 8) | partial[i];
  return Finalize(state ^ Finalize(last ^ (size * 0x2545f4914f6cdd1dull)));
}

uint64_t HashOf(const uint8_t* bytes, size_t count) {
  ContentHash hash;
  hash.Add(bytes, count);
  return hash.Value();
}
