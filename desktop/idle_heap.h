#pragma once
// How the workers wait for their next job: a worker that has had none for a few seconds
// hands the heap's free memory back first, so an idle program shrinks to about its size
// before the work. Jobs that follow each other closely keep the heap as the allocation
// policy left it, and with it the speed of reused pages.

#include <chrono>
#include <functional>
#include <optional>

#include "common/channel.h"
#include "platform/allocation_policy.h"

namespace cedar {

inline constexpr std::chrono::milliseconds kIdleHeapDelay{3000};

// The next job, or none once the channel is closed. The heap is released at most once per
// idle spell: after that the wait goes on without a deadline. `released`, when given, is
// called on the worker's thread as soon as the memory is back, so that whoever watches the
// heap knows the moment instead of guessing it from the clock.
template <class T>
std::optional<T> next_job(Receiver<T>& jobs, std::chrono::milliseconds idle_after = kIdleHeapDelay,
                          const std::function<void()>& released = {}) {
    std::optional<T> job;
    switch (jobs.recv_until(std::chrono::steady_clock::now() + idle_after, job)) {
        case RecvStatus::Value: return job;
        case RecvStatus::Closed: return std::nullopt;
        case RecvStatus::Timeout: break;
    }
    release_free_heap();
    if (released) released();
    return jobs.recv();
}

}  // namespace cedar
