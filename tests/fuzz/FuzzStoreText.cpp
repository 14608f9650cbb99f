// Fuzz harness fuzz_store_text: the input is text, so mutations reach the
// grammar instead of breaking the UTF-16 encoding. The first byte picks how
// the rest becomes a store file:
//   0  UTF-8, re-encoded as UTF-16LE after a byte-order mark;
//   1  as 0, after the header line and a blank line;
//   2  as 1, with every LF written as CRLF.
// Three-byte sequences of surrogates (ED A0 80 to ED BF BF) stay single
// units, so lone surrogates can be written.

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/StoreProperty.h"

#include <vector>

namespace {

void PutUnit(std::vector<uint8_t>* out, uint32_t unit) {
  out->push_back(static_cast<uint8_t>(unit & 0xFF));
  out->push_back(static_cast<uint8_t>(unit >> 8));
}

// Decodes UTF-8 leniently: a byte that starts no valid sequence is U+FFFD.
void AppendUtf8AsUtf16(const uint8_t* text, size_t size, bool crlf, std::vector<uint8_t>* out) {
  size_t i = 0;
  while (i < size) {
    uint32_t lead = text[i];
    uint32_t point = 0xFFFD;
    size_t length = 1;
    if (lead < 0x80) {
      point = lead;
    } else if (lead >= 0xC2 && lead <= 0xF4) {
      size_t needed = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      uint32_t value = lead & (0x7F >> needed);
      size_t k = 1;
      for (; k < needed && i + k < size && (text[i + k] & 0xC0) == 0x80; ++k) {
        value = (value << 6) | (text[i + k] & 0x3F);
      }
      bool minimal = (needed == 2) || (needed == 3 && value >= 0x800) ||
                     (needed == 4 && value >= 0x10000 && value <= 0x10FFFF);
      if (k == needed && minimal) {
        point = value;
        length = needed;
      }
    }
    i += length;
    if (point == u'\n' && crlf) PutUnit(out, u'\r');
    if (point >= 0x10000) {
      point -= 0x10000;
      PutUnit(out, 0xD800 + (point >> 10));
      PutUnit(out, 0xDC00 + (point & 0x3FF));
    } else {
      PutUnit(out, point);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0] % 3;
  std::vector<uint8_t> file = {0xFF, 0xFE};
  if (mode >= 1) {
    static const uint8_t kHeader[] = "Windows Registry Editor Version 5.00\n\n";
    AppendUtf8AsUtf16(kHeader, sizeof kHeader - 1, /*crlf=*/true, &file);
  }
  AppendUtf8AsUtf16(data + 1, size - 1, /*crlf=*/mode == 2, &file);
  CheckStoreFile(file.data(), file.size());
  return 0;
}
