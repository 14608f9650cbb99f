// The device facts publisher in-process: the calls it makes in order, what
// it leaves alone, and what it writes when memory runs out at any point.

#include "app/DeviceFactsApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "framework/Globals.h"
#include "platform/recording/CallRecorder.h"
#include "testing/Heap.h"
#include "testing/Platform.h"
#include "testing/Registry.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/FreshRegistry.h"
#include "tests/common/RegistryDump.h"
#include "tests/common/TestPlatform.h"

namespace {

class DeviceFactsTest : public FreshRegistryTest {
 protected:
  void SetUp() override {
    FreshRegistryTest::SetUp();
    EmulatedDevice device = TestDeviceDefault();
    device.oemInfo = "Acme Pocket 3000";
    device.platformType = "PocketPC";
    device.majorVersion = 4;
    device.minorVersion = 20;
    device.versionFails = false;
    TestDeviceSet(device);
  }
  void TearDown() override {
    TestDeviceReset();
    FreshRegistryTest::TearDown();
  }

  static int32_t RunInit() {
    DeviceFactsApp app;
    WCHAR commandLine[] = {u'-', u'q', 0};
    return app.Init(GetModuleHandleW(nullptr), commandLine, SW_SHOWDEFAULT);
  }
};

// The calls of one kind among `calls`, in order.
std::vector<CallRecord> Only(const std::vector<CallRecord>& calls, bool (*pick)(PlatformCall)) {
  std::vector<CallRecord> picked;
  for (const CallRecord& call : calls) {
    if (pick(call.call)) picked.push_back(call);
  }
  return picked;
}

bool IsRegistryCall(PlatformCall call) {
  return call == PlatformCall::RegOpenKeyExW || call == PlatformCall::RegCreateKeyExW ||
         call == PlatformCall::RegSetValueExW || call == PlatformCall::RegCloseKey;
}

bool IsQuery(PlatformCall call) {
  return call == PlatformCall::SystemParametersInfoW;
}

TEST_F(DeviceFactsTest, QueriesTellTheSizeOfTheirOwnBuffers) {
  StartRecordingCalls();
  EXPECT_EQ(RunInit(), 0);
  std::vector<CallRecord> queries = Only(StopRecordingCalls(), IsQuery);
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].action, static_cast<UINT>(SPI_GETOEMINFO));
  EXPECT_EQ(queries[1].action, static_cast<UINT>(SPI_GETPLATFORMTYPE));
  for (const CallRecord& query : queries) {
    SCOPED_TRACE(query.action);
    // Each receive buffer holds 1,024 characters and the terminator; the
    // query is told 1,024, within the buffer whether it counts bytes or
    // characters.
    EXPECT_EQ(query.size, 1024u);
    EXPECT_NE(query.buffer, nullptr);
  }
  EXPECT_NE(queries[0].buffer, queries[1].buffer) << "each fact has a buffer of its own";
}

// What each fact's value holds, by what the device answers. The query is
// told 1,024, which the stand-in (as CE's device-information layer) counts
// in bytes: 511 characters and the terminator fit, 512 do not. The desktop
// answers neither action, so there every fact is written empty.
TEST_F(DeviceFactsTest, FactSizesAndFailingQueries) {
  const std::string fits(511, 'o');
  const std::string tooLong(512, 'o');
  const std::string farTooLong(1500, 'o');
  struct Case {
    const char* name;
    const char* oemInfo;  // null: the query fails
    const char* platformType;
    std::u16string expectedOem;
    std::u16string expectedType;
  };
  const Case cases[] = {
      {"511 characters are written whole", fits.c_str(), "PocketPC", std::u16string(511, u'o'),
       u"PocketPC"},
      {"512 characters do not fit: written empty", tooLong.c_str(), "PocketPC", u"", u"PocketPC"},
      {"1,500 characters: written empty, nothing overrun", farTooLong.c_str(), "PocketPC", u"",
       u"PocketPC"},
      {"the OEM query fails: written empty", nullptr, "PocketPC", u"", u"PocketPC"},
      {"the platform type query fails: written empty", "Acme", nullptr, u"Acme", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseNewStore();
    EmulatedDevice device = TestDeviceDefault();
    device.oemInfo = c.oemInfo;
    device.platformType = c.platformType;
    device.majorVersion = 4;
    device.minorVersion = 20;
    device.versionFails = false;
    TestDeviceSet(device);
    EXPECT_EQ(RunInit(), 0);
    EXPECT_EQ(
        DumpValues(HKEY_LOCAL_MACHINE, u"Wrenfield"),
        (ValueMap{{u"OEM info", StringValue(PublishedDeviceText(c.expectedOem.c_str()))},
                  {u"Platform type", StringValue(PublishedDeviceText(c.expectedType.c_str()))},
                  {u"SysVer", StringValue(u"4.20")}}));
  }
}

TEST_F(DeviceFactsTest, WritesThreeValuesInOrder) {
  StartRecordingCalls();
  EXPECT_EQ(RunInit(), 0);
  std::vector<CallRecord> calls = Only(StopRecordingCalls(), IsRegistryCall);

  struct Expected {
    PlatformCall call;
    const char16_t* text;
  };
  const Expected expected[] = {
      {PlatformCall::RegOpenKeyExW, u""},  // the first key: HKLM itself, never closed
      {PlatformCall::RegCreateKeyExW, u"Wrenfield"},
      {PlatformCall::RegCreateKeyExW, u"Wrenfield"},  // the second key
      {PlatformCall::RegSetValueExW, u"OEM info"},
      {PlatformCall::RegSetValueExW, u"Platform type"},
      {PlatformCall::RegSetValueExW, u"SysVer"},
      {PlatformCall::RegCloseKey, nullptr},  // the second key
      {PlatformCall::RegCloseKey, nullptr},  // the first key
  };
  ASSERT_EQ(calls.size(), std::size(expected));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].call, expected[i].call);
    if (expected[i].text != nullptr) {
      EXPECT_EQ(calls[i].text, expected[i].text);
    }
    if (calls[i].call == PlatformCall::RegOpenKeyExW ||
        calls[i].call == PlatformCall::RegCreateKeyExW) {
      EXPECT_EQ(calls[i].key, HKEY_LOCAL_MACHINE) << "opened and created from HKEY_LOCAL_MACHINE";
    }
  }
  EXPECT_EQ(calls[0].access, 0u);
  EXPECT_EQ(calls[1].access, 0xF003Fu);
  EXPECT_EQ(calls[2].access, 0xF003Fu);
  // The three writes go through the second key; it is closed first, then
  // the key Create gave the first object. HKLM itself is never closed.
  EXPECT_EQ(calls[3].key, calls[6].key);
  EXPECT_NE(calls[6].key, calls[7].key);
  for (const CallRecord& call : calls) {
    if (call.call == PlatformCall::RegCloseKey) {
      EXPECT_NE(call.key, HKEY_LOCAL_MACHINE);
    }
  }

  EXPECT_EQ(DumpValues(HKEY_LOCAL_MACHINE, u"Wrenfield"),
            (ValueMap{{u"OEM info", StringValue(PublishedDeviceText(u"Acme Pocket 3000"))},
                      {u"Platform type", StringValue(PublishedDeviceText(u"PocketPC"))},
                      {u"SysVer", StringValue(u"4.20")}}));
}

TEST_F(DeviceFactsTest, StoresNothingAndRegistersNoClass) {
  EXPECT_EQ(RunInit(), 0);
  EXPECT_EQ(g_hInstance, nullptr);
  WNDCLASSW probe = {};
  probe.lpfnWndProc = DefWindowProcW;
  probe.hInstance = GetModuleHandleW(nullptr);
  probe.lpszClassName = g_appName;
  EXPECT_NE(RegisterClassW(&probe), 0) << "the class was not registered by Init";
  UnregisterClassW(g_appName, GetModuleHandleW(nullptr));

  DeviceFactsApp app;
  WCHAR commandLine[] = {0};
  app.Init(GetModuleHandleW(nullptr), commandLine, 5);
  EXPECT_EQ(app.commandLine, nullptr);
  EXPECT_EQ(app.showCommand, 0);
}

TEST_F(DeviceFactsTest, ReceiveBufferThatCannotBeHadWritesEmptyText) {
  // The first counted allocation of a run is the OEM receive buffer.
  StartRecordingCalls();
  {
    ScopedHeapFailure failure(1, HeapFailMode::Transient);
    EXPECT_EQ(RunInit(), 0);
  }
  std::vector<CallRecord> queries = Only(StopRecordingCalls(), IsQuery);
  ASSERT_EQ(queries.size(), 1u) << "a query was made without a buffer";
  EXPECT_EQ(queries[0].action, static_cast<UINT>(SPI_GETPLATFORMTYPE));
  ValueMap values = DumpValues(HKEY_LOCAL_MACHINE, u"Wrenfield");
  EXPECT_EQ(values[u"OEM info"], StringValue(u""));
  EXPECT_EQ(values[u"Platform type"], StringValue(PublishedDeviceText(u"PocketPC")));
  EXPECT_EQ(values[u"SysVer"], StringValue(u"4.20"));
}

TEST_F(DeviceFactsTest, AnyAllocationFailingTouchesNothingElse) {
  ASSERT_EQ(WriteString(HKEY_LOCAL_MACHINE, u"", u"RootSentinel", u"x"), ERROR_SUCCESS);
  ASSERT_EQ(WriteString(HKEY_LOCAL_MACHINE, u"Wrenfield", nullptr, u"keep-default"), ERROR_SUCCESS);
  ASSERT_EQ(WriteString(HKEY_LOCAL_MACHINE, u"Wrenfield", u"Other", u"keep"), ERROR_SUCCESS);
  const ValueMap rootBefore = DumpValues(HKEY_LOCAL_MACHINE, u"");
  const std::map<std::u16string, std::vector<DumpedValue>> allowed = {
      {u"OEM info", {StringValue(PublishedDeviceText(u"Acme Pocket 3000")), StringValue(u"")}},
      {u"Platform type", {StringValue(PublishedDeviceText(u"PocketPC")), StringValue(u"")}},
      {u"SysVer", {StringValue(u"4.20")}},
  };

  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  std::vector<FaultSweepResult> results = SweepFaults(AllocationFaults(), [&](FaultRun& run) {
    // The stand-in keeps the registry in memory between calls; dropping it
    // before the run and at its end leaves only what the run leaked.
    TestRegistryUseStore(StorePath().c_str());
    run.CountLeaksFromHere();
    EXPECT_EQ(run.Armed(RunInit), 0);
    EXPECT_EQ(TestRegistryOpenHandles(), 0u) << "a key handle was left open";
    TestRegistryUseStore(StorePath().c_str());
    EXPECT_EQ(DumpValues(HKEY_LOCAL_MACHINE, u""), rootBefore) << "HKLM's own values changed";
    ValueMap values = DumpValues(HKEY_LOCAL_MACHINE, u"Wrenfield");
    EXPECT_EQ(values[u""], StringValue(u"keep-default"));
    EXPECT_EQ(values[u"Other"], StringValue(u"keep"));
    for (const auto& [name, value] : values) {
      if (name.empty() || name == u"Other") continue;
      auto permitted = allowed.find(name);
      ASSERT_NE(permitted, allowed.end()) << "an unexpected value was written";
      EXPECT_NE(std::find(permitted->second.begin(), permitted->second.end(), value),
                permitted->second.end());
    }
    // Start each run from the fixture again.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"), 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
      for (const char16_t* name : {u"OEM info", u"Platform type", u"SysVer"}) {
        RegDeleteValueW(key, reinterpret_cast<const WCHAR*>(name));
      }
      RegCloseKey(key);
    }
    // Folded, the next run loads the same store: a change log that grew
    // from run to run would make each run allocate more than the last.
    EXPECT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    TestRegistryUseStore(StorePath().c_str());
  });
  uint64_t points = 0;
  for (const FaultSweepResult& result : results) points += result.points;
  // Each run allocates at least the two receive buffers and the four names.
  EXPECT_GT(points, 2u * 6u);
}

}  // namespace
