#include "store/cleaning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "base/messages.h"
#include "base/settings.h"
#include "store/extras.h"
#include "store/same_point.h"
#include "store/stores.h"

namespace tesk {

namespace {

// The n-th ';'-separated field of an encoded record (0-based), or "" when the
// record has fewer fields; the record is not modified.
std::string_view nth_field(std::string_view record, int n) {
    // The first fields are a few bytes each: byte by byte, not a library
    // search per field.
    const char* p = record.data();
    const char* const end = p + record.size();
    for (int i = 0; i < n; ++i) {
        while (p < end && *p != ';') ++p;
        if (p == end) return {};
        ++p;
    }
    const char* const start = p;
    while (p < end && *p != ';') ++p;
    return {start, static_cast<std::size_t>(p - start)};
}

std::string_view ident_of(std::string_view record) { return nth_field(record, 2); }

// The pieces of a record that proximity cleaning works with: type, format,
// ident, the comment and date up to the '!', latitude, longitude and (for proximity records)
// the distance and everything after it.
struct RecordPieces {
    std::string_view type, format, ident, before_bang, latitude, longitude, distance, rest;
};

RecordPieces split_pieces(std::string_view record) {
    RecordPieces p;
    auto take = [&record](char delimiter) {
        std::size_t at = record.find(delimiter);
        std::string_view piece = record.substr(0, at);
        record = at == std::string_view::npos ? std::string_view() : record.substr(at + 1);
        return piece;
    };
    const std::string_view whole = record;
    p.type = take(';');
    p.format = take(';');
    p.ident = take(';');
    const std::size_t end = identity_end(whole);
    const std::size_t bang = end == std::string_view::npos ? end : end - (whole.size() - record.size());
    p.before_bang = record.substr(0, bang);
    record = bang == std::string_view::npos ? std::string_view() : record.substr(bang + 1);
    p.latitude = take(';');
    p.longitude = take(';');
    p.distance = take(';');
    p.rest = record;
    return p;
}

// What tells one stored point from another: its full name and its place.
struct PointIdentity {
    std::string name;
    Place place;
    bool placed = false;  // false: the position texts did not read as numbers
};

PointIdentity identity_of(std::string_view record) {
    PointIdentity id;
    const std::string_view fixed = record_without_extras(record);
    RecordExtras extras;
    if (fixed.size() != record.size()) read_extras(record, extras);
    id.name = full_name(extras, ident_of(fixed));
    id.placed = stored_place(fixed, id.place);
    return id;
}

// Points by full name and by cells of space as large as the distance that
// makes two points one, so that finding the points near one looks at the 27
// cells around it and never at the whole store.
class PlaceIndex {
public:
    void add(const PointIdentity& id, uint32_t value) {
        const std::string_view name = names_.emplace_back(id.name);
        cells_[{name, name_hash(name), cell(id.place.x), cell(id.place.y), cell(id.place.z)}].push_back(
            {id.place, value});
    }
    // Calls found(value) for every point added under the name within reach.
    template <typename Found>
    void for_each_near(const PointIdentity& id, Found found) const {
        if (cells_.empty()) return;
        const int64_t cx = cell(id.place.x), cy = cell(id.place.y), cz = cell(id.place.z);
        // The name is hashed once for the 27 cells.
        const std::size_t hash = name_hash(id.name);
        for (int64_t i = cx - 1; i <= cx + 1; ++i)
            for (int64_t j = cy - 1; j <= cy + 1; ++j)
                for (int64_t k = cz - 1; k <= cz + 1; ++k) {
                    const auto at = cells_.find({id.name, hash, i, j, k});
                    if (at == cells_.end()) continue;
                    for (const Entry& entry : at->second)
                        if (same_place(entry.place, id.place)) found(entry.value);
                }
    }
    void clear() {
        cells_.clear();
        names_.clear();
    }

private:
    struct Entry {
        Place place;
        uint32_t value;
    };
    struct Key {
        std::string_view name;
        std::size_t name_hash;  // of name
        int64_t i, j, k;
        bool operator==(const Key&) const = default;
    };
    static std::size_t name_hash(std::string_view name) { return std::hash<std::string_view>()(name); }
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::size_t h = key.name_hash;
            for (int64_t c : {key.i, key.j, key.k}) h = (h ^ static_cast<std::size_t>(c)) * 0x100000001b3ull;
            return h;
        }
    };
    static int64_t cell(double metres) { return static_cast<int64_t>(std::floor(metres / kSamePlaceMetres)); }
    std::deque<std::string> names_;  // the names the keys look at; a deque never moves them
    std::unordered_map<Key, std::vector<Entry>, KeyHash> cells_;
};

// A stored waypoint or route point taken apart for editing: the ';' fields
// before the '!' (type, format, ident, comment, the route name of a first
// route point, date), the ';' fields after it (the last one empty, as the
// record ends in ';') and its extras.
struct EditablePoint {
    std::vector<std::string> head, body;
    RecordExtras extras;
};

// Body fields: latitude, longitude, then the display attributes with the
// symbol at 8 and the facility, city, state and country code at 12 to 15.
constexpr std::size_t kSymbolField = 8;
constexpr std::size_t kFirstPlaceText = 12, kLastPlaceText = 15;

std::vector<std::string> split_all(std::string_view text) {
    std::vector<std::string> fields;
    for (;;) {
        const std::size_t semicolon = text.find(';');
        fields.emplace_back(text.substr(0, semicolon));
        if (semicolon == std::string_view::npos) return fields;
        text.remove_prefix(semicolon + 1);
    }
}

EditablePoint take_apart(std::string_view record) {
    EditablePoint point;
    read_extras(record, point.extras);
    const std::string_view fixed = record_without_extras(record);
    const std::size_t bang = identity_end(fixed);
    point.head = split_all(fixed.substr(0, bang));
    if (bang != std::string_view::npos) point.body = split_all(fixed.substr(bang + 1));
    return point;
}

std::string put_together(const EditablePoint& point) {
    std::string out;
    for (std::size_t i = 0; i < point.head.size(); ++i) out.append(i ? ";" : "").append(point.head[i]);
    out += '!';
    for (std::size_t i = 0; i < point.body.size(); ++i) out.append(i ? ";" : "").append(point.body[i]);
    append_extras(out, point.extras);
    return out;
}

// The known altitude of a body: its field marked '@', or none.
std::vector<std::string>::iterator altitude_field(std::vector<std::string>& body) {
    return std::find_if(body.begin(), body.end(), [](const std::string& f) { return !f.empty() && f[0] == '@'; });
}

// Gives the stored point into what the stored point from, the same point,
// holds and into lacks: comment, time, symbol, altitude, the place texts and
// the extras (description, links, full comment, measured values).
void merge_point(std::string& into, std::string_view from) {
    EditablePoint a = take_apart(into);
    EditablePoint b = take_apart(from);
    if (a.head.size() < 5 || b.head.size() < 5 || a.body.size() <= kLastPlaceText || b.body.size() <= kLastPlaceText)
        return;  // not the waypoint layout
    if (a.head[3].empty()) a.head[3] = b.head[3];
    if (a.extras.no_time && !b.extras.no_time && !b.head.back().empty()) {
        a.head.back() = b.head.back();
        a.extras.no_time = false;
        a.extras.fraction = b.extras.fraction;
    }
    const std::string default_symbol = std::to_string(settings.default_garmin_symbol);
    if (a.body[kSymbolField] == default_symbol && a.extras.symbol_name.empty() &&
        (b.body[kSymbolField] != default_symbol || !b.extras.symbol_name.empty())) {
        a.body[kSymbolField] = b.body[kSymbolField];
        a.extras.symbol_name = b.extras.symbol_name;
    }
    for (std::size_t i = kFirstPlaceText; i <= kLastPlaceText; ++i)
        if (a.body[i].empty()) a.body[i] = b.body[i];
    if (altitude_field(a.body) == a.body.end()) {
        const auto altitude = altitude_field(b.body);
        if (altitude != b.body.end()) a.body.insert(a.body.end() - 1, *altitude);
    }
    fill_missing_extras(a.extras, b.extras);
    into = put_together(a);
}

bool is_waypoint_record(std::string_view record) { return !record.empty() && record[0] == 'W'; }

// Each record's ident replaced by its rank among the distinct idents, so the
// exchange passes compare integers. Ranks order exactly as the keys do, so
// every pass swaps what it would swap on the records, and which of several
// equal-keyed records survives is decided as before.
std::vector<uint32_t> ident_ranks(const std::vector<std::string>& store) {
    const std::size_t n = store.size();
    std::vector<std::string_view> keys(n);
    // Keys are ordered by their first eight bytes as one big-endian number
    // (shorter keys padded with zero bytes) and by the whole key only when
    // those are equal: the same byte order, with fewer comparisons of text.
    struct KeyRef {
        uint64_t prefix;
        uint32_t index;
        uint32_t length;
    };
    std::vector<KeyRef> by_key(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = ident_of(store[i]);
        uint64_t prefix = 0;
        for (std::size_t b = 0; b < 8; ++b)
            prefix = (prefix << 8) | (b < keys[i].size() ? static_cast<unsigned char>(keys[i][b]) : 0u);
        by_key[i] = {prefix, static_cast<uint32_t>(i), static_cast<uint32_t>(std::min<std::size_t>(keys[i].size(), 9))};
    }
    auto key_less = [&keys](const KeyRef& a, const KeyRef& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        // Keys of at most eight bytes with one prefix differ only in the zero
        // bytes that end the longer: the shorter comes first.
        if (a.length <= 8 && b.length <= 8) return a.length < b.length;
        return keys[a.index] < keys[b.index];
    };
    std::sort(by_key.begin(), by_key.end(), key_less);
    std::vector<uint32_t> rank(n);
    uint32_t next_rank = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && key_less(by_key[i - 1], by_key[i])) ++next_rank;
        rank[by_key[i].index] = next_rank;
    }
    return rank;
}

// The exchange passes with halving gaps over the ranks: afterwards order[i]
// is the index of the record that sorts at place i, rank[i] its rank.
std::vector<uint32_t> exchange_sort_order(std::vector<uint32_t>& rank) {
    const std::size_t n = rank.size();
    std::vector<uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    for (std::size_t gap = n / 2; gap >= 1; gap /= 2) {
        bool swapped;
        do {
            swapped = false;
            for (std::size_t i = 0; i + gap < n; ++i) {
                if (rank[i] > rank[i + gap]) {
                    std::swap(rank[i], rank[i + gap]);
                    std::swap(order[i], order[i + gap]);
                    swapped = true;
                }
            }
        } while (swapped);
    }
    return order;
}

}  // namespace

void sort_and_dedupe(std::vector<std::string>& store) {
    const std::size_t n = store.size();
    if (n < 2) return;
    std::vector<uint32_t> rank = ident_ranks(store);
    const std::vector<uint32_t> order = exchange_sort_order(rank);

    // Of records with equal idents, one that is the same point as a record
    // before it in sorted order (same full name, within a metre) leaves the
    // store and gives that record what it lacks; all others stay.
    std::vector<std::string> sorted;
    sorted.reserve(n);
    PlaceIndex index;
    for (std::size_t i = 0; i < n; ++i) {
        std::string& record = store[order[i]];
        const bool shares_ident = (i > 0 && rank[i] == rank[i - 1]) || (i + 1 < n && rank[i] == rank[i + 1]);
        if (i > 0 && rank[i] != rank[i - 1]) index.clear();
        if (!shares_ident) {
            sorted.push_back(std::move(record));
            continue;
        }
        PointIdentity id = identity_of(record);
        long same = -1;
        if (id.placed)
            index.for_each_near(id, [&same](uint32_t kept) {
                if (same < 0) same = kept;
            });
        if (same >= 0) {
            if (is_waypoint_record(sorted[same]) && is_waypoint_record(record)) merge_point(sorted[same], record);
            continue;
        }
        if (id.placed) index.add(id, static_cast<uint32_t>(sorted.size()));
        sorted.push_back(std::move(record));
    }
    store = std::move(sorted);
}

void report_shared_names(const std::vector<std::string>& store, const char* what) {
    // Only the names count here: a name is the record's ident (a view into
    // the store) unless its extras give a full name, which is kept aside.
    std::vector<std::string_view> names;
    names.reserve(store.size());
    std::deque<std::string> full_names;
    RecordExtras extras;
    for (const std::string& record : store) {
        const std::string_view fixed = record_without_extras(record);
        std::string_view name = ident_of(fixed);
        if (fixed.size() != record.size() && read_extras(record, extras) && !extras.name.empty())
            name = full_names.emplace_back(extras.name);
        if (!name.empty()) names.push_back(name);
    }
    // A sorted store mostly gives its names in order already.
    if (!std::is_sorted(names.begin(), names.end())) std::sort(names.begin(), names.end());
    long sharing = 0;
    std::string_view first;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t end = i + 1;
        while (end < names.size() && names[end] == names[i]) ++end;
        if (end - i > 1) {
            if (sharing == 0) first = names[i];
            sharing += static_cast<long>(end - i);
        }
        i = end;
    }
    if (sharing > 0)
        std::fprintf(stderr, "%ld %s share a name with another at a different place (%.*s): all are kept\n", sharing,
                     what, static_cast<int>(first.size()), first.data());
}

void clean_proximity(Stores& stores) {
    for (std::string& proximity : stores.proximities) {
        const RecordPieces p = split_pieces(proximity);
        // The last waypoint at exactly this position (as stored text) wins.
        for (long w = stores.waypoint_count(); w >= 1; --w) {
            const RecordPieces wp = split_pieces(stores.waypoint(w));
            if (wp.latitude != p.latitude || wp.longitude != p.longitude) continue;
            std::string replaced;
            replaced.reserve(proximity.size() + wp.before_bang.size() + wp.ident.size());
            replaced.append(p.type).append(";").append(wp.format).append(";").append(wp.ident).append(";");
            replaced.append(wp.before_bang).append("!").append(wp.latitude).append(";").append(wp.longitude);
            replaced.append(";").append(p.distance).append(";").append(p.rest);
            proximity = std::move(replaced);
            break;
        }
    }
}

void prune_route_waypoints(Stores& stores) {
    // The route points by full name and place; a waypoint that is one of
    // them leaves the store and gives it what it lacks.
    struct RoutePoint {
        int route;
        long index;
        std::string text;
        bool changed = false;
    };
    std::vector<RoutePoint> points;
    PlaceIndex index;
    for (const StoredRoute& route : stores.routes)
        for (long i = 1; i <= route.slots(); ++i) {
            const std::string& point = route.point(i);
            if (point.empty()) continue;
            const PointIdentity id = identity_of(point);
            if (!id.placed) continue;
            index.add(id, static_cast<uint32_t>(points.size()));
            points.push_back({route.number, i, point});
        }
    if (points.empty()) return;
    std::vector<std::string> kept;
    kept.reserve(stores.waypoints.size());
    for (std::string& waypoint : stores.waypoints) {
        const PointIdentity id = identity_of(waypoint);
        bool on_route = false;
        if (id.placed)
            index.for_each_near(id, [&](uint32_t at) {
                merge_point(points[at].text, waypoint);
                points[at].changed = true;
                on_route = true;
            });
        if (!on_route) kept.push_back(std::move(waypoint));
    }
    stores.waypoints = std::move(kept);
    for (RoutePoint& point : points)
        if (point.changed) stores.routes.set_point(point.route, point.index, std::move(point.text));
}

}  // namespace tesk
