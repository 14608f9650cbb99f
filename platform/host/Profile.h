// Host stand-in: which platform its calls behave as, for the stand-in's own
// code. Tests choose it through their controls (testing/Platform.h), users
// through WRENFIELD_PLATFORM; Platform.cpp holds the choice.
#pragma once

// True when the calls behave as Windows CE (the default), false when they
// behave as the desktop.
bool HostBehavesAsCe();
