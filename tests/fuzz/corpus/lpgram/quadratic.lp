\ENCODING=ISO-8859-1
\Problem name: seed

Minimize
 obj: x + 2 y - z + [ 2 x ^2 + 2 x * y + 3 z ^2 ] / 2
Subject To
 c1: x + 2 y + z <= 4
 c2: x - z >= 1
Bounds
 0 <= x <= 10
 0 <= y <= 10
 0 <= z <= 1
End
