min
 x1 + 2 x2
st
 x1 + x2 >= 1
end
