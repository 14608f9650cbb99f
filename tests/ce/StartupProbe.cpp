// A program whose Init writes what the start-up passed on, under
// HKEY_LOCAL_MACHINE\WrenfieldCeStartup: "Instance" ("module" when the
// instance is the program's own image), "CommandLine", "Show" and "Order"
// (the static objects' constructors, first to last: this unit's 'A', then
// StartupOrder.cpp's), and ends with 0.

#include "framework/Application.h"
#include "framework/ProgramObjects.h"
#include "tests/ce/StartupOrder.h"

// The linker's symbol at the program's image base.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

struct Constructed {
  Constructed() { NoteConstructed('A'); }
};
Constructed g_first;

void WriteText(HKEY key, const WCHAR* name, const WCHAR* text) {
  DWORD units = 0;
  while (text[units] != 0) ++units;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 (units + 1) * sizeof(WCHAR));
}

class StartupProbeApp : public Application {
 public:
  int32_t Init(HINSTANCE instance, LPWSTR line, int32_t show) override {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("WrenfieldCeStartup"), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
      return 0;
    }
    bool own = reinterpret_cast<void*>(instance) == static_cast<void*>(&__ImageBase);
    WriteText(key, WSTR("Instance"), own ? WSTR("module") : WSTR("other"));
    WriteText(key, WSTR("CommandLine"), line != nullptr ? line : WSTR("(null)"));
    WCHAR text[16];
    wsprintfW(text, WSTR("%i"), show);
    WriteText(key, WSTR("Show"), text);
    const char* order = ConstructedOrder();
    unsigned i = 0;
    for (; order[i] != '\0' && i + 1 < sizeof(text) / sizeof(text[0]); ++i) {
      text[i] = static_cast<WCHAR>(order[i]);
    }
    text[i] = 0;
    WriteText(key, WSTR("Order"), text);
    RegCloseKey(key);
    return 0;
  }
};

}  // namespace

WRENFIELD_PROGRAM_OBJECTS(StartupProbeApp, "WrenfieldCeStartup");
