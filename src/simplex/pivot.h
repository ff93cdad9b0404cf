// Pivot arrays of the simplex state kept by the pivot loops.
#pragma once

struct klvenv;
struct klvlp;

// Frees the pivot array of the problem's simplex state.
void pivot_free_aux(klvenv *env, klvlp *lp);
