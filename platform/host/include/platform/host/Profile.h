// Host stand-in: which platform its calls behave as, for the stand-in's own
// code. Users choose it through WRENFIELD_PLATFORM; Platform.cpp holds the
// choice.
#pragma once

// True when the calls behave as Windows CE (the default), false when they
// behave as the desktop.
bool HostBehavesAsCe();

// WRENFIELD_PLATFORM's value read as a platform (null or empty: CE): true
// for CE, false for the desktop; another value gives one line on stderr and
// CE.
bool HostParseProfile(const char* value);

// The platform chosen in place of the environment's for this process: 1 CE,
// 0 the desktop, -1 none (the environment's). Only test programs choose one.
void HostChooseProfile(int ce);
