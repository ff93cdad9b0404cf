min
 x1 + 3e1 x2
st
 >= 1
 c: x1 +
 x2
 >= -3
end
