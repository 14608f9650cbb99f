// AssignNumber: decimal text of any 32-bit number, signed or not, and of the
// 64-bit extremes, replacing what the string held; a failed allocation
// leaves it empty.

#include "support/NumberText.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/Heap.h"

namespace {

std::string Narrow(const WideString& text) {
  std::string narrow;
  for (uint16_t i = 0; i < text.Length(); ++i) narrow.push_back(static_cast<char>(text.Text()[i]));
  return narrow;
}

TEST(AssignNumber, DecimalTextOfEachNumber) {
  struct Case {
    int64_t number;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {-1, "-1"},
      {1081, "1081"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {static_cast<int64_t>(UINT32_MAX), "4294967295"},
      {INT64_C(4294967296), "4294967296"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WideString text(WSTR("a longer text held before"), -1);
    EXPECT_EQ(&AssignNumber(text, c.number), &text);
    EXPECT_EQ(Narrow(text), c.text);
    EXPECT_EQ(text.Text()[text.Length()], 0) << "terminated";
  }
}

TEST(AssignNumber, AFailedAllocationLeavesTheStringEmpty) {
  WideString text(nullptr, -1);
  {
    ScopedHeapFailure failure(1, HeapFailMode::Transient);
    AssignNumber(text, 12345);
  }
  EXPECT_EQ(text.Length(), 0u);
  EXPECT_EQ(text.Text()[0], 0);
  AssignNumber(text, 12345);
  EXPECT_EQ(Narrow(text), "12345");
}

}  // namespace
