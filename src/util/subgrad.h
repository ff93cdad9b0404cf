// Subgradient ascent: maximises a concave function of n multipliers given by
// an evaluation function (typically a Lagrangian dual bound).
#pragma once
#include <cstdint>

struct klvenv;
struct detclock;

// Evaluates at x: stores the value and a subgradient (n doubles); returns a
// status (non-zero stops the ascent with it).
typedef int (*subgrad_eval_fn)(void *data, int n, const double *x, const char *sign,
                               double *subgradient, double *value, detclock *clock);

// sign[j]: 'P' keeps multiplier j at or above 0, 'N' at or below 0, anything
// else leaves it free (a null sign array leaves all free).  `target` is a
// bound the value cannot exceed.  On return `multipliers` hold the best point
// found, *best its value (-1e75 when nothing was evaluated) and *factor (when
// given; 0.1 is used when it is null) the step factor to start with next time.
// Returns 0, KLVERR_NO_MEMORY, the first non-zero status of `eval`, or the MIP
// status of a stop requested through the terminate check.
int subgradient_ascent(klvenv *env, subgrad_eval_fn eval, void *data, int n, double *multipliers,
                       const char *sign, double target, double *best, double *factor,
                       int64_t iteration_limit);
