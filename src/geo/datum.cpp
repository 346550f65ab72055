/*
 * Moves positions from one geodetic datum to another. A name becomes a DatumEntry through
 * lookup_datum, which asks the datum file before the built-in table; set_datum_pair turns two
 * entries into the input and selected slots of the shared datum_pair and works out their
 * differences, and the Molodensky formulas shift a latitude and longitude by them. The pair must
 * therefore be set before molodensky_shift or shift_position is called, while shift_input_to_wgs84
 * needs just the input slot. The datum file stays open in datum_pair between lookups, until
 * close_datum_file or a reset.
 */
#include "geo/datum.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "base/io.h"
#include "base/run_state.h"
#include "base/run_steps.h"
#include "base/text_helpers.h"
#include "store/record.h"

namespace tesk {

// Shared by lookups and shifts: the two slots, their differences, the open datum file and the flag
// of the last lookup. The differences are derived from the slots, so a change to a slot must be
// followed by set_differences.
DatumPair datum_pair;

namespace {

// An ellipsoid as its difference from WGS-84: semi-major axis (metres) and
// flattening times 1e4.
struct EllipsoidDelta {
    // Both numbers are WGS-84 minus the ellipsoid, and fill_slot subtracts them again: -69.4 for
    // Clarke 1866 gives 6378137 + 69.4 = 6378206.4 metres.
    double delta_a;
    double delta_f;
};

constexpr EllipsoidDelta kClarke1880{-112.145, -0.54750714};
constexpr EllipsoidDelta kKrassovsky1940{-108.0, 0.00480795};
constexpr EllipsoidDelta kInternational1924{-251.0, -0.14192702};
constexpr EllipsoidDelta kClarke1866{-69.4, -0.37264639};
constexpr EllipsoidDelta kSouthAmerican1969{-23.0, -0.00081204};
constexpr EllipsoidDelta kBessel1841{739.845, 0.10037483};
constexpr EllipsoidDelta kWgs84Ellipsoid{0.0, 0.0};
constexpr EllipsoidDelta kEverestIndia1830{860.655, 0.28361368};
constexpr EllipsoidDelta kModifiedAiry{796.811, 0.11960023};
constexpr EllipsoidDelta kEverestMalaysia1948{832.937, 0.28361368};
constexpr EllipsoidDelta kGrs80{0.0, -0.00000016};
constexpr EllipsoidDelta kHelmert1906{-63.0, 0.00480795};
constexpr EllipsoidDelta kAiry1830{573.604, 0.11960023};
constexpr EllipsoidDelta kBessel1841Namibia{653.135, 0.10037483};
constexpr EllipsoidDelta kModifiedFischer1960{-18.0, 0.00480795};
constexpr EllipsoidDelta kWgs72Ellipsoid{2.0, 0.00031211};
constexpr EllipsoidDelta kHough1960{-133.0, -0.14192702};

struct BuiltinDatum {
    const char* name;
    EllipsoidDelta ellipsoid;
    // Added to geocentric coordinates on this datum to reach WGS-84; the signs in set_differences
    // depend on that direction.
    int dx, dy, dz;  // whole metres
};

// Searched and listed in this order; some names appear twice on purpose
// (the first one found wins, and -y 1 lists both).
constexpr BuiltinDatum kDatums[] = {
    {"ARC-1950_mean", kClarke1880, -143, -90, -294},
    {"ARC-1960_mean", kClarke1880, -160, -8, -300},
    {"Adindan", kClarke1880, -162, -12, 206},
    {"Afgooye", kKrassovsky1940, -43, -163, 45},
    {"Ain_El_Abd_1970", kInternational1924, -150, -251, -2},
    {"Alaska/Canada_NAD-27", kClarke1866, -9, 151, 185},
    {"Alaska_(NAD-27)", kClarke1866, -5, 135, 172},
    {"Anna_1_Astro_1965", kSouthAmerican1969, -491, -22, 435},
    {"Arc_1950", kClarke1880, -143, -90, -294},
    {"Arc_1960", kClarke1880, -160, -8, -300},
    {"Ascension_Island_58", kInternational1924, -207, 107, 52},
    {"Astro_B4_Sorol_Atoll", kInternational1924, 114, -116, -333},
    {"Astro_Beacon_E", kInternational1924, 145, 75, -272},
    {"Astro_DOS_71/4", kInternational1924, -320, 550, -494},
    {"Astro_DOS_71/4", kInternational1924, -320, 550, -494},
    {"Astronomic_Stn_52", kInternational1924, 124, -234, -25},
    {"Australian_Geod_66", kSouthAmerican1969, -133, -48, 148},
    {"Australian_Geod_84", kSouthAmerican1969, -134, -48, 149},
    {"Australian_Geodetic_1984", kSouthAmerican1969, -134, -48, 149},
    {"Bahamas_(NAD-27)", kClarke1866, -4, 154, 178},
    {"Bellevue_(IGN)", kInternational1924, -127, -769, 472},
    {"Bermuda_1957", kClarke1866, -73, 213, 296},
    {"Bogota_Observatory", kInternational1924, 307, 304, -318},
    {"Bukit_Rimpah", kBessel1841, -384, 664, -48},
    {"CH-1903", kBessel1841, 674, 15, 405},
    {"Camp_Area_Astro", kInternational1924, -104, -129, 239},
    {"Campo_Inchauspe", kInternational1924, -148, 136, 90},
    {"Canada_Mean_(NAD27)", kClarke1866, -10, 158, 187},
    {"Canal_Zone_(NAD27)", kClarke1866, 0, 125, 201},
    {"Canton_Astro_1966", kInternational1924, 298, -304, -375},
    {"Canton_Island_1966", kInternational1924, 298, -304, -375},
    {"Cape", kClarke1880, -136, -108, -292},
    {"Cape_Canaveral", kClarke1866, -2, 150, 181},
    {"Cape_Canaveral_mean", kClarke1866, -2, 150, 181},
    {"Carribean_(NAD27)", kClarke1866, -7, 152, 178},
    {"Carthage", kClarke1880, -263, 6, 431},
    {"Central_America_(NAD27)", kClarke1866, 0, 125, 194},
    {"Chatham_1971", kInternational1924, 175, -38, 113},
    {"Chua_Astro", kInternational1924, -134, 229, -29},
    {"Corrego_Alegre", kInternational1924, -206, 172, -6},
    {"Corrego_Alegre_(Provisional)", kInternational1924, -206, 172, -6},
    {"Cuba_(NAD27)", kClarke1866, -9, 152, 178},
    {"Cyprus", kInternational1924, -104, -101, -140},
    {"DOS_1968", kInternational1924, 230, -199, -752},
    {"Djakarta_(Batavia)", kBessel1841, -377, 681, -50},
    {"Easter_Island_1967", kInternational1924, 211, 147, 111},
    {"Egypt", kInternational1924, -130, -117, -151},
    {"European_1950", kInternational1924, -87, -98, -121},
    {"European_1950_mean", kInternational1924, -87, -98, -121},
    {"European_1979", kInternational1924, -86, -98, -119},
    {"European_1979_mean", kInternational1924, -86, -98, -119},
    {"Finland_Hayford", kInternational1924, -78, -231, -97},
    {"Finnish_Nautical_Chart", kInternational1924, -78, -231, -97},
    {"GUX_1_Astro", kInternational1924, 252, -209, -751},
    {"Gandajika_Base", kInternational1924, -133, -321, 50},
    {"Geodetic_Datum_49", kInternational1924, 84, -22, 209},
    {"Ghana", kWgs84Ellipsoid, 0, 0, 0},
    {"Greenland_(NAD27)", kClarke1866, 11, 114, 195},
    {"Guam_1963", kClarke1866, -100, -248, 259},
    {"Gunung_Segara", kBessel1841, -403, 684, 41},
    {"Gunung_Serindung_1962", kWgs84Ellipsoid, 0, 0, 0},
    {"Herat_North", kInternational1924, -333, -222, 114},
    {"Hjorsey_1955", kInternational1924, -73, 46, -86},
    {"Hong_Kong_1963", kInternational1924, -156, -271, -189},
    {"Hu-Tzu-Shan", kInternational1924, -634, -549, -201},
    {"ISTS_073_Astro_69", kInternational1924, 208, -435, -229},
    {"Indian", kEverestIndia1830, 289, 734, 257},
    {"Indian_Bangladesh", kEverestIndia1830, 289, 734, 257},
    {"Indian_Thailand", kEverestIndia1830, 214, 836, 303},
    {"Iran", kInternational1924, -117, -132, -164},
    {"Ireland_1965", kModifiedAiry, 506, -122, 611},
    {"Johnston_Island", kInternational1924, 191, -77, -204},
    {"Johnston_Island_61", kInternational1924, 191, -77, -204},
    {"Kandawala", kEverestIndia1830, -97, 787, 86},
    {"Kerguelen_Island", kInternational1924, 145, -187, 103},
    {"Kertau_1948", kEverestMalaysia1948, -11, 851, 5},
    {"L.C._5_Astro", kClarke1866, 42, 124, 147},
    {"La_Reunion", kInternational1924, 94, -948, -1262},
    {"Liberia_1964", kClarke1880, -90, 40, 88},
    {"Luzon", kClarke1866, -133, -77, -51},
    {"Luzon_Mindanao", kClarke1866, -133, -79, -72},
    {"Luzon_Philippines", kClarke1866, -133, -77, -51},
    {"Mahe_1971", kClarke1880, 41, -220, -134},
    {"Marco_Astro", kInternational1924, -289, -124, 60},
    {"Masirah_Is._(Nahrwan)", kClarke1880, -247, -148, 369},
    {"Massawa", kBessel1841, 639, 405, 60},
    {"Merchich", kClarke1880, 31, 146, 47},
    {"Mexico_(NAD27)", kClarke1866, -12, 130, 190},
    {"Midway_Astro_1961", kInternational1924, 912, -58, 1227},
    {"Mindanao", kClarke1866, -133, -79, -72},
    {"Minna", kClarke1880, -92, -93, 122},
    {"Montjong_Lowe", kWgs84Ellipsoid, 0, 0, 0},
    {"NAD27_Alaska", kClarke1866, -5, 135, 172},
    {"NAD27_Bahamas", kClarke1866, -4, 154, 178},
    {"NAD27_CONUS", kClarke1866, -8, 160, 176},
    {"NAD27_Canada", kClarke1866, -10, 158, 187},
    {"NAD27_Canal_Zone", kClarke1866, 0, 125, 201},
    {"NAD27_Caribbean", kClarke1866, -7, 152, 178},
    {"NAD27_Central", kClarke1866, 0, 125, 194},
    {"NAD27_Cuba", kClarke1866, -9, 152, 178},
    {"NAD27_Greenland", kClarke1866, 11, 114, 195},
    {"NAD27_Mexico", kClarke1866, -12, 130, 190},
    {"NAD27_San_Salvador", kClarke1866, 1, 140, 165},
    {"NAD83", kGrs80, 0, 0, 0},
    {"Nahrwan", kClarke1880, -231, -196, 482},
    {"Nahrwn_Masirah_Ilnd", kClarke1880, -247, -148, 369},
    {"Nahrwn_Saudi_Arbia", kClarke1880, -231, -196, 482},
    {"Nahrwn_United_Arab", kClarke1880, -249, -156, 381},
    {"Naparima_BWI", kInternational1924, -2, 374, 172},
    {"North_America_83", kGrs80, 0, 0, 0},
    {"North_America_1927_mean", kClarke1866, -8, 160, 176},
    {"Observatorio_1966", kInternational1924, -425, -169, 81},
    {"Old_Egyptian", kHelmert1906, -130, 110, -13},
    {"Old_Hawaiian", kClarke1866, 61, -285, -181},
    {"Old_Hawaiian_Kauai", kClarke1866, 45, -290, -172},
    {"Old_Hawaiian_Maui", kClarke1866, 65, -290, -190},
    {"Old_Hawaiian_Oahu", kClarke1866, 56, -284, -181},
    {"Old_Hawaiian_mean", kClarke1866, 89, -279, -183},
    {"Oman", kClarke1880, -346, -1, 224},
    {"Ord_Srvy_Grt_Britn", kAiry1830, 375, -111, 431},
    {"Ordnance_Survey_of_Great_Britain_36", kAiry1830, 375, -111, 431},
    {"Pico_De_Las_Nieves", kInternational1924, -307, -92, 127},
    {"Pitcairn_Astro_1967", kInternational1924, 185, 165, 42},
    {"Potsdam_Rauenberg_DHDN", kBessel1841, 606, 23, 413},
    {"Prov_So_Amrican_56", kInternational1924, -288, 175, -376},
    {"Prov_So_Chilean_63", kInternational1924, 16, 196, 93},
    {"Provisional_South_American_1956_mean", kInternational1924, -288, 175, -376},
    {"Provisional_South_Chilean_1963", kInternational1924, 16, 196, 93},
    {"Puerto_Rico", kClarke1866, 11, 72, -101},
    {"Pulkovo_1942", kKrassovsky1940, 28, -130, -95},
    {"Qatar_National", kInternational1924, -128, -283, 22},
    {"Qornoq", kInternational1924, 164, 138, -189},
    {"Quatar_National", kInternational1924, -128, -283, 22},
    {"RT_90", kBessel1841, 498, -36, 568},
    {"Reunion", kInternational1924, 94, -948, -1262},
    {"Rome_1940", kInternational1924, -225, -65, 9},
    {"S.E.Asia_(Indian)", kEverestIndia1830, 173, 750, 264},
    {"SAD-69/Brazil", kSouthAmerican1969, -60, -2, -41},
    {"S_42", kKrassovsky1940, 28, -121, -77},
    {"Santa_Braz", kInternational1924, -203, 141, 53},
    {"Santo_(DOS)", kInternational1924, 170, 42, 84},
    {"Sao_Braz", kInternational1924, -203, 141, 53},
    {"Sapper_Hill_1943", kInternational1924, -355, 16, 74},
    {"Schwarzeck", kBessel1841Namibia, 616, 97, -251},
    {"Sicily", kInternational1924, -97, -88, -135},
    {"Sierra_Leone_1960", kWgs84Ellipsoid, 0, 0, 0},
    {"South_American_1969_mean", kSouthAmerican1969, -57, 1, -41},
    {"South_American_69", kSouthAmerican1969, -57, 1, -41},
    {"South_Asia", kModifiedFischer1960, 7, -10, -26},
    {"Southeast_Base", kInternational1924, -499, -249, 314},
    {"Southwest_Base", kInternational1924, -104, 167, -38},
    {"Tananarive_Observatory_25", kInternational1924, -189, -242, -91},
    {"Thai/Viet_(Indian)", kEverestIndia1830, 214, 836, 303},
    {"Timbalai_1948", kEverestIndia1830, -689, 691, -46},
    {"Tokyo", kBessel1841, -128, 481, 664},
    {"Tokyo_mean", kBessel1841, -128, 481, 664},
    {"Tristan_Astro_1968", kInternational1924, -632, 438, -609},
    {"Unites_Arab_Emirates_(Nahrwan)", kClarke1880, -249, -156, 381},
    {"Viti_Levu_1916", kClarke1880, 51, 391, -36},
    {"WGS-72", kWgs72Ellipsoid, 0, 0, 5},
    {"WGS-84", kWgs84Ellipsoid, 0, 0, 0},
    {"Wake-Eniwetok_60", kHough1960, 101, 52, -39},
    {"Yacare", kInternational1924, -155, 171, 37},
    {"Zanderij", kInternational1924, -265, 120, -358},
};

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;

// Sets the name alone and leaves the numbers to DatumEntry's defaults, so those defaults must
// describe WGS-84 itself, with zero differences.
DatumEntry wgs84_entry() {
    DatumEntry entry;
    entry.name = "WGS-84";
    return entry;
}

bool is_regular_file(std::FILE* file) {
    // On some systems fopen opens a directory for reading, so the kind of file is checked; fstat
    // on the open handle tests the very file that will be read.
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

// An empty directory leaves the bare file name, which fopen resolves against the current
// directory. The caller owns the handle returned; null means that no regular file could be opened
// there.
std::FILE* open_datum_file_in(const std::string& directory) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kDatumFileName;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file && !is_regular_file(file)) {
        std::fclose(file);
        file = nullptr;
    }
    return file;
}

// The current directory, then every directory of PATH in order (an empty
// entry is the current directory), then the directory the program was
// started from (the current directory when it was started without one).
std::FILE* find_datum_file() {
    if (std::FILE* file = open_datum_file_in("")) return file;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        for (;;) {
            const std::size_t colon = rest.find(':');
            // Without a further colon substr takes the rest of the string, and the loop ends after
            // that entry. A PATH of "/bin::/opt" is tried as "/bin", the empty entry and "/opt".
            const std::string directory(rest.substr(0, colon));
            if (std::FILE* file = open_datum_file_in(directory)) return file;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // The slash stays in the directory, so a program started as "/tesk" gives "/" and not an empty
    // string, which would mean the current directory.
    const std::size_t slash = run.program_path.rfind('/');
    const std::string program_directory =
        slash == std::string::npos ? std::string() : run.program_path.substr(0, slash + 1);
    return open_datum_file_in(program_directory);
}

// Searches the datum file from its start. Lines: ";" comments, empty lines
// ignored, otherwise name,delta_a,delta_f,dx,dy,dz (runs of commas are one
// separator; a missing or malformed number is 0).
bool search_datum_file(std::FILE* file, std::string_view name, DatumEntry& entry) {
    // The handle stays open across lookups and stands where the last search stopped, so each
    // search must go back to the start.
    std::rewind(file);
    std::string line;
    while (read_line(file, line)) {
        trim_blanks(line);
        if (line.empty() || line[0] == ';') continue;
        std::string fields[6];
        std::size_t count = 0;
        std::size_t at = 0;
        while (count < 6) {
            // Skips a whole run of commas, so in "X,,5,6" the 5 lands in fields[1]. A column is
            // left out by a 0 or by a blank between its commas, which still counts as a field; two
            // commas alone move the later values forward.
            at = line.find_first_not_of(',', at);
            if (at == std::string::npos) break;
            const std::size_t end = line.find(',', at);
            fields[count] = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            trim_blanks(fields[count]);
            ++count;
            if (end == std::string::npos) break;
            at = end;
        }
        // A line of nothing but commas yields count 0. The first matching line wins, and entry is
        // written just on a match, so lookup_datum can go on using it after a failed search.
        if (count == 0 || !equals_nocase(fields[0], name)) continue;
        entry.name = std::string(name);
        entry.delta_a = leading_double(fields[1]);
        entry.delta_f = leading_double(fields[2]);
        entry.dx = leading_double(fields[3]);
        entry.dy = leading_double(fields[4]);
        entry.dz = leading_double(fields[5]);
        return true;
    }
    return false;
}

// Turns differences into absolute a and f. For NAD27_CONUS, f becomes kWgs84F + 0.000037264639,
// because delta_f is stored times 10000 and is negative there.
void fill_slot(DatumSlot& slot, const DatumEntry& entry) {
    slot.name = entry.name;
    slot.a = kWgs84A - entry.delta_a;
    slot.f = kWgs84F - entry.delta_f * 0.0001;
    slot.dx = entry.dx;
    slot.dy = entry.dy;
    slot.dz = entry.dz;
}

}  // namespace

DatumEntry lookup_datum(std::string_view name) {
    // The flag is about the latest lookup alone; set_datum_pair with two names does two in turn,
    // so afterwards it speaks for the selected name.
    datum_pair.lookup_failed = false;
    // This exact spelling is answered before any file is opened, so a datum file cannot redefine
    // it. Another spelling such as "wgs-84" goes through the file and the table.
    if (name == "WGS-84") return wgs84_entry();

    // Searched for on first need and then kept. When none is found the pointer stays null and the
    // next lookup searches the directories again.
    if (!datum_pair.datum_file) datum_pair.datum_file = find_datum_file();
    DatumEntry entry;
    // The file comes first, so an entry there overrides a built-in datum of the same name.
    if (datum_pair.datum_file && search_datum_file(datum_pair.datum_file, name, entry)) return entry;

    for (const BuiltinDatum& d : kDatums) {
        if (!equals_nocase(d.name, name)) continue;
        entry.name = d.name;
        entry.delta_a = d.ellipsoid.delta_a;
        entry.delta_f = d.ellipsoid.delta_f;
        entry.dx = d.dx;
        entry.dy = d.dy;
        entry.dz = d.dz;
        return entry;
    }

    // A string_view need not end in a zero byte, which %s requires, so the name is copied.
    const std::string shown(name);
    std::fprintf(stderr, "Error: datum %s not recognized. Defaulting to WGS-84\n", shown.c_str());
    datum_pair.lookup_failed = true;
    return wgs84_entry();
}

// Ignores the datum file and leaves lookup_failed as it was. The pointer leads into the constant
// table, so it stays valid for the whole run; null means that the name is not built in.
const char* builtin_datum_name(std::string_view name) {
    for (const BuiltinDatum& d : kDatums)
        if (equals_nocase(d.name, name)) return d.name;
    return nullptr;
}

namespace {

// The differences of a conversion from the input slot to the selected slot.
void set_differences(DatumPair& pair) {
    // Axis and flattening are selected minus input, but the shifts are input minus selected, since
    // a datum's shift leads towards WGS-84 and has to be taken back to leave it. From
    // European_1950 to NAD27_CONUS, delta_x is -87 + 8 = -79, delta_y is -98 - 160 = -258 and
    // delta_z is -121 - 176 = -297.
    pair.delta_a = pair.selected.a - pair.input.a;
    pair.delta_f = pair.selected.f - pair.input.f;
    pair.delta_x = pair.input.dx - pair.selected.dx;
    pair.delta_y = pair.input.dy - pair.selected.dy;
    pair.delta_z = pair.input.dz - pair.selected.dz;
}

// The standard Molodensky formulas at height 0, on the input datum's ellipsoid.
LatLon molodensky_shift_with(const DatumPair& p, double latitude, double longitude) {
    const double a = p.input.a;
    const double f = p.input.f;
    const double e2 = 2 * f - f * f;
    const double phi = latitude * kDegreesToRadians;
    const double lambda = longitude * kDegreesToRadians;
    const double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
    const double sin_lambda = std::sin(lambda), cos_lambda = std::cos(lambda);
    const double w = 1 - e2 * sin_phi * sin_phi;
    // rn is the radius of curvature across the meridian and rm the one along it: metres divided by
    // rm give a change of latitude in radians, and by rn * cos_phi one of longitude. At the
    // equator w is 1 and rn equals a.
    const double rn = a / std::sqrt(w);
    const double rm = a * (1 - e2) / std::pow(w, 1.5);
    // The numerator is in metres: the geocentric shift turned to local north, then the effects of
    // the changed axis and flattening. Those last two vanish at the equator, where sin_phi is 0,
    // so NAD27_CONUS to WGS-84 at latitude 0, longitude 0 moves 176 metres north, about 0.0016
    // degrees.
    const double d_phi = (p.delta_z * cos_phi - (p.delta_x * cos_lambda + p.delta_y * sin_lambda) * sin_phi +
                          p.delta_a * e2 * rn * sin_phi * cos_phi / a +
                          p.delta_f * (rm / (1 - f) + rn * (1 - f)) * sin_phi * cos_phi) /
                         rm;
    // At a pole the longitude has no meaning and its shift divides by
    // cos 0: the longitude is kept as it was.
    const double d_lambda =
        std::fabs(cos_phi) < 1e-12 ? 0.0 : (p.delta_y * cos_lambda - p.delta_x * sin_lambda) / (rn * cos_phi);
    LatLon shifted{(phi + d_phi) * kRadiansToDegrees, (lambda + d_lambda) * kRadiansToDegrees};
    // A shift across the 180th meridian comes back on the other side of it.
    if (shifted.longitude > 180.0) shifted.longitude -= 360.0;
    // -180.0001 becomes 179.9999, while exactly 180 and -180 are left as they are.
    if (shifted.longitude < -180.0) shifted.longitude += 360.0;
    return shifted;
}

}  // namespace

void set_datum_pair(std::string_view input_name, std::string_view selected_name) {
    // Both names are looked up before either slot changes: a caller may pass
    // a slot's own name.
    const DatumEntry input = lookup_datum(input_name);
    const DatumEntry selected = lookup_datum(selected_name);
    fill_slot(datum_pair.input, input);
    fill_slot(datum_pair.selected, selected);
    set_differences(datum_pair);
}

// The input is already resolved, so lookup_failed afterwards concerns the selected name. That name
// is looked up before the slots are filled because it may refer to a slot's own string.
void set_datum_pair(const DatumEntry& input, std::string_view selected_name) {
    const DatumEntry selected = lookup_datum(selected_name);
    fill_slot(datum_pair.input, input);
    fill_slot(datum_pair.selected, selected);
    set_differences(datum_pair);
}

LatLon molodensky_shift(double latitude, double longitude) {
    return molodensky_shift_with(datum_pair, latitude, longitude);
}

void shift_input_to_wgs84(CurrentRecord& current) {
    if (datum_pair.input.name == "WGS-84") return;
    // A pair of its own leaves the selected datum in datum_pair unchanged. The differences are
    // worked out afresh because those in datum_pair lead to the selected datum, which need not be
    // WGS-84.
    DatumPair to_wgs84;
    to_wgs84.input = datum_pair.input;
    to_wgs84.selected.name = "WGS-84";  // a, f and the shifts of a slot default to WGS-84
    set_differences(to_wgs84);
    const LatLon shifted = molodensky_shift_with(to_wgs84, current.latitude, current.longitude);
    current.latitude = shifted.latitude;
    current.longitude = shifted.longitude;
    // The shift can carry a position across the equator, the Greenwich meridian or the 180th, so
    // the hemispheres are set again from the new position.
    set_hemispheres(current);
}

void shift_position(CurrentRecord& current, std::string_view name) {
    // The name decides just whether to shift. The shift itself runs from the input to the selected
    // datum of datum_pair, so the caller must have set that pair to match.
    if (name == "WGS-84") return;
    const LatLon shifted = molodensky_shift(current.latitude, current.longitude);
    current.latitude = shifted.latitude;
    current.longitude = shifted.longitude;
    set_hemispheres(current);
}

void list_datums() {
    for (const BuiltinDatum& d : kDatums) {
        // The 37 dashes make the label longer than 37 characters, so resize cuts and never pads
        // with zero bytes. "Cape" becomes "Cape, " and 31 dashes; the longest name, of 36
        // characters, keeps its comma.
        std::string label = std::string(d.name) + ", " + std::string(37, '-');
        label.resize(37);
        std::printf("%-37s %10.3lf,%13.9lf,%5d,%5d,%5d\n", label.c_str(), d.ellipsoid.delta_a, d.ellipsoid.delta_f,
                    d.dx, d.dy, d.dz);
    }
    std::fflush(stdout);
}

void close_datum_file() {
    if (datum_pair.datum_file) std::fclose(datum_pair.datum_file);
    // Null lets a second close do nothing and makes the next lookup search for the file again.
    datum_pair.datum_file = nullptr;
}

void reset_datum_state() {
    // The order matters: assigning a fresh pair first would lose the open handle. Both WGS-84
    // names are then answered without opening a file, and they fill the slots and set the
    // differences to 0.
    close_datum_file();
    datum_pair = DatumPair{};
    set_datum_pair("WGS-84", "WGS-84");
}

namespace {
const RunResetStep reset_at_start{&reset_datum_state};
}  // namespace

}  // namespace tesk
