#include "store/upload_idents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tesk {
namespace {

struct Sent {
    const char* ident;
    double latitude, longitude;
    const char* expected;
};

// One upload, point after point: what the receiver is sent for each.
TEST(UploadIdents, EveryPointOfAnUploadGetsAnIdentOfItsOwn) {
    UploadIdents idents(6);
    const Sent upload[] = {
        {"HOME", 40, -105, "HOME"},
        {"HOME", 40.000004, -105, "HOME"},   // half a metre off: the same point
        {"HOME", 41, -105, "HOME1"},
        {"HOME1", 42, -105, "HOME11"},       // the renamed HOME took its name first
        {"HOME", 41, -105, "HOME1"},         // the renamed point again
        {"PARKING LOT A", 47.1, -122, "PARKIN"},
        {"PARKING LOT B", 47.2, -122, "PARKI1"},
        {"HOME  ", 43, -105, "HOME2"},       // blank padded as the D100 layouts hold it
        {"", 1, 1, ""},
        {"", 2, 2, "1"},
    };
    testing::internal::CaptureStderr();
    for (const Sent& s : upload)
        EXPECT_EQ(idents.assign(s.ident, s.latitude, s.longitude, "Waypoint"), s.expected)
            << s.ident << " at " << s.latitude;
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Waypoint \"PARKING LOT B\" sent as \"PARKI1\", since another point of the upload is "
                            "\"PARKIN\"\n"),
              std::string::npos)
        << messages;
    // One line for each point renamed (HOME1, HOME11, PARKI1, HOME2, 1), none for a point met again.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 5);
}

TEST(UploadIdents, WideIdentsAreCutOnlyForTheNumber) {
    UploadIdents idents(15);
    testing::internal::CaptureStderr();
    EXPECT_EQ(idents.assign("TRAILHEAD NORTH", 1, 1, "Waypoint"), "TRAILHEAD NORTH");
    EXPECT_EQ(idents.assign("TRAILHEAD NORTH", 2, 2, "Waypoint"), "TRAILHEAD NORT1");
    EXPECT_EQ(idents.assign("TRAILHEAD NORTH LOT", 3, 3, "Waypoint"), "TRAILHEAD NORT2");
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tesk
