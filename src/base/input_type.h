// What an input word turned out to be: a file format, a receiver word, or a
// reason it cannot be read.
#pragma once

namespace tesk {

// The numbers are the type codes the dispatch has always used.
enum class InputType : int {
    cannot_open = -2,       // a file that could not be opened
    unknown = 0,            // not a format the program reads
    text = 1,               // native text
    garmin = 2,             // a G45 receiver word
    street_atlas_3 = 3,
    almanac = 4,            // a GPS almanac text, uploaded to a Garmin
    clg = 5,
    street_atlas_4 = 6,
    street_atlas_5 = 7,
    gpl = 8,
    street_atlas_6 = 9,
    fugawi = 10,
    trk = 11,
    ozi_events = 12,
    csv = 14,
    lowrance = 15,          // an LWR receiver word
    ozi_track = 16,
    ozi_waypoints = 17,
    ozi_routes = 18,
    gpx = 19,               // by extension, or an XML file whose root element is gpx
    kml = 20,               // by extension, or an XML file whose root element is kml
    kmz = 21,               // a zip archive holding a KML document
    geojson = 22,           // by extension, or a file that begins with '{'
    nmea = 23,              // .NMEA, .LOG, or a text whose lines are NMEA sentences
    nmea_receiver = 24,     // the word NMEA: a live NMEA receiver
    fit = 30,               // by extension (.FIT)
    tcx = 31,               // by extension, or an XML file whose root element is TrainingCenterDatabase
    igc = 32,               // by extension (.IGC)
    unknown_receiver_word = 99,  // G45/LWR with a function letter no receiver has
};

}  // namespace tesk
