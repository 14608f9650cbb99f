// Host stand-in: the process entry. It builds the UTF-16 command line from
// what follows the program name and calls the program's driver.

#include <string.h>

#include "platform/Win32.h"
#include "platform/host/Utf.h"

namespace {

constexpr size_t kCommandLineCapacity = 32768;  // the platform's limit, in characters
WCHAR g_commandLine[kCommandLineCapacity];

// Joins the arguments with spaces, quoting those that hold a space, as the
// platform's lpCmdLine shows them. An argument that does not fit is left out.
void BuildCommandLine(int argc, char** argv) {
  size_t used = 0;
  for (int i = 1; i < argc; ++i) {
    bool quote = strchr(argv[i], ' ') != nullptr || argv[i][0] == '\0';
    char16_t converted[kCommandLineCapacity];
    long units = Utf8ToUtf16(argv[i], converted, kCommandLineCapacity);
    size_t needed = static_cast<size_t>(units) + (used > 0 ? 1 : 0) + (quote ? 2 : 0) + 1;
    if (units < 0 || used + needed > kCommandLineCapacity) break;
    if (used > 0) g_commandLine[used++] = u' ';
    if (quote) g_commandLine[used++] = u'"';
    memcpy(g_commandLine + used, converted, static_cast<size_t>(units) * sizeof(WCHAR));
    used += static_cast<size_t>(units);
    if (quote) g_commandLine[used++] = u'"';
  }
  g_commandLine[used] = 0;
}

}  // namespace

int main(int argc, char** argv) {
  BuildCommandLine(argc, argv);
  return WinMain(GetModuleHandleW(nullptr), /*hPrevInstance=*/nullptr, g_commandLine,
                 SW_SHOWDEFAULT);
}
