/*
 * Runs the channel with several sending threads, with receive deadlines and after one end is gone,
 * and checks that copies of a CancelFlag see the same state. The channel tests drop an end by
 * moving it into a local in its own block, whose closing brace destroys it.
 */
#include "common/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/cancel_flag.h"

using namespace cedar;
using namespace std::chrono_literals;

TEST(Channel, ManyProducersDeliverEverythingThenClose) {
    auto [tx, rx] = make_channel<int>();
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([sender = tx, p] {
            for (int i = 0; i < 1000; ++i) sender.send(p * 1000 + i);
        });
    }
    { auto drop = std::move(tx); }
    long sum = 0;
    int count = 0;
    // recv ends the loop only after the last sender is gone, so tx itself must be dropped first,
    // or this would wait forever.
    while (auto v = rx.recv()) {
        sum += *v;
        ++count;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(count, 4000);
    // The values are 0 to 3999, once each, which add up to 7998000.
    EXPECT_EQ(sum, 3999L * 4000 / 2);
}

TEST(Channel, ReceiveWithDeadline) {
    auto [tx, rx] = make_channel<std::string>();
    std::optional<std::string> out;
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10ms, out), RecvStatus::Timeout);
    tx.send("hello");
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10ms, out), RecvStatus::Value);
    EXPECT_EQ(out, "hello");
    { auto drop = std::move(tx); }
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10s, out), RecvStatus::Closed);
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    { auto drop = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
}

TEST(CancelFlag, CopiesShareOneFlag) {
    CancelFlag flag;
    CancelFlag copy = flag;
    EXPECT_FALSE(copy.is_set());
    flag.set();
    EXPECT_TRUE(copy.is_set());
}
