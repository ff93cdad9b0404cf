// The MPS reader: reads a problem in MPS form (linear, mixed-integer,
// quadratic and quadratically constrained problems with special ordered
// sets, user cuts, lazy constraints, indicator and piecewise-linear
// constraints) from a file channel into the reader problem data.
//
// Fields are white-space separated tokens.  A file in the classic fixed
// layout, whose names may hold blanks and whose set names may be blank, is
// read by its column positions instead: when the token reading fails and the
// channel can be rewound, the file is read once more in the fixed layout,
// and the reading that got further decides the result and the messages.
#pragma once
#include <cstdint>

struct klvenv;
struct chan_file;
struct rw_problem_data;

enum : int {
  MPS_LAYOUT_AUTO = 0,   // tokens, then the fixed layout when that reads further
  MPS_LAYOUT_FREE = 1,   // tokens only
  MPS_LAYOUT_FIXED = 2,  // column positions only
};

// Reads from the channel's current position to ENDATA or the end of the
// input.  rd holds the capacity hints on entry (rw_problem_data_init) and
// the data on success; on failure it is released.  Returns 0 or an error
// code (negative: already printed).  The file name is required but only
// named in messages of the caller.
int mps_read_problem(klvenv *env, const char *filename, chan_file *ch, rw_problem_data *rd,
                     int layout = MPS_LAYOUT_AUTO);
