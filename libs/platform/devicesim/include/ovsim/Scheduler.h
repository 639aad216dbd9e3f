// Runs callbacks after a delay on the platform clock, on one thread of its own.
// Driver models use it to complete requests after a latency.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace ovsim {

class Scheduler {
public:
    using TaskId = std::uint64_t;

    Scheduler();
    // Drops the tasks that have not run and waits for a running one.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs task once platformMs of platform time have passed. Tasks due at the
    // same time run in the order they were added. A task must not throw.
    TaskId after(double platformMs, std::function<void()> task);
    // Removes a task that has not started; true when it was removed. Does not
    // wait for a task that is running.
    bool cancel(TaskId id);
    // Tasks added and not yet started.
    std::size_t pending() const;
    // Returns once every task due at or before platform time dueMs has run: what
    // the devices would have done by then has been done, however late this
    // scheduler's thread runs. At once on that thread itself.
    void waitForTasksDueBy(double dueMs) const;

    // The process-wide scheduler, for driver models that have no scheduler of
    // their own.
    static Scheduler& shared();

    // The platform time at which the calling thread acts: inside a task, the time
    // the task was due (a late thread does not make a device late); elsewhere now.
    static double actionTimeMs();

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    mutable std::condition_variable ran_;
    std::optional<double> runningDue_;
    // Keyed by (due time, id): the first entry runs next.
    std::map<std::pair<double, TaskId>, std::function<void()>> tasks_;
    std::map<TaskId, double> dueOf_;
    TaskId nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ovsim
