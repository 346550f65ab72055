OziExplorer Track Point File Version 2.1
NAD27 CONUS
Altitude is in Feet
Reserved 3
0,2,255,Track,0,0,2,8421376
2
  40.000000,-100.000000,1, -777.0,36526.5000000, 01-Jan-00, 12:00:00 PM
  40.100000,-100.100000,0, -777.0,36526.5006944, 01-Jan-00, 12:01:00 PM
