// The wide string: construction, the receive-buffer pattern, growth,
// assignment, the 16-bit bounds and allocation failure.

#include "support/WideString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/Heap.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/HeapGuard.h"

namespace {

std::u16string TextOf(const WideString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.Text()));
}

const WCHAR* W(const char16_t* text) {
  return reinterpret_cast<const WCHAR*>(text);
}

void ExpectEmptyWithoutBuffer(const WideString& s) {
  EXPECT_EQ(s.Capacity(), 0);
  EXPECT_EQ(s.Length(), 0);
  ASSERT_NE(s.Text(), nullptr);
  EXPECT_EQ(s.Text()[0], 0);
}

TEST(WideStringConstruct, NullSourceNegativeCountHasNoBuffer) {
  HeapLeakCheck leaks;
  uint64_t before = TestHeapCounts().allocations;
  WideString s(nullptr, -1);
  ExpectEmptyWithoutBuffer(s);
  EXPECT_EQ(TestHeapCounts().allocations, before) << "an empty string allocates nothing";
}

TEST(WideStringConstruct, CopiesTextExactly) {
  HeapLeakCheck leaks;
  WideString s(W(u"hello"), -1);
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(s.Capacity(), 6);
  EXPECT_EQ(TextOf(s), u"hello");
  EXPECT_EQ(s.Text()[5], 0);
}

TEST(WideStringConstruct, CountZeroGivesOneCharacterBuffer) {
  const WCHAR* sources[] = {nullptr, W(u""), W(u"abc")};
  for (const WCHAR* source : sources) {
    SCOPED_TRACE(source == nullptr ? "null source" : "text source");
    HeapLeakCheck leaks;
    WideString s(source, 0);
    EXPECT_EQ(s.Capacity(), 1);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Text()[0], 0);
  }
}

TEST(WideStringConstruct, CountCopiesEmbeddedNuls) {
  const char16_t source[] = {u'a', 0, u'c', u'd'};
  WideString s(W(source), 3);
  EXPECT_EQ(s.Length(), 3);
  EXPECT_EQ(s.Capacity(), 4);
  EXPECT_EQ(s.Text()[0], u'a');
  EXPECT_EQ(s.Text()[1], 0);
  EXPECT_EQ(s.Text()[2], u'c');
  EXPECT_EQ(s.Text()[3], 0) << "terminator stored at index count";
}

TEST(WideStringReserve, ReceiveBufferPattern) {
  HeapLeakCheck leaks;
  WideString s(nullptr, -1);
  WCHAR* buffer = s.Reserve(1024);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(s.Capacity(), 1025);
  EXPECT_EQ(s.Length(), 1024) << "filling state until SetLength measures";
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(TextOf(s), u"") << "a fresh buffer reads as the empty text";
  buffer[0] = u'x';
  buffer[1] = u'y';
  buffer[2] = u'z';
  buffer[3] = 0;
  s.SetLength(-1);
  EXPECT_EQ(s.Length(), 3);
  EXPECT_EQ(TextOf(s), u"xyz");
}

TEST(WideStringReserve, SmallerRequestReusesBufferUntouched) {
  WideString s(W(u"abcdef"), -1);
  const WCHAR* before = s.Text();
  uint64_t allocations = TestHeapCounts().allocations;
  WCHAR* buffer = s.Reserve(3);
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(s.Capacity(), 7);
  EXPECT_EQ(s.Length(), 3);
  EXPECT_EQ(TextOf(s), u"abcdef") << "the text itself is untouched";
  EXPECT_EQ(TestHeapCounts().allocations, allocations);
}

TEST(WideStringReserve, RequestEqualToCapacityGrowsAndCarriesText) {
  HeapLeakCheck leaks;
  WideString s(W(u"abc"), -1);  // capacity 4
  uint64_t liveBefore = TestHeapCounts().liveBlocks;
  WCHAR* buffer = s.Reserve(4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(s.Capacity(), 5);
  EXPECT_EQ(TextOf(s), u"abc");
  EXPECT_EQ(TestHeapCounts().liveBlocks, liveBefore) << "the old buffer is released";
}

TEST(WideStringReserve, GrowthCarriesOnlyUpToFirstTerminator) {
  WideString s(W(u"abcdef"), -1);
  s.SetLength(2);  // "ab", terminator at 2, "def" behind it
  WCHAR* buffer = s.Reserve(20);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[0], u'a');
  EXPECT_EQ(buffer[1], u'b');
  EXPECT_EQ(buffer[2], 0);
  s.SetLength(-1);
  EXPECT_EQ(TextOf(s), u"ab");
}

// A platform may fill a receive buffer to capacity without a terminator;
// growing it afterwards must read no further than the old buffer.
TEST(WideStringReserve, GrowthOfUnterminatedBufferStaysInsideIt) {
  HeapLeakCheck leaks;
  WideString s(nullptr, -1);
  WCHAR* buffer = s.Reserve(3);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(s.Capacity(), 4);
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<WCHAR>(u'a' + i);
  WCHAR* grown = s.Reserve(10);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(s.Capacity(), 11);
  EXPECT_EQ(grown[4], 0) << "terminated behind the carried characters";
  EXPECT_EQ(TextOf(s), u"abcd") << "every old character carried, nothing from past the old buffer";
  s.SetLength(-1);
  EXPECT_EQ(s.Length(), 4);
}

TEST(WideStringAssign, NullAndEmptyGiveOneCharacterBuffer) {
  const WCHAR* texts[] = {nullptr, W(u"")};
  for (const WCHAR* text : texts) {
    SCOPED_TRACE(text == nullptr ? "Assign(null)" : "Assign(\"\")");
    HeapLeakCheck leaks;
    WideString s(nullptr, -1);
    s.Assign(text);
    EXPECT_EQ(s.Capacity(), 1);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Text()[0], 0);
  }
}

// On a string that holds text, Assign(null) and Assign("") keep the buffer
// and leave the empty text, terminated at index 0.
TEST(WideStringAssign, NullAndEmptyOverTextLeaveItEmptyInTheSameBuffer) {
  const WCHAR* texts[] = {nullptr, W(u"")};
  for (const WCHAR* text : texts) {
    SCOPED_TRACE(text == nullptr ? "Assign(null)" : "Assign(\"\")");
    HeapLeakCheck leaks;
    WideString s(W(u"abc"), -1);
    const WCHAR* buffer = s.Text();
    EXPECT_EQ(&s.Assign(text), &s);
    EXPECT_EQ(s.Text(), buffer);
    EXPECT_EQ(s.Capacity(), 4);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.Text()[0], 0);
  }
}

TEST(WideStringAssign, ShorterKeepsBufferLongerReplacesExactly) {
  HeapLeakCheck leaks;
  WideString s(W(u"abcdef"), -1);
  const WCHAR* original = s.Text();
  EXPECT_EQ(&s.Assign(W(u"xy")), &s);
  EXPECT_EQ(s.Text(), original);
  EXPECT_EQ(s.Capacity(), 7);
  EXPECT_EQ(s.Length(), 2);
  EXPECT_EQ(TextOf(s), u"xy");

  s.Assign(W(u"0123456789"));
  EXPECT_EQ(s.Capacity(), 11);
  EXPECT_EQ(s.Length(), 10);
  EXPECT_EQ(TextOf(s), u"0123456789");
}

TEST(WideStringSetLength, TruncatesAndKeepsCapacity) {
  WideString s(W(u"abcd"), -1);
  s.SetLength(2);
  EXPECT_EQ(TextOf(s), u"ab");
  EXPECT_EQ(s.Length(), 2);
  EXPECT_EQ(s.Capacity(), 5);
}

// A platform that fills every character and writes no terminator must not
// make the measurement read past the buffer.
TEST(WideStringSetLength, MeasureStopsAtLastCharacterOfUnterminatedBuffer) {
  WideString s(nullptr, -1);
  WCHAR* buffer = s.Reserve(1024);
  ASSERT_NE(buffer, nullptr);
  for (int i = 0; i < 1025; ++i) buffer[i] = u'A';
  s.SetLength(-1);
  EXPECT_EQ(s.Length(), 1024);
  EXPECT_EQ(buffer[1024], 0) << "terminated in its last character";
}

TEST(WideStringSetLength, CountsOutsideTheBufferWriteNothingOutside) {
  struct Case {
    const char* name;
    bool filling;  // Reserve(2) first: length 2 over the text "abcd"
    int32_t count;
    uint16_t expectedLength;
    const char16_t* expectedText;
  };
  constexpr Case cases[] = {
      {"count equal to capacity is clamped", false, 5, 4, u"abcd"},
      {"count far above capacity is clamped", false, 60000, 4, u"abcd"},
      {"negative count other than -1 is ignored", false, -7, 4, u"abcd"},
      // Clamping or measuring would give 4 here.
      {"negative count other than -1 leaves a filling string as it was", true, -7, 2, u"abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WideString s(W(u"abcd"), -1);  // capacity 5
    if (c.filling) {
      ASSERT_NE(s.Reserve(2), nullptr);
    }
    s.SetLength(c.count);
    EXPECT_EQ(s.Length(), c.expectedLength);
    EXPECT_EQ(TextOf(s), c.expectedText);
    EXPECT_EQ(s.Capacity(), 5);
  }
  WideString empty(nullptr, -1);
  empty.SetLength(3);
  ExpectEmptyWithoutBuffer(empty);
}

TEST(WideStringLimits, CountsBeyondSixteenBitsFailCleanly) {
  HeapLeakCheck leaks;
  {
    WideString s(nullptr, -1);
    ASSERT_NE(s.Reserve(65534), nullptr) << "the largest count that fits";
    EXPECT_EQ(s.Capacity(), 65535);
  }
  const uint32_t tooLarge[] = {65535, 65536, 0xFFFFFFFFu};
  for (uint32_t count : tooLarge) {
    SCOPED_TRACE(count);
    WideString s(W(u"keep"), -1);
    EXPECT_EQ(s.Reserve(count), nullptr);
    ExpectEmptyWithoutBuffer(s);
  }
  WideString constructed(nullptr, 70000);
  ExpectEmptyWithoutBuffer(constructed);
}

TEST(WideStringLimits, AssignOfOverlongTextLeavesEmpty) {
  HeapLeakCheck leaks;
  std::u16string huge(70000, u'q');
  WideString s(W(u"old"), -1);
  s.Assign(W(huge.c_str()));
  ExpectEmptyWithoutBuffer(s);
}

TEST(WideStringAllocation, FailedGrowthLosesTextAndReturnsNull) {
  HeapLeakCheck leaks;
  WideString s(W(u"abc"), -1);
  ScopedHeapFailure failure(1, HeapFailMode::Transient);
  EXPECT_EQ(s.Reserve(100), nullptr);
  ExpectEmptyWithoutBuffer(s);
}

// Every operation, with each of its allocations failing in turn (once, and
// from then on), ends in the state its contract gives and leaks nothing.
struct SweepRow {
  const char* name;
  void (*prepare)(WideString& s);  // runs with the heap disarmed
  void (*operate)(WideString& s);  // runs with the k-th allocation failing
  const char16_t* expected;        // the text when no fault hit
};

const SweepRow kSweepRows[] = {
    {"WideString(text, -1)", nullptr, [](WideString& s) { new (&s) WideString(W(u"name"), -1); },
     u"name"},
    {"WideString(text, 0)", nullptr, [](WideString& s) { new (&s) WideString(W(u"name"), 0); },
     u""},
    {"WideString(text, 3)", nullptr, [](WideString& s) { new (&s) WideString(W(u"name"), 3); },
     u"nam"},
    {"WideString(null, 0)", nullptr, [](WideString& s) { new (&s) WideString(nullptr, 0); }, u""},
    {"Reserve growing a string with text",
     [](WideString& s) { new (&s) WideString(W(u"abc"), -1); },
     [](WideString& s) {
       if (s.Reserve(1024) != nullptr) s.SetLength(-1);
     },
     u"abc"},
    {"Assign(longer)", [](WideString& s) { new (&s) WideString(W(u"ab"), -1); },
     [](WideString& s) { s.Assign(W(u"longer text")); }, u"longer text"},
    {"Assign(null) without a buffer", [](WideString& s) { new (&s) WideString(nullptr, -1); },
     [](WideString& s) { s.Assign(nullptr); }, u""},
};

TEST(WideStringAllocation, SweepEveryOperation) {
  for (const SweepRow& row : kSweepRows) {
    SCOPED_TRACE(row.name);
    std::vector<FaultSweepResult> results = SweepFaults(AllocationFaults(), [&](FaultRun& run) {
      run.CountLeaksFromHere();  // the string's own buffer is freed at the end of the run
      alignas(WideString) unsigned char storage[sizeof(WideString)];
      WideString& s = *reinterpret_cast<WideString*>(storage);
      if (row.prepare != nullptr) row.prepare(s);
      run.Armed([&] { row.operate(s); });
      if (run.Faulted()) {
        ExpectEmptyWithoutBuffer(s);
      } else {
        EXPECT_EQ(TextOf(s), row.expected);
      }
      s.~WideString();
    });
    for (const FaultSweepResult& result : results) {
      EXPECT_EQ(result.points, 1u)
          << result.kind.name << ": each operation makes exactly one allocation";
    }
  }
}

}  // namespace
