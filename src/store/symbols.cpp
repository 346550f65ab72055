#include "store/symbols.h"

#include <cstdint>
#include <cstdio>

#include "base/messages.h"
#include "base/settings.h"
#include "base/text_helpers.h"

namespace tesk {

namespace {

struct SymbolRow {
    int16_t garmin;      // the key: Garmin symbol number
    uint8_t gps3_mark;   // non-zero: the Garmin GPS III shows it as an icon
    const char* garmin_name;
    int16_t lowrance;    // Lowrance/Eagle icon, -1 for none
    int16_t xl12;        // Garmin 12XL icon, -1 for none
    int8_t ozi;          // OziExplorer symbol (Garmin set-up), -1 for none
    int16_t sa;          // Street Atlas object, -1 for none
    const char* sa_name; // "-" for none
    const char* gpx_name; // the name Garmin's own software writes in GPX files
};

// Scanned in this order; the first row that matches wins. The row with a
// negative Garmin number ends the table.
constexpr SymbolRow kSymbols[] = {
    {0, 1, "white anchor", 25, 6, 22, 51, "Triangle Up", "Anchor"},
    {1, 1, "white bell", 0, -1, 33, 18, "Education", "Bell"},
    {2, 0, "green diamond", -1, -1, -1, -1, "-", "Diamond, Green"},
    {3, 0, "red diamond", -1, -1, -1, -1, "-", "Diamond, Red"},
    {4, 0, "diver down flag 1", -1, -1, -1, -1, "-", "Diver Down Flag 1"},
    {5, 0, "diver down flag 2", -1, -1, -1, -1, "-", "Diver Down Flag 2"},
    {6, 1, "white dollar", 1, -1, 2, 7, "Bank", "Bank"},
    {7, 1, "white fish", 21, 4, 13, 20, "Fishing", "Fishing Area"},
    {8, 1, "white fuel", 6, 2, 14, 21, "Fuel", "Gas Station"},
    {9, 0, "white horn", -1, -1, -1, -1, "-", "Horn"},
    {10, 1, "white house", 4, 1, 29, 25, "Home", "Residence"},
    {11, 1, "white knife & fork", 8, -1, 30, 44, "Restaurant", "Restaurant"},
    {12, 0, "white light", -1, -1, -1, -1, "-", "Light"},
    {13, 1, "white mug", 15, -1, 3, 2, "Amusement", "Bar"},
    {14, 1, "white skull & crossbones", 20, 9, 11, 11, "Cemetery", "Skull and Crossbones"},
    {15, 0, "green square", -1, -1, -1, -1, "-", "Square, Green"},
    {16, 0, "red square", -1, -1, -1, -1, "-", "Square, Red"},
    {17, 0, "white buoy waypoint", 27, -1, -1, -1, "-", "Buoy, White"},
    {18, 1, "waypoint dot", 3, 0, 46, 46, "Square", "Waypoint"},
    {19, 1, "white wreck", 24, 7, 35, 34, "One Way Right", "Shipwreck"},
    {20, 0, "null symbol (transparent)", -1, -1, -1, -1, "-", "Null"},
    {21, 1, "man overboard", 23, -1, 21, 47, "Star", "Man Overboard"},
    {22, 0, "amber map buoy", -1, -1, -1, -1, "-", "Navaid, Amber"},
    {23, 0, "black map buoy", -1, -1, -1, -1, "-", "Navaid, Black"},
    {24, 0, "blue map buoy", -1, -1, -1, -1, "-", "Navaid, Blue"},
    {25, 0, "green map buoy", -1, -1, -1, -1, "-", "Navaid, Green"},
    {26, 0, "green/red map buoy", -1, -1, -1, -1, "-", "Navaid, Green/Red"},
    {27, 0, "green/white map buoy", -1, -1, -1, -1, "-", "Navaid, Green/White"},
    {28, 0, "orange map buoy", -1, -1, -1, -1, "-", "Navaid, Orange"},
    {29, 0, "red map buoy", -1, -1, -1, -1, "-", "Navaid, Red"},
    {30, 0, "red/green map buoy", -1, -1, -1, -1, "-", "Navaid, Red/Green"},
    {31, 0, "red/white map buoy", -1, -1, -1, -1, "-", "Navaid, Red/White"},
    {32, 0, "violet map buoy", -1, -1, -1, -1, "-", "Navaid, Violet"},
    {33, 0, "white map buoy", -1, -1, -1, -1, "-", "Navaid, White"},
    {34, 0, "white/green map buoy", -1, -1, -1, -1, "-", "Navaid, White/Green"},
    {35, 0, "white/red map buoy", -1, -1, -1, -1, "-", "Navaid, White/Red"},
    {36, 0, "white dot", 16, -1, -1, 24, "Historic Site", "Dot, White"},
    {37, 0, "radio beacon", -1, -1, -1, 55, "Church", "Radio Beacon"},
    {150, 1, "boat ramp", 26, 5, 4, 9, "Boat Ramp", "Boat Ramp"},
    {151, 1, "campground", 13, 11, 5, 10, "Campground", "Campground"},
    {152, 1, "restrooms", 19, -1, 31, 23, "Government Building", "Restroom"},
    {153, 1, "shower", 22, -1, 38, 56, "Police", "Shower"},
    {154, 1, "drinking water", -1, -1, 12, 3, "Arrow Down", "Drinking Water"},
    {155, 1, "telephone", 7, -1, 43, 38, "Phone", "Telephone"},
    {156, 1, "first aid", 2, 14, 23, 19, "Emergency", "Medical Facility"},
    {157, 1, "information", 10, -1, 20, 27, "Information", "Information"},
    {158, 1, "parking", -1, -1, 26, 37, "Parking", "Parking Area"},
    {159, 1, "park", 11, -1, 25, 36, "Park", "Park"},
    {160, 1, "picnic", 14, -1, 27, 39, "Picnic", "Picnic Area"},
    {161, 1, "scenic area", -1, -1, 32, 49, "Stop Sign", "Scenic Area"},
    {162, 1, "skiing", -1, -1, 39, 17, "Doctor/Dentist", "Skiing Area"},
    {163, 1, "swimming", -1, -1, 41, 8, "Beach", "Swimming Area"},
    {164, 1, "dam", -1, -1, 10, 54, "Bridge", "Dam"},
    {165, 0, "controlled area", -1, -1, -1, 32, "One Way Down", "Controlled Area"},
    {166, 0, "danger", -1, -1, -1, -1, "-", "Danger Area"},
    {167, 0, "restricted area", -1, -1, -1, -1, "-", "Restricted Area"},
    {168, 0, "null", -1, -1, -1, -1, "-", "Null 2"},
    {169, 1, "ball", -1, -1, 1, 45, "Sports", "Ball Park"},
    {170, 1, "car", 5, 3, 6, 15, "Delivery Stop", "Car"},
    {171, 1, "deer", 17, 13, 19, 0, "Agricultural", "Hunting Area"},
    {172, 1, "shopping cart", -1, -1, 36, -1, "-", "Shopping Center"},
    {173, 1, "lodging", -1, -1, 18, 29, "Lodging", "Lodging"},
    {174, 1, "mine", -1, -1, 47, 14, "Cross", "Mine"},
    {175, 2, "trail head", 27, -1, -1, 53, "Bike", "Trail Head"},
    {176, 2, "truck stop", -1, -1, -1, 41, "Power", "Truck Stop"},
    {177, 1, "user exit", -1, 8, -1, -1, "-", "Exit"},
    {178, 1, "flag", -1, 10, -1, -1, "-", "Flag, Blue"},
    {179, 1, "circle_x", -1, 12, -1, -1, "-", "Circle with X"},
    {8192, 1, "interstate hwy", -1, -1, -1, 48, "State Capitol", "Interstate Hwy"},
    {8193, 0, "us hwy", -1, -1, -1, -1, "-", "US Hwy"},
    {8194, 0, "state hwy", -1, -1, -1, -1, "-", "State Hwy"},
    {8195, 0, "mile marker", -1, -1, -1, -1, "-", "Mile Marker"},
    {8196, 1, "TracBack (feet)", 18, 15, 44, 4, "Arrow Left", "TracBack Point"},
    {8197, 1, "golf", -1, -1, 16, 22, "Golf Course", "Golf Course"},
    {8198, 1, "small city", -1, -1, 9, 12, "Circle", "City (Small)"},
    {8199, 1, "medium city", -1, -1, 8, 43, "Religious Cross", "City (Medium)"},
    {8200, 1, "large city", -1, -1, 7, 42, "Religious Star", "City (Large)"},
    {8201, 0, "intl freeway hwy", -1, -1, -1, 28, "Library", "Intl Freeway Hwy"},
    {8202, 0, "intl national hwy", -1, -1, -1, -1, "-", "Intl National Hwy"},
    {8203, 0, "capitol city (star)", -1, -1, -1, 31, "National Capitol", "City (Capitol)"},
    {8204, 0, "amusement park", -1, -1, -1, -1, "-", "Amusement Park"},
    {8205, 0, "bowling", -1, -1, -1, -1, "-", "Bowling"},
    {8206, 0, "car rental", -1, -1, -1, -1, "-", "Car Rental"},
    {8207, 0, "car repair", -1, -1, -1, -1, "-", "Car Repair"},
    {8208, 0, "fast food", -1, -1, -1, -1, "-", "Fast Food"},
    {8209, 0, "fitness", -1, -1, -1, -1, "-", "Fitness Center"},
    {8210, 0, "movie", -1, -1, -1, -1, "-", "Movie Theater"},
    {8211, 0, "museum", -1, -1, -1, -1, "-", "Museum"},
    {8212, 0, "pharmacy", -1, -1, -1, -1, "-", "Pharmacy"},
    {8213, 0, "pizza", -1, -1, -1, -1, "-", "Pizza"},
    {8214, 0, "post office", -1, -1, -1, 40, "Post Office", "Post Office"},
    {8215, 0, "RV park", -1, -1, -1, -1, "-", "RV Park"},
    {8216, 0, "school", -1, -1, -1, -1, "-", "School"},
    {8217, 0, "stadium", -1, -1, -1, -1, "-", "Stadium"},
    {8218, 0, "dept. store", -1, -1, -1, -1, "-", "Department Store"},
    {8219, 0, "zoo", -1, -1, -1, 52, "Zoo", "Zoo"},
    {16384, 1, "airport", 9, -1, 0, 1, "Airport", "Airport"},
    {16385, 0, "intersection", -1, -1, -1, -1, "-", "Intersection"},
    {16386, 0, "non-directional beacon", -1, -1, -1, -1, "-", "Non-directional Beacon"},
    {16387, 0, "VHF omni-range", -1, -1, -1, -1, "-", "VHF Omni-range"},
    {16388, 1, "heliport", -1, -1, 17, 26, "Industrial", "Heliport"},
    {16389, 1, "private field", -1, -1, 28, 13, "Construction", "Private Field"},
    {16390, 1, "soft field", -1, -1, 40, 16, "Diamond", "Soft Field"},
    {16391, 1, "tall tower", -1, -1, 42, 6, "Arrow Up", "Tall Tower"},
    {16392, 1, "short tower", 12, -1, 37, 30, "Mountain", "Short Tower"},
    {16393, 1, "glider", -1, -1, 15, 5, "Arrow Right", "Glider Area"},
    {16394, 1, "ultralight", -1, -1, 45, 35, "One Way Up", "Ultralight Area"},
    {16395, 1, "parachute", -1, -1, 24, 50, "Triangle Down", "Parachute Area"},
    {16396, 0, "VOR/TACAN", -1, -1, -1, -1, "-", "VOR/TACAN"},
    {16397, 0, "VOR-DME", -1, -1, -1, -1, "-", "VOR-DME"},
    {16398, 0, "first approach fix", -1, -1, -1, -1, "-", "First approach fix"},
    {16399, 0, "localizer outer marker", -1, -1, -1, -1, "-", "Localizer Outer Marker"},
    {16400, 0, "missed approach point", -1, -1, -1, -1, "-", "Missed approach point"},
    {16401, 0, "TACAN", -1, -1, -1, -1, "-", "TACAN"},
    {16402, 1, "Seaplane Base", -1, -1, 34, 33, "One Way Left", "Seaplane Base"},
    {-1, 0, "", -1, -1, -1, -1, "", ""},
};

// The row of a Garmin symbol number, or nullptr.
const SymbolRow* find_garmin(int garmin) {
    for (const SymbolRow* row = kSymbols; row->garmin >= 0; ++row)
        if (row->garmin == garmin) return row;
    return nullptr;
}

// The first row whose column holds number. A negative number never matches:
// -1 in a column means "no counterpart", not a symbol.
template <typename Column>
const SymbolRow* find_by(Column SymbolRow::*column, int number) {
    if (number < 0) return nullptr;
    for (const SymbolRow* row = kSymbols; row->garmin >= 0; ++row)
        if (row->*column == number) return row;
    return nullptr;
}

bool garmin_family() { return settings.symbol_family == SymbolFamily::garmin; }

}  // namespace

int symbol_to_ozi(int garmin) {
    const SymbolRow* row = find_garmin(garmin);
    if (!row) return 0;
    const int number = garmin_family() ? row->ozi : row->lowrance;
    return number < 0 ? 0 : number;
}

int symbol_from_ozi(int ozi) {
    const SymbolRow* row = garmin_family() ? find_by(&SymbolRow::ozi, ozi) : find_by(&SymbolRow::lowrance, ozi);
    return row ? row->garmin : settings.default_garmin_symbol;
}

int symbol_to_12xl(int garmin) {
    const SymbolRow* row = find_garmin(garmin);
    return row ? row->xl12 : settings.default_12xl_icon;
}

int symbol_from_12xl(int icon) {
    const SymbolRow* row = find_by(&SymbolRow::xl12, icon);
    return row ? row->garmin : settings.default_garmin_symbol;
}

int symbol_to_lowrance(int garmin, int icon_symbols) {
    const SymbolRow* row = find_garmin(garmin);
    int number = row && row->lowrance >= 0 ? row->lowrance : settings.default_lowrance_icon;
    // A receiver that reported no icon symbols gives nothing to reduce by.
    if (icon_symbols > 0) {
        number %= icon_symbols;
        if (number < 0) number += icon_symbols;
    }
    return number;
}

int symbol_from_lowrance(int lowrance) {
    const SymbolRow* row = find_by(&SymbolRow::lowrance, lowrance);
    return row ? row->garmin : settings.default_garmin_symbol;
}

int symbol_to_sa(int garmin) {
    if (settings.sa_pair_object != -1 && garmin == settings.sa_pair_garmin) return settings.sa_pair_object;
    const SymbolRow* row = find_garmin(garmin);
    return row && row->sa >= 0 ? row->sa : settings.default_sa_object;
}

int symbol_from_sa(int sa_object) {
    // Street Atlas files hold the object number in one byte.
    const int object = static_cast<uint8_t>(sa_object);
    if (settings.sa_pair_garmin != -1 && object == settings.sa_pair_object) return settings.sa_pair_garmin;
    const SymbolRow* row = find_by(&SymbolRow::sa, object);
    return row ? row->garmin : settings.default_garmin_symbol;
}

const char* symbol_to_gpx(int garmin) {
    const SymbolRow* row = find_garmin(garmin);
    if (!row) row = find_garmin(settings.default_garmin_symbol);
    return row ? row->gpx_name : "Waypoint";
}

int symbol_from_gpx(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    for (const SymbolRow* row = kSymbols; row->garmin >= 0; ++row)
        if (equals_nocase(name, row->gpx_name) || equals_nocase(name, row->garmin_name))
            return row->garmin;
    return settings.default_garmin_symbol;
}

namespace {

// "%2d", or "--" for none.
void number_field(char (&out)[16], int number) {
    if (number < 0)
        std::snprintf(out, sizeof out, "--");
    else
        std::snprintf(out, sizeof out, "%2d", number);
}

}  // namespace

void list_symbols() {
    std::fputs("'*' indicates a GPS III icon\n\n", stdout);
    std::fputs("Garmin#  Garmin Name                   LEI#   12XL#  OziG   SA#   SAName\n", stdout);
    std::fputs("=======  ===========================   ====   =====  ====   ===   ======\n", stdout);
    for (const SymbolRow* row = kSymbols; row->garmin >= 0; ++row) {
        char lowrance[16], xl12[16], ozi[16], sa[16];
        number_field(lowrance, row->lowrance);
        number_field(xl12, row->xl12);
        number_field(ozi, row->ozi);
        number_field(sa, row->sa);
        std::printf("%5d  %1s %-30s  %2s      %s    %2s    %2s   %-20s\n", row->garmin, row->gps3_mark ? "*" : " ",
                    row->garmin_name, lowrance, xl12, ozi, sa, row->sa_name);
    }
    terminate(0);
}

}  // namespace tesk
