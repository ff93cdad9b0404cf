// The barrier record of a problem: the problem view, the iterate, the work
// record, the symbolic Cholesky record and the dense-column record.
#pragma once

struct klvenv;
struct klvlp;

struct bar_state {
  void *view;
  void *iterate;
  void *work;
  void *symbolic;
  void *dense;
  klvlp *problem;  // back pointer
};

// Frees the barrier state of a valid problem and clears its slot.
void barrier_free_state(klvenv *env, klvlp *lp);
// Apply or remove the problem's scale factors on a kept barrier iterate
// (nothing without one).
struct detclock;
void bar_scale_point(klvlp *lp, detclock *clock);
void bar_unscale_point(klvlp *lp, detclock *clock);
