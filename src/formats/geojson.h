// GeoJSON files (RFC 7946), the format of web maps, QGIS and GDAL.
#pragma once

#include "store/session.h"

namespace tesk {

// Reads run.input_file as GeoJSON, parsed as a stream (RapidJSON's SAX
// reader): a FeatureCollection, a Feature or a bare geometry. Point and
// MultiPoint give waypoints, LineString and MultiLineString track segments
// (a LineString whose _gpxType is "rte" a route), the outer ring of a Polygon
// a route; GeometryCollections are looked into. The properties name/title,
// desc/description, cmt, sym and time/timestamp are read, and the point
// times of a line from coordinateProperties.times or coordTimes.
void read_geojson(Session& session);
// Writes the stores to run.current_output_name as a GeoJSON FeatureCollection.
void write_geojson(Session& session);

}  // namespace tesk
