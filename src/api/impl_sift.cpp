// The sifting callback operations (plain layer only, not dispatched): what a
// pricing callback may read of a sifting run and change in it.  Each checks
// the environment handle, the environment against the sifting record's
// problem, and its arguments before anything is read or written.
#include "api/frame.h"
#include "env/errors.h"
#include "lp/lp.h"
#include "simplex/sift_int.h"
#include "util/check.h"

namespace {

// The record behind a caller's pointer, or null when it is not a live record.
sift_work *record_of(void *p) {
  auto *s = static_cast<sift_work *>(p);
  return s && s->self == s && s->sifted_lp && lp_is_valid(s->sifted_lp) ? s : nullptr;
}

// Steps 1 and 2 of every operation: 0, 1002, 1804 or 1806.
int check_env(klvenv *e, sift_work *s) {
  if (!e) return KLVERR_NO_ENVIRONMENT;
  return env_check(e, s ? s->sifted_lp : nullptr);
}

// The count queries: -1 on any failure, nothing reported.
template <class Get> int count_query(KLVCENVptr env, void *sift, Get get) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  if (check_env(e, s) || !s) return -1;
  return get(s);
}

// A column list of a change: every entry a column of the sifted problem,
// listed once, inside the working problem (inside = true) or outside it.
int check_column_list(klvenv *e, sift_work *s, const int *cols, int count, bool inside) {
  const int n = s->sifted_lp->data->ncols;
  if (!s->work_lp || s->map_capacity < (int64_t)s->sifted_lp->data->nrows + n)
    return KLVERR_NO_PROBLEM;
  for (int k = 0; k < count; k++) {
    const int j = cols[k];
    if (j < 0 || j >= n) {
      error_report_args(e, KLVERR_COL_INDEX_RANGE, (long long)j);
      return -KLVERR_COL_INDEX_RANGE;
    }
  }
  int st = 0;
  int k = 0;
  for (; k < count; k++) {
    const int j = cols[k];
    // Seen entries are marked by flipping the sign of col_state (states are
    // 0..3, so -1..-4 mark them), undone below.
    if (s->col_state[j] < 0 || (s->col_pos[j] >= 0) != inside) {
      st = KLVERR_BAD_ARGUMENT;
      break;
    }
    s->col_state[j] = -s->col_state[j] - 1;
  }
  for (int q = 0; q < k; q++) {
    const int j = cols[q];
    s->col_state[j] = -s->col_state[j] - 1;
  }
  return st;
}

}  // namespace

extern "C" {

KLVAPI int KLVsiftgetphase(KLVCENVptr env, void *sift) {
  return count_query(env, sift, [](sift_work *s) { return s->sift_phase; });
}

KLVAPI int KLVsiftgetnumrows(KLVCENVptr env, void *sift) {
  return count_query(env, sift, [](sift_work *s) { return s->sifted_lp->data->nrows; });
}

KLVAPI int KLVsiftgetnumcols(KLVCENVptr env, void *sift) {
  return count_query(env, sift, [](sift_work *s) { return s->sifted_lp->data->ncols; });
}

KLVAPI int KLVsiftgetobjval(KLVCENVptr env, void *sift, double *objval_p) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  int st = check_env(e, s);
  if (!st) st = (!s || !objval_p) ? KLVERR_NULL_POINTER : sift_get_objval(e, s, objval_p);
  return api_reported(e, st);
}

KLVAPI int KLVsiftgetdj(KLVCENVptr env, void *sift, double *dj, int begin, int end) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  int st = check_env(e, s);
  if (!st) st = (!s || (!dj && end >= begin)) ? KLVERR_NULL_POINTER : sift_get_dj(e, s, dj, begin, end);
  return api_reported(e, st);
}

KLVAPI int KLVsiftgetx(KLVCENVptr env, void *sift, double *x, int begin, int end) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  int st = check_env(e, s);
  if (!st) st = (!s || (!x && end >= begin)) ? KLVERR_NULL_POINTER : sift_get_x(e, s, x, begin, end);
  return api_reported(e, st);
}

KLVAPI int KLVsiftgetpi(KLVCENVptr env, void *sift, double *pi, int begin, int end) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  int st = check_env(e, s);
  if (!st)
    st = (!s || (!pi && end >= begin)) ? KLVERR_NULL_POINTER : sift_get_pi(e, s, pi, begin, end);
  return api_reported(e, st);
}

KLVAPI int KLVsiftgetslack(KLVCENVptr env, void *sift, double *slack, int begin, int end) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  int st = check_env(e, s);
  if (!st)
    st = (!s || (!slack && end >= begin)) ? KLVERR_NULL_POINTER
                                           : sift_get_slack(e, s, slack, begin, end);
  return api_reported(e, st);
}

KLVAPI int KLVsiftdelcols(KLVCENVptr env, void *sift, int const *cols, int count) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  int st = check_env(e, s);
  if (!st && !s) st = KLVERR_NULL_POINTER;
  if (!st && count >= 1) {
    if (!cols) st = KLVERR_NULL_POINTER;
    if (!st) st = check_column_list(e, s, cols, count, true);
    if (!st) st = sift_delcols(e, s, cols, count);
  }
  return api_reported(e, st);
}

KLVAPI int KLVsiftaddcols(KLVCENVptr env, void *sift, int const *cols, int count) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  int st = check_env(e, s);
  if (!st && !s) st = KLVERR_NULL_POINTER;
  if (!st && count >= 1) {
    if (!cols) st = KLVERR_NULL_POINTER;
    if (!st) st = check_column_list(e, s, cols, count, false);
    if (!st) st = sift_addcols(e, s, cols, count);
  }
  return api_reported(e, st);
}

KLVAPI int KLVsiftsetmethod(KLVCENVptr env, void *sift, int method) {
  klvenv *e = api_frame_env(env);
  sift_work *s = record_of(sift);
  int st = check_env(e, s);
  if (!st) st = s ? sift_setmethod(e, s, method) : KLVERR_NULL_POINTER;
  return api_reported(e, st);
}

}  // extern "C"
