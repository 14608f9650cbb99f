// Host stand-in: the store's content hash, in four independent lanes of
// eight bytes, so the multiplications overlap (the hash is taken of every
// store read and written).

#include "platform/host/registry/ContentHash.h"

#include <string.h>

namespace {

// Hashes a byte stream in blocks of 32 bytes, one little-endian word to each of four lanes. Add
// tops up a kept partial block first, then mixes whole blocks straight from the input and keeps
// the tail. Value folds size, lanes and tail into one number without changing the state, so more
// can be added after it. A changed constant, shift or order gives other hashes for the same bytes.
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

// Both ways give the same number; memcpy also accepts an address that is not aligned for a
// uint64_t.
uint64_t LoadWord(const uint8_t* bytes, bool little) {
  if (!little) return Word(bytes);
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

uint64_t MixLane(uint64_t lane, uint64_t word) {
  lane ^= word * 0x9e3779b97f4a7c15ull;
  return ((lane << 31) | (lane >> 33)) * 0xbf58476d1ce4e5b9ull;
}

}  // namespace

void ContentHash::Block(const uint8_t* bytes) {
  const uint16_t probe = 1;
  bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  for (int i = 0; i < 4; ++i) lanes[i] = MixLane(lanes[i], LoadWord(bytes + 8 * i, little));
}

// After 40 bytes one block is mixed and 8 bytes are kept; 30 more complete that block with 24 and
// leave 6. partialCount is therefore below 32 between calls.
void ContentHash::Add(const uint8_t* bytes, size_t count) {
  size += count;
  if (partialCount > 0) {
    while (count > 0 && partialCount < sizeof partial) partial[partialCount++] = *bytes++, --count;
    if (partialCount < sizeof partial) return;
    Block(partial);
    partialCount = 0;
  }
  const uint16_t probe = 1;
  bool little = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
  for (; count >= sizeof partial; bytes += sizeof partial, count -= sizeof partial) {
    a = MixLane(a, LoadWord(bytes, little));
    b = MixLane(b, LoadWord(bytes + 8, little));
    c = MixLane(c, LoadWord(bytes + 16, little));
    d = MixLane(d, LoadWord(bytes + 24, little));
  }
  lanes[0] = a, lanes[1] = b, lanes[2] = c, lanes[3] = d;
  while (count > 0) partial[partialCount++] = *bytes++, --count;
}

uint64_t ContentHash::Value() const {
  uint64_t state = Finalize(size * 0x2545f4914f6cdd1dull);
  // Finalizing after each lane makes the order of the lanes count.
  for (int i = 0; i < 4; ++i) state = Finalize(state ^ lanes[i]);
  for (uint32_t i = 0; i < partialCount; ++i) state = (state ^ partial[i]) * 0x100000001b3ull;
  return Finalize(state);
}

uint64_t HashOf(const uint8_t* bytes, size_t count) {
  ContentHash hash;
  hash.Add(bytes, count);
  return hash.Value();
}
