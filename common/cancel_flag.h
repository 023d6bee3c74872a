#pragma once
// A shared boolean, false when made, set once by a cancel command and polled by a worker.
// Copies share one flag.

#include <atomic>
#include <memory>

namespace cedar {

class CancelFlag {
public:
    CancelFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void set() const { flag_->store(true, std::memory_order_relaxed); }
    bool is_set() const { return flag_->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace cedar
