// A program on the simulated platform checks the platform's settings before it
// does anything else: with a malformed one it would open its window over another
// bus than the one asked for, or on a clock that makes it look hung.
#include <cstdio>
#include <cstdlib>

#include <ovsim/EnvironmentConfig.h>

// Keeps this unit in every program that links ovsimstartupcheck (see CMakeLists.txt).
extern "C" const int ovSimKeepEnvironmentCheck = 0;

namespace {

const bool environmentChecked = [] {
    if (const auto error = ovsim::environmentError()) {
        std::fprintf(stderr, "ovsim: %s\n", error->c_str());
        std::_Exit(2);
    }
    return true;
}();

} // namespace
