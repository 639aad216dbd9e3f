// The platform clock: real time multiplied by a time scale, so a test or a run
// of the simulation can speed every fixed wait up while keeping their ratios.
// Scale 1 is real time. Every wait of the stand-in, of the simulated devices
// and of the device layer runs on it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

namespace ovsim {

using PlatformDuration = std::chrono::duration<double, std::milli>;

class Clock {
public:
    static double timeScale();
    // Changing the scale keeps now() continuous. A scale that is not a positive,
    // finite number is ignored.
    static void setTimeScale(double scale);

    // The range of OV_SIM_TIME_SCALE. Below it a run's waits last hours (the window
    // looks hung); above it the devices' latencies fall under the real cost of a request.
    static constexpr double kMinSettingScale = 0.01;
    static constexpr double kMaxSettingScale = 10'000;

    // The scale that an OV_SIM_TIME_SCALE text gives: a plain decimal number from
    // kMinSettingScale to kMaxSettingScale (e.g. "1", "20", "0.5"), or std::nullopt
    // when the text is anything else. The clock reads OV_SIM_TIME_SCALE on first
    // use; a program refuses to start with a bad one (EnvironmentCheck.cpp).
    static std::optional<double> parseTimeScale(std::string_view text);

    // Platform milliseconds since an arbitrary, fixed origin.
    static double nowMs();

    // Sleeps for the given platform time.
    static void sleepMs(double platformMs);

    // The real duration that a platform duration takes at the current scale.
    static std::chrono::nanoseconds toReal(double platformMs);

    // Waits on cv until pred holds or the platform time has passed; returns pred().
    // Follows a change of the time scale during the wait.
    template <class Pred>
    static bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double platformMs,
                        Pred pred) {
        return waitUntil(cv, lock, nowMs() + platformMs, pred);
    }
    // The same until a platform time.
    template <class Pred>
    static bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double deadline,
                          Pred pred) {
        while (!pred()) {
            const double left = deadline - nowMs();
            if (left <= 0) {
                return pred();
            }
            cv.wait_for(lock, std::min(toReal(left), kMaxRealWaitSlice));
        }
        return true;
    }

    // Longest real wait between two looks at the clock, so that a wait follows a
    // change of the time scale.
    static constexpr std::chrono::nanoseconds kMaxRealWaitSlice = std::chrono::milliseconds(20);
};

// Scoped time scale for tests.
class ScopedTimeScale {
public:
    explicit ScopedTimeScale(double scale) : previous_(Clock::timeScale()) { Clock::setTimeScale(scale); }
    ~ScopedTimeScale() { Clock::setTimeScale(previous_); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

private:
    double previous_;
};

} // namespace ovsim
