// Problem-object operations of the exported interface: creating and freeing
// problems, their counts, and the pending-addition caches.
#include <cstdlib>

#include "api/frame.h"
#include "lp/lp.h"
#include "util/cache.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

int reported(klvenv *e, int st) {
  if (!st) return 0;
  if (e) {
    error_report(e, &st);
    return st;
  }
  return std::abs(st);
}

// Environment check with the problem, then a valid single problem.
int frame_single(klvenv *e, const klvlp *lp) {
  int st = env_check(e, lp);
  if (!st && !lp_is_valid(lp)) st = KLVERR_NO_PROBLEM;
  if (!st && !lp_is_single(lp)) st = KLVERR_NOT_ONE_PROBLEM;
  return st;
}

// Converted names for the length of one call.
struct names_in {
  klvenv *env;
  text_utf8_list list{};
  explicit names_in(klvenv *e) : env(e) {}
  ~names_in() { text_utf8_list_free(env, &list); }
  int convert(const char *const *names, int64_t n) {
    if (!names) return 0;
    int st = text_names_to_utf8(env, names, n, &list);
    if (!st) st = text_names_are_printable(list.names, n);
    return st;
  }
  const char *const *get(const char *const *given) const { return given ? list.names : nullptr; }
};

// Counts of a problem as the queries see them (pending items included).
template <class Count> int count_query(KLVCENVptr env, KLVCLPptr lp, Count count) {
  klvenv *e = api_frame_env(env);
  int st = env_check(e, lp);
  if (st == KLVERR_IN_INFOCALLBACK) st = 0;
  klvlp *work = const_cast<klvlp *>(lp);
  if (!st && !lp_resolve_query(lp, &work)) st = KLVERR_NO_PROBLEM;
  if (st) {
    reported(e, st);
    return 0;
  }
  return count(e, work);
}

template <class Count> int cache_new_nzs_api(KLVCENVptr env, KLVLPptr lp, Count count,
                                             int const *rowind, int const *colind,
                                             double const *val) {
  klvenv *e = api_frame_env(env);
  int st = frame_single(e, lp);
  if (st) return std::abs(st);
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  if (!rowind || !colind || !val) return KLVERR_NULL_POINTER;
  // Entries must name rows and columns of the problem (pending ones included)
  // before they are recorded: the merge writes where they point.
  int nrows = lp_get_numrows(e, lp), ncols = lp_get_numcols(e, lp);
  for (int64_t k = 0; k < (int64_t)count; k++)
    if (rowind[k] < 0 || rowind[k] >= nrows || colind[k] < 0 || colind[k] >= ncols)
      return KLVERR_INDEX_RANGE;
  st = cache_new_nzs(e, lp, (int64_t)count, rowind, colind, val);
  return std::abs(st);
}

}  // namespace

extern "C" {

KLVLPptr klvop_createprob(KLVCENVptr env, int *status_p, char const *probname_str) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e);
  klvlp *lp = nullptr;
  const char *name = nullptr;
  char *owned = nullptr;
  if (!st && !probname_str) st = KLVERR_NULL_POINTER;
  if (!st) st = text_to_utf8(e, probname_str, &name, &owned);
  if (!st) st = text_is_printable(name);
  if (!st) lp = lp_create(e, &st, name);
  if (e) env_free_and_null(e, owned);
  st = reported(e, st);
  if (status_p) *status_p = st;
  return st ? nullptr : lp;
}

int klvop_freeprob(KLVCENVptr env, KLVLPptr *lp_p) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e);
  if (!st && !lp_p) st = KLVERR_NULL_POINTER;
  if (!st) lp_free(e, lp_p);
  return reported(e, st);
}

int klvop_getnumcols(KLVCENVptr env, KLVCLPptr lp) {
  return count_query(env, lp, [](klvenv *e, klvlp *w) { return lp_get_numcols(e, w); });
}

int klvop_getnumrows(KLVCENVptr env, KLVCLPptr lp) {
  return count_query(env, lp, [](klvenv *e, klvlp *w) { return lp_get_numrows(e, w); });
}

int klvop_EcacheNewCols(KLVCENVptr env, KLVLPptr lp, int count, double const *obj,
                        double const *lb, double const *ub, char const *ctype,
                        char const *const *colname) {
  klvenv *e = api_frame_env(env);
  int st = frame_single(e, lp);
  if (st) return std::abs(st);
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  names_in names(e);
  st = names.convert(colname, count);
  if (!st) st = cache_new_cols(e, lp, count, obj, lb, ub, ctype, names.get(colname));
  return std::abs(st);
}

int klvop_EcacheNewRows(KLVCENVptr env, KLVLPptr lp, int count, double const *rhs,
                        char const *sense, double const *rngval, char const *const *rowname) {
  klvenv *e = api_frame_env(env);
  int st = frame_single(e, lp);
  if (st) return std::abs(st);
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  names_in names(e);
  st = names.convert(rowname, count);
  if (!st) st = cache_new_rows(e, lp, count, rhs, sense, rngval, names.get(rowname));
  return std::abs(st);
}

KLVOP_LAYERED_EcacheNewNZsByNZ(cache_new_nzs_api)

void *klvop_EgetCache(KLVENVptr env, KLVCLPptr lp) {
  klvenv *e = api_frame_env(env);
  if (frame_single(e, lp)) return nullptr;
  return cache_get(e, lp);
}

}  // extern "C"
