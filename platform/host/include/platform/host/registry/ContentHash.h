// Host stand-in: a 64-bit hash of a file's bytes, which ties the change log
// to the store content it extends (not to the file's inode or times, which
// a touch, a copy or a restore changes while the content stays).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Fed in pieces of any size; the same bytes give the same hash however they
// are cut. Not a defence against a forger: it tells versions apart.
class ContentHash {
 public:
  void Add(const uint8_t* bytes, size_t size);
  // The hash of everything added (the size is part of it).
  uint64_t Value() const;

 private:
  void Block(const uint8_t* bytes);  // 32 bytes, one word to each lane

  uint64_t lanes[4] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                       0xa54ff53a5f1d36f1ull};
  uint64_t size = 0;
  uint8_t partial[32] = {};
  uint32_t partialCount = 0;
};

uint64_t HashOf(const uint8_t* bytes, size_t size);
