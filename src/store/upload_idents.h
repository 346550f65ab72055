// The idents of one upload to a receiver. A receiver keeps one point of each
// ident and overwrites a point when another of the same ident arrives, so a
// point whose ident another point of the upload already took at another
// place is sent under a new ident: the old one, cut short where needed,
// followed by a number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/same_point.h"

namespace tesk {

class UploadIdents {
public:
    // width: the longest ident the receiver takes (what it keeps of a longer
    // one is its first width characters).
    explicit UploadIdents(std::size_t width) : width_(width) {}

    // The ident to send for a point that the receiver would take as ident
    // (already in its characters), at latitude and longitude: the ident as
    // the receiver keeps it when no other point took it, or the same point
    // did (within a metre); else a new one, with a message naming what (such
    // as "Waypoint"). The same point always gets the same ident.
    std::string assign(std::string_view ident, double latitude, double longitude, const char* what);

private:
    struct Renamed {
        Place place;
        std::string ident;
    };
    std::size_t width_;
    std::unordered_map<std::string, Place> taken_;                 // ident sent -> where
    std::unordered_map<std::string, std::vector<Renamed>> renamed_;  // ident read -> new idents
    std::unordered_map<std::string, long> next_number_;            // ident read -> next number to try
};

}  // namespace tesk
