/*
 * Builds stores of semicolon-separated records, runs the cleaning functions on them and compares
 * what is left. Sorting by ident and dropping duplicates is checked for order, for which duplicate
 * survives and for what it takes over from the one removed, partly against a plain model of the
 * exchange sort with pseudo-random input. Further tests give proximities the identity of a
 * waypoint at their place and remove waypoints that a route already holds. The last one uses tens
 * of thousands of points under one empty name.
 */
#include "store/cleaning.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "store/extras.h"
#include "store/stores.h"
#include "support/test_session.h"
#include "support/test_state.h"

namespace tesk {
namespace {

// The ident is the third field and the comment the fourth; the position starts after the '!' that
// ends the date. All records share one default position, so here equal idents also mean the same
// point and count as duplicates.
std::string waypoint(const std::string& ident, const std::string& comment = "", const char* position = "1.000000;2.000000") {
    return "W;0;" + ident + ";" + comment + ";Wed May 28 19:44:04 1997!" + position + ";0;0;0;0;2;2;18;1;0;255;;;;;0;0;";
}

std::vector<std::string> idents(const std::vector<std::string>& store) {
    std::vector<std::string> out;
    for (const auto& r : store) {
        // Skips two semicolons: in "W;0;AB;;" they are at 1 and 3, so the ident starts at 4 and
        // ends before the one at 6.
        std::size_t a = r.find(';', r.find(';') + 1) + 1;
        out.push_back(r.substr(a, r.find(';', a) - a));
    }
    return out;
}

// Several tests fill the global stores, so each begins with a reset.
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
    // The byte 0xe9 comes last only when bytes compare as unsigned; as a signed char it would be
    // negative and come first.
    std::vector<std::string> store = {waypoint("b"), waypoint("AB"), waypoint("A"), waypoint("B"), waypoint("\xe9")};
    sort_and_dedupe(store);
    EXPECT_EQ(idents(store), (std::vector<std::string>{"A", "AB", "B", "b", "\xe9"}));

    // Keys that agree in their first eight bytes, one of them ending in a zero
    // byte or within those eight.
    const std::string zero_ended("AB\0", 3);
    // The key ending in a zero byte must stay apart from "AB" and sort right after it, although
    // both look alike once padded with zeros to eight bytes. The keys that share "ABCDEFGH" are
    // decided by length or by the ninth byte.
    store = {waypoint("ABCDEFGHI"), waypoint(zero_ended), waypoint("ABCDEFGH"), waypoint("AB"),
             waypoint("ABCDEFGH0"), waypoint("ABCDEFG")};
    sort_and_dedupe(store);
    EXPECT_EQ(idents(store),
              (std::vector<std::string>{"AB", zero_ended, "ABCDEFG", "ABCDEFGH", "ABCDEFGH0", "ABCDEFGHI"}));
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
        // The numbers 35001 to 40000 wrap to 1 to 5000 and repeat idents that come again later, so
        // 40000 records hold 35000 distinct keys.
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
    // PROX lies where both FIRST and LAST are, and the later one in the store wins. It takes over
    // ident and comment; its radius and the other fields stay.
    stores.proximities = {"P;0;PROX;;Wed May 28 19:44:04 1997!47.000000;-122.000000;250.000000;1;0;0;0;0;0;18;1;0;",
                          "P;0;ALONE;;Wed May 28 19:44:04 1997!5.000000;5.000000;9.000000;1;0;0;0;0;0;18;1;0;"};
    clean_proximity(stores);
    EXPECT_EQ(stores.proximities[0],
              "P;0;LAST;c2!;Wed May 28 19:44:04 1997!47.000000;-122.000000;250.000000;1;0;0;0;0;0;18;1;0;");
    EXPECT_EQ(stores.proximities[1],
              "P;0;ALONE;;Wed May 28 19:44:04 1997!5.000000;5.000000;9.000000;1;0;0;0;0;0;18;1;0;");
}

TEST_F(CleaningTest, RoutePointsLeaveTheWaypointList) {
    stores.waypoints = {waypoint("A"), waypoint("B"), waypoint("C"), waypoint("D")};
    // The position is written "1;2" here and "1.000000;2.000000" in the waypoint, so the match
    // cannot rest on equal text. The route name adds a field before the date, which must not shift
    // where the position is read.
    stores.routes.set_point(0, 1, "W;0;B;;ROUTE NAME;Wed May 28 19:44:04 1997!1;2;");
    // This test sets no earlier point of route 42, so the search must not stop at unused slots.
    stores.routes.set_point(42, 7, "W;0;D;;Wed May 28 19:44:04 1997!1;2;");
    prune_route_waypoints(stores);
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
    // Seven records give gaps 3 and 1. With fewer than two records the gap starts at 0 and nothing
    // runs.
    for (std::size_t gap = n / 2; gap >= 1; gap /= 2) {
        bool swapped;
        do {
            swapped = false;
            // A swap takes effect at once, so later steps of the same pass see the moved record.
            // Only a strictly greater key is swapped; swapping equal keys too would keep `swapped`
            // true forever.
            for (std::size_t i = 0; i + gap < n; ++i)
                if (key(store[i]) > key(store[i + gap])) {
                    std::swap(store[i], store[i + gap]);
                    swapped = true;
                }
        } while (swapped);
    }
    std::vector<std::string> kept;
    // After the passes with gap 1 equal keys are neighbours, so comparing with the last one kept
    // is enough. Positions are ignored, which fits only input where all records lie at one place.
    for (const auto& r : store)
        if (kept.empty() || key(kept.back()) != key(r)) kept.push_back(r);
    return kept;
}

TEST_F(CleaningTest, SameSurvivorsAsSortingTheRecordsThemselves) {
    // A fixed start value makes each run repeat the same stores. It must not be zero, since shifts
    // and exclusive-ors would then yield zero forever.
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
            // Nine keys for up to 401 records give many duplicates. The number in the comment
            // tells them apart, so comparing whole records shows which one survived; as no comment
            // is empty, the survivor has none to take over.
            store.push_back(waypoint(kKeys[next() % 9], "read " + std::to_string(i)));
        }
        std::vector<std::string> ours = store;
        sort_and_dedupe(ours);
        ASSERT_EQ(ours, reference_sort_and_dedupe(store)) << "trial " << trial;
    }
}

}  // namespace
}  // namespace tesk

namespace tesk {
namespace {

// A waypoint as push_waypoint stores it, with extras when given.
std::string point_at(const std::string& ident, const char* position, const std::string& comment = "",
                     const RecordExtras& extras = {}, int symbol = 18, const char* altitude = "") {
    std::string text = "W;0;" + ident + ";" + comment + ";Wed May 28 19:44:04 1997!" + position + ";0;0;0;0;2;2;" +
                       std::to_string(symbol) + ";1;0;255;;;;;0;0;" + altitude;
    append_extras(text, extras);
    return text;
}

RecordExtras named(const std::string& name) {
    RecordExtras e;
    e.name = name;
    return e;
}

// An empty `message` means that nothing may be reported; `what` just labels a failure.
struct DedupCase {
    const char* what;
    std::vector<std::string> store;
    std::size_t kept;
    const char* message;  // of report_shared_names on what is kept
};

// 0.000009 degrees of latitude are a metre; 0.0000045 half of one.
TEST_F(CleaningTest, DuplicatesAreOnlyTheSamePointTwice) {
    // 0.000004 degrees of latitude are about 0.44 metres, near enough to be one point, while the
    // 0.0001 between two PARKING records are about 11 metres and keep them apart. Longitudes 180
    // and -180 are the same meridian. The message counts three PARKING and two BANK, five in all.
    // Different full names keep two records with the same ident and place, and they do not count
    // as sharing a name. Of the three unnamed points the first and last coincide, so two stay,
    // without a message.
    const DedupCase cases[] = {
        {"same name, same place", {point_at("HOME", "40.000000;-105.000000"), point_at("HOME", "40.000000;-105.000000")},
         1, ""},
        {"half a metre apart", {point_at("HOME", "40.000000;-105.000000"), point_at("HOME", "40.000004;-105.000000")},
         1, ""},
        {"across the date line",
         {point_at("ISLE", "10.000000;180.000000"), point_at("ISLE", "10.000000;-180.000000")}, 1, ""},
        {"two places",
         {point_at("PARKING", "40.000000;-105.000000"), point_at("PARKING", "41.000000;-105.000000"),
          point_at("PARKING", "40.000100;-105.000000"), point_at("BANK", "1.000000;1.000000"),
          point_at("BANK", "2.000000;1.000000")},
         5, "5 waypoints share a name with another at a different place (BANK): all are kept\n"},
        {"full names differ after the ident",
         {point_at("TRAILHEAD PARKI", "40.000000;-105.000000", "", named("TRAILHEAD PARKING NORTH")),
          point_at("TRAILHEAD PARKI", "40.000000;-105.000000", "", named("TRAILHEAD PARKING SOUTH"))},
         2, ""},
        {"unnamed points at different places",
         {point_at("", "1.000000;1.000000"), point_at("", "2.000000;2.000000"), point_at("", "1.000000;1.000000")}, 2,
         ""},
    };
    for (const DedupCase& c : cases) {
        std::vector<std::string> store = c.store;
        sort_and_dedupe(store);
        EXPECT_EQ(store.size(), c.kept) << c.what;
        ::testing::internal::CaptureStderr();
        report_shared_names(store, "waypoints");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.what;
    }
}

TEST_F(CleaningTest, TheDuplicateRemovedGivesWhatTheOtherLacks) {
    RecordExtras details;
    details.description = "gate code 1234";
    details.links.push_back({"https://example.com/home", "home page"});
    // Sorted B1 B2 (gap 1 swaps nothing): the first read survives.
    std::vector<std::string> store = {
        point_at("B", "1.000000;2.000000"),
        point_at("B", "1.000000;2.000000", "the comment", details, 151, "@1620;"),
    };
    sort_and_dedupe(store);
    ASSERT_EQ(store.size(), 1u);
    // The survivor had no comment and no altitude and takes both; its symbol 18 gives way to 151.
    EXPECT_EQ(record_without_extras(store[0]),
              "W;0;B;the comment;Wed May 28 19:44:04 1997!1.000000;2.000000;0;0;0;0;2;2;151;1;0;255;;;;;0;0;@1620;");
    RecordExtras got;
    ASSERT_TRUE(read_extras(store[0], got));
    EXPECT_EQ(got, details);
}

// A route point keeps what it has; it takes only what it lacks.
TEST_F(CleaningTest, RoutePointTakesOverTheWaypointAtItsPlace) {
    RecordExtras details;
    details.description = "by the lake";
    details.symbol_name = "Tent Site";
    stores.waypoints = {point_at("CAMP", "45.500000;-90.250000", "BY THE LAKE", details, 18, "@300;"),
                        point_at("HOME", "40.000000;-105.000000", "at home", {}, 10),
                        point_at("OWN", "46.000000;-91.000000", "waypoint's", {}, 10)};
    RecordExtras route_start;
    route_start.new_track = true;
    route_start.group_name = "To the camp";
    std::string first = "W;0;HOME;;TO CAMP;Wed May 28 19:44:04 1997!20.000000;20.000000;0;0;0;0;2;2;18;1;0;255;;;;;0;1;0;0;0;";
    append_extras(first, route_start);
    stores.routes.set_point(1, 1, first);
    stores.routes.set_point(1, 2, "W;0;CAMP;;Wed May 28 19:44:04 1997!45.500000;-90.250000;0;0;0;0;2;2;18;1;0;255;;;;;0;1;0;0;0;");
    const std::string own_point = "W;0;OWN;mine;Wed May 28 19:44:04 1997!46.000000;-91.000000;0;0;0;0;2;2;170;1;0;255;;;;;0;1;0;0;0;";
    stores.routes.set_point(1, 3, own_point);
    prune_route_waypoints(stores);

    // HOME lies elsewhere: a waypoint of its own beside the route's HOME.
    EXPECT_EQ(idents(stores.waypoints), (std::vector<std::string>{"HOME"}));
    // The altitude taken over goes behind the point's last field, ahead of the extras.
    EXPECT_EQ(record_without_extras(stores.routes.point(1, 2)),
              "W;0;CAMP;BY THE LAKE;Wed May 28 19:44:04 1997!45.500000;-90.250000;0;0;0;0;2;2;18;1;0;255;;;;;0;1;0;0;0;"
              "@300;");
    RecordExtras camp;
    ASSERT_TRUE(read_extras(stores.routes.point(1, 2), camp));
    EXPECT_EQ(camp.description, "by the lake");
    EXPECT_EQ(camp.symbol_name, "Tent Site");
    // The first point keeps its route name and route start; OWN keeps its own comment and symbol.
    RecordExtras start;
    ASSERT_TRUE(read_extras(stores.routes.point(1, 1), start));
    EXPECT_EQ(start, route_start);
    EXPECT_NE(stores.routes.point(1, 1).find(";;TO CAMP;"), std::string::npos);
    // The waypoint OWN is gone from the list, yet its comment and symbol 10 must not replace
    // "mine" and 170, so the record stays the same to the byte.
    EXPECT_EQ(stores.routes.point(1, 3), own_point);
}

// Unnamed points all share one name: finding duplicates among them must not
// compare every pair.
TEST_F(CleaningTest, ManyUnnamedPointsAreCleanedWithoutComparingEveryPair) {
    std::vector<std::string> store;
    for (int i = 0; i < 65000; ++i) {
        char position[64];
        // A grid of 250 latitudes by 260 longitudes makes 65000 different places, with steps far
        // wider than the distance at which points merge. Comparing every pair would take about 2.1
        // billion comparisons.
        std::snprintf(position, sizeof position, "%.6f;%.6f", 40 + (i % 250) * 0.001, -105 + (i / 250) * 0.001);
        store.push_back(point_at("", position));
    }
    store.push_back(store[1234]);
    sort_and_dedupe(store);
    EXPECT_EQ(store.size(), 65000u);
    stores.waypoints = store;
    // Every third record goes into route 0, whose points count from 1. The places all differ, so
    // each point removes exactly one waypoint. Three times kRoutePointSlots must stay below 65000,
    // or the index would leave the store.
    for (int i = 1; i <= kRoutePointSlots; ++i) stores.routes.set_point(0, i, store[static_cast<std::size_t>(i) * 3]);
    prune_route_waypoints(stores);
    EXPECT_EQ(stores.waypoints.size(), 65000u - kRoutePointSlots);
}

}  // namespace
}  // namespace tesk
