// KMZ archives through libzip: the document is read straight from its entry
// and written into one, so that neither is ever unpacked to a path.
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/output.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/settings.h"
#include "formats/kml.h"
#include "formats/point_records.h"
#include "geo/date_text.h"

namespace tesk {

namespace {

bool has_kml_extension(const char* name) {
    const std::size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* e = name + n - 4;
    return e[0] == '.' && (e[1] | 0x20) == 'k' && (e[2] | 0x20) == 'm' && (e[3] | 0x20) == 'l';
}

}  // namespace

void read_kmz(Session& session) {
    const char* name = run.input_path.c_str();
    // The archive is read through a descriptor of its own on the input
    // already open (a pipe has been copied to a temporary file by then).
    const int fd = ::dup(::fileno(run.input_file));
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!file) {
        if (fd >= 0) ::close(fd);
        report_unreadable_input("Unable to open input file:'%s'\n", name);
        return;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);  // owns file from here
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        report_unreadable_input("KMZ file '%s' is damaged: %s\n", name, zip_error_strerror(&error));
        if (source) zip_source_free(source);
        else std::fclose(file);
        zip_error_fini(&error);
        return;
    }
    zip_error_fini(&error);
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    zip_int64_t found = -1;
    for (zip_int64_t i = 0; i < entries && found < 0; ++i) {
        const char* entry = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (entry && has_kml_extension(entry)) found = i;
    }
    if (found < 0) {
        report_unreadable_input("KMZ file '%s' holds no .kml document\n", name);
        zip_discard(archive);
        return;
    }
    const std::string entry_name = zip_get_name(archive, static_cast<zip_uint64_t>(found), 0);
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(found), 0);
    if (!entry) {
        report_unreadable_input("KMZ file '%s' is damaged: %s\n", name, zip_strerror(archive));
        zip_discard(archive);
        return;
    }
    const std::string shown = run.input_path + " (" + entry_name + ")";
    bool read_failed = false;
    read_kml_stream(session,
        [entry, &read_failed](char* buffer, std::size_t size) -> long {
            const zip_int64_t got = zip_fread(entry, buffer, size);
            if (got < 0) read_failed = true;
            return static_cast<long>(got);
        },
        shown.c_str());
    if (read_failed) report_unreadable_input("KMZ file '%s' is damaged: %s\n", name, zip_file_strerror(entry));
    zip_fclose(entry);
    zip_discard(archive);
}

void write_kmz(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    const std::string& name = run.current_output_name;
    // The document goes to a private temporary file first, then into the
    // archive as it is written; libzip writes the archive under a temporary
    // name beside the output and puts it in place only when it is complete.
    // As it creates nothing before then, a directory that takes no file is
    // found out here, as for every other output.
    const std::string target = resolve_output_target(name);
    const std::size_t slash = target.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::FILE* document = ::access(directory.c_str(), W_OK | X_OK) == 0 ? open_private_temp_file("tesk-kmz") : nullptr;
    int code = 0;
    zip_t* archive = document ? zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code) : nullptr;
    if (!archive) {
        if (document) std::fclose(document);
        report_error(26, name);
        run.write_failed = true;
        return;
    }
    zip_error_t error;
    zip_error_init(&error);
    bool failed = false;
    write_kml_stream(current, stores, [document, &failed](std::string_view piece) {
        if (std::fwrite(piece.data(), 1, piece.size(), document) != piece.size()) failed = true;
    });
    if (std::fflush(document) != 0 || failed) failed = true;
    std::rewind(document);
    zip_source_t* source = failed ? nullptr : zip_source_filep_create(document, 0, -1, &error);
    if (!source) {
        std::fclose(document);
        failed = true;
    } else if (const zip_int64_t index = zip_file_add(archive, "doc.kml", source, ZIP_FL_ENC_UTF_8); index < 0) {
        zip_source_free(source);
        failed = true;
    } else {
        // The entry takes the time of the run (TESK_NOW fixes it), not that of the temporary file.
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(now_unix()), 0);
    }
    if (failed || zip_close(archive) != 0) {
        if (!failed) {
            std::fprintf(stderr, "Error writing output file '%s': %s\n", name.c_str(), zip_strerror(archive));
        } else {
            std::fprintf(stderr, "Error writing output file '%s'\n", name.c_str());
        }
        zip_discard(archive);
        run.write_failed = true;
    }
    zip_error_fini(&error);
}

}  // namespace tesk
