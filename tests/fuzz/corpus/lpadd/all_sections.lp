c: x + 2 z >= 1
 b = 1 -> y + w <= 2
user cuts
 x + w <= 4
bounds
 -2 <= w <= 3
binaries
 b
sos
 S1:: x:1 z:2
end
