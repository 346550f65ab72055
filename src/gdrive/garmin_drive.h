// Garmin units that mount as a USB drive: Garmin/GarminDevice.xml on the
// drive says what the unit is and in which folders it keeps the GPX files it
// writes and takes new ones. -i GDRIVE reads every GPX file of the folders
// the unit writes; -o GDRIVE writes the store as one new GPX file in the
// folder the unit takes new files from, never over a file that is there.
// The drive is the folder TESK_GDRIVE names, else the first mounted file
// system that holds Garmin/GarminDevice.xml.
#pragma once

#include <string>
#include <vector>

#include "base/output.h"
#include "store/session.h"

namespace tesk {

inline constexpr const char* kGarminDeviceFile = "Garmin/GarminDevice.xml";

struct GarminDriveDescription {
    std::string model;             // Model/Description
    std::string part_number;       // Model/PartNumber
    int software_version = -1;     // Model/SoftwareVersion: the version x 100
    std::vector<std::string> gpx_read_folders;  // relative to the drive, that the unit writes GPX files in
    std::string gpx_new_folder;    // relative to the drive, where the unit takes new GPX files from
    std::vector<std::string> fit_read_folders;  // that the unit writes FIT activities and courses in
};

// Reads a device description; false with a message in `error` when the file
// cannot be read or is not well-formed XML.
bool read_garmin_device_description(const std::string& path, GarminDriveDescription& description,
                                    std::string& error);

// Mount points of a mount table (the format of /proc/self/mounts, octal
// escapes undone) that hold a Garmin device description.
std::vector<std::string> garmin_drives_in_mount_table(const std::string& mount_table);

bool is_gdrive_word(const std::string& word);
// -i GDRIVE: the model on the error stream, then every GPX file and FIT
// activity or course into the store.
void read_garmin_drive(Session& session);
// -o GDRIVE: the store as a new GPX file on the drive.
void write_garmin_drive(Session& session, const OutputRequest& request);

}  // namespace tesk
