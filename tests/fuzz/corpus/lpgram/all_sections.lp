Maximize
 obj: 3 x + 2 y - z + [ x ^ 2 + 2 x * y ] / 2 + 4
Subject To
 c1: x + y + z <= 10
 i: b = 1 -> x + y <= 3
 q: x + [ x * y ] <= 4
Lazy Constraints
 l1: x - y >= -2
Bounds
 x <= 4
 -inf <= z <= 5
 y free
Binary
 b
Generals
 x
Semis
 z
SOS
 s1: S1:: x:1 y:2
PWL
 p: y = x 0.5 (0,0) (1,1) 2
End
