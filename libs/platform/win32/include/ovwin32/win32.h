// The subset of the Windows API that the device layer and the support library
// call, under namespace ovwin32: on Windows the platform's own
// (Win32Platform.h), elsewhere our stand-in over the simulated bus
// (Win32StandIn.h). Code written against ovwin32 compiles for both.
#pragma once

#if defined(_WIN32)
#include <ovwin32/Win32Platform.h>
#else
#include <ovwin32/Win32StandIn.h>
#endif
