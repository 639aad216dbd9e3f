// Test hook for Sleep: the waits a program asks for, in platform milliseconds.
// A timed test checks these instead of the platform time that passed, which
// also holds however late a loaded machine runs the program's threads.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <ovwin32/win32.h>

namespace ovwin32sim {

// Called with the milliseconds of every Sleep, on the sleeping thread, before it
// sleeps. Calls are one at a time; once setSleepObserver returns, the previous
// observer is not running and is not called again. An observer must not call
// Sleep. An empty one removes it.
using SleepObserver = std::function<void(ovwin32::DWORD milliseconds)>;
void setSleepObserver(SleepObserver observer);

// Records every Sleep while it lives. onSleep, when given, runs before each one
// with the milliseconds already slept and those of this sleep: a test acts at a
// fixed point of the program's own waits.
class ScopedSleepRecord {
public:
    using OnSleep = std::function<void(std::uint64_t sleptMs, ovwin32::DWORD milliseconds)>;

    explicit ScopedSleepRecord(OnSleep onSleep = {}) : onSleep_(std::move(onSleep)) {
        setSleepObserver([this](ovwin32::DWORD milliseconds) {
            std::lock_guard lock(mutex_);
            if (onSleep_) {
                onSleep_(sleptMs_, milliseconds);
            }
            sleeps_.push_back(milliseconds);
            sleptMs_ += milliseconds;
        });
    }
    ~ScopedSleepRecord() { setSleepObserver(nullptr); }
    ScopedSleepRecord(const ScopedSleepRecord&) = delete;
    ScopedSleepRecord& operator=(const ScopedSleepRecord&) = delete;

    std::vector<ovwin32::DWORD> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    OnSleep onSleep_;
    std::vector<ovwin32::DWORD> sleeps_;
    std::uint64_t sleptMs_ = 0;
};

} // namespace ovwin32sim
