// Strong branching of the MIP branching code: estimates of the objective
// after branching each listed column of a solved LP down and up, each branch
// limited to a number of dual simplex iterations.  The serial routine runs on
// the caller's thread with an internal limit of its own; the threaded one
// spreads the columns over a team of threads.  Both are defined by the MIP
// branching code and referenced weakly until it is part of the build.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

int strongbranch_main(klvenv *env, klvlp *lp, const int *indices, int count, double *down_obj,
                      double *up_obj, int64_t itlim, int64_t internal_limit)
    __attribute__((weak));
int strongbranch_threaded(klvenv *env, klvlp *lp, const int *indices, int count,
                          double *down_obj, double *up_obj, int64_t itlim, int nthreads)
    __attribute__((weak));
