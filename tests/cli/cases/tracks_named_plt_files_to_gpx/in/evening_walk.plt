OziExplorer Track Point File Version 2.0
WGS 84
Altitude is in Feet
Reserved 3
0,2,255,Evening walk,0,0,2,8421376
2
  47.380000,   8.540000,1, -777,36592.75
  47.381000,   8.541000,0, -777,36592.751
