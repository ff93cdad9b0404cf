NAME mip
OBJSENSE
    MAX
ROWS
 N  obj
 L  c1
 G  c2
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x  obj  1  c1  1
    y  obj  2  c2  1
    MARKER                 'MARKER'                 'INTEND'
    z  c1  1  c2  -1
RHS
    rhs  c1  10  obj  -3
BOUNDS
 UP bnd  x  5
 SC bnd  z  7
 LI bnd  y  2
 BV bnd  z
ENDATA
