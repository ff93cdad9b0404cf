// Generic callback context: one embedded in every environment, so each worker
// thread's clone environment has its own.  The search fills it just before it
// calls the user's generic callback and empties it just after; inside the
// callback the context operations read and act on the running search.
#pragma once
#include <cstdint>

#include "kalvo.h"

struct klvenv;
struct klvlp;
struct mip_search;

// Items of the lists below are doubly linked through their first two words.
struct cb_link {
  cb_link *prev;
  cb_link *next;
};
struct cb_list {
  cb_link *head;
  cb_link *tail;
  int64_t count;
};

// A row given in a callback: a user cut or a constraint rejecting a candidate.
// One allocation: this header, then the indices, then the values.
struct cb_row {
  cb_link link;
  int *indices;
  double *values;
  double rhs;
  int nnz;
  char sense;     // as given by the user
  int purgeable;  // KLV_USECUT_FORCE, _PURGE or _FILTER (0 for rejection rows)
  int local;      // 0 for rejection rows
};

// A posted heuristic solution: one value per column of the user's problem
// (NaN = not given).  One allocation: this header, then the values.
struct cb_solution {
  cb_link link;
  double *values;
  double objective;  // as given by the user
  int strategy;      // KLVCALLBACKSOLUTION_CHECKFEAS or _PROPAGATE
  klvlp *problem;
};

// Candidate record: a point (user's columns) or an unbounded ray (working
// problem's columns).
struct cb_pending {
  const double *values;  // null for a ray
  double cached_obj;     // NaN = not computed
  int rejected;
  const double *ray;  // null for a point
  double *user_ray;   // the ray in the user's columns, computed on request
  cb_list rejection_rows;
  cb_list posted;
};

// Relaxation record of the node cut loop.
struct cb_relaxation {
  const double *values;  // working problem's columns
  double *user_values;   // mapped to the user's columns on request
  double cached_obj;     // NaN = not computed
  cb_list posted;
  cb_list cuts;
  void *node_bounds;
  void *node_lp;
};

struct klvcallbackcontext {
  void *reserved;
  klvlp *problem;            // the user's problem being solved
  int threads;               // threads of the search
  int64_t context_id;        // current context, 0 between invocations
  klvenv *env;               // environment of the invoking thread
  klvlp *working_problem;    // node or presolved problem of the search
  void *node_data;           // node information (local bounds)
  cb_list *solution_list;    // posted heuristic solutions, or null
  mip_search *search;
  mip_search *worker_search;
  double *cached_incumbent;  // user-space incumbent values
  double cached_incumbent_obj;
  int abort_flag;
  void *context_record;      // candidate, relaxation or solution list record
  double *cached_global_lb;
  double *cached_global_ub;
};

// ---------------------------------------------------------------- registration

// Stores function, mask (0 when the function is null) and handle in the
// problem's own generic callback record.
void cb_set_generic(klvlp *lp, KLVCALLBACKFUNC *fn, int64_t mask, void *handle);
// Copies the problem's own record into the non-null outputs.
void cb_get_generic(const klvlp *lp, int64_t *mask, KLVCALLBACKFUNC **fn, void **handle);

// ---------------------------------------------------------------- context operations
// Every operation returns a positive status; the three that queue rows or
// solutions may return a negated code for a message already printed.

klvenv *cb_context_env(const klvcallbackcontext *ctx);
int cbctx_abort(klvcallbackcontext *ctx);
int cbctx_get_info_int(klvcallbackcontext *ctx, int what, int *out);
int cbctx_get_info_long(klvcallbackcontext *ctx, int what, int64_t *out);
int cbctx_get_info_dbl(klvcallbackcontext *ctx, int what, double *out);
int cbctx_candidate_is_point(klvcallbackcontext *ctx, int *out);
int cbctx_candidate_is_ray(klvcallbackcontext *ctx, int *out);
int cbctx_get_candidate_point(klvcallbackcontext *ctx, double *x, int begin, int end,
                              double *obj);
int cbctx_get_candidate_ray(klvcallbackcontext *ctx, double *ray, int begin, int end);
int cbctx_get_incumbent(klvcallbackcontext *ctx, double *x, int begin, int end, double *obj);
int cbctx_get_relaxation_point(klvcallbackcontext *ctx, double *x, int begin, int end,
                               double *obj);
int cbctx_get_global_lb(klvcallbackcontext *ctx, double *lb, int begin, int end);
int cbctx_get_global_ub(klvcallbackcontext *ctx, double *ub, int begin, int end);
int cbctx_get_local_lb(klvcallbackcontext *ctx, double *lb, int begin, int end);
int cbctx_get_local_ub(klvcallbackcontext *ctx, double *ub, int begin, int end);
int cbctx_post_heur_soln(klvcallbackcontext *ctx, int cnt, const int *ind, const double *val,
                         double obj, int strategy);
// Row i takes the entries begins[i] .. begins[i+1]-1 (the last row up to nnz).
int cbctx_add_user_cuts(klvcallbackcontext *ctx, int rcnt, int64_t nnz, const double *rhs,
                        const char *sense, const int64_t *begins, const int *ind,
                        const double *val, const int *purgeable, const int *local);
int cbctx_reject_candidate(klvcallbackcontext *ctx, int rcnt, int64_t nnz, const double *rhs,
                           const char *sense, const int64_t *begins, const int *ind,
                           const double *val);

// ---------------------------------------------------------------- invocation
// Callers test the context's bit in the mask of the record in force first.
// Results: 0, 1006 when the callback returned non-zero, 13 when it asked to
// abort (114 when the caller wants MIP statuses), or an error.

int cb_invoke_thread_up(klvenv *env, KLVCALLBACKFUNC *fn, void *handle,
                        klvcallbackcontext *ctx, int mip);
void cb_invoke_thread_down(klvenv *env, KLVCALLBACKFUNC *fn, void *handle,
                           klvcallbackcontext *ctx, int mip);
// At the start of an optimization, on the environment's own context, only when
// the record in force has the thread-up bit: 1 when the callback aborted (the
// problem's solution status is then set and *status is 0), else 0 with *status
// 0 or 1006.
int cb_invoke_thread_up_env(klvenv *env, klvlp *lp, int mip, int *status);
int cb_invoke_local_progress(klvenv *env, klvlp *working, mip_search *post_search,
                             mip_search *search, KLVCALLBACKFUNC *fn, void *handle,
                             klvcallbackcontext *ctx, cb_list *solutions, int mip);
int cb_invoke_global_progress(klvenv *env, klvlp *working, mip_search *post_search,
                              mip_search *search, KLVCALLBACKFUNC *fn, void *handle,
                              klvcallbackcontext *ctx, cb_list *solutions, int mip);
int cb_invoke_candidate(klvenv *env, klvlp *working, mip_search *search, void *node_data,
                        KLVCALLBACKFUNC *fn, void *handle, klvcallbackcontext *ctx,
                        cb_pending *rec, const double *x, int mip);
int cb_invoke_candidate_ray(klvenv *env, klvlp *working, mip_search *search, void *node_data,
                            KLVCALLBACKFUNC *fn, void *handle, klvcallbackcontext *ctx,
                            cb_pending *rec, const double *ray, int mip);
int cb_invoke_relaxation(klvenv *env, klvlp *working, mip_search *search, void *node_data,
                         void *node_bounds, void *node_lp, KLVCALLBACKFUNC *fn, void *handle,
                         klvcallbackcontext *ctx, cb_relaxation *rec, const double *x, int mip);

// Free every item left in the lists and zero the record (clock paused).
void cb_drain_pending(klvenv *env, cb_pending *rec);
void cb_drain_relaxation(klvenv *env, cb_relaxation *rec);
void cb_drain_list(klvenv *env, cb_list *list);

// Copies the lasting part of an environment's context (problem, thread count,
// searches); the state of an invocation is not copied.
void cb_copy_env_context(klvenv *to, const klvenv *from);
// Maps a posted solution from the user's columns to the working problem's.
int cb_crush_solution(klvenv *env, klvlp *working, const cb_solution *sol, double *out);
