// Helpers shared by the operations that change a problem's data in place:
// argument checks, user units of scaled data, the kept presolved problem and
// owned work arrays.
#pragma once
#include <cstdint>

#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "presolve/presolve.h"
#include "util/check.h"

namespace lpmod {

// Environment, problem, single-problem and count checks of a list change.
inline int check_start(klvenv *env, klvlp *lp, int64_t cnt) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  return cnt < 0 ? KLVERR_BAD_ARGUMENT : 0;
}

inline bool infinite(double v) { return v >= LP_INFBOUND || v <= -LP_INFBOUND; }

// Factor of column j (row i) while the data are scaled, else 1.
inline double col_factor(const klvlp *lp, int j) {
  return lp_is_scaled(lp) ? lp->data->colscale_act[j] : 1.0;
}
inline double row_factor(const klvlp *lp, int i) {
  return lp_is_scaled(lp) ? lp->data->rowscale_act[i] : 1.0;
}
// Stored values in user units (bounds at infinity stay as stored).
inline double user_lb(const klvlp *lp, int j) {
  double v = lp->data->lb[j];
  return v <= -LP_INFBOUND ? v : v / col_factor(lp, j);
}
inline double user_ub(const klvlp *lp, int j) {
  double v = lp->data->ub[j];
  return v >= LP_INFBOUND ? v : v / col_factor(lp, j);
}
inline double user_obj(const klvlp *lp, int j) { return lp->data->obj[j] * col_factor(lp, j); }

// The presolve record when it keeps a presolved problem in step.
inline pre_record *kept_presolve(const klvlp *lp) {
  pre_record *r = lp->presolve;
  return r && r->state != PRE_STATE_NONE ? r : nullptr;
}
// The presolved problem cannot follow the change: it is dropped with a warning.
inline void drop_presolved(klvenv *env, klvlp *lp, const char *warning) {
  if (!lp->presolve) return;
  lp->presolve->state = PRE_STATE_NONE;
  msg_printf(env, env->chan_warning, "%s", warning);
  pre_free_record(env, lp);
}
// End of a change: a record that followed is in step again; after an error
// it goes.
inline void finish_presolve(klvenv *env, klvlp *lp, int status) {
  pre_record *r = kept_presolve(lp);
  if (!r) return;
  r->state = PRE_STATE_VALID;
  if (status) pre_free_record(env, lp);
}

// An owned work array on the environment's allocator, freed with the scope.
template <class T> struct work_array {
  klvenv *env;
  T *data = nullptr;
  explicit work_array(klvenv *e) : env(e) {}
  bool alloc(int64_t n) { return (data = env_alloc_array<T>(env, n < 1 ? 1 : n)) != nullptr; }
  bool calloc(int64_t n) { return (data = env_calloc_array<T>(env, n < 1 ? 1 : n)) != nullptr; }
  ~work_array() { env_free_and_null(env, data); }
  T &operator[](int64_t k) { return data[k]; }
  work_array(const work_array &) = delete;
  work_array &operator=(const work_array &) = delete;
};

}  // namespace lpmod
