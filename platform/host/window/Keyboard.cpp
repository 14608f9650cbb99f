// Host stand-in: the thread's keyboard state and the translation of key
// messages into characters.
//
// The stand-in has no keyboard, so the state changes only through
// SetKeyboardState. As on the platform, posting WM_KEYDOWN does not press a
// key: posted messages are not input.

#include <string.h>

#include "platform/host/window/WindowManager.h"

namespace {

constexpr BYTE kKeyDown = 0x80;
constexpr BYTE kToggled = 0x01;
constexpr int kCapital = 0x14;  // VK_CAPITAL

// Characters of the digit row with Shift held, on a US layout.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

// The character a key makes with the current modifiers, or 0 for none.
WCHAR CharacterFor(WPARAM virtualKey) {
  bool shift = wm::IsKeyDown(VK_SHIFT);
  bool control = wm::IsKeyDown(VK_CONTROL);
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    if (control) return static_cast<WCHAR>(virtualKey - 'A' + 1);
    bool capital = (wm::CurrentQueue()->keyState[kCapital] & kToggled) != 0;
    return static_cast<WCHAR>(shift != capital ? virtualKey : virtualKey - 'A' + 'a');
  }
  if (virtualKey >= '0' && virtualKey <= '9') {
    return static_cast<WCHAR>(
        shift ? static_cast<WPARAM>(static_cast<unsigned char>(kShiftedDigits[virtualKey - '0']))
              : virtualKey);
  }
  switch (virtualKey) {
    case VK_SPACE:
      return u' ';
    case VK_RETURN:
      return u'\r';
    case VK_BACK:
      return 0x08;
    case VK_TAB:
      return u'\t';
    case VK_ESCAPE:
      return 0x1B;
    default:
      return 0;
  }
}

}  // namespace

bool wm::IsKeyDown(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return false;
  return (CurrentQueue()->keyState[virtualKey] & kKeyDown) != 0;
}

extern "C" SHORT WINAPI GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  BYTE state = wm::CurrentQueue()->keyState[virtualKey];
  int result = ((state & kKeyDown) != 0 ? 0xFF80 : 0) | (state & kToggled);
  return static_cast<SHORT>(static_cast<int16_t>(static_cast<uint16_t>(result)));
}

extern "C" BOOL WINAPI GetKeyboardState(LPBYTE keyState) {
  if (keyState == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(keyState, wm::CurrentQueue()->keyState, 256);
  return TRUE;
}

extern "C" BOOL WINAPI SetKeyboardState(LPBYTE keyState) {
  if (keyState == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memcpy(wm::CurrentQueue()->keyState, keyState, 256);
  return TRUE;
}

extern "C" BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // Keys without a character are still translated (observed under Wine:
      // VK_F1 gives TRUE and posts nothing).
      WCHAR character = CharacterFor(msg->wParam);
      if (character != 0) {
        UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
        (void)PostMessageW(msg->hwnd, charMessage, character, msg->lParam);
      }
      return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // The desktop answers TRUE for every key message; Windows CE only
      // for the key-down ones, and a key up makes no character.
      return wm::OnCe() ? FALSE : TRUE;
    default:
      return FALSE;
  }
}
