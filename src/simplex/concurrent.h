// The concurrent optimizer: races the LP methods that are part of the build
// on a thread team, each in a clone environment on its own copy of the
// problem, deterministically or opportunistically as the team runs.
#pragma once

struct klvenv;
struct klvlp;
struct env_clone_set;

// timer: the caller's clock_timer or null; flag: 1 from the optimize paths.
// 0, or the error negated (already reported).
int lpopt_concurrent(klvenv *env, klvlp *lp, void *timer, int flag);
// Threads a concurrent solve would use now (the idle workers plus the
// caller), and in *nmethods the number of methods it would race.
int lpopt_concurrent_plan(klvenv *env, klvlp *lp, int *nmethods);
// Threads a clone's method claims: 1 for the simplex methods, else the
// barrier thread setting (0: a share of the free threads).
int lpopt_concurrent_method_threads(klvenv *clone);
int lpopt_concurrent_run(klvenv *env, env_clone_set *clones, klvlp *lp, void *timer,
                         int nmethods, int nthreads);
