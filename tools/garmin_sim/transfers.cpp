#include "garmin_sim/transfers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "garmin_sim/receiver.h"

namespace garmin_sim {

namespace {

// End of a transfer; its data is the command code of the request.
constexpr uint8_t kPidXferCmplt = 12;

// The requests answered with a list of records, and the name of their list in
// the records file.
struct RecordRequest {
    Command command;
    const char* list;
};

constexpr RecordRequest kRecordRequests[] = {
    {Command::send_waypoints, "waypoints"}, {Command::send_routes, "routes"},
    {Command::send_track, "track"},         {Command::send_proximity, "proximity"},
    {Command::send_almanac, "almanac"},
};

// The receiver's clock and position as its date/time (D600) and position
// (D700) packets report them: 2000-01-01 12:00:00 UTC at 48.0 N 11.0 E.
std::vector<uint8_t> date_time_data() {
    std::vector<uint8_t> data{1, 1};  // month, day
    put_u16(data, 2000);
    put_u16(data, 12);  // hour
    data.push_back(0);  // minute
    data.push_back(0);  // second
    return data;
}

std::vector<uint8_t> position_data() {
    const double radians[2] = {48.0 * 3.14159265358979323846 / 180.0, 11.0 * 3.14159265358979323846 / 180.0};
    std::vector<uint8_t> data(sizeof radians);
    std::memcpy(data.data(), radians, sizeof radians);  // little-endian hosts only
    return data;
}

}  // namespace

bool Transfers::load(const std::string& records_path) {
    if (records_path.empty()) return true;
    std::ifstream in(records_path);
    if (!in) {
        std::fprintf(stderr, "garmin_sim: cannot read records file '%s'\n", records_path.c_str());
        return false;
    }
    // One packet a line: the list it belongs to, its identifier and its data
    // bytes, all in hexadecimal after the list name ("waypoints 23 01 02 ...").
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string list, pid;
        if (!(words >> list >> pid) || list[0] == '#') continue;
        Packet packet{static_cast<uint8_t>(std::strtoul(pid.c_str(), nullptr, 16)), {}};
        for (std::string byte; words >> byte;)
            packet.data.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
        lists_[list].push_back(packet);
    }
    return true;
}

bool Transfers::on_request(Receiver& receiver, Command command) {
    const bool l002 = receiver.identity().link_protocol == 2;
    if (command == Command::send_time) {
        receiver.queue(Packet{static_cast<uint8_t>(l002 ? 20 : 14), date_time_data()});
        return true;
    }
    if (command == Command::send_position) {
        receiver.queue(Packet{static_cast<uint8_t>(l002 ? 24 : 17), position_data()});
        return true;
    }
    for (const RecordRequest& request : kRecordRequests) {
        if (request.command != command) continue;
        const std::vector<Packet>& records = lists_[request.list];
        Packet count{receiver.records_pid(), {}};
        put_u16(count.data, static_cast<unsigned>(records.size()));
        receiver.queue(count);
        for (const Packet& record : records) receiver.queue(record);
        Packet done{kPidXferCmplt, {}};
        put_u16(done.data, static_cast<unsigned>(receiver.command_code(command)));
        receiver.queue(done);
        return true;
    }
    return false;
}

bool Transfers::on_host_packet(Receiver&, const Packet& packet) {
    uploaded_.push_back(packet);
    if (packet.id == kPidXferCmplt) save_uploads();
    return true;
}

void Transfers::save_uploads() {
    if (upload_path_.empty()) return;
    std::FILE* out = std::fopen(upload_path_.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "garmin_sim: cannot write uploads file '%s'\n", upload_path_.c_str());
        return;
    }
    for (const Packet& packet : uploaded_) {
        std::fprintf(out, "%02x", packet.id);
        for (uint8_t b : packet.data) std::fprintf(out, " %02x", b);
        std::fputc('\n', out);
    }
    std::fclose(out);
}

}  // namespace garmin_sim
