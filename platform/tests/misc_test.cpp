/*
 * Checks small platform helpers: random bytes, thread names, a registry lookup and the processor
 * count. The tests share no state. Those that rename or narrow a thread do it on a short-lived one
 * and join it before checking the result, so the main thread keeps its own name and mask.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "platform/registry.h"
#include "platform/thread_name.h"
#include "platform/usable_cores.h"

using namespace cedar;

TEST(Random, BytesAreFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) seen.insert(random_hex(8));
    EXPECT_EQ(seen.size(), 50u);
    // Two hex digits per byte, so 8 bytes give 16 characters.
    EXPECT_EQ(random_hex(8).size(), 16u);
    EXPECT_EQ(os_random_bytes(32).value().size(), 32u);
}

TEST(ThreadName, NamesTheCallingThread) {
    std::string seen;
    std::thread t([&] {
        set_thread_name("telemetry");
        seen = current_thread_name();
    });
    t.join();
    EXPECT_EQ(seen, "telemetry");
}

TEST(Registry, AnswersNoValue) {
    EXPECT_EQ(read_registry_dword(RegistryRoot::CurrentUser, "Software\\Cedarlume", "DisableAnalytics"),
              std::nullopt);
}

// A thread narrowed to some of the processors it had (as `taskset` or a cpuset narrows a
// process) counts those, not the machine's.
TEST(UsableCores, FollowTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usable_cores(), static_cast<uint32_t>(CPU_COUNT(&all)));
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
    }
    for (size_t take = 1; take <= allowed.size(); ++take) {
        uint32_t seen = 0;
        std::thread narrowed([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < take; ++i) CPU_SET(allowed[i], &some);
            // If the mask is refused, `seen` stays 0; `take` starts at 1, so the check below then
            // fails instead of passing unnoticed.
            if (::sched_setaffinity(0, sizeof some, &some) == 0) seen = usable_cores();
        });
        narrowed.join();
        EXPECT_EQ(seen, take);
    }
}
