#include "store/stores.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/messages.h"
#include "core/run_state.h"
#include "geo/text_helpers.h"
#include "store/record.h"

namespace tesk {

Stores stores;

namespace {

// Fields 1 to 18, shared by waypoints and route points: identity, date, position
// and the display attributes.
std::string encode_common(const std::string& name) {
    const CurrentRecord& r = current;
    return format_text("%s;%s!%lf;%lf;%d;%d;%d;%d;%d;%d;%d;%d;%d;%d;%s;%s;%s;%s;", name.c_str(), r.date_text.c_str(),
                       r.latitude, r.longitude, r.sa_object, r.object_size, r.object_color, r.text_size, r.text_color,
                       r.text_alignment, r.symbol, r.display, r.sa_text_mask, r.waypoint_class, r.facility.c_str(),
                       r.city.c_str(), r.state.c_str(), r.country_code.c_str());
}

// Overflow is always fatal, whatever the caller's setting.
void check_capacity(long long count_after_push, long long capacity, int message) {
    if (count_after_push > capacity) {
        ErrorsFatalScope fatal(true);
        report_error(message);
    }
}

}  // namespace

std::string encode_waypoint() {
    std::string text = encode_common(current.record_name);
    text += format_text("%d;%d;", current.sa6_value, current.color);
    if (current.spw_flag) {
        text += current.spw_ident;
        text += ';';
    }
    return text;
}

std::string encode_route_point() {
    const CurrentRecord& r = current;
    std::string text = encode_common(r.record_name);
    text += format_text("%d;%d;%d;%d;%d;", r.route_line_color, r.route_line_width, r.route_line_style, r.sa6_value,
                        r.color);
    if (r.spw_flag) {
        text += format_text("%s;%s;%d;", r.spw_ident.c_str(), r.spw_link.c_str(), r.waypoint_class);
        for (uint8_t b : r.subclass) text += format_text("%d;", b);
    }
    return text;
}

std::string encode_track_point() {
    const CurrentRecord& r = current;
    return format_text("%s!%lf;%lf;%d;%d;%d;%s;", r.record_name.c_str(), r.latitude, r.longitude, r.track_line_color,
                       r.track_line_width, r.track_line_style, r.date_text.c_str());
}

std::string encode_proximity() {
    const CurrentRecord& r = current;
    return format_text("%s;%s!%lf;%lf;%lf;%d;%d;%d;%d;%d;%d;%d;%d;%d;", r.record_name.c_str(), r.date_text.c_str(),
                       r.latitude, r.longitude, static_cast<double>(r.proximity_distance), r.prox_outline, r.prox_fill,
                       r.prox_line_color, r.prox_line_width, r.prox_fill_color, r.prox_line_style, r.symbol,
                       r.display, r.sa_text_mask);
}

std::string encode_icon() {
    const CurrentRecord& r = current;
    return format_text("%s!%lf;%lf;%d;%d", r.record_name.c_str(), r.latitude, r.longitude, r.symbol, r.object_color);
}

void push_waypoint() {
    apply_hemispheres();
    std::string text = encode_waypoint();
    check_capacity(stores.waypoint_count() + 1, kWaypointCapacity, 41);
    if (stores.waypoints.empty()) stores.waypoints.reserve(1024);
    stores.waypoints.push_back(std::move(text));
}

void push_route() {
    // A point index below 0 can only come from a reader's mistake; it starts
    // the route rather than writing outside the table.
    const int last_index = stores.route_point_index < 0 ? 0 : stores.route_point_index;
    const int index = stores.route_number == stores.previous_route_number ? last_index + 1 : 1;
    stores.route_point_index = index;
    stores.previous_route_number = stores.route_number;

    // Route numbers below 0 cannot be stored either; they get the same report
    // as numbers above 99 instead of writing outside the table.
    if (stores.route_number > kRouteNumbers - 1 || stores.route_number < 0) {
        ErrorsFatalScope fatal(true);
        report_error(43);
    }
    check_capacity(index, kRoutePointSlots, 44);

    auto& route = stores.routes[stores.route_number];
    if (index == 1) {
        for (int i = 2; i <= kRoutePointSlots; ++i) route[i].clear();
        current.record_name += ';';
        current.record_name += current.route_name;
    }
    route[index] = encode_route_point();
    ++stores.route_point_total;
}

void push_proximity() {
    std::string text = encode_proximity();
    check_capacity(stores.proximity_count() + 1, kProximityCapacity, 40);
    stores.proximities.push_back(std::move(text));
}

void push_track() {
    std::string text = encode_track_point();
    if (stores.tracks_in_file()) {
        ++stores.track_count;
        if (stores.track_temp_file) {
            std::fputs(text.c_str(), stores.track_temp_file);
            std::fputc('\n', stores.track_temp_file);
        }
        return;
    }
    check_capacity(stores.track_count + 1, stores.track_limit, 42);
    stores.tracks.push_back(std::move(text));
    ++stores.track_count;
}

void push_icon() {
    std::string text = encode_icon();
    check_capacity(stores.icon_count() + 1, stores.icon_limit, 42);
    stores.icons.push_back(std::move(text));
}

bool open_track_temp_file() {
    release_track_temp_file();
    // O_NOFOLLOW: a symbolic link planted under the temp file's name is never
    // followed; the open fails and tracks are held in memory instead.
    int fd = ::open(kTrackTempFileName, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::FILE* file = ::fdopen(fd, "w+");
    if (!file) {
        ::close(fd);
        ::unlink(kTrackTempFileName);
        return false;
    }
    stores.track_temp_file = file;
    stores.track_temp_file_created = true;
    return true;
}

bool rewind_track_temp_file() {
    if (!stores.track_temp_file) return false;
    if (std::fflush(stores.track_temp_file) != 0) return false;
    std::rewind(stores.track_temp_file);
    return !std::ferror(stores.track_temp_file);
}

void release_track_temp_file() {
    if (stores.track_temp_file) {
        std::fclose(stores.track_temp_file);
        stores.track_temp_file = nullptr;
    }
    if (stores.track_temp_file_created) {
        ::unlink(kTrackTempFileName);
        stores.track_temp_file_created = false;
    }
}

void reset_stores() {
    release_track_temp_file();
    stores = Stores{};  // segment_lengths is sized by its first use
}

}  // namespace tesk
