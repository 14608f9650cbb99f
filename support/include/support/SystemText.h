// A text the platform's system-parameters query gives, such as the device's
// OEM information (SPI_GETOEMINFO) or platform type (SPI_GETPLATFORMTYPE),
// received into a WideString.
#pragma once

#include "platform/Win32.h"
#include "support/WideString.h"

// Room the receive buffer offers the platform, terminator not included.
constexpr uint32_t kSystemTextCharacters = 1024;

// Lets the platform write the text `action` names into `text`, in a buffer
// of kSystemTextCharacters characters and the terminator. The query is told
// kSystemTextCharacters: CE's pages leave its unit open and the device's
// layer counts bytes, so the platform never writes past the buffer whether
// it counts bytes or characters (counted in bytes, 511 characters fit).
// True when the platform answered. The buffer holds the empty text when the
// query is made, so a platform that fails without writing (the desktop
// knows neither device action) leaves `text` empty, whatever it held
// before; when the buffer cannot be had no query is made and `text` is
// empty without a buffer.
bool ReceiveSystemText(WideString& text, UINT action);
