OziExplorer Track Point File Version 2.0
WGS 84
Altitude is in Feet
Reserved 3
0,2,255,Half timed,0
2
  47.360000,   8.540000,1,-777,
  47.361000,   8.541000,0,-777,36592.2923611
