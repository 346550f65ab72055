/*
 * Picks the ident for each point of an upload and remembers where it was used. A free ident is
 * taken at once; a clash reuses the new ident made earlier for that place or counts up to a free
 * one.
 */
#include "store/upload_idents.h"

#include <cstdio>

namespace tesk {

namespace {

std::string kept_part(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, width));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::string UploadIdents::assign(std::string_view ident, double latitude, double longitude, const char* what) {
    const std::string kept = kept_part(ident, width_);
    const Place place = place_of(latitude, longitude);
    const auto taken = taken_.find(kept);
    if (taken == taken_.end()) {
        taken_.emplace(kept, place);
        return kept;
    }
    if (same_place(taken->second, place)) return kept;
    std::vector<Renamed>& renamed = renamed_[kept];
    for (const Renamed& r : renamed)
        if (same_place(r.place, place)) return r.ident;

    long& number = next_number_[kept];
    std::string fresh;
    for (;;) {
        const std::string digits = std::to_string(++number);
        if (digits.size() > width_) return kept;  // no room for a number: nothing better to send
        // With width 6, "HARBOR" is cut to 5 characters and becomes "HARBO1", while "CAMP" becomes
        // "CAMP1".
        fresh = kept_part(kept, width_ - digits.size()) + digits;
        if (!taken_.count(fresh)) break;
    }
    // Also reserves the new ident against a later point that really has this name.
    taken_.emplace(fresh, place);
    renamed.push_back({place, fresh});
    const std::string read = kept_part(ident, ident.size());
    std::fprintf(stderr, "%s \"%s\" sent as \"%s\", since another point of the upload is \"%s\"\n", what, read.c_str(),
                 fresh.c_str(), kept.c_str());
    return fresh;
}

}  // namespace tesk
