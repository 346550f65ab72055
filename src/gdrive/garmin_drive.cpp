/*
 * Finds a mounted Garmin unit, learns from its XML description which folders hold GPX and FIT
 * files, and moves data between those folders and the session. Reading and writing both start in
 * find_drive, which ends the run when there is no usable description. The description is parsed by
 * Expat callbacks that share one DescriptionReader and fill the folder lists as File elements
 * close. Import then passes each file to its decoder through run.input_path and run.input_file.
 * Export first claims an unused file name and hands it to write_gpx through
 * run.current_output_name.
 */
#include "gdrive/garmin_drive.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/exit_codes.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "formats/fit.h"
#include "formats/gpx.h"

namespace tesk {

namespace {

namespace fs = std::filesystem;

// One File element of the description while it is read.
struct FileEntry {
    std::string path;
    std::string extension;
    std::string direction;
};

struct DescriptionReader {
    GarminDriveDescription* out = nullptr;
    // on_start pushes and on_end pops, so the back is the innermost element still open.
    std::vector<std::string> open;  // element names from the root, namespaces dropped
    // Expat may deliver the text of one element in several pieces, so they are appended here until
    // the next tag.
    std::string text;
    // Stays set while the File elements after it are read; the FIT test in on_end relies on Name
    // coming before them.
    std::string data_type;  // Name of the DataType being read
    FileEntry file;
};

// Keeps the order of first appearance. A folder listed under several data types is kept once,
// otherwise its files would be imported repeatedly.
void add_once(std::vector<std::string>& folders, const std::string& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

std::string local_name(const char* name) {
    const char* colon = std::strrchr(name, ':');
    // Expat without namespace handling keeps any prefix; a namespace URI
    // comes before a space when namespaces are handled.
    const char* space = std::strrchr(name, ' ');
    const char* start = std::max(colon ? colon + 1 : name, space ? space + 1 : name);
    return start;
}

// The element being closed is still on the stack, so its parent is the second from the end. A root
// element has no parent and gives false.
bool inside(const DescriptionReader& r, const char* parent) {
    return r.open.size() >= 2 && r.open[r.open.size() - 2] == parent;
}

void XMLCALL on_start(void* data, const char* name, const char**) {
    auto& r = *static_cast<DescriptionReader*>(data);
    r.open.push_back(local_name(name));
    r.text.clear();
    // A fresh entry keeps the path or direction of the previous File from leaking into one that
    // lacks its own.
    if (r.open.back() == "File") r.file = FileEntry{};
}

void XMLCALL on_text(void* data, const char* text, int length) {
    static_cast<DescriptionReader*>(data)->text.append(text, static_cast<std::size_t>(length));
}

std::string trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Children close before their parent, so path, extension and direction are already in r.file when
// File itself closes and is sorted into the folder lists.
void XMLCALL on_end(void* data, const char*) {
    auto& r = *static_cast<DescriptionReader*>(data);
    GarminDriveDescription& d = *r.out;
    const std::string& name = r.open.back();
    const std::string text = trimmed(r.text);
    if (inside(r, "Model")) {
        if (name == "Description") d.model = text;
        if (name == "PartNumber") d.part_number = text;
        // Text without leading digits gives 0, which differs from the -1 left when the element is
        // absent.
        if (name == "SoftwareVersion") d.software_version = std::atoi(text.c_str());
    } else if (inside(r, "Location")) {
        if (name == "Path") r.file.path = text;
        if (name == "FileExtension") r.file.extension = to_upper(text);
    } else if (inside(r, "DataType") && name == "Name") {
        r.data_type = text;
    } else if (inside(r, "File") && name == "TransferDirection") {
        r.file.direction = text;
    } else if (name == "File" && r.file.extension == "GPX" && !r.file.path.empty()) {
        const bool from_unit = r.file.direction == "OutputFromUnit" || r.file.direction == "InputOutput";
        const bool to_unit = r.file.direction == "InputToUnit" || r.file.direction == "InputOutput";
        // "InputOutput" counts in both directions, so such a folder can be read from and also be
        // the fallback for new files.
        if (from_unit) add_once(d.gpx_read_folders, r.file.path);
        // A folder only for new files (Garmin/NewFiles) wins over one the
        // unit also writes in.
        if (to_unit && (d.gpx_new_folder.empty() || !from_unit)) d.gpx_new_folder = r.file.path;
    }
    // FIT activities (type 4) and courses (type 6); the unit's settings,
    // totals and the like are no waypoints, routes or tracks.
    if (name == "File" && r.file.extension == "FIT" && !r.file.path.empty() &&
        (r.data_type == "FIT_TYPE_4" || r.data_type == "FIT_TYPE_6") &&
        (r.file.direction == "OutputFromUnit" || r.file.direction == "InputOutput"))
        add_once(d.fit_read_folders, r.file.path);
    // Must come after the last use of name, which refers to this stack entry.
    r.open.pop_back();
    r.text.clear();
}

// The drive of this run, its description read; ends the run when there is
// none.
struct Drive {
    std::string root;
    GarminDriveDescription description;
};

[[noreturn]] void no_drive(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    terminate(kExitCannotOpenInput);
}

Drive find_drive() {
    Drive drive;
    // An empty variable counts as unset. A named folder skips the mount table, so it need not be a
    // mount point, but it must still hold the description.
    if (const char* named = std::getenv("TESK_GDRIVE"); named && *named) {
        drive.root = named;
    } else {
        const std::vector<std::string> drives = garmin_drives_in_mount_table("/proc/self/mounts");
        if (drives.empty()) no_drive("No Garmin drive found: mount the unit, or name its folder with TESK_GDRIVE");
        drive.root = drives.front();
    }
    std::string error;
    if (!read_garmin_device_description(drive.root + "/" + kGarminDeviceFile, drive.description, error))
        no_drive(error);
    const GarminDriveDescription& d = drive.description;
    std::fprintf(stderr, "Garmin drive %s: %s", drive.root.c_str(), d.model.empty() ? "unknown model" : d.model.c_str());
    // Version 305 prints as 3.05; the two-digit padding keeps the zero.
    if (d.software_version >= 0)
        std::fprintf(stderr, ", software %d.%02d", d.software_version / 100, d.software_version % 100);
    std::fputc('\n', stderr);
    return drive;
}

// A name in `folder` that no file has yet, taken by creating the file empty
// (O_EXCL), so that nothing of the unit's is ever written over.
std::string claim_new_file(const fs::path& folder) {
    // Tries tesk.gpx, then tesk-2.gpx up to tesk-9999.gpx.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? "tesk.gpx" : "tesk-" + std::to_string(n) + ".gpx";
        const fs::path path = folder / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path.string();
        }
        // Only a taken name is worth another try; a missing folder or a read-only drive would fail
        // for each number. The empty result tells the caller to report errno.
        if (errno != EEXIST) break;
    }
    return "";
}

}  // namespace

bool read_garmin_device_description(const std::string& path, GarminDriveDescription& description,
                                    std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot read the Garmin device description " + path + ": " + std::strerror(errno);
        return false;
    }
    // Clears what an earlier call left. After a parse error the description may be partly filled,
    // so it counts only when the result is true.
    description = GarminDriveDescription{};
    DescriptionReader reader;
    reader.out = &description;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    char buffer[8192];
    bool ok = true;
    while (ok) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        // A short read marks the end. A file of exactly 8192 bytes takes a second round with 0
        // bytes, so that Expat still gets its final call and can report an unfinished document.
        const bool last = n < static_cast<std::streamsize>(sizeof buffer);
        ok = XML_Parse(parser, buffer, static_cast<int>(n), last) == XML_STATUS_OK;
        if (last) break;
    }
    // The message is built before the parser is freed, because the error code and line number come
    // from it.
    if (!ok)
        error = format_text("The Garmin device description %s is damaged: %s at line %lu", path.c_str(),
                            XML_ErrorString(XML_GetErrorCode(parser)),
                            static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
    XML_ParserFree(parser);
    return ok;
}

std::vector<std::string> garmin_drives_in_mount_table(const std::string& mount_table) {
    std::vector<std::string> drives;
    std::ifstream in(mount_table);
    std::string device, mount_point, rest;
    // getline takes the remaining fields, so the next round starts at a new mount entry.
    while (in >> device >> mount_point && std::getline(in, rest)) {
        // Blanks and other bytes are written as a backslash and three octal digits.
        std::string point;
        for (std::size_t i = 0; i < mount_point.size(); ++i) {
            // "\040" is read in base 8 as 32, a blank; i then skips the three digits. A backslash
            // with fewer than three characters behind it is kept as it is.
            if (mount_point[i] == '\\' && i + 3 < mount_point.size()) {
                point += static_cast<char>(std::strtol(mount_point.substr(i + 1, 3).c_str(), nullptr, 8));
                i += 3;
            } else {
                point += mount_point[i];
            }
        }
        // With an error code, a mount point that cannot be examined is passed over instead of
        // throwing.
        std::error_code ec;
        if (fs::is_regular_file(fs::path(point) / kGarminDeviceFile, ec)) drives.push_back(point);
    }
    return drives;
}

bool is_gdrive_word(const std::string& word) { return equals_nocase(word, "GDRIVE"); }

void read_garmin_drive(Session& session) {
    const Drive drive = find_drive();
    struct Kind {
        const std::vector<std::string>& folders;
        const char* extension;
        void (*read)(Session& session);
    } kinds[] = {{drive.description.gpx_read_folders, ".GPX", read_gpx},
                 {drive.description.fit_read_folders, ".FIT", read_fit}};
    for (const Kind& kind : kinds) {
        for (const std::string& folder : kind.folders) {
            // A listed folder that does not exist on the drive yields an empty iteration, not an
            // exception.
            std::error_code ec;
            std::vector<fs::path> files;
            for (const fs::directory_entry& e : fs::directory_iterator(fs::path(drive.root) / folder, ec))
                if (e.is_regular_file(ec) && to_upper(e.path().extension().string()) == kind.extension)
                    files.push_back(e.path());
            // Directory order is unspecified; sorting imports the files of a folder in the same
            // order each time.
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) {
                run.input_path = file.string();
                run.input_file = open_input_stream(run.input_path, run.input_origin);
                // One file that cannot be opened is reported and skipped; the rest are still read.
                if (!run.input_file) {
                    std::fprintf(stderr, "Can't open file '%s': %s\n", run.input_path.c_str(), std::strerror(errno));
                    continue;
                }
                kind.read(session);
                close_stream(run.input_file);
                run.input_file = nullptr;
            }
        }
    }
}

void write_garmin_drive(Session& session, const OutputRequest&) {
    const Drive drive = find_drive();
    if (drive.description.gpx_new_folder.empty()) {
        std::fputs("The Garmin drive takes no GPX files (its description names no folder for them)\n", stderr);
        run.write_failed = true;
        return;
    }
    const fs::path folder = fs::path(drive.root) / drive.description.gpx_new_folder;
    std::error_code ec;
    // An existing folder is no error here. If creation fails, claiming a file in the folder fails
    // too, and that is where it is reported.
    fs::create_directories(folder, ec);
    const std::string name = claim_new_file(folder);
    if (name.empty()) {
        std::fprintf(stderr, "Cannot make a new file in %s: %s\n", folder.c_str(), std::strerror(errno));
        run.write_failed = true;
        return;
    }
    run.current_output_name = name;
    write_gpx(session);
    std::fprintf(stderr, "Written to the Garmin drive as %s\n", name.c_str());
}

}  // namespace tesk
