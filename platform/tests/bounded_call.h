#pragma once
// Runs a call that a regression could leave waiting for good (an open of a FIFO, a read
// from it) on a thread of its own, so the test fails instead of hanging.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace cedar::testing {

// The call's answer, or none when it has not returned within `limit`; a call still
// waiting is left behind on its detached thread. `call` must own what it uses.
template <class Call>
auto bounded_call(Call call, std::chrono::milliseconds limit = std::chrono::seconds(10))
    -> std::optional<decltype(call())> {
    auto task = std::make_shared<std::packaged_task<decltype(call())()>>(std::move(call));
    auto answer = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

}  // namespace cedar::testing
