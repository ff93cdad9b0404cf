* ENCODING=ISO-8859-1
NAME          seed
ROWS
 N  obj     
 L  c1      
 G  c2      
COLUMNS
    x         obj                             1
    x         c1                              1
    x         c2                              1
    y         obj                             2
    y         c1                              2
    z         obj                            -1
    z         c1                              1
    z         c2                             -1
RHS
    rhs       c1                              4
    rhs       c2                              1
BOUNDS
 UP bnd       x                              10
 UP bnd       y                              10
 UP bnd       z                               1
QMATRIX
    x         x                               2
    x         y                               1
    y         x                               1
    z         z                               3
ENDATA
