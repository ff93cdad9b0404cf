Maximize
 obj: 3 x + 2 y - [ x ^ 2 + 2 x * y ] / 2 + 1
Subject To
 c1: x + y <= 4
 c2: b = 1 -> x - y >= -2
 q: [ x ^ 2 ] + y <= 9
User Cuts
 u1: x <= 3
Bounds
 -inf <= y <= 10
 x free
Generals
 x
Binaries
 b
SOS
 s1: S1:: x:1 y:2
PWL
 p: y = x 0 (0, 0) (1, 2) 1
End
