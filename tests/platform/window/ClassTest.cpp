// Window classes: registration, removal and the errors of both.

#include "tests/common/CaseFoldCases.h"
#include "tests/common/HeadlessWindow.h"
#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

// Registers window classes and checks how name and instance decide whether a later registration,
// removal or window creation finds them. ClassNamed fills the record, and the tests vary the name
// or the instance around it. A registered class outlives the test body, so the tests that register
// one also remove it. Where an error code is checked, the last error is first set to a sentinel,
// which shows that the call itself set the code.
constexpr DWORD kSentinelError = 0xdeadbeef;

// Sets every field, since the local record starts out uninitialised. The name pointer is stored as
// given, so the string has to live until RegisterClassW has run.
WNDCLASSW ClassNamed(const WCHAR* name, HINSTANCE instance) {
  WNDCLASSW windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 4;
  windowClass.hInstance = instance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = nullptr;
  // System colour index COLOR_WINDOW with the colour-index flag.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x40000005));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = name;
  return windowClass;
}

TEST(WindowClass, RegisterGivesStringAtomAndRefusesTheSameNameAgain) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = ClassNamed(WSTR("WrenfieldClassOnce"), instance);
  ATOM atom = RegisterClassW(&windowClass);
  // Observed under Wine: 0xC022 for the first class; string atoms start at 0xC000.
  EXPECT_GE(atom, 0xC000);

  struct Case {
    const char* name;
    const WCHAR* className;
  } const cases[] = {
      {"same spelling", WSTR("WrenfieldClassOnce")},
      {"other case", WSTR("WRENFIELDCLASSONCE")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WNDCLASSW again = ClassNamed(c.className, instance);
    SetLastError(kSentinelError);
    EXPECT_EQ(RegisterClassW(&again), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }
  // A third spelling removes the class, so removal ignores case as well. Its success also shows
  // that the refused attempts left the first registration in place.
  EXPECT_NE(UnregisterClassW(WSTR("wrenfieldclassonce"), instance), FALSE);
}

// Class names compare without regard to case beyond ASCII, by the same
// rule as registry names: the other spelling is refused as a second
// registration and removes the class.
TEST(WindowClass, NamesFoldLikeRegistryNames) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const casefold::NamePair& pair : casefold::kNamePairs) {
    SCOPED_TRACE(pair.letters);
    WNDCLASSW windowClass = ClassNamed(pair.created, instance);
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    WNDCLASSW other = ClassNamed(pair.looked_up, instance);
    SetLastError(kSentinelError);
    ATOM second = RegisterClassW(&other);
    // When the two names fold together, just one class exists and the second spelling removes it.
    // Otherwise both are registered and each needs its own removal.
    if (pair.same) {
      EXPECT_EQ(second, 0);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
      EXPECT_NE(UnregisterClassW(pair.looked_up, instance), FALSE);
    } else {
      EXPECT_NE(second, 0);
      EXPECT_NE(UnregisterClassW(pair.looked_up, instance), FALSE);
      EXPECT_NE(UnregisterClassW(pair.created, instance), FALSE);
    }
    EXPECT_EQ(UnregisterClassW(pair.created, instance), FALSE);  // gone in every row
  }
}

TEST(WindowClass, UnregisterOfAnUnknownClassFails) {
  struct Case {
    const char* name;
    HINSTANCE instance;
  } const cases[] = {
      {"module instance", GetModuleHandleW(nullptr)},
      // As the framework's Exit does when Init never ran.
      {"null instance", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(kSentinelError);
    // Nothing here registers this name, so a null instance has to give the same error as the
    // module's own handle.
    EXPECT_EQ(UnregisterClassW(WSTR("WrenfieldNeverRegistered"), c.instance), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  }
}

TEST(WindowClass, UnregisterFailsWhileWindowsOfTheClassExist) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = ClassNamed(WSTR("WrenfieldClassInUse"), instance);
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateHeadlessWindow(WSTR("WrenfieldClassInUse"), instance, nullptr);
  ASSERT_NE(window, nullptr);

  SetLastError(kSentinelError);
  EXPECT_EQ(UnregisterClassW(WSTR("WrenfieldClassInUse"), instance), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));

  ASSERT_NE(DestroyWindow(window), FALSE);
  EXPECT_NE(UnregisterClassW(WSTR("WrenfieldClassInUse"), instance), FALSE);
  SetLastError(kSentinelError);
  EXPECT_EQ(UnregisterClassW(WSTR("WrenfieldClassInUse"), instance), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST(WindowClass, CreateWindowFindsOnlyClassesOfItsInstance) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = ClassNamed(WSTR("WrenfieldClassOfModule"), instance);
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  struct Case {
    const char* name;
    const WCHAR* className;
    HINSTANCE instance;
  } const cases[] = {
      {"unknown name", WSTR("WrenfieldNoSuchClass"), instance},
      // Observed under Wine: another instance's lookup fails the same way.
      {"other instance", WSTR("WrenfieldClassOfModule"),
       reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x10000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(kSentinelError);
    EXPECT_EQ(CreateHeadlessWindow(c.className, c.instance, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  }
  EXPECT_NE(UnregisterClassW(WSTR("WrenfieldClassOfModule"), instance), FALSE);
}

}  // namespace
}  // namespace windowtest
