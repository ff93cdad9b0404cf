NAME x Iterations 1 Rows 2 Cols 3
 XU x1 c1 1
 BR c2 2
 SC x2 3
 UL x3
ENDATA
