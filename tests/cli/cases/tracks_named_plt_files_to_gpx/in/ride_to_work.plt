OziExplorer Track Point File Version 2.0
WGS 84
Altitude is in Feet
Reserved 3
0,2,255,Ride to work,0,0,2,8421376
2
  47.370000,   8.540000,1, -777,36592.33
  47.371000,   8.541000,0, -777,36592.331
