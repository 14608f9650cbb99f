// The device's system-parameter texts received into a WideString: what the
// device answers, what a platform that does not answer leaves, the size the
// query is told, and a string that held text before.

#include "support/SystemText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/recording/CallRecorder.h"
#include "testing/Heap.h"
#include "testing/Platform.h"

namespace {

std::u16string Read(const WideString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.Text()), text.Length());
}

class SystemTextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TestDeviceReset();
    TestPlatformReset();
  }
  void UseDevice(const char* oemInfo, const char* platformType) {
    EmulatedDevice device = TestDeviceDefault();
    device.oemInfo = oemInfo;
    device.platformType = platformType;
    TestDeviceSet(device);
  }
};

TEST_F(SystemTextTest, TheDevicesTextsOnCeAndNoneOnTheDesktop) {
  const std::string fits(511, 'o');
  const std::string tooLong(512, 'o');
  struct Case {
    const char* name;
    HostPlatform platform;
    const char* oemInfo;  // null: the device has none, the query fails
    bool answered;
    std::u16string text;
  };
  const Case cases[] = {
      {"the device's text", HostPlatform::kCe, "Acme Handheld", true, u"Acme Handheld"},
      {"the empty text", HostPlatform::kCe, "", true, u""},
      {"511 characters fit the 1024 bytes", HostPlatform::kCe, fits.c_str(), true,
       std::u16string(511, u'o')},
      {"512 do not", HostPlatform::kCe, tooLong.c_str(), false, u""},
      {"no text on the device", HostPlatform::kCe, nullptr, false, u""},
      {"the desktop knows no device action", HostPlatform::kDesktop, "Acme Handheld", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatformSet(c.platform);
    UseDevice(c.oemInfo, "PocketPC");
    // A string that held a text before: a query that fails does not leave it.
    WideString text(WSTR("the text it held before"), -1);
    EXPECT_EQ(ReceiveSystemText(text, SPI_GETOEMINFO), c.answered);
    EXPECT_EQ(Read(text), c.text);
  }
  TestPlatformSet(HostPlatform::kCe);
  UseDevice("Acme Handheld", "PocketPC");
  WideString type(nullptr, -1);
  EXPECT_TRUE(ReceiveSystemText(type, SPI_GETPLATFORMTYPE));
  EXPECT_EQ(Read(type), u"PocketPC");
}

TEST_F(SystemTextTest, TheQueryIsToldNoMoreThanTheBufferHoldsInEitherUnit) {
  TestPlatformSet(HostPlatform::kCe);
  WideString text(nullptr, -1);
  StartRecordingCalls();
  (void)ReceiveSystemText(text, SPI_GETPLATFORMTYPE);
  std::vector<CallRecord> calls = StopRecordingCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, PlatformCall::SystemParametersInfoW);
  EXPECT_EQ(calls[0].action, static_cast<UINT>(SPI_GETPLATFORMTYPE));
  EXPECT_EQ(calls[0].size, kSystemTextCharacters);
  // Counted as characters the told size leaves the terminator's place.
  EXPECT_GE(text.Capacity(), kSystemTextCharacters + 1);
}

TEST_F(SystemTextTest, NoBufferNoQuery) {
  TestPlatformSet(HostPlatform::kCe);
  WideString text(WSTR("old"), -1);
  StartRecordingCalls();
  bool answered;
  {
    ScopedHeapFailure failure(1, HeapFailMode::Transient);
    answered = ReceiveSystemText(text, SPI_GETOEMINFO);
  }
  std::vector<CallRecord> calls = StopRecordingCalls();
  EXPECT_FALSE(answered);
  EXPECT_EQ(Read(text), u"");
  EXPECT_TRUE(calls.empty());
}

}  // namespace
