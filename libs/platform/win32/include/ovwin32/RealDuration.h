// The real time that a fixed wait of the platform takes. Code that must wait
// with primitives of its own (an interruptible Boost sleep, a timed thread
// join) scales its waits with it, so that the stand-in's platform clock, when
// a test or a simulated run speeds it up, speeds them up too.
#pragma once

#include <chrono>

namespace ovwin32 {

#if defined(_WIN32)
inline std::chrono::nanoseconds realDuration(std::chrono::milliseconds platformDuration) {
    return platformDuration;
}
#else
// At the time scale of the platform clock (ovsim/Clock.h).
std::chrono::nanoseconds realDuration(std::chrono::milliseconds platformDuration);
#endif

} // namespace ovwin32
