#include "store/cleaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/stores.h"
#include "support/test_state.h"

namespace tesk {
namespace {

std::string waypoint(const std::string& ident, const std::string& comment = "", const char* position = "1.000000;2.000000") {
    return "W;0;" + ident + ";" + comment + ";Wed May 28 19:44:04 1997!" + position + ";0;0;0;0;2;2;18;1;0;255;;;;;0;0;";
}

std::vector<std::string> idents(const std::vector<std::string>& store) {
    std::vector<std::string> out;
    for (const auto& r : store) {
        std::size_t a = r.find(';', r.find(';') + 1) + 1;
        out.push_back(r.substr(a, r.find(';', a) - a));
    }
    return out;
}

class CleaningTest : public ::testing::Test {
protected:
    void SetUp() override { reset_run_for_test(); }
};

TEST_F(CleaningTest, SortsByIdentAndKeepsOneOfEach) {
    std::vector<std::string> store = {waypoint("B", "first"), waypoint("A"), waypoint("B", "second")};
    sort_and_dedupe(store);
    EXPECT_EQ(idents(store), (std::vector<std::string>{"A", "B"}));
}

TEST_F(CleaningTest, ComparesBytesCaseSensitivelyShorterFirst) {
    std::vector<std::string> store = {waypoint("b"), waypoint("AB"), waypoint("A"), waypoint("B"), waypoint("\xe9")};
    sort_and_dedupe(store);
    EXPECT_EQ(idents(store), (std::vector<std::string>{"A", "AB", "B", "b", "\xe9"}));
}

// The exchange passes decide which of equal-keyed records survives, and it is
// not always the first one read. Hand-traced: B A1 A2 C, gap 2 swaps B and A2
// (A2 A1 B C), gap 1 finds nothing to swap, so the second A survives.
TEST_F(CleaningTest, SurvivorOfEqualKeysFollowsTheExchangePasses) {
    std::vector<std::string> store = {waypoint("B"), waypoint("A", "read first"), waypoint("A", "read second"),
                                      waypoint("C")};
    sort_and_dedupe(store);
    ASSERT_EQ(idents(store), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_NE(store[0].find(";read second;"), std::string::npos) << store[0];
}

TEST_F(CleaningTest, StoresOfAnySizeAreSorted) {
    std::vector<std::string> store;
    for (int i = 40000; i > 0; --i) {
        std::string ident(1, 'P');
        ident += std::to_string(i % 35000);
        store.push_back(waypoint(ident));
    }
    sort_and_dedupe(store);
    ASSERT_EQ(store.size(), 35000u);
    const auto keys = idents(store);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(CleaningTest, ProximityTakesTheIdentityOfTheLastWaypointThere) {
    // A '!' in a comment is text, not the end of the date.
    stores.waypoints = {waypoint("FIRST", "c1", "47.000000;-122.000000"), waypoint("OTHER", "", "1.000000;1.000000"),
                        waypoint("LAST", "c2!", "47.000000;-122.000000")};
    stores.proximities = {"P;0;PROX;;Wed May 28 19:44:04 1997!47.000000;-122.000000;250.000000;1;0;0;0;0;0;18;1;0;",
                          "P;0;ALONE;;Wed May 28 19:44:04 1997!5.000000;5.000000;9.000000;1;0;0;0;0;0;18;1;0;"};
    clean_proximity();
    EXPECT_EQ(stores.proximities[0],
              "P;0;LAST;c2!;Wed May 28 19:44:04 1997!47.000000;-122.000000;250.000000;1;0;0;0;0;0;18;1;0;");
    EXPECT_EQ(stores.proximities[1],
              "P;0;ALONE;;Wed May 28 19:44:04 1997!5.000000;5.000000;9.000000;1;0;0;0;0;0;18;1;0;");
}

TEST_F(CleaningTest, RoutePointsLeaveTheWaypointList) {
    stores.waypoints = {waypoint("A"), waypoint("B"), waypoint("C"), waypoint("D")};
    stores.routes.set_point(0, 1, "W;0;B;;ROUTE NAME;Wed May 28 19:44:04 1997!1;2;");
    stores.routes.set_point(42, 7, "W;0;D;;Wed May 28 19:44:04 1997!1;2;");
    prune_route_waypoints();
    EXPECT_EQ(idents(stores.waypoints), (std::vector<std::string>{"A", "C"}));
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// The exchange sort as the records themselves would go through it: swap
// neighbours gap apart while the first key is greater, halving the gap; then
// keep the first of every run of equal keys.
std::vector<std::string> reference_sort_and_dedupe(std::vector<std::string> store) {
    auto key = [](const std::string& r) {
        std::size_t a = r.find(';', r.find(';') + 1) + 1;
        return r.substr(a, r.find(';', a) - a);
    };
    const std::size_t n = store.size();
    for (std::size_t gap = n / 2; gap >= 1; gap /= 2) {
        bool swapped;
        do {
            swapped = false;
            for (std::size_t i = 0; i + gap < n; ++i)
                if (key(store[i]) > key(store[i + gap])) {
                    std::swap(store[i], store[i + gap]);
                    swapped = true;
                }
        } while (swapped);
    }
    std::vector<std::string> kept;
    for (const auto& r : store)
        if (kept.empty() || key(kept.back()) != key(r)) kept.push_back(r);
    return kept;
}

TEST_F(CleaningTest, SameSurvivorsAsSortingTheRecordsThemselves) {
    uint64_t state = 12345;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<std::string> store;
        const int count = 2 + static_cast<int>(next() % 400);
        for (int i = 0; i < count; ++i) {
            // Few distinct keys, some sharing long prefixes or differing in case.
            static const char* const kKeys[] = {"A", "AB", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGHJ", "b", "B", "\xff", ""};
            store.push_back(waypoint(kKeys[next() % 9], "read " + std::to_string(i)));
        }
        std::vector<std::string> ours = store;
        sort_and_dedupe(ours);
        ASSERT_EQ(ours, reference_sort_and_dedupe(store)) << "trial " << trial;
    }
}

}  // namespace
}  // namespace tesk
