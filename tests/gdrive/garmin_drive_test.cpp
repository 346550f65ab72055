/*
 * Checks the search for Garmin drives and the reading of a device description against files
 * written into a scratch directory, so no mounted device is needed. Each test builds its input
 * first and then passes the function a path.
 */
#include "gdrive/garmin_drive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.h"

namespace tesk {
namespace {

// Mount points with blanks come escaped in the table; only file systems
// that hold a device description are Garmin drives.
TEST(GarminDrive, MountTableFindsOnlyDrivesWithADescription) {
    ScratchDir scratch("gdrive_mounts");
    const std::filesystem::path garmin = scratch.path() / "GARMIN DRIVE";
    std::filesystem::create_directories(garmin / "Garmin");
    std::filesystem::create_directories(scratch.path() / "STICK");
    scratch.write("GARMIN DRIVE/Garmin/GarminDevice.xml", "<Device/>");
    // A blank separates the fields of the table, so the one in the mount point is written as \040
    // and must come back as a real blank.
    std::string escaped = garmin.string();
    escaped.replace(escaped.find(' '), 1, "\\040");
    scratch.write("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + escaped + " vfat rw,nosuid 0 0\n/dev/sdc1 " +
                                (scratch.path() / "STICK").string() + " vfat rw 0 0\n");
    const std::vector<std::string> drives = garmin_drives_in_mount_table(scratch.file("mounts"));
    ASSERT_EQ(1u, drives.size());
    EXPECT_EQ(garmin.string(), drives[0]);
}

TEST(GarminDrive, DamagedDescriptionIsReportedWithItsLine) {
    ScratchDir scratch("gdrive_damaged");
    // Description is still open when Model closes on the second line, so that line is the one
    // reported.
    scratch.write("GarminDevice.xml", "<Device>\n<Model><Description>eTrex</Model>\n</Device>\n");
    GarminDriveDescription d;
    std::string error;
    EXPECT_FALSE(read_garmin_device_description(scratch.file("GarminDevice.xml"), d, error));
    EXPECT_NE(std::string::npos, error.find("mismatched tag at line 2")) << error;
}

}  // namespace
}  // namespace tesk
