// Host stand-in: the Win32 subset this project uses, declared from the public
// API reference with the platform's names, values and signatures.
#pragma once

#include "platform/host/decls/Accelerators.h"
#include "platform/host/decls/Dialog.h"
#include "platform/host/decls/Errors.h"
#include "platform/host/decls/Keyboard.h"
#include "platform/host/decls/Messages.h"
#include "platform/host/decls/Registry.h"
#include "platform/host/decls/Sync.h"
#include "platform/host/decls/System.h"
#include "platform/host/decls/Types.h"
#include "platform/host/decls/Window.h"
