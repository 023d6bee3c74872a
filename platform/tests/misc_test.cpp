#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/random.h"
#include "platform/registry.h"
#include "platform/thread_name.h"

using namespace cedar;

TEST(Random, BytesAreFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) seen.insert(random_hex(8));
    EXPECT_EQ(seen.size(), 50u);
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
