#pragma once
// The start of a worker thread: named, with the top-level catch every thread has.

#include <cxxabi.h>

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "platform/thread_name.h"
#include "telemetry/foreign_text.h"
#include "telemetry/panic.h"

namespace cedar {

// A worker that fails ends only itself, after the crash hook has seen it; later sends
// to it fail and are dropped by their senders. An escaping exception's text was written
// by a library, not by us, so it is reduced like any foreign text before it may leave
// the machine in a crash report.
template <class Body>
void start_worker(const char* name, Body body) {
    try {
        std::thread([name, body = std::move(body)]() mutable {
            set_thread_name(name);
            try {
                body();
            } catch (const abi::__forced_unwind&) {
                throw;  // a thread ending through pthread_exit must keep unwinding
            } catch (const std::exception& error) {
                panic("worker failed: " + reduce_foreign_text(error.what()));
            } catch (...) {
                panic("worker failed");
            }
        }).detach();
    } catch (const std::system_error& error) {
        panic(std::string("failed to spawn the ") + name + " thread: " + error.what());
    }
}

}  // namespace cedar
