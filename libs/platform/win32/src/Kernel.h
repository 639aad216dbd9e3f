// The stand-in's object manager: the handle table and the one lock that guards
// every object's state (events, pending requests, lists), like a kernel's
// dispatcher lock. Everything that signals notifies one condition variable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <ovsim/Clock.h>
#include <ovsim/Scheduler.h>
#include <ovwin32/win32.h>

namespace ovwin32::detail {

struct KernelObject {
    virtual ~KernelObject() = default;
    // Called with the kernel lock held when the handle is closed.
    virtual void onCloseLocked() {}
    // false for objects that have a closing call of their own.
    virtual bool closedByCloseHandle() const { return true; }
};

struct Event final : KernelObject {
    Event(bool manual, bool initial) : manualReset(manual), signalled(initial) {}
    const bool manualReset;
    // Guarded by the kernel lock.
    bool signalled;
    double signalledAtMs = 0; // platform time of the last signal
};

class Kernel {
public:
    static Kernel& get();

    std::mutex mutex;
    std::condition_variable changed;

    HANDLE insertLocked(std::shared_ptr<KernelObject> object);
    std::shared_ptr<KernelObject> findLocked(HANDLE handle) const;
    std::shared_ptr<KernelObject> removeLocked(HANDLE handle);
    template <class T> std::shared_ptr<T> findLocked(HANDLE handle) const {
        return std::dynamic_pointer_cast<T>(findLocked(handle));
    }
    template <class T> std::shared_ptr<T> find(HANDLE handle) {
        std::lock_guard lock(mutex);
        return findLocked<T>(handle);
    }
    // Every live object of type T.
    template <class T> std::vector<std::shared_ptr<T>> allLocked() const {
        std::vector<std::shared_ptr<T>> result;
        for (const auto& [key, object] : table_) {
            if (auto typed = std::dynamic_pointer_cast<T>(object)) {
                result.push_back(std::move(typed));
            }
        }
        return result;
    }

    void signalLocked(Event& event) {
        event.signalled = true;
        event.signalledAtMs = ovsim::Scheduler::actionTimeMs();
        changed.notify_all();
    }

    // Waits until pred() holds.
    template <class Pred> void waitLocked(std::unique_lock<std::mutex>& lock, Pred pred) {
        changed.wait(lock, pred);
    }

    // Waits until pred() holds or the platform clock reaches deadlineMs. A device's
    // answer due within the wait may still sit behind the simulation's thread when
    // a loaded or instrumented process runs it late; the wait ends once that thread
    // has caught up, so that the outcome follows the devices' timings, not the
    // threads'. pred() should count only what happened by the deadline (see
    // Scheduler::actionTimeMs). Returns pred().
    template <class Pred>
    bool waitUntilLocked(std::unique_lock<std::mutex>& lock, double deadlineMs, Pred pred) {
        if (ovsim::Clock::waitUntil(changed, lock, deadlineMs, pred)) {
            return true;
        }
        lock.unlock();
        ovsim::Scheduler::shared().waitForTasksDueBy(deadlineMs);
        lock.lock();
        return pred();
    }

private:
    Kernel() = default;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> table_;
    std::uintptr_t next_ = 0x1000;
};

// Sets the calling thread's last error and returns the given result.
template <class R> R fail(DWORD error, R result) {
    SetLastError(error);
    return result;
}

} // namespace ovwin32::detail
