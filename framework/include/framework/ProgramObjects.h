// A program's objects with static storage, defined by one line in one of
// its source files, so their order is the code's in every program:
//
//   WRENFIELD_PROGRAM_OBJECTS(TickerApp, "WrenfieldTicker");
//
// defines g_appName (the window class and, by convention, the registry
// key), then g_deferredDeletes, then the application object of the class
// named and g_application pointing at it. The list is constant-initialised
// before any dynamic initialiser; the application object is constructed
// after it and destroyed before it, so its constructor and destructor may
// use the list. Code of the same file reaches the object as
// g_programApplication. Used once, at namespace scope; the class needs a
// default constructor.
#pragma once

#include "framework/Application.h"
#include "framework/Globals.h"

#define WRENFIELD_PROGRAM_OBJECTS(AppClass, name)   \
  extern const WCHAR* const g_appName = WSTR(name); \
  DeferredDeleteList g_deferredDeletes;             \
  namespace {                                       \
  AppClass g_programApplication;                    \
  }                                                 \
  extern Application* const g_application = &g_programApplication
