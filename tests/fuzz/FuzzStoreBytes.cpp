// Fuzz harness fuzz_store_bytes: raw bytes as a whole store file.

#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/StoreProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckStoreFile(data, size);
  return 0;
}
