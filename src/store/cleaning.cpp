#include "store/cleaning.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "base/messages.h"
#include "store/stores.h"

namespace tesk {

namespace {

// The n-th ';'-separated field of an encoded record (0-based), or "" when the
// record has fewer fields; the record is not modified.
std::string_view nth_field(std::string_view record, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
        std::size_t semicolon = record.find(';', start);
        if (semicolon == std::string_view::npos) return {};
        start = semicolon + 1;
    }
    std::size_t end = record.find(';', start);
    return record.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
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
    p.type = take(';');
    p.format = take(';');
    p.ident = take(';');
    // The comment holds no ';' but may hold a '!': the '!' that ends the date
    // is the first one after the comment.
    const std::size_t comment_end = std::min(record.find(';'), record.size());
    const std::size_t bang = record.find('!', comment_end);
    p.before_bang = record.substr(0, bang);
    record = bang == std::string_view::npos ? std::string_view() : record.substr(bang + 1);
    p.latitude = take(';');
    p.longitude = take(';');
    p.distance = take(';');
    p.rest = record;
    return p;
}

}  // namespace

void sort_and_dedupe(std::vector<std::string>& store) {
    const std::size_t n = store.size();
    if (n < 2) return;
    // The keys are taken once and replaced by their ranks among the distinct
    // keys, so the exchange passes compare integers. Ranks order exactly as
    // the keys do, so every pass swaps what it would swap on the records, and
    // which of several equal-keyed records survives is decided as before.
    std::vector<std::string_view> keys(n);
    // Keys are ordered by their first eight bytes as one big-endian number
    // (shorter keys padded with zero bytes) and by the whole key only when
    // those are equal: the same byte order, with fewer comparisons of text.
    struct KeyRef {
        uint64_t prefix;
        uint32_t index;
    };
    std::vector<KeyRef> by_key(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = ident_of(store[i]);
        uint64_t prefix = 0;
        for (std::size_t b = 0; b < 8; ++b)
            prefix = (prefix << 8) | (b < keys[i].size() ? static_cast<unsigned char>(keys[i][b]) : 0u);
        by_key[i] = {prefix, static_cast<uint32_t>(i)};
    }
    auto key_less = [&keys](const KeyRef& a, const KeyRef& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return keys[a.index] < keys[b.index];
    };
    std::sort(by_key.begin(), by_key.end(), key_less);
    std::vector<uint32_t> rank(n), order(n);
    uint32_t next_rank = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && key_less(by_key[i - 1], by_key[i])) ++next_rank;
        rank[by_key[i].index] = next_rank;
    }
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

    // Of every run of equal idents only the first in sorted order stays.
    std::vector<std::string> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && rank[i] == rank[i - 1]) continue;
        sorted.push_back(std::move(store[order[i]]));
    }
    store = std::move(sorted);
}

void clean_proximity() {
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

void prune_route_waypoints() {
    std::unordered_set<std::string_view> route_idents;
    for (const StoredRoute& route : stores.routes)
        for (const std::string& point : route.points)
            if (!point.empty()) route_idents.insert(ident_of(point));
    if (route_idents.empty()) return;
    std::vector<std::string> kept;
    kept.reserve(stores.waypoints.size());
    for (std::string& waypoint : stores.waypoints)
        if (!route_idents.count(ident_of(waypoint))) kept.push_back(std::move(waypoint));
    stores.waypoints = std::move(kept);
}

}  // namespace tesk
