#include "formats/igc.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/output.h"
#include "base/run_state.h"
#include "base/skip_report.h"
#include "base/text_helpers.h"
#include "base/version.h"
#include "formats/ozi_common.h"
#include "formats/point_input.h"
#include "geo/coords.h"
#include "geo/date_text.h"
#include "store/record.h"
#include "store/stores.h"
#include "text/decode.h"

namespace tesk {

namespace {

// The IGC format requires an A record (the logger's manufacturer) as the first
// record of the file; XXX is the manufacturer code for other software, and
// readers such as GPSBabel refuse a file that does not begin with one.
constexpr const char* kManufacturerRecord = "AXXXtesk\n";

// Fix record position digits from a DMM text ("N47 36.2540", "W122 19.8930"):
// degrees, whole minutes, the first three decimals of the minutes (the fourth
// is dropped, not rounded), then the hemisphere letter.
std::string fix_position(std::string_view dmm, int degree_digits) {
    const char hemisphere = dmm.empty() ? ' ' : dmm[0];
    const std::size_t blank = dmm.find(' ');
    long degrees = 0, minutes = 0;
    std::string decimals;
    if (blank != std::string_view::npos) {
        degrees = leading_long(dmm.substr(1, blank - 1));
        const std::string_view minute_text = dmm.substr(blank + 1);
        minutes = leading_long(minute_text);
        if (const std::size_t dot = minute_text.find('.'); dot != std::string_view::npos)
            decimals = std::string(minute_text.substr(dot + 1, 3));
    }
    decimals.resize(3, '0');
    // Minutes printed as 60 belong to the next degree.
    if (minutes >= 60) {
        degrees += 1;
        minutes = 0;
        decimals = "000";
    }
    return format_text("%0*ld%02ld%s%c", degree_digits, degrees, minutes, decimals.c_str(), hemisphere);
}

// The GNSS altitude of a fix: five digits of whole metres, a minus sign
// taking the first digit below sea level; 00000 when the point has none.
std::string gnss_altitude() {
    if (!current.altitude_known) return "00000";
    long metres = std::lround(current.altitude);
    if (metres > 99999) metres = 99999;
    if (metres < -9999) metres = -9999;
    return metres < 0 ? format_text("-%04ld", -metres) : format_text("%05ld", metres);
}

// "B" hhmmss DDMMmmmN DDDMMmmmE "A", the pressure altitude (none: 00000) and
// the GNSS altitude: the fix is valid (A).
std::string fix_record() {
    const std::string latitude = fix_position(format_lat_dmm(current.latitude), 2);
    const std::string longitude = fix_position(format_lon_dmm(current.longitude), 3);
    return format_text("B%02d%02d%02d%s%sA00000%s", current.hour, current.minute, current.second,
                       latitude.c_str(), longitude.c_str(), gnss_altitude().c_str());
}

}  // namespace

void write_igc(Session& session) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    Output out;
    if (!open_output(out)) return;
    out.text(kManufacturerRecord);
    bool first = true;
    int32_t previous_day_number = 0;
    int previous_time_of_day = 0;
    for (long long i = 1; i <= stores.track_count; ++i) {
        decode_track_point(i, false);  // also sets the calendar fields
        const int32_t point_day_number = day_number(current.month, current.day, current.year);
        const int time_of_day = (current.hour * 60 + current.minute) * 60 + current.second;
        // The date header holds the date of the first fix. A fix on the next
        // day at an earlier time of day is the usual crossing of midnight (UTC),
        // which IGC readers take from the falling time: a second date header
        // there would make them count the new day twice. Only other changes of
        // date, which the falling time cannot tell, get a new date header.
        const bool midnight_crossed =
            point_day_number == previous_day_number + 1 && time_of_day < previous_time_of_day;
        if (first || (point_day_number != previous_day_number && !midnight_crossed))
            out.print("HFDTE%02d%02d%02d\n", current.day, current.month, current.year % 100);
        // The track's name, as IGC readers show a flight: its pilot.
        if (first && !current.extras.group_name.empty()) {
            std::string name = current.extras.group_name;
            for (char& c : name)
                if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
            out.print("HFPLTPILOTINCHARGE:%s\n", name.c_str());
        }
        first = false;
        previous_day_number = point_day_number;
        previous_time_of_day = time_of_day;
        out.print("%s\n", fix_record().c_str());
    }
    out.print("L   zevuz %s%s%s\n", kVersionMajor, kVersionMinor, kVersionPlatform);
    if (current.date_text.empty()) current.date_text = now_date_text();
    out.print("L   %s\n", current.date_text.c_str());
    out.close();
}

namespace {

// ---- reading ----

constexpr int64_t kSecondsPerDay = 86400;
constexpr std::size_t kFixLength = 35;  // B, time, position, validity, two altitudes

bool digits_at(std::string_view line, std::size_t at, std::size_t count, long& value) {
    if (at + count > line.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = line[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// DDMMmmm (or DDDMMmmm) and the hemisphere letter as signed degrees.
bool igc_coordinate(std::string_view line, std::size_t at, int degree_digits, const char* hemispheres,
                    double& value) {
    long degrees, minutes, thousandths;
    if (!digits_at(line, at, degree_digits, degrees) || !digits_at(line, at + degree_digits, 2, minutes) ||
        !digits_at(line, at + degree_digits + 2, 3, thousandths))
        return false;
    const std::size_t letter = at + degree_digits + 5;
    if (letter >= line.size() || (line[letter] != hemispheres[0] && line[letter] != hemispheres[1])) return false;
    if (minutes >= 60) return false;
    value = degrees + (minutes + thousandths / 1000.0) / 60.0;
    if (line[letter] == hemispheres[1]) value = -value;
    return true;
}

// An altitude column of five characters, a minus sign allowed in front.
bool igc_altitude(std::string_view line, std::size_t at, long& metres) {
    if (at + 5 > line.size()) return false;
    const bool negative = line[at] == '-';
    if (!digits_at(line, at + (negative ? 1 : 0), negative ? 4 : 5, metres)) return false;
    if (negative) metres = -metres;
    return true;
}

struct IgcReader {
    bool have_date = false;
    int64_t day_start = 0;  // seconds since 1970 of 00:00 UTC on the fixes' day
    long previous_time_of_day = -1;
    bool segment_start = true;
    // The H records that name the flight: pilot, glider type, glider id.
    std::string pilot, glider_type, glider_id;
    bool named = false;  // the first fix has taken the name
    struct TaskPoint {
        int index;  // place among the task's C records
        PointInput point;
    };
    std::vector<TaskPoint> task;
    int task_lines = 0;
    int task_turns = -1;  // turn points the declaration counts
    std::string task_name, task_time;
    bool task_declared = false;
};

// "HFPLTPILOTINCHARGE:Bill Bloggs": the text after the colon of a header
// record (after its three-letter code when it has no colon), blanks removed.
std::string header_value(std::string_view line) {
    const std::size_t colon = line.find(':');
    std::string value(colon == std::string_view::npos ? line.substr(line.size() < 5 ? line.size() : 5)
                                                      : line.substr(colon + 1));
    trim_blanks(value);
    return value;
}

void read_date(IgcReader& reader, std::string_view line, long number);

void read_header(IgcReader& reader, std::string_view line, long number) {
    if (line.size() < 5) return;
    const std::string_view code = line.substr(2, 3);
    if (equals_nocase(code, "DTE"))
        read_date(reader, line, number);
    else if (equals_nocase(code, "PLT"))
        reader.pilot = header_value(line);
    else if (equals_nocase(code, "GTY"))
        reader.glider_type = header_value(line);
    else if (equals_nocase(code, "GID"))
        reader.glider_id = header_value(line);
}

// The track of a flight is named by its pilot and glider: "Bill Bloggs
// (ASG 29E D-KGSA)", the glider alone when no pilot is given.
std::string flight_name(const IgcReader& reader) {
    std::string glider = reader.glider_type;
    if (!reader.glider_id.empty()) glider += (glider.empty() ? "" : " ") + reader.glider_id;
    if (reader.pilot.empty()) return glider;
    return glider.empty() ? reader.pilot : reader.pilot + " (" + glider + ")";
}

// HFDTEDDMMYY, or HFDTEDATE:DDMMYY,NN (the flight number of the day after it).
void read_date(IgcReader& reader, std::string_view line, long number) {
    std::string_view rest = line.substr(5);
    if (starts_with_nocase(rest, "DATE:")) rest.remove_prefix(5);
    long day, month, year;
    if (!digits_at(rest, 0, 2, day) || !digits_at(rest, 2, 2, month) || !digits_at(rest, 4, 2, year) ||
        !calendar_fields_valid(month, day, year + 2000, 0, 0, 0)) {
        report_skipped("line", number, "date header not of the form HFDTEDDMMYY");
        return;
    }
    // Two-digit years: the format dates from 1997.
    year += year < 80 ? 2000 : 1900;
    const int64_t days = static_cast<int64_t>(day_number(static_cast<int>(month), static_cast<int>(day),
                                                         static_cast<int>(year)));
    reader.day_start = days * kSecondsPerDay + kUnixToGarminOffset;
    reader.have_date = true;
    reader.previous_time_of_day = -1;
}

void read_fix(IgcReader& reader, std::string_view line, long number) {
    if (line.size() < kFixLength) {
        report_skipped("line", number, "fix record shorter than 35 characters");
        return;
    }
    long hour, minute, second;
    PointInput point;
    point.line = number;
    if (!digits_at(line, 1, 2, hour) || !digits_at(line, 3, 2, minute) || !digits_at(line, 5, 2, second) ||
        hour > 23 || minute > 59 || second > 59) {
        report_skipped("line", number, "time of the fix not of the form HHMMSS");
        return;
    }
    if (!igc_coordinate(line, 7, 2, "NS", point.latitude) || !igc_coordinate(line, 15, 3, "EW", point.longitude)) {
        report_skipped("line", number, "position not of the form DDMMmmmN DDDMMmmmE");
        return;
    }
    long pressure = 0, gnss = 0;
    const bool has_pressure = igc_altitude(line, 25, pressure);
    const bool has_gnss = igc_altitude(line, 30, gnss);
    // 00000 is what loggers write for "no altitude".
    if (has_gnss && gnss != 0)
        point.altitude = static_cast<double>(gnss);
    else if (has_pressure && pressure != 0)
        point.altitude = static_cast<double>(pressure);
    const long time_of_day = (hour * 60 + minute) * 60 + second;
    if (!reader.have_date) {
        // No date header before the fix: the file's day.
        parse_date_text(current.date_text);
        reader.day_start = static_cast<int64_t>(day_number(current.month, current.day, current.year)) *
                               kSecondsPerDay + kUnixToGarminOffset;
        reader.have_date = true;
    }
    if (reader.previous_time_of_day >= 0 && time_of_day < reader.previous_time_of_day)
        reader.day_start += kSecondsPerDay;  // past midnight
    reader.previous_time_of_day = time_of_day;
    if (!unix_time_to_date_text(reader.day_start + time_of_day, point.date_text)) point.date_text.clear();
    if (!reader.named) {
        point.extras.new_track = true;
        point.extras.group_name = flight_name(reader);
    }
    if (!store_input_track_point(point, reader.segment_start)) return;
    reader.segment_start = false;
    reader.named = true;
}

// The declaration (C, date and time, flight date, task number, number of
// turn points, text) and then one C record per task point: DDMMmmmN
// DDDMMmmmE and its text. The points are named by their place in the task,
// as flight software names them; their text becomes the comment.
void read_task(IgcReader& reader, std::string_view line, long number) {
    PointInput point;
    point.line = number;
    if (line.size() >= 18 && igc_coordinate(line, 1, 2, "NS", point.latitude) &&
        igc_coordinate(line, 9, 3, "EW", point.longitude)) {
        const int index = reader.task_lines++;
        // A point at 0,0 stands for a take-off or landing not declared.
        if (point.latitude == 0 && point.longitude == 0) return;
        point.comment = std::string(line.substr(18));
        point.date_text = reader.task_time;
        reader.task.push_back({index, std::move(point)});
        return;
    }
    long day, month, year, hour, minute, second;
    if (!reader.task_declared && digits_at(line, 1, 2, day) && digits_at(line, 3, 2, month) &&
        digits_at(line, 5, 2, year) && digits_at(line, 7, 2, hour) && digits_at(line, 9, 2, minute) &&
        digits_at(line, 11, 2, second)) {
        reader.task_declared = true;
        if (calendar_fields_valid(month, day, year + 2000, hour, minute, second))
            reader.task_time = date_text_of(static_cast<int>(day), static_cast<int>(month),
                                            static_cast<int>(year + (year < 80 ? 2000 : 1900)), static_cast<int>(hour),
                                            static_cast<int>(minute), static_cast<int>(second));
        long turns;
        if (digits_at(line, 23, 2, turns)) reader.task_turns = static_cast<int>(turns);
        if (line.size() > 25) reader.task_name = std::string(line.substr(25));
        if (reader.task_name.empty() && line.size() >= 23) reader.task_name = std::string(line.substr(19, 4));
        return;
    }
    report_skipped("line", number, "task record of no known form");
}

// Take-off, start, the turn points the declaration counts, finish, landing;
// without a count, the last two points are finish and landing.
std::string task_point_name(int index, int count, int turns) {
    if (turns < 0) turns = count - 4;
    if (index == 0) return "TAKEOFF";
    if (index == 1) return "START";
    if (index <= turns + 1) return format_text("TURN%02d", index - 1);
    if (index == turns + 2) return "FINISH";
    if (index == turns + 3) return "LANDING";
    return format_text("POINT%02d", index);
}

}  // namespace

void read_igc(Session&) {
    begin_point_input();
    IgcReader reader;
    LineBuffer lines;
    std::string_view line;
    long number = 0;
    while (lines.read(run.input_file, line)) {
        ++number;
        if (line.empty()) continue;
        switch (line[0]) {
            case 'B': read_fix(reader, line, number); break;
            case 'C': read_task(reader, line, number); break;
            case 'H': read_header(reader, line, number); break;
            default: break;  // A, G, I, J, L and the other records carry no points
        }
    }
    if (reader.task.size() >= 2) {
        begin_input_route(first_free_route_number(), reader.task_name.empty() ? "task" : reader.task_name);
        for (auto& [index, point] : reader.task) {
            point.name = task_point_name(index, reader.task_lines, reader.task_turns);
            store_input_route_point(point);
        }
    }
    end_point_input();
}

}  // namespace tesk
