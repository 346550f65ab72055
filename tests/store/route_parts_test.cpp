/*
 * Checks how stored routes are fitted to an output that limits the points per route, the route
 * numbers and the length of names. The tests build routes with add_route, call routes_within and
 * look at the returned routes, at the messages on stderr and at run.write_failed. To see the name
 * of a part they decode its first point, which writes into the global current. Since current,
 * stores and run are shared, the fixture resets them before each test.
 */
#include "store/route_parts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "store/extras.h"
#include "store/record.h"
#include "store/stores.h"
#include "support/test_session.h"
#include "support/test_state.h"
#include "text/decode.h"

namespace tesk {
namespace {

class RoutePartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_for_test();
        current.date_text = "Wed May 28 19:44:04 1997";
    }
    // Route `number` named `name` of `points` points P1, P2, ...
    static void add_route(int number, const std::string& name, int points, const RecordExtras& first_extras = {}) {
        // push_route adds to the route that route_number selects, so the number and the index are
        // set before the first point.
        stores.route_number = number;
        stores.route_point_index = 0;
        current.route_name = name;
        for (int i = 1; i <= points; ++i) {
            current.record_name = "W;0;P" + std::to_string(i) + ";C";
            // With the default argument this also clears extras left over from an earlier route.
            if (i == 1) current.extras = first_extras;
            push_route(current, stores);
        }
    }
    // The routes for an output with these limits, and the messages about them.
    static std::vector<StoredRoute> within(const RouteLimits& limits, const char* output, std::string& messages) {
        // The capture must be ended by GetCapturedStderr before another one starts, so both calls
        // stay together here.
        testing::internal::CaptureStderr();
        std::vector<StoredRoute> routes = routes_within(stores, limits, output);
        messages = testing::internal::GetCapturedStderr();
        return routes;
    }
    // Besides returning the ident it leaves the decoded point in current, where the tests then
    // read route_name, comment and extras. first must be true for the first point of a route, the
    // one that carries the route name.
    static std::string ident_of(const std::string& record, bool first) {
        decode_record(current, stores, 0, first ? DecodeKind::first_route_point : DecodeKind::route_point,
                      DecodeShift::none, &record);
        return current.ident;
    }
};

TEST_F(RoutePartsTest, WithoutLimitsOrWhenEverythingFitsTheRoutesAreUnchanged) {
    add_route(2, "A", 5);
    add_route(7, "B", 3);
    // The second set fits exactly, with 5 points in the longest route and 7 as the highest number,
    // so both limits are inclusive.
    for (const RouteLimits& limits : {RouteLimits{}, RouteLimits{5, 7, 0}}) {
        const std::vector<StoredRoute> routes = routes_within(stores, limits, "out");
        ASSERT_EQ(routes.size(), 2u);
        EXPECT_EQ(routes[0].number, 2);
        EXPECT_EQ(routes[0].points, stores.routes.find(2)->points);
        EXPECT_EQ(routes[1].number, 7);
        EXPECT_FALSE(run.write_failed);
    }
}

TEST_F(RoutePartsTest, ALongRouteBecomesConsecutiveNamedParts) {
    RecordExtras extras;
    extras.group_name = "Along the river";
    extras.group_description = "flat";
    add_route(1, "RIVER", 250, extras);
    add_route(2, "NEXT", 2);
    std::string messages;
    // 250 points at 99 each make parts of 99, 99 and 52. They take numbers 1 to 3, which pushes
    // route 2 up to 4. -1 and 0 leave the route numbers and name length without a limit.
    const std::vector<StoredRoute> routes = within(RouteLimits{99, -1, 0}, "out.txt", messages);
    EXPECT_EQ(messages,
              "Route 1 \"RIVER\" has 250 points, more than the 99 a route holds in out.txt: written as routes 1 to 3\n");
    ASSERT_EQ(routes.size(), 4u);
    const std::vector<int> numbers{routes[0].number, routes[1].number, routes[2].number, routes[3].number};
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));  // the route after them moves up
    const std::vector<long> sizes{routes[0].point_count(), routes[1].point_count(), routes[2].point_count()};
    EXPECT_EQ(sizes, (std::vector<long>{99, 99, 52}));
    // Every part begins with a first point that names it; no point is lost or doubled.
    EXPECT_EQ(ident_of(routes[0].points[0], true), "P1");
    EXPECT_EQ(current.route_name, "RIVER");
    // Part 2 starts at point 99 + 1, part 3 at 2 * 99 + 1 = 199.
    EXPECT_EQ(ident_of(routes[1].points[0], true), "P100");
    EXPECT_EQ(current.route_name, "RIVER (2)");
    EXPECT_EQ(current.comment, "C");
    // The group name follows the name of the part, while the description is carried over from the
    // first point of the route.
    EXPECT_EQ(current.extras.group_name, "RIVER (2)");
    EXPECT_EQ(current.extras.group_description, "flat");
    EXPECT_EQ(ident_of(routes[1].points[1], false), "P101");
    EXPECT_EQ(ident_of(routes[2].points[0], true), "P199");
    EXPECT_EQ(current.route_name, "RIVER (3)");
    EXPECT_EQ(ident_of(routes[2].points[51], false), "P250");
    EXPECT_EQ(ident_of(routes[3].points[0], true), "P1");
    EXPECT_EQ(current.route_name, "NEXT");
}

TEST_F(RoutePartsTest, PartNamesKeepWithinTheOutputsWidth) {
    add_route(0, "ABCDEFGHIJKLMNOPQRST", 30);
    std::string messages;
    const std::vector<StoredRoute> routes = within(RouteLimits{10, -1, 20}, "unit", messages);
    ASSERT_EQ(routes.size(), 3u);
    ident_of(routes[2].points[0], true);
    // The suffix " (3)" takes 4 of the 20 places, which leaves 16 letters, A to P.
    EXPECT_EQ(current.route_name, "ABCDEFGHIJKLMNOP (3)");

    // A name is cut between characters, not inside one.
    reset_stores();
    // The accented letter takes two bytes, the 15th and 16th. A width of 19 less 4 for the suffix
    // leaves 15 bytes, which would split it, so the cut moves back to 14.
    add_route(0, "ABCDEFGHIJKLMN\xC3\xA9T", 11);
    const std::vector<StoredRoute> accented = within(RouteLimits{10, -1, 19}, "unit", messages);
    ASSERT_EQ(accented.size(), 2u);
    ident_of(accented[1].points[0], true);
    EXPECT_EQ(current.route_name, "ABCDEFGHIJKLMN (2)");

    // A route without a name: its parts are numbered, the message names the route by number.
    reset_stores();
    add_route(4, "", 12);
    const std::vector<StoredRoute> unnamed = within(RouteLimits{10, -1, 20}, "unit", messages);
    EXPECT_EQ(messages,
              "Route 4 has 12 points, more than the 10 a route holds in unit: written as routes 4 to 5\n");
    ASSERT_EQ(unnamed.size(), 2u);
    ident_of(unnamed[1].points[0], true);
    // With no name in front, the suffix also loses its leading space.
    EXPECT_EQ(current.route_name, "(2)");
}

TEST_F(RoutePartsTest, RoutesPastTheHighestNumberMoveDownAndWhatDoesNotFitIsLeftOut) {
    // name + 1 skips the R, so "R97" becomes route 97. One point each means that no route is
    // split.
    for (const char* name : {"R97", "R98", "R99", "R100", "R101"}) add_route(std::atoi(name + 1), name, 1);
    // Up to 99, the five routes 97 to 101 move down to end at the limit, 95 to 99. Up to 3 there
    // is room for four, 0 to 3, so route 101 is left out.
    const struct {
        int highest;
        const char* message;
        std::vector<int> numbers;
        bool failed;
    } cases[] = {
        {99, "5 routes renumbered to fit out.txt, which holds route numbers up to 99: route 97 \"R97\" is route 95 there\n",
         {95, 96, 97, 98, 99}, false},
        {3,
         "4 routes renumbered to fit out.txt, which holds route numbers up to 3: route 97 \"R97\" is route 0 there\n"
         "1 route from route 101 \"R101\" on not written to out.txt: it holds route numbers up to 3\n",
         {0, 1, 2, 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highest);
        // Reset because a failure from one case would carry into the next. The stores are filled
        // only once: the second message still speaks of route 97, so routes_within must not
        // renumber the stored routes.
        run.write_failed = false;
        std::string messages;
        const std::vector<StoredRoute> routes = within(RouteLimits{99, c.highest, 0}, "out.txt", messages);
        EXPECT_EQ(messages, c.message);
        std::vector<int> numbers;
        for (const StoredRoute& r : routes) numbers.push_back(r.number);
        EXPECT_EQ(numbers, c.numbers);
        // Moving routes to other numbers is no failure; leaving one out is.
        EXPECT_EQ(run.write_failed, c.failed);
    }
}

}  // namespace
}  // namespace tesk
