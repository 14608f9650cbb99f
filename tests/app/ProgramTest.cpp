// The program as a process on the stand-in: against a fresh store for each
// case, with the device emulated through the environment, it always exits 0
// and leaves exactly its three values under HKLM\Wrenfield.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/FreshRegistry.h"
#include "tests/common/RegistryDump.h"
#include "tests/common/TestPlatform.h"

// Starts the built program as a child process with a controlled environment, waits for it, and
// then reads the registry store back from the test process. A test first puts the store into its
// starting state, then runs the program, then compares the values, the key names or the raw file
// with what it expects. The two processes share only the store, so the checks must come after
// RunProgram has returned, when the child has ended. POSIX leaves the declaration of this variable
// to the program that uses it.
extern char** environ;

namespace {

// Runs the program with the extra environment entries; returns its exit
// status, or -1 when it did not exit normally.
int RunProgram(const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    // Device settings inherited from the caller's shell are dropped, so a case sees only the ones
    // it passes itself. With a name present twice, it would be unspecified which entry the child
    // finds. rfind with position 0 matches only at the start of the text.
    if (text.rfind("WRENFIELD_OEM_INFO=", 0) == 0 ||
        text.rfind("WRENFIELD_PLATFORM_TYPE=", 0) == 0 ||
        text.rfind("WRENFIELD_OS_VERSION=", 0) == 0) {
      continue;
    }
    entries.push_back(text);
  }
  entries.insert(entries.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> environment;
  // Pointers are taken only once `entries` is complete: a later insertion could reallocate the
  // vector and leave them dangling. `entries` must also stay alive until the spawn call has
  // returned.
  for (std::string& entry : entries) environment.push_back(entry.data());
  // posix_spawn finds the end of the environment by this null pointer, as it does for argv.
  environment.push_back(nullptr);
  char program[] = WRENFIELD_PROGRAM_PATH;
  char* argv[] = {program, nullptr};
  pid_t child = 0;
  // posix_spawn returns an error number directly, so anything but 0 means no child to wait for.
  if (posix_spawn(&child, program, nullptr, nullptr, argv, environment.data()) != 0) return -1;
  int status = 0;
  // A child killed by a signal has no exit status; -1 can't be mistaken for one, since WEXITSTATUS
  // yields 0 to 255.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file that can't be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::u16string> SubkeysOf(HKEY root) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    // The call takes the buffer's size here and replaces it with the name's length without the
    // terminator, so it has to be set anew for each key.
    DWORD length = 256;
    if (RegEnumKeyExW(root, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      // Any error ends the list, not just running out of keys, so a failed enumeration shows up as
      // missing names in the caller's comparison.
      break;
    }
    names.emplace_back(reinterpret_cast<const char16_t*>(name), length);
  }
  return names;
}

class ProgramTest : public FreshRegistryTest {};

// One run of the program: the store before it, the device it sees and the state it must leave. A
// null `prepare` leaves the new store as it is.
struct ProgramCase {
  const char* name;
  std::vector<std::string> device;  // environment entries emulating the device
  // Prepares the store before the run.
  void (*prepare)();
  ValueMap expected;            // HKLM\Wrenfield after the run
  const char16_t* keySpelling;  // the key's name as HKLM lists it
};

const std::vector<std::string> kAcme = {"WRENFIELD_OEM_INFO=Acme Pocket 3000",
                                        "WRENFIELD_PLATFORM_TYPE=PocketPC",
                                        "WRENFIELD_OS_VERSION=4.20"};

TEST_F(ProgramTest, WritesItsThreeValues) {
  const ProgramCase cases[] = {
      {"no key yet",
       kAcme,
       nullptr,
       {{u"OEM info", StringValue(PublishedDeviceText(u"Acme Pocket 3000"))},
        {u"Platform type", StringValue(PublishedDeviceText(u"PocketPC"))},
        {u"SysVer", StringValue(u"4.20")}},
       u"Wrenfield"},
      {"key present with other values",
       kAcme,
       [] {
         // The program must replace this value, while the two written after it must survive the
         // run unchanged.
         WriteString(HKEY_LOCAL_MACHINE, u"Wrenfield", u"OEM info", u"old");
         WriteString(HKEY_LOCAL_MACHINE, u"Wrenfield", u"Other", u"kept");
         // A null name addresses the key's default value, which the expected map lists under the
         // empty name.
         WriteString(HKEY_LOCAL_MACHINE, u"Wrenfield", nullptr, u"default kept");
       },
       {{u"OEM info", StringValue(PublishedDeviceText(u"Acme Pocket 3000"))},
        {u"Platform type", StringValue(PublishedDeviceText(u"PocketPC"))},
        {u"SysVer", StringValue(u"4.20")},
        {u"Other", StringValue(u"kept")},
        {u"", StringValue(u"default kept")}},
       u"Wrenfield"},
      {"key present under another letter case",
       kAcme,
       [] { WriteString(HKEY_LOCAL_MACHINE, u"WRENFIELD", u"Other", u"kept"); },
       {{u"OEM info", StringValue(PublishedDeviceText(u"Acme Pocket 3000"))},
        {u"Platform type", StringValue(PublishedDeviceText(u"PocketPC"))},
        {u"SysVer", StringValue(u"4.20")},
        {u"Other", StringValue(u"kept")}},
       u"WRENFIELD"},
      // The query is told 1,024 bytes: 511 characters and the terminator
      // fit, 512 do not, and a fact that does not fit is written empty.
      {"a fact of 511 characters is written whole",
       {"WRENFIELD_OEM_INFO=" + std::string(511, 'o'), "WRENFIELD_PLATFORM_TYPE=PocketPC",
        "WRENFIELD_OS_VERSION=4.20"},
       nullptr,
       {{u"OEM info", StringValue(PublishedDeviceText(std::u16string(511, u'o').c_str()))},
        {u"Platform type", StringValue(PublishedDeviceText(u"PocketPC"))},
        {u"SysVer", StringValue(u"4.20")}},
       u"Wrenfield"},
      {"a fact of 512 characters does not fit: written empty",
       {"WRENFIELD_OEM_INFO=Acme", "WRENFIELD_PLATFORM_TYPE=" + std::string(512, 'p'),
        "WRENFIELD_OS_VERSION=4.20"},
       nullptr,
       {{u"OEM info", StringValue(PublishedDeviceText(u"Acme"))},
        {u"Platform type", StringValue(u"")},
        {u"SysVer", StringValue(u"4.20")}},
       u"Wrenfield"},
      {"empty device strings and version 5.1",
       {"WRENFIELD_OEM_INFO=", "WRENFIELD_PLATFORM_TYPE=", "WRENFIELD_OS_VERSION=5.1"},
       nullptr,
       {{u"OEM info", StringValue(u"")},
        {u"Platform type", StringValue(u"")},
        {u"SysVer", StringValue(u"5.1")}},
       u"Wrenfield"},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture sets up a store once per test, so each case asks for its own; otherwise values
    // kept from an earlier case would break the exact comparison below.
    UseNewStore();
    if (c.prepare != nullptr) c.prepare();
    EXPECT_EQ(RunProgram(c.device), 0);
    // The whole map is compared, so an extra value fails the case just as a missing or wrong one
    // does.
    EXPECT_EQ(DumpValues(HKEY_LOCAL_MACHINE, u"Wrenfield"), c.expected);
    EXPECT_EQ(SubkeysOf(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{c.keySpelling})
        << "one key, keeping the case it was created with";
  }
}

// The program reads no configuration: the test heap's fault knob, were it
// read, would make every allocation fail and the program write nothing.
TEST_F(ProgramTest, IgnoresTheTestHeapsSettings) {
  std::vector<std::string> environment = kAcme;
  // RunProgram filters only inherited entries, so this one reaches the child as given.
  environment.push_back("WRENFIELD_HEAP_FAIL=1:persistent");
  EXPECT_EQ(RunProgram(environment), 0);
  EXPECT_EQ(DumpValues(HKEY_LOCAL_MACHINE, u"Wrenfield"),
            (ValueMap{{u"OEM info", StringValue(PublishedDeviceText(u"Acme Pocket 3000"))},
                      {u"Platform type", StringValue(PublishedDeviceText(u"PocketPC"))},
                      {u"SysVer", StringValue(u"4.20")}}));
}

TEST_F(ProgramTest, VersionTextSizes) {
  ASSERT_EQ(RunProgram(kAcme), 0);
  ValueMap values = DumpValues(HKEY_LOCAL_MACHINE, u"Wrenfield");
  // Sizes are in bytes: four characters and the terminator make 5 units of 2 bytes, 10 in all.
  EXPECT_EQ(values[u"SysVer"].bytes.size(), 10u) << "\"4.20\" and its terminator";
  EXPECT_EQ(values[u"OEM info"].bytes.size(),
            (PublishedDeviceText(u"Acme Pocket 3000").size() + 1u) * 2u)
      << "16 characters and the terminator on CE; the terminator alone on the desktop";
}

TEST_F(ProgramTest, UnreadableStoreIsLeftAsItWas) {
  const std::string garbage = "this is not a registry file\r\n";
  {
    // The inner block closes the stream, so the text is on disk before the child starts.
    std::ofstream out(StorePath(), std::ios::binary);
    out << garbage;
  }
  EXPECT_EQ(RunProgram(kAcme), 0);
  // Compared byte for byte, so even a rewrite that only changed the line ending would be noticed.
  EXPECT_EQ(ReadFile(StorePath()), garbage);
}

}  // namespace
