#include "formats/spill_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace tesk {
namespace {

// Lines come back in the order they went in, while part of them lies in the
// temporary file and more are added between takes.
TEST(SpillQueueTest, KeepsTheOrderAcrossTheTemporaryFile) {
    SpillQueue queue;
    long next_in = 0, next_out = 0;
    auto push = [&](long count) {
        for (long i = 0; i < count; ++i) ASSERT_TRUE(queue.push("line " + std::to_string(next_in++) + "\n"));
    };
    auto pop = [&](long count) {
        std::string line;
        for (long i = 0; i < count; ++i) {
            ASSERT_TRUE(queue.pop_line(line));
            ASSERT_EQ(line, "line " + std::to_string(next_out++));
        }
    };
    push(60000);  // about 700 KB: most of it goes to the file
    pop(25000);
    push(40000);
    pop(75000);
    std::string line;
    EXPECT_FALSE(queue.pop_line(line));

    push(30000);
    pop(1);
    std::string drained;
    ASSERT_TRUE(queue.drain([&](std::string_view piece) { drained.append(piece); }));
    EXPECT_EQ(drained.compare(0, 12, "line 100001\n"), 0);
    EXPECT_EQ(drained.size(), std::string("line 100001\n").size() * 29999);
    EXPECT_FALSE(queue.pop_line(line));
    EXPECT_FALSE(queue.failed());
}

}  // namespace
}  // namespace tesk
