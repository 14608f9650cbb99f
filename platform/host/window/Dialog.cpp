// Host stand-in: modeless dialogs built from in-memory templates, the
// default dialog procedure and the dialog manager's keyboard handling.
//
// Observed under Wine and followed here: the dialog procedure sees nothing
// of the window's creation and gets WM_INITDIALOG first, with wParam the
// first tab-stop control (0 without controls) and lParam the caller's
// parameter. IsDialogMessageW takes every message for the dialog or one of
// its descendants and returns TRUE: for WM_KEYDOWN and WM_CHAR it first
// asks the target WM_GETDLGCODE; VK_ESCAPE sends WM_COMMAND IDCANCEL,
// VK_RETURN asks DM_GETDEFID and sends WM_COMMAND for that identifier,
// VK_TAB sends WM_NEXTDLGCTL; everything else is translated and dispatched.
// Messages for other windows, thread messages included, give FALSE.

#include <string.h>

#include "platform/host/window/WindowManager.h"

namespace {

constexpr DWORD kErrorControlIdNotFound = 1421;  // ERROR_CONTROL_ID_NOT_FOUND
constexpr WORD kOrdinalMarker = 0xFFFF;
constexpr WORD kExtendedSignature = 0xFFFF;

// Dialog units to pixels, for a dialog font of 8 by 16 pixels.
int HorizontalPixels(short units) {
  return units * 2;
}
int VerticalPixels(short units) {
  return units * 2;
}

struct Reader {
  const BYTE* cursor;

  WORD Word() {
    WORD value;
    memcpy(&value, cursor, sizeof(value));
    cursor += sizeof(value);
    return value;
  }
  // Text or an ordinal: returns the text (null for none) or sets `ordinal`.
  LPCWSTR TextOrOrdinal(WORD* ordinal) {
    *ordinal = 0;
    WORD first = Word();
    if (first == 0) return nullptr;
    if (first == kOrdinalMarker) {
      *ordinal = Word();
      return nullptr;
    }
    LPCWSTR text = reinterpret_cast<LPCWSTR>(cursor - sizeof(WORD));
    while (Word() != 0) {
    }
    return text;
  }
  void AlignToDword() {
    uintptr_t address = reinterpret_cast<uintptr_t>(cursor);
    cursor += (4 - (address & 3)) & 3;
  }
};

// The system control a template names by ordinal; null for ones the
// stand-in does not have (list box, scroll bar, combo box).
LPCWSTR ControlClassName(WORD ordinal) {
  switch (ordinal) {
    case 0x0080:
      return u"Button";
    case 0x0081:
      return u"Edit";
    case 0x0082:
      return u"Static";
    default:
      return nullptr;
  }
}

DLGPROC DialogProcedureOf(HWND dialog) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* window = wm::FindWindowLocked(dialog);
  if (window == nullptr ||
      static_cast<size_t>(window->extraBytes) < DWLP_DLGPROC + sizeof(DLGPROC)) {
    return nullptr;
  }
  DLGPROC proc;
  memcpy(&proc, window->extra + DWLP_DLGPROC, sizeof(proc));
  return proc;
}

// Messages whose answer is the dialog procedure's result itself rather
// than DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case 0x0039:  // WM_COMPAREITEM
    case 0x002E:  // WM_VKEYTOITEM
    case 0x002F:  // WM_CHARTOITEM
    case 0x0037:  // WM_QUERYDRAGICON
      return true;
    default:
      return message >= 0x0132 && message <= 0x0138;  // WM_CTLCOLOR*
  }
}

}  // namespace

extern "C" HWND WINAPI GetDlgItem(HWND dialog, int controlId) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  if (wm::FindWindowLocked(dialog) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND found = nullptr;
  wm::ForEachWindowLocked([&](wm::Window* window) {
    if ((window->style & WS_CHILD) != 0 && window->parent == dialog &&
        static_cast<int>(window->id) == controlId) {
      found = window->handle;
      return false;
    }
    return true;
  });
  if (found == nullptr) SetLastError(kErrorControlIdNotFound);
  return found;
}

extern "C" HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance,
                                                  LPCDLGTEMPLATEW dialogTemplate, HWND parent,
                                                  DLGPROC dialogProc, LPARAM initParam) {
  if (dialogTemplate == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Reader reader{reinterpret_cast<const BYTE*>(dialogTemplate)};
  DLGTEMPLATE header;
  memcpy(&header, reader.cursor, sizeof(header));
  WORD version;
  WORD signature;
  memcpy(&version, reader.cursor, sizeof(version));
  memcpy(&signature, reader.cursor + sizeof(WORD), sizeof(signature));
  if (version == 1 && signature == kExtendedSignature) {
    // FIXME: extended templates (DLGTEMPLATEEX) are not read by the stand-in.
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  reader.cursor += sizeof(DLGTEMPLATE);
  WORD ordinal;
  (void)reader.TextOrOrdinal(&ordinal);  // FIXME: menus are not emulated
  LPCWSTR className = reader.TextOrOrdinal(&ordinal);
  if (className == nullptr) {
    className = ordinal != 0 ? MAKEINTATOM(ordinal) : wm::kDialogClassName;
  }
  LPCWSTR title = reader.TextOrOrdinal(&ordinal);
  if ((header.style & DS_SETFONT) != 0) {
    (void)reader.Word();  // point size
    (void)reader.TextOrOrdinal(&ordinal);
  }

  DWORD style = header.style & ~static_cast<DWORD>(WS_VISIBLE);
  HWND dialog = CreateWindowExW(header.dwExtendedStyle, className, title, style,
                                HorizontalPixels(header.x), VerticalPixels(header.y),
                                HorizontalPixels(header.cx), VerticalPixels(header.cy), parent,
                                nullptr, instance, reinterpret_cast<LPVOID>(initParam));
  if (dialog == nullptr) return nullptr;
  (void)SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(dialogProc));

  HWND firstTabStop = nullptr;
  for (WORD i = 0; i < header.cdit; ++i) {
    reader.AlignToDword();
    DLGITEMTEMPLATE item;
    memcpy(&item, reader.cursor, sizeof(item));
    reader.cursor += sizeof(DLGITEMTEMPLATE);
    LPCWSTR controlClass = reader.TextOrOrdinal(&ordinal);
    if (controlClass == nullptr) controlClass = ControlClassName(ordinal);
    LPCWSTR controlTitle = reader.TextOrOrdinal(&ordinal);
    WORD dataBytes = reader.Word();
    LPVOID creationData = dataBytes > 0 ? const_cast<BYTE*>(reader.cursor - sizeof(WORD)) : nullptr;
    reader.cursor += dataBytes;
    HWND control = controlClass == nullptr
                       ? nullptr
                       // The dialog manager's controls never notify their parent
                       // (observed under Wine: no WM_PARENTNOTIFY reaches the dialog).
                       : CreateWindowExW(item.dwExtendedStyle | WS_EX_NOPARENTNOTIFY, controlClass,
                                         controlTitle, item.style | WS_CHILD,
                                         HorizontalPixels(item.x), VerticalPixels(item.y),
                                         HorizontalPixels(item.cx), VerticalPixels(item.cy), dialog,
                                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)),
                                         instance, creationData);
    if (control == nullptr) {
      if (controlClass == nullptr) SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      (void)DestroyWindow(dialog);
      return nullptr;
    }
    if (firstTabStop == nullptr && (item.style & WS_TABSTOP) != 0) firstTabStop = control;
  }

  (void)SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam);
  if (!IsWindow(dialog)) return nullptr;
  if ((header.style & WS_VISIBLE) != 0) {
    (void)SetWindowLongW(dialog, GWL_STYLE, static_cast<LONG>(style | WS_VISIBLE));
    (void)SendMessageW(dialog, WM_SHOWWINDOW, TRUE, 0);
    if (!IsWindow(dialog)) return nullptr;
  }
  return dialog;
}

extern "C" LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = DialogProcedureOf(dialog);
  if (proc != nullptr) {
    INT_PTR handled = proc(dialog, message, wParam, lParam);
    if (handled != 0) {
      if (AnswersDirectly(message)) return handled;
      std::lock_guard<std::mutex> guard(wm::Lock());
      wm::Window* window = wm::FindWindowLocked(dialog);
      if (window == nullptr) return 0;
      LRESULT result;
      memcpy(&result, window->extra + DWLP_MSGRESULT, sizeof(result));
      return result;
    }
  }
  switch (message) {
    case WM_CLOSE:
      // The close box stands for the Cancel button.
      (void)PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case DM_GETDEFID:
      // Without a DM_SETDEFID the default button is IDOK (observed under
      // Wine: 0x534B0001).
      return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(IDOK, DC_HASDEFID)));
    case WM_NEXTDLGCTL:
    case WM_GETDLGCODE:
    case WM_INITDIALOG:
      // FIXME: the stand-in has no keyboard focus to move.
      return 0;
    default:
      return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

extern "C" BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (msg == nullptr || msg->hwnd == nullptr || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;

  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
    LRESULT code =
        SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (msg->message == WM_KEYDOWN && (code & DLGC_WANTMESSAGE) == 0) {
      switch (msg->wParam) {
        case VK_TAB:
          if ((code & DLGC_WANTTAB) != 0) break;
          (void)SendMessageW(dialog, WM_NEXTDLGCTL, wm::IsKeyDown(VK_SHIFT) ? 1 : 0, 0);
          return TRUE;
        case VK_ESCAPE:
          (void)SendMessageW(dialog, WM_COMMAND, IDCANCEL,
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
          return TRUE;
        case VK_RETURN: {
          LRESULT defaultId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
          WORD id = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : static_cast<WORD>(IDOK);
          (void)SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
          return TRUE;
        }
        default:
          break;
      }
    }
  }
  (void)TranslateMessage(msg);
  (void)DispatchMessageW(msg);
  return TRUE;
}
