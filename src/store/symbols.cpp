/*
 * Converts point symbols between Garmin numbers, the numbers of other receivers and map programs,
 * and the names written in GPX files. The Garmin number is the hub: a foreign number is looked up
 * in its column to reach the row's Garmin number, and another column or the name table then leads
 * out to the target format. Number lookups keep their last result in function-local statics, and
 * the name map is built on the first search that needs it. Defaults are read from settings at the
 * moment of the call, so settings must be filled in before points are converted. A name without a
 * number travels in the record beside the default symbol.
 */
#include "store/symbols.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "base/messages.h"
#include "base/settings.h"
#include "base/text_helpers.h"

namespace tesk {

namespace {

// One line of the cross-reference table. The loops over the table stop at the first negative
// garmin value and have no other bound, so a row added after the end row is not seen, and losing
// the end row would let the scans run past the array.
struct SymbolRow {
    int16_t garmin;      // the key: Garmin symbol number
    uint8_t gps3_mark;   // non-zero: the Garmin GPS III shows it as an icon
    // Besides being printed by list_symbols, this text is a key of symbols_by_name, so changing it
    // changes which names are recognised on reading.
    const char* garmin_name;
    // A column may repeat a number: 27 stands in the rows of Garmin 17 and 175. Both are written
    // as 27, but reading 27 gives 17, the earlier row, so row order decides what comes back.
    int16_t lowrance;    // Lowrance/Eagle icon, -1 for none
    // The values 0 to 15 each stand in one row, so an icon in that range survives the way to a
    // Garmin number and back.
    int16_t xl12;        // Garmin 12XL icon, -1 for none
    // Eight signed bits hold at most 127; a larger symbol number needs a wider type here. 0 is a
    // real symbol (airport), which is why the tests for a missing counterpart are for negative
    // values.
    int8_t ozi;          // OziExplorer symbol (Garmin set-up), -1 for none
    int16_t sa;          // Street Atlas object, -1 for none
    // Used by list_symbols for display; the conversions work on the sa number alone.
    const char* sa_name; // "-" for none
};

// Scanned in this order; the first row that matches wins. The row with a
// negative Garmin number ends the table.
constexpr SymbolRow kSymbols[] = {
    {0, 1, "white anchor", 25, 6, 22, 51, "Triangle Up"},
    {1, 1, "white bell", 0, -1, 33, 18, "Education"},
    {2, 0, "green diamond", -1, -1, -1, -1, "-"},
    {3, 0, "red diamond", -1, -1, -1, -1, "-"},
    {4, 0, "diver down flag 1", -1, -1, -1, -1, "-"},
    {5, 0, "diver down flag 2", -1, -1, -1, -1, "-"},
    {6, 1, "white dollar", 1, -1, 2, 7, "Bank"},
    {7, 1, "white fish", 21, 4, 13, 20, "Fishing"},
    {8, 1, "white fuel", 6, 2, 14, 21, "Fuel"},
    {9, 0, "white horn", -1, -1, -1, -1, "-"},
    {10, 1, "white house", 4, 1, 29, 25, "Home"},
    {11, 1, "white knife & fork", 8, -1, 30, 44, "Restaurant"},
    {12, 0, "white light", -1, -1, -1, -1, "-"},
    {13, 1, "white mug", 15, -1, 3, 2, "Amusement"},
    {14, 1, "white skull & crossbones", 20, 9, 11, 11, "Cemetery"},
    {15, 0, "green square", -1, -1, -1, -1, "-"},
    {16, 0, "red square", -1, -1, -1, -1, "-"},
    {17, 0, "white buoy waypoint", 27, -1, -1, -1, "-"},
    {18, 1, "waypoint dot", 3, 0, 46, 46, "Square"},
    {19, 1, "white wreck", 24, 7, 35, 34, "One Way Right"},
    {20, 0, "null symbol (transparent)", -1, -1, -1, -1, "-"},
    {21, 1, "man overboard", 23, -1, 21, 47, "Star"},
    {22, 0, "amber map buoy", -1, -1, -1, -1, "-"},
    {23, 0, "black map buoy", -1, -1, -1, -1, "-"},
    {24, 0, "blue map buoy", -1, -1, -1, -1, "-"},
    {25, 0, "green map buoy", -1, -1, -1, -1, "-"},
    {26, 0, "green/red map buoy", -1, -1, -1, -1, "-"},
    {27, 0, "green/white map buoy", -1, -1, -1, -1, "-"},
    {28, 0, "orange map buoy", -1, -1, -1, -1, "-"},
    {29, 0, "red map buoy", -1, -1, -1, -1, "-"},
    {30, 0, "red/green map buoy", -1, -1, -1, -1, "-"},
    {31, 0, "red/white map buoy", -1, -1, -1, -1, "-"},
    {32, 0, "violet map buoy", -1, -1, -1, -1, "-"},
    {33, 0, "white map buoy", -1, -1, -1, -1, "-"},
    {34, 0, "white/green map buoy", -1, -1, -1, -1, "-"},
    {35, 0, "white/red map buoy", -1, -1, -1, -1, "-"},
    {36, 0, "white dot", 16, -1, -1, 24, "Historic Site"},
    {37, 0, "radio beacon", -1, -1, -1, 55, "Church"},
    {150, 1, "boat ramp", 26, 5, 4, 9, "Boat Ramp"},
    {151, 1, "campground", 13, 11, 5, 10, "Campground"},
    {152, 1, "restrooms", 19, -1, 31, 23, "Government Building"},
    {153, 1, "shower", 22, -1, 38, 56, "Police"},
    {154, 1, "drinking water", -1, -1, 12, 3, "Arrow Down"},
    {155, 1, "telephone", 7, -1, 43, 38, "Phone"},
    {156, 1, "first aid", 2, 14, 23, 19, "Emergency"},
    {157, 1, "information", 10, -1, 20, 27, "Information"},
    {158, 1, "parking", -1, -1, 26, 37, "Parking"},
    {159, 1, "park", 11, -1, 25, 36, "Park"},
    {160, 1, "picnic", 14, -1, 27, 39, "Picnic"},
    {161, 1, "scenic area", -1, -1, 32, 49, "Stop Sign"},
    {162, 1, "skiing", -1, -1, 39, 17, "Doctor/Dentist"},
    {163, 1, "swimming", -1, -1, 41, 8, "Beach"},
    {164, 1, "dam", -1, -1, 10, 54, "Bridge"},
    {165, 0, "controlled area", -1, -1, -1, 32, "One Way Down"},
    {166, 0, "danger", -1, -1, -1, -1, "-"},
    {167, 0, "restricted area", -1, -1, -1, -1, "-"},
    {168, 0, "null", -1, -1, -1, -1, "-"},
    {169, 1, "ball", -1, -1, 1, 45, "Sports"},
    {170, 1, "car", 5, 3, 6, 15, "Delivery Stop"},
    {171, 1, "deer", 17, 13, 19, 0, "Agricultural"},
    {172, 1, "shopping cart", -1, -1, 36, -1, "-"},
    {173, 1, "lodging", -1, -1, 18, 29, "Lodging"},
    {174, 1, "mine", -1, -1, 47, 14, "Cross"},
    {175, 2, "trail head", 27, -1, -1, 53, "Bike"},
    {176, 2, "truck stop", -1, -1, -1, 41, "Power"},
    {177, 1, "user exit", -1, 8, -1, -1, "-"},
    {178, 1, "flag", -1, 10, -1, -1, "-"},
    {179, 1, "circle_x", -1, 12, -1, -1, "-"},
    {8192, 1, "interstate hwy", -1, -1, -1, 48, "State Capitol"},
    {8193, 0, "us hwy", -1, -1, -1, -1, "-"},
    {8194, 0, "state hwy", -1, -1, -1, -1, "-"},
    {8195, 0, "mile marker", -1, -1, -1, -1, "-"},
    {8196, 1, "TracBack (feet)", 18, 15, 44, 4, "Arrow Left"},
    {8197, 1, "golf", -1, -1, 16, 22, "Golf Course"},
    {8198, 1, "small city", -1, -1, 9, 12, "Circle"},
    {8199, 1, "medium city", -1, -1, 8, 43, "Religious Cross"},
    {8200, 1, "large city", -1, -1, 7, 42, "Religious Star"},
    {8201, 0, "intl freeway hwy", -1, -1, -1, 28, "Library"},
    {8202, 0, "intl national hwy", -1, -1, -1, -1, "-"},
    {8203, 0, "capitol city (star)", -1, -1, -1, 31, "National Capitol"},
    {8204, 0, "amusement park", -1, -1, -1, -1, "-"},
    {8205, 0, "bowling", -1, -1, -1, -1, "-"},
    {8206, 0, "car rental", -1, -1, -1, -1, "-"},
    {8207, 0, "car repair", -1, -1, -1, -1, "-"},
    {8208, 0, "fast food", -1, -1, -1, -1, "-"},
    {8209, 0, "fitness", -1, -1, -1, -1, "-"},
    {8210, 0, "movie", -1, -1, -1, -1, "-"},
    {8211, 0, "museum", -1, -1, -1, -1, "-"},
    {8212, 0, "pharmacy", -1, -1, -1, -1, "-"},
    {8213, 0, "pizza", -1, -1, -1, -1, "-"},
    {8214, 0, "post office", -1, -1, -1, 40, "Post Office"},
    {8215, 0, "RV park", -1, -1, -1, -1, "-"},
    {8216, 0, "school", -1, -1, -1, -1, "-"},
    {8217, 0, "stadium", -1, -1, -1, -1, "-"},
    {8218, 0, "dept. store", -1, -1, -1, -1, "-"},
    {8219, 0, "zoo", -1, -1, -1, 52, "Zoo"},
    {16384, 1, "airport", 9, -1, 0, 1, "Airport"},
    {16385, 0, "intersection", -1, -1, -1, -1, "-"},
    {16386, 0, "non-directional beacon", -1, -1, -1, -1, "-"},
    {16387, 0, "VHF omni-range", -1, -1, -1, -1, "-"},
    {16388, 1, "heliport", -1, -1, 17, 26, "Industrial"},
    {16389, 1, "private field", -1, -1, 28, 13, "Construction"},
    {16390, 1, "soft field", -1, -1, 40, 16, "Diamond"},
    {16391, 1, "tall tower", -1, -1, 42, 6, "Arrow Up"},
    {16392, 1, "short tower", 12, -1, 37, 30, "Mountain"},
    {16393, 1, "glider", -1, -1, 15, 5, "Arrow Right"},
    {16394, 1, "ultralight", -1, -1, 45, 35, "One Way Up"},
    {16395, 1, "parachute", -1, -1, 24, 50, "Triangle Down"},
    {16396, 0, "VOR/TACAN", -1, -1, -1, -1, "-"},
    {16397, 0, "VOR-DME", -1, -1, -1, -1, "-"},
    {16398, 0, "first approach fix", -1, -1, -1, -1, "-"},
    {16399, 0, "localizer outer marker", -1, -1, -1, -1, "-"},
    {16400, 0, "missed approach point", -1, -1, -1, -1, "-"},
    {16401, 0, "TACAN", -1, -1, -1, -1, "-"},
    {16402, 1, "Seaplane Base", -1, -1, 34, 33, "One Way Left"},
    {-1, 0, "", -1, -1, -1, -1, ""},
};

// The names Garmin units, their desktop programs and GPX files (<sym>) give
// the Garmin symbol numbers. Where several names share a number the first one
// is written and every one is read. Names that stand for no Garmin number at
// all are not listed: like any name this table lacks, they travel as the file
// wrote them.
struct SymbolName {
    // May be a number that kSymbols lacks. 8255, for instance, has the name "Geocache" but no
    // cross-reference row, so it can be read and written by name while the numbered formats get
    // their fallback.
    int16_t garmin;
    // Written to files exactly as spelled here. For reading, it is upper-cased first, so a
    // difference in case alone needs no second entry.
    const char* name;
};

// Order matters among entries that share a number: 10 is written as "Residence" because that entry
// precedes "House", though both read as 10. Unlike kSymbols, this table has no end row, since the
// loops over it take their bounds from the array itself.
constexpr SymbolName kSymbolNames[] = {
    {0, "Anchor"},
    {1, "Bell"},
    {2, "Diamond, Green"},
    {3, "Diamond, Red"},
    {4, "Diver Down Flag 1"},
    {5, "Diver Down Flag 2"},
    {6, "Bank"},
    {7, "Fishing Area"},
    {8, "Gas Station"},
    {9, "Horn"},
    {10, "Residence"},
    {10, "House"},
    {11, "Restaurant"},
    {12, "Light"},
    {13, "Bar"},
    {14, "Skull and Crossbones"},
    {15, "Square, Green"},
    {16, "Square, Red"},
    {17, "Buoy, White"},
    {18, "Waypoint"},
    {19, "Shipwreck"},
    {21, "Man Overboard"},
    {22, "Navaid, Amber"},
    {23, "Navaid, Black"},
    {24, "Navaid, Blue"},
    {25, "Navaid, Green"},
    {26, "Navaid, Green/Red"},
    {27, "Navaid, Green/White"},
    {28, "Navaid, Orange"},
    {29, "Navaid, Red"},
    {30, "Navaid, Red/Green"},
    {31, "Navaid, Red/White"},
    {32, "Navaid, Violet"},
    {33, "Navaid, White"},
    {34, "Navaid, White/Green"},
    {35, "Navaid, White/Red"},
    {36, "Dot, White"},
    {37, "Radio Beacon"},
    {150, "Boat Ramp"},
    {151, "Campground"},
    {152, "Restroom"},
    {153, "Shower"},
    {154, "Drinking Water"},
    {155, "Telephone"},
    {156, "Medical Facility"},
    {157, "Information"},
    {158, "Parking Area"},
    {159, "Park"},
    {160, "Picnic Area"},
    {161, "Scenic Area"},
    {162, "Skiing Area"},
    {163, "Swimming Area"},
    {164, "Dam"},
    {165, "Controlled Area"},
    {166, "Danger Area"},
    {167, "Restricted Area"},
    {168, "Null"},
    {169, "Ball Park"},
    {170, "Car"},
    {171, "Hunting Area"},
    {172, "Shopping Center"},
    {173, "Lodging"},
    {173, "Hotel"},
    {174, "Mine"},
    {175, "Trail Head"},
    {176, "Truck Stop"},
    {177, "Exit"},
    {178, "Flag"},
    {179, "Circle with X"},
    {180, "Open 24 Hours"},
    {181, "Fishing Hot Spot Facility"},
    {182, "Bottom Conditions"},
    {183, "Tide/Current Prediction Station"},
    {184, "Anchor Prohibited"},
    {185, "Beacon"},
    {186, "Coast Guard"},
    {187, "Reef"},
    {188, "Weed Bed"},
    {189, "Dropoff"},
    {190, "Dock"},
    {191, "Marina"},
    {191, "U Marina"},
    {192, "Bait and Tackle"},
    {193, "Stump"},
    {193, "U stump"},
    {7680, "Custom 0"},
    {8192, "Custom 511"},
    {8193, "US hwy"},
    {8194, "State Hwy"},
    {8195, "Mile Marker"},
    {8196, "TracBack Point"},
    {8197, "Golf Course"},
    {8198, "City (Small)"},
    {8198, "Small City"},
    {8199, "City (Medium)"},
    {8200, "City (Large)"},
    {8201, "Intl freeway hwy"},
    {8202, "Intl national hwy"},
    {8203, "City (Capitol)"},
    {8204, "Amusement Park"},
    {8205, "Bowling"},
    {8206, "Car Rental"},
    {8207, "Car Repair"},
    {8208, "Fast Food"},
    {8209, "Fitness Center"},
    {8210, "Movie Theater"},
    {8211, "Museum"},
    {8212, "Pharmacy"},
    {8213, "Pizza"},
    {8214, "Post Office"},
    {8215, "RV Park"},
    {8216, "School"},
    {8217, "Stadium"},
    {8218, "Department Store"},
    {8219, "Zoo"},
    {8220, "Convenience Store"},
    {8221, "Live Theater"},
    {8222, "Ramp intersection"},
    {8223, "Street Intersection"},
    {8226, "Scales"},
    {8227, "Toll Booth"},
    {8228, "Elevation point"},
    {8229, "Exit without services"},
    {8230, "Geographic place name, Man-made"},
    {8231, "Geographic place name, water"},
    {8232, "Geographic place name, land"},
    {8233, "Bridge"},
    {8234, "Building"},
    {8235, "Cemetery"},
    {8236, "Church"},
    {8237, "Civil"},
    {8238, "Crossing"},
    {8239, "Ghost Town"},
    {8240, "Levee"},
    {8241, "Military"},
    {8242, "Oil Field"},
    {8243, "Tunnel"},
    {8244, "Beach"},
    {8245, "Forest"},
    {8246, "Summit"},
    {8247, "Large Ramp intersection"},
    {8248, "Large exit without services"},
    {8249, "Police Station"},
    {8250, "Gambling/casino"},
    {8251, "Ski Resort"},
    {8252, "Ice Skating"},
    {8253, "Wrecker"},
    {8254, "Border Crossing (Port Of Entry)"},
    {8255, "Geocache"},
    {8256, "Geocache Found"},
    {8257, "Contact, Smiley"},
    {8258, "Contact, Ball Cap"},
    {8259, "Contact, Big Ears"},
    {8260, "Contact, Spike"},
    {8261, "Contact, Goatee"},
    {8262, "Contact, Afro"},
    {8263, "Contact, Dreadlocks"},
    {8264, "Contact, Female1"},
    {8265, "Contact, Female2"},
    {8266, "Contact, Female3"},
    {8267, "Contact, Ranger"},
    {8268, "Contact, Kung-Fu"},
    {8269, "Contact, Sumo"},
    {8270, "Contact, Pirate"},
    {8271, "Contact, Biker"},
    {8272, "Contact, Alien"},
    {8273, "Contact, Bug"},
    {8274, "Contact, Cat"},
    {8275, "Contact, Dog"},
    {8276, "Contact, Pig"},
    {8282, "Water Hydrant"},
    {8284, "Flag, Blue"},
    {8285, "Flag, Green"},
    {8286, "Flag, Red"},
    {8287, "Pin, Blue"},
    {8288, "Pin, Green"},
    {8289, "Pin, Red"},
    {8290, "Block, Blue"},
    {8291, "Block, Green"},
    {8292, "Block, Red"},
    {8293, "Bike Trail"},
    {8294, "Circle, Red"},
    {8295, "Circle, Green"},
    {8296, "Circle, Blue"},
    {8299, "Diamond, Blue"},
    {8300, "Oval, Red"},
    {8301, "Oval, Green"},
    {8302, "Oval, Blue"},
    {8303, "Rectangle, Red"},
    {8304, "Rectangle, Green"},
    {8305, "Rectangle, Blue"},
    {8308, "Square, Blue"},
    {8309, "Letter A, Red"},
    {8310, "Letter B, Red"},
    {8311, "Letter C, Red"},
    {8312, "Letter D, Red"},
    {8313, "Letter A, Green"},
    {8314, "Letter C, Green"},
    {8315, "Letter B, Green"},
    {8316, "Letter D, Green"},
    {8317, "Letter A, Blue"},
    {8318, "Letter B, Blue"},
    {8319, "Letter C, Blue"},
    {8320, "Letter D, Blue"},
    {8321, "Number 0, Red"},
    {8322, "Number 1, Red"},
    {8323, "Number 2, Red"},
    {8324, "Number 3, Red"},
    {8325, "Number 4, Red"},
    {8326, "Number 5, Red"},
    {8327, "Number 6, Red"},
    {8328, "Number 7, Red"},
    {8329, "Number 8, Red"},
    {8330, "Number 9, Red"},
    {8331, "Number 0, Green"},
    {8332, "Number 1, Green"},
    {8333, "Number 2, Green"},
    {8334, "Number 3, Green"},
    {8335, "Number 4, Green"},
    {8336, "Number 5, Green"},
    {8337, "Number 6, Green"},
    {8338, "Number 7, Green"},
    {8339, "Number 8, Green"},
    {8340, "Number 9, Green"},
    {8341, "Number 0, Blue"},
    {8342, "Number 1, Blue"},
    {8343, "Number 2, Blue"},
    {8344, "Number 3, Blue"},
    {8345, "Number 4, Blue"},
    {8346, "Number 5, Blue"},
    {8347, "Number 6, Blue"},
    {8348, "Number 7, Blue"},
    {8349, "Number 8, Blue"},
    {8350, "Number 9, Blue"},
    {8351, "Triangle, Blue"},
    {8352, "Triangle, Green"},
    {8353, "Triangle, Red"},
    {8359, "Asian Food"},
    {8360, "Deli"},
    {8361, "Italian food"},
    {8362, "Seafood"},
    {8363, "Steak"},
    {16384, "Airport"},
    {16385, "Intersection"},
    {16386, "Non-directional beacon"},
    {16387, "VHF Omni-range"},
    {16388, "Heliport"},
    {16389, "Private Field"},
    {16390, "Soft Field"},
    {16391, "Tall Tower"},
    {16392, "Short Tower"},
    {16393, "Glider Area"},
    {16394, "Ultralight Area"},
    {16395, "Parachute Area"},
    {16396, "VOR/TACAN"},
    {16397, "VOR-DME"},
    {16398, "First approach fix"},
    {16399, "Localizer Outer Marker"},
    {16400, "Missed approach point"},
    {16401, "TACAN"},
    {16402, "Seaplane Base"},
};

// The row of a Garmin symbol number, or nullptr.
// The row a lookup found last (or none) and the number it looked for: the
// points of a file mostly share their symbols, and the table is searched
// row by row.
struct LastLookup {
    // Tells an empty memory from a remembered search for 0. Without it, a first lookup of Garmin
    // number 0 would equal the initial number below and return nullptr instead of the "white
    // anchor" row.
    bool made = false;
    int number = 0;
    // Points into the constant table, so it stays valid for the whole run. With made set, nullptr
    // is a remembered miss.
    const SymbolRow* row = nullptr;
};

// Scans until the number is found or the end row is reached. The loop tests for the end row before
// comparing, so looking for -1 gives nullptr and not the end row. The conversions out of a Garmin
// number share this one memory, so converting the same point to several formats scans once.
const SymbolRow* find_garmin(int garmin) {
    static LastLookup last;
    // A repeated miss is answered here too; otherwise a file full of symbols without a row would
    // cost a scan of the whole table for every point.
    if (last.made && last.number == garmin) return last.row;
    const SymbolRow* found = nullptr;
    for (const SymbolRow* row = kSymbols; row->garmin >= 0; ++row)
        if (row->garmin == garmin) {
            found = row;
            break;
        }
    // Stores the number and its result together, including nullptr. Updating one without the other
    // would pair the next hit with the wrong row.
    last = {true, garmin, found};
    return found;
}

// The first row whose column holds number. A negative number never matches:
// -1 in a column means "no counterpart", not a symbol.
template <auto Column>
const SymbolRow* find_by(int number) {
    // Rejected before the memory is touched, so a negative number does not push out the last
    // useful result. Without this test, -1 would match the first row that has no counterpart, such
    // as "white bell" in the 12XL column.
    if (number < 0) return nullptr;
    // Each column used as template argument has its own copy of this static. One memory shared by
    // the columns would be wrong, since the same number means different symbols: 6 is "white fuel"
    // in the Lowrance column but "white anchor" in the 12XL column.
    static LastLookup last;
    if (last.made && last.number == number) return last.row;
    const SymbolRow* found = nullptr;
    // The column values are widened to int for the comparison, so a number too large for the
    // column's type finds no row instead of matching a truncated value.
    for (const SymbolRow* row = kSymbols; row->garmin >= 0; ++row)
        if (row->*Column == number) {
            found = row;
            break;
        }
    // The row is kept, not the converted number or a default, so a later change of
    // settings.default_garmin_symbol takes effect even on a remembered miss.
    last = {true, number, found};
    return found;
}

// Read afresh by both OziExplorer conversions, so the two directions use the same column as long
// as the family setting stays the same. A family other than garmin selects the Lowrance column.
bool garmin_family() { return settings.symbol_family == SymbolFamily::garmin; }

}  // namespace

// Garmin 8 gives 14 in the Garmin family and 6 in the other. Garmin 154 has 12 in the first column
// and -1 in the second, so outside the Garmin family it becomes 0. A result of 0 can also be a
// real symbol, so the caller can't tell a fallback from a match.
int symbol_to_ozi(int garmin) {
    const SymbolRow* row = find_garmin(garmin);
    if (!row) return 0;
    const int number = garmin_family() ? row->ozi : row->lowrance;
    return number < 0 ? 0 : number;
}

// The family also decides what 0 means: in the Garmin family it is the "airport" row, 16384,
// otherwise "white bell", 1. A fallback 0 written by symbol_to_ozi is therefore read back as one
// of these and not as the default symbol.
int symbol_from_ozi(int ozi) {
    const SymbolRow* row = garmin_family() ? find_by<&SymbolRow::ozi>(ozi) : find_by<&SymbolRow::lowrance>(ozi);
    return row ? row->garmin : settings.default_garmin_symbol;
}

// The -1 of a known row is passed on as it is, unlike in symbol_to_ozi, so the caller has to deal
// with it. Garmin 8 gives 2, Garmin 1 gives -1, and Garmin 8255, which has no row, gives the
// default icon.
int symbol_to_12xl(int garmin) {
    const SymbolRow* row = find_garmin(garmin);
    return row ? row->xl12 : settings.default_12xl_icon;
}

// Takes a -1 from symbol_to_12xl as well: it matches no row and gives the default Garmin symbol.
int symbol_from_12xl(int icon) {
    const SymbolRow* row = find_by<&SymbolRow::xl12>(icon);
    return row ? row->garmin : settings.default_garmin_symbol;
}

// An unknown number and a known row with -1 both end in the default icon, which is then reduced
// like an icon from the table. Garmin 8 is icon 6; with icon_symbols 4 it is sent as 6 % 4 = 2.
int symbol_to_lowrance(int garmin, int icon_symbols) {
    const SymbolRow* row = find_garmin(garmin);
    int number = row && row->lowrance >= 0 ? row->lowrance : settings.default_lowrance_icon;
    // A receiver that reported no icon symbols gives nothing to reduce by.
    if (icon_symbols > 0) {
        number %= icon_symbols;
        // The remainder takes the sign of the dividend in C++. Table icons are 0 or more at this
        // point, so this step matters for a negative default: -3 with 10 icons leaves -3 and
        // becomes 7.
        if (number < 0) number += icon_symbols;
    }
    return number;
}

// Does not undo the reduction of symbol_to_lowrance: an icon 6 that was sent as 2 is read back
// through the row of icon 2, "first aid".
int symbol_from_lowrance(int lowrance) {
    const SymbolRow* row = find_by<&SymbolRow::lowrance>(lowrance);
    return row ? row->garmin : settings.default_garmin_symbol;
}

// The pair from settings overrides the table for its one Garmin number; an object of -1 switches
// it off. After that, the test is for 0 or more because object 0 is a real one, that of "deer".
// Garmin 172 has a row but no object and gets the default, as does a number without a row.
int symbol_to_sa(int garmin) {
    if (settings.sa_pair_object != -1 && garmin == settings.sa_pair_garmin) return settings.sa_pair_object;
    const SymbolRow* row = find_garmin(garmin);
    return row && row->sa >= 0 ? row->sa : settings.default_sa_object;
}

// The cast wraps values outside 0 to 255: 277 becomes 21 and finds "white fuel", Garmin 8, while
// -1 becomes 255, which no row holds, and so gives the default.
int symbol_from_sa(int sa_object) {
    // Street Atlas files hold the object number in one byte.
    const int object = static_cast<uint8_t>(sa_object);
    // The pair is compared after the cast, in the same form as the table lookup that follows. Here
    // the Garmin half must be set, since it is the value returned; symbol_to_sa tests the object
    // half for the same reason.
    if (settings.sa_pair_garmin != -1 && object == settings.sa_pair_object) return settings.sa_pair_garmin;
    const SymbolRow* row = find_by<&SymbolRow::sa>(object);
    return row ? row->garmin : settings.default_garmin_symbol;
}

namespace {

// Names compared without regard to case: every name of the names table and
// the cross-reference table's own name of each row, upper-cased, with its
// number. The first entry of a name wins.
const std::unordered_map<std::string, int16_t>& symbols_by_name() {
    // Filled once, on the first call, and not changed afterwards, so a name search costs a hash
    // lookup rather than a pass over both tables.
    static const std::unordered_map<std::string, int16_t> by_name = [] {
        std::unordered_map<std::string, int16_t> map;
        // This table goes in first because emplace leaves an existing key alone: if both tables
        // hold a name, the number from kSymbolNames stands. The keys must be folded by the same
        // to_upper that find_gpx_symbol applies to its argument.
        for (const SymbolName& entry : kSymbolNames) map.emplace(to_upper(entry.name), entry.garmin);
        // Adds spellings that the names table lacks. "interstate hwy" is found through this loop
        // and gives 8192, the number that "Custom 511" also gives; on writing, 8192 becomes
        // "Custom 511".
        for (const SymbolRow* row = kSymbols; row->garmin >= 0; ++row) map.emplace(to_upper(row->garmin_name), row->garmin);
        return map;
    }();
    return by_name;
}

// Gives the first name listed for a number, so 173 is "Lodging" and not "Hotel". The names of
// kSymbols are not consulted: 20 has a row there but no entry here, and the result is nullptr.
const char* name_of_number(int garmin) {
    for (const SymbolName& entry : kSymbolNames)
        if (entry.garmin == garmin) return entry.name;
    return nullptr;
}

}  // namespace

// Does not return nullptr: the name of the default symbol steps in, and a fixed text follows if
// the default has no name either. Garmin 20, for example, is written under the default symbol's
// name. The results are string constants, so the caller may keep the pointer.
const char* symbol_to_gpx(int garmin) {
    if (const char* name = name_of_number(garmin)) return name;
    if (const char* name = name_of_number(settings.default_garmin_symbol)) return name;
    return "Waypoint";
}

// Trimming moves the ends of the view and leaves the caller's text untouched. " gas station" with
// a trailing tab is searched as "GAS STATION" and gives 8. Blanks inside a name count, so two
// spaces between the words would not match.
int find_gpx_symbol(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    // A blank name gives the same -1 as an unknown one. It can't be mistaken for a symbol, since
    // the map holds no negative numbers.
    if (name.empty()) return -1;
    const auto& by_name = symbols_by_name();
    const auto found = by_name.find(to_upper(name));
    return found == by_name.end() ? -1 : found->second;
}

// Drops an unknown name for good. Where the name has to survive to the output, set_symbol_from_gpx
// is the one to use.
int symbol_from_gpx(std::string_view name) {
    const int garmin = find_gpx_symbol(name);
    return garmin < 0 ? settings.default_garmin_symbol : garmin;
}

// Sets the number and the kept name together, because gpx_symbol_of prefers a kept unknown name
// over the number.
void set_symbol_from_gpx(CurrentRecord& record, std::string_view name) {
    const int garmin = find_gpx_symbol(name);
    if (garmin >= 0) {
        record.symbol = static_cast<int16_t>(garmin);
        // Needed when the record is reused: an unknown name left from an earlier point would
        // otherwise be written in place of this symbol's name.
        record.extras.symbol_name.clear();
        return;
    }
    // A name no table knows: the default symbol stands for it on receivers
    // and in the numbered formats, and the name itself goes back to the
    // formats that name symbols.
    record.symbol = static_cast<int16_t>(settings.default_garmin_symbol);
    // Copied into the record, since name is a view of text owned by the caller. The blanks are
    // trimmed from the copy, and the spelling and case stay as read.
    record.extras.symbol_name.assign(name);
    trim_blanks(record.extras.symbol_name);
}

// A kept name that the tables do know is passed over, and the number decides. Code that gives a
// record another symbol must also clear the kept name, or the old unknown name still wins. In that
// case the view points into the record and lasts only until its symbol_name changes or the record
// goes away.
std::string_view gpx_symbol_of(const CurrentRecord& record) {
    const std::string& kept = record.extras.symbol_name;
    if (!kept.empty() && find_gpx_symbol(kept) < 0) return kept;
    return symbol_to_gpx(record.symbol);
}

namespace {

// "%2d", or "--" for none.
void number_field(char (&out)[16], int number) {
    // The parameter is a reference to the array, so sizeof out is its 16 bytes and not the size of
    // a pointer. 0 is a real symbol number and is printed as such.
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
        // One buffer for each column, because the four texts are all needed at once by the single
        // printf below.
        char lowrance[16], xl12[16], ozi[16], sa[16];
        number_field(lowrance, row->lowrance);
        number_field(xl12, row->xl12);
        number_field(ozi, row->ozi);
        number_field(sa, row->sa);
        // The numbers arrive as text so that a missing one can show as "--" in the same two places
        // as a number. The widths follow the heading lines above and have to be changed together
        // with them.
        std::printf("%5d  %1s %-30s  %2s      %s    %2s    %2s   %-20s\n", row->garmin, row->gps3_mark ? "*" : " ",
                    row->garmin_name, lowrance, xl12, ozi, sa, row->sa_name);
    }
    // The function is declared noreturn, so control must not come back from this call; returning
    // to the caller would be undefined behaviour.
    terminate(0);
}

}  // namespace tesk
