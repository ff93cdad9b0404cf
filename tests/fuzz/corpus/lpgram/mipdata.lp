\ENCODING=ISO-8859-1
\Problem name: mipseed

Minimize
 obj: x + 2 y - z
Subject To
 c1: x + 2 y + z <= 4
 c2: x - z >= 1
User Cuts
 u1: x + y <= 7
Bounds
 0 <= x <= 10
 0 <= y <= 10
 0 <= z <= 1
Binaries
 y 
Generals
 x 
SOS
 s1: S1 ::  x : 1  z : 2
End
