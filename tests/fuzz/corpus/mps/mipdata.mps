* ENCODING=ISO-8859-1
NAME          mipseed
ROWS
 N  obj     
 L  c1      
 G  c2      
USERCUTS
 L  u1      
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x         obj                             1
    x         c1                              1
    x         c2                              1
    x         u1                              1
    y         obj                             2
    y         c1                              2
    y         u1                              1
    MARK0001  'MARKER'                 'INTEND'
    z         obj                            -1
    z         c1                              1
    z         c2                             -1
RHS
    rhs       c1                              4
    rhs       c2                              1
    rhs       u1                              7
BOUNDS
 UP bnd       x                              10
 UP bnd       y                              10
 UP bnd       z                               1
SOS
 S1 s1
    x                               1
    z                               2
ENDATA
