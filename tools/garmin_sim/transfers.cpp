#include "garmin_sim/transfers.h"

#include <cstdio>
#include <cstdlib>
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

}  // namespace

bool Transfers::load(const std::string& records_path) {
    if (records_path.empty()) return true;
    std::ifstream in(records_path);
    if (!in) {
        std::fprintf(stderr, "garmin_sim: cannot read records file '%s'\n", records_path.c_str());
        return false;
    }
    // One record a line, after the name of its list ("waypoints", "routes",
    // "track", "proximity", "almanac"): either its identifier and data bytes
    // in hexadecimal ("waypoints 23 01 02 ...") or its data type and fields
    // ("waypoints D103 ident=AB lat=45 lon=-90", see layouts.h). Also:
    //   types waypoint=103 route_header=201 ...  data types of uploads (a
    //                                            protocol array gives them too)
    //   <list> announce N                        the Records packet says N
    long line_number = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string list, second;
        if (!(words >> list >> second) || list[0] == '#') continue;
        std::string error;
        if (list == "types") {
            types_given_ = parse_types(line.substr(line.find("types") + 5), types_, error);
        } else if (second == "announce") {
            words >> announced_[list];
        } else if (is_field_line(line)) {
            Record record;
            RecordKind kind;
            if (parse_record_line(list, line.substr(line.find(list) + list.size()), kind, record.packet.data, error)) {
                record.kind = static_cast<int>(kind);
                lists_[list].push_back(record);
            }
        } else {
            Record record;
            record.packet.id = static_cast<uint8_t>(std::strtoul(second.c_str(), nullptr, 16));
            for (std::string byte; words >> byte;)
                record.packet.data.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
            lists_[list].push_back(record);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "garmin_sim: %s line %ld: %s\n", records_path.c_str(), line_number, error.c_str());
            return false;
        }
    }
    return true;
}

bool Transfers::on_request(Receiver& receiver, Command command) {
    for (const RecordRequest& request : kRecordRequests) {
        if (request.command != command) continue;
        const std::vector<Record>& records = lists_[request.list];
        Packet count{receiver.records_pid(), {}};
        const auto announced = announced_.find(request.list);
        put_u16(count.data, static_cast<unsigned>(announced != announced_.end() ? announced->second : records.size()));
        receiver.queue(count);
        const int link = receiver.identity().link_protocol;
        for (const Record& record : records) {
            Packet packet = record.packet;
            if (record.kind >= 0) packet.id = record_pid(static_cast<RecordKind>(record.kind), link);
            receiver.queue(packet);
        }
        Packet done{kPidXferCmplt, {}};
        put_u16(done.data, static_cast<unsigned>(receiver.command_code(command)));
        receiver.queue(done);
        return true;
    }
    return false;
}

bool Transfers::on_host_packet(Receiver& receiver, const Packet& packet) {
    const Identity& identity = receiver.identity();
    const DataTypes types = types_given_ || !identity.send_protocol_array ? types_
                                                                          : types_from_protocols(identity.protocols);
    uploaded_.push_back(describe_upload(packet.id, packet.data, identity.link_protocol, types));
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
    for (const std::string& line : uploaded_) std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
}

}  // namespace garmin_sim
