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

// Fixed records of an odd size come back whole where they straddle a read
// of the file; a take of more than the queue holds takes nothing.
TEST(SpillQueueTest, BinaryRecordsCrossTheReadsOfTheFile) {
    struct Record {
        char tag;
        long number;
        double value;
    };
    SpillQueue queue;
    constexpr long kRecords = 70000;  // about 1.7 MB
    for (long i = 0; i < kRecords; ++i) {
        const Record r{static_cast<char>('A' + i % 26), i, i * 0.5};
        ASSERT_TRUE(queue.push(std::string_view(reinterpret_cast<const char*>(&r), sizeof r)));
        ASSERT_TRUE(queue.push(std::string_view(&r.tag, 1)));  // an odd byte between records
    }
    for (long i = 0; i < kRecords; ++i) {
        Record r{};
        char odd = 0;
        ASSERT_TRUE(queue.pop_bytes(&r, sizeof r)) << i;
        ASSERT_TRUE(queue.pop_bytes(&odd, 1)) << i;
        ASSERT_EQ(r.number, i);
        ASSERT_EQ(r.value, i * 0.5);
        ASSERT_EQ(odd, static_cast<char>('A' + i % 26));
    }
    ASSERT_TRUE(queue.push("abc"));
    char three[4] = {};
    EXPECT_FALSE(queue.pop_bytes(three, 4));
    EXPECT_TRUE(queue.pop_bytes(three, 3));
    EXPECT_STREQ(three, "abc");
    EXPECT_FALSE(queue.failed());
}

}  // namespace
}  // namespace tesk
