#!/usr/bin/env python3
"""Writes the benchmark inputs into a directory:

  waypoints.txt  native text: 64,510 waypoint lines (one in eight repeats an
                 earlier ident) and ten routes of 99 points named like waypoints;
                 every route point is stored as a waypoint too, so the store
                 holds 65,500 waypoints, its capacity, before cleaning
  track.plt      OziExplorer track of N points (default 1,000,000) in segments
  track.txt      the same kind of track as native text, N points
  track_tenth.txt  the same with N/10 points (peak memory must not grow with N)
  track.gpx      GPX 1.1 track of N points with altitudes and times, in segments
  track_tenth.gpx  the same with N/10 points
"""
import random
import sys

DATE = "Wed May 28 19:44:04 1997"


def dmm(value, width, positive, negative):
    letter = positive if value >= 0 else negative
    value = abs(value)
    degrees = int(value)
    minutes = round((value - degrees) * 60, 4)
    if minutes >= 60:
        degrees, minutes = degrees + 1, 0.0
    return "%c%0*d %07.4f" % (letter, width, degrees, minutes)


def waypoint_line(ident, lat, lon, comment):
    return "W  %-15s %s %s %s %s;18;1;0\r\n" % (
        ident, dmm(lat, 2, "N", "S"), dmm(lon, 3, "E", "W"), DATE, comment)


ROUTES = 10
ROUTE_POINTS = 99


def write_waypoints(path, count=65500 - ROUTES * ROUTE_POINTS):
    rng = random.Random(1)
    idents = []
    with open(path, "w", newline="") as out:
        out.write("# benchmark input\r\nM  DMM\r\n")
        for i in range(count):
            if idents and i % 8 == 7:
                ident = rng.choice(idents)
            else:
                ident = "WP%06d" % rng.randrange(1000000)
                idents.append(ident)
            out.write(waypoint_line(ident, rng.uniform(-60, 60), rng.uniform(-179, 179), "POINT %d" % i))
        for route in range(1, ROUTES + 1):
            out.write("R  %02d ROUTE %d\r\n" % (route, route))
            for point in range(ROUTE_POINTS):
                out.write(waypoint_line(rng.choice(idents), rng.uniform(-60, 60), rng.uniform(-179, 179), "ROUTE"))
            out.write("E  %02d\r\n" % route)


def write_track(path, count):
    rng = random.Random(2)
    lat, lon = 47.0, -122.0
    day = 36000.0  # an ozi date in 1998
    with open(path, "w", newline="") as out:
        out.write("OziExplorer Track Point File Version 2.0\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n")
        out.write("0,2,255,%s,0\r\n%d\r\n" % (DATE, count))
        for i in range(count):
            lat += rng.uniform(-0.0005, 0.0005)
            lon += rng.uniform(-0.0005, 0.0005)
            flag = 1 if i % 5000 == 0 else 0
            out.write("%11.6f,%11.6f,%d,-777,%11.7f\r\n" % (lat, lon, flag, day + i / 86400.0))


def write_native_track(path, count):
    rng = random.Random(2)
    lat, lon = 47.0, -122.0
    with open(path, "w", newline="") as out:
        out.write("#benchmark track\r\nM DMM\r\n")
        for i in range(count):
            if i % 5000 == 0:
                out.write("N  New Track Start\r\n")
            lat += rng.uniform(-0.0005, 0.0005)
            lon += rng.uniform(-0.0005, 0.0005)
            out.write("T  %s %s %s\r\n" % (dmm(lat, 2, "N", "S"), dmm(lon, 3, "E", "W"), DATE))


def write_gpx_track(path, count):
    rng = random.Random(3)
    lat, lon, ele = 47.0, -122.0, 300.0
    with open(path, "w", newline="") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1">\n'
                  '<trk><name>bench</name>\n')
        for i in range(count):
            if i % 5000 == 0:
                if i:
                    out.write("</trkseg>\n")
                out.write("<trkseg>\n")
            lat += rng.uniform(-0.0005, 0.0005)
            lon += rng.uniform(-0.0005, 0.0005)
            ele += rng.uniform(-1, 1)
            # One point a second from 2000-01-01 00:00:00 UTC (a million
            # seconds stay within January).
            out.write('<trkpt lat="%.6f" lon="%.6f"><ele>%.1f</ele><time>2000-01-%02dT%02d:%02d:%02dZ</time></trkpt>\n'
                      % (lat, lon, ele, 1 + i // 86400, i // 3600 % 24, i // 60 % 60, i % 60))
        if count:
            out.write("</trkseg>\n")
        out.write("</trk>\n</gpx>\n")


if __name__ == "__main__":
    directory = sys.argv[1]
    points = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    write_waypoints(directory + "/waypoints.txt")
    write_track(directory + "/track.plt", points)
    write_native_track(directory + "/track.txt", points)
    write_native_track(directory + "/track_tenth.txt", max(1, points // 10))
    write_gpx_track(directory + "/track.gpx", points)
    write_gpx_track(directory + "/track_tenth.gpx", max(1, points // 10))
