// KML 2.2 files (Google Earth and most map sites; 2.0, 2.1 and files without
// a namespace are read too) and KMZ, the zip archive that holds one.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include "store/session.h"

namespace tesk {

// Reads run.input_file as KML, parsed as a stream: a Placemark's Point is a
// waypoint; its LineString, and each gx:Track of a gx:MultiTrack, a track
// segment; the outer ring of a Polygon, and a LineString in a folder named
// "Routes", a route. A folder inside the "Routes" folder is one route whose
// Point placemarks are its points (what the writer below and GPSBabel write).
void read_kml(Session& session);
// Writes the stores to run.current_output_name as KML 2.2.
void write_kml(Session& session);

// The KML reader on a document that comes in pieces: read fills the buffer
// given with up to its size bytes and returns how many (0 at the end, -1 on
// a read error). name is the input as messages show it. False when the
// document is damaged or no KML (reported here).
bool read_kml_stream(Session& session, const std::function<long(char*, std::size_t)>& read, const char* name);
// The KML writer into any sink; text pieces end their lines with '\n'.
void write_kml_stream(CurrentRecord& current, Stores& stores, const std::function<void(std::string_view)>& sink);

// Reads run.input_file as a KMZ archive: its first .kml entry (usually
// doc.kml) is read as KML, straight from the archive.
void read_kmz(Session& session);
// Writes the stores to run.current_output_name as a KMZ archive holding doc.kml.
void write_kmz(Session& session);

}  // namespace tesk
