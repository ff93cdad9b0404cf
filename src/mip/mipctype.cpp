// Column types of a problem, problem-type changes and the copy of all MIP
// data from one problem into another.
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "mip/mipsos.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "util/argcheck.h"
#include "util/check.h"

// The quadratic objective store belongs to the quadratic code; without it a
// change to a QP type that needs an empty objective answers 1811.
#pragma weak qp_copy_quad

namespace {

bool is_type_letter(char c) { return c == 'C' || c == 'B' || c == 'I' || c == 'S' || c == 'N'; }

// Letters are stored and read by the writers and the queries: refused in any
// case, with the message of the data check.
int check_letters(klvenv *env, int64_t n, const char *types) {
  for (int64_t j = 0; j < n; j++)
    if (!is_type_letter(types[j])) return check_ctypes(env, n, types);
  return 0;
}

int full_columns(const lp_data *d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

void recount(lp_data *d) {
  int nint = 0;
  for (int j = 0; j < d->ncols; j++)
    if (d->ctype[j] != 'C') nint++;
  d->nint = nint;
}

// The MIP parts a problem loses when it becomes continuous.
void drop_mip_parts(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  if (!d->ctype) return;
  pre_free_record(env, lp);
  lp_discard_fixed_problem(env, lp);
  lp_discard_mip_copy(env, lp);
  mip_ext_free(env, lp);
  for (int j = 0; j < d->ncols; j++)
    if ((d->ctype[j] == 'S' || d->ctype[j] == 'N') && d->lb) d->lb[j] = 0.0;
  mip_free_problem_data(env, lp);
}

int empty_quadratic_objective(klvenv *env, klvlp *lp) {
  if (lp->qp) return 0;
  if (!qp_copy_quad) return KLVERR_UNSUPPORTED_OPERATION;
  const int cols = lp->data->ncols;
  int64_t *beg = env_calloc_array<int64_t>(env, cols > 0 ? cols : 1);
  int *cnt = env_calloc_array<int>(env, cols > 0 ? cols : 1);
  int ind = 0;
  double val = 0;
  int st = (!beg || !cnt) ? KLVERR_NO_MEMORY : qp_copy_quad(env, lp, beg, cnt, &ind, &val);
  env_free_and_null(env, beg);
  env_free_and_null(env, cnt);
  return st;
}

bool is_qp_old(int t) { return t == LPTYPE_QP || t == LPTYPE_MIQP || t == LPTYPE_FIXEDMIQP; }

}  // namespace

int mip_ctype_alloc(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  const int n = full_columns(d);
  const int cap = d->colspace > n ? d->colspace : n;
  char *t = env_alloc_array<char>(env, cap > 0 ? cap : 1);
  if (!t) return KLVERR_NO_MEMORY;
  std::memset(t, 'C', (size_t)(cap > 0 ? cap : 1));
  env_free_and_null(env, d->ctype);
  d->ctype = t;
  d->nint = 0;
  detclock_charge(env_clock(env), (uint64_t)n);
  return 0;
}

int mip_copy_ctype(klvenv *env, klvlp *lp, const char *ctype) {
  int st = problem_check(env, lp);
  if (st) return st;
  if (!ctype) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  if ((st = check_letters(env, d->ncols, ctype))) return st;
  const int n = full_columns(d);
  const int cap = d->colspace > n ? d->colspace : n;
  char *t = env_alloc_array<char>(env, cap > 0 ? cap : 1);
  if (!t) return KLVERR_NO_MEMORY;
  std::memset(t, 'C', (size_t)(cap > 0 ? cap : 1));
  if (d->ncols > 0) std::memcpy(t, ctype, (size_t)d->ncols);
  st = mip_set_ctype_array(env, lp, &t);
  env_free_and_null(env, t);
  return st;
}

int mip_chg_ctype(klvenv *env, klvlp *lp, int count, const int *indices, const char *types) {
  int st = problem_check(env, lp);
  if (st || count == 0) return st;
  if (count < 0) return KLVERR_BAD_ARGUMENT;
  if (!indices || !types) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  st = check_data_enabled(env) ? check_index_list(env, CHECK_KIND_COL, d->ncols, count, indices)
                               : check_index_range(env, CHECK_KIND_COL, d->ncols, count, indices);
  if (!st) st = check_letters(env, count, types);
  if (st) return st;
  if (!d->ctype && (st = mip_ctype_alloc(env, lp))) return st;
  for (int k = 0; k < count; k++) d->ctype[indices[k]] = types[k];
  recount(d);
  detclock_charge(env_clock(env), (uint64_t)count + (uint64_t)d->ncols);
  lp_discard_derived(env, lp, LPCHG_CTYPE);
  lp_set_type_from_data(lp);
  return 0;
}

void mip_get_ctype_range(const klvlp *lp, char *out, int begin, int end) {
  const lp_data *d = lp->data;
  for (int j = begin; j <= end; j++) out[j - begin] = d->ctype ? d->ctype[j] : 'C';
}

int mip_count_ctype(const klvlp *lp, char letter) {
  if (!lp_is_mip_type(lp) || !lp->data->ctype) return 0;
  const lp_data *d = lp->data;
  int n = 0;
  for (int j = 0; j < d->ncols; j++)
    if (d->ctype[j] == letter) n++;
  return n;
}

int mip_chg_probtype(klvenv *env, klvlp *lp, int type, const char *ctype) {
  (void)ctype;
  const int old = lp->probtype;
  const bool fixed = type == LPTYPE_FIXEDMILP || type == LPTYPE_FIXEDMIQP || type == LPTYPE_FIXEDMIQCP;
  if (type == old && !fixed) return 0;
  int st = problem_check(env, lp);
  if (st) return st;
  switch (type) {
    case LPTYPE_LP:
    case LPTYPE_MILP:
    case LPTYPE_QP:
    case LPTYPE_MIQP:
      break;
    case LPTYPE_QCP:
    case LPTYPE_MIQCP:
      // An empty quadratic-constraint store is the quadratic code's to make.
      if (!lp->qcp) return KLVERR_UNSUPPORTED_OPERATION;
      break;
    case LPTYPE_FIXEDMILP:
      if (old != LPTYPE_MILP && old != LPTYPE_FIXEDMILP) return KLVERR_NOT_MILPCLASS;
      return KLVERR_UNSUPPORTED_OPERATION;  // the fixed problem needs a MIP solution
    case LPTYPE_FIXEDMIQP:
      if (old != LPTYPE_MIQP && old != LPTYPE_FIXEDMIQP) return KLVERR_NOT_MIQPCLASS;
      return KLVERR_UNSUPPORTED_OPERATION;
    case LPTYPE_FIXEDMIQCP:
      if (old != LPTYPE_MIQCP && old != LPTYPE_FIXEDMIQCP) return KLVERR_BAD_PROB_TYPE;
      return KLVERR_UNSUPPORTED_OPERATION;
    default:
      return KLVERR_BAD_PROB_TYPE;
  }
  // A quadratic objective that has to be created: refused before anything
  // changes when the quadratic code is absent.
  if ((type == LPTYPE_QP || type == LPTYPE_MIQP) && !lp->qp && !qp_copy_quad)
    return KLVERR_UNSUPPORTED_OPERATION;
  switch (type) {
    case LPTYPE_LP:
      drop_mip_parts(env, lp);
      qp_free_data(env, lp);
      qcp_free_problem_constraints(env, lp);
      lp_discard_derived(env, lp, LPCHG_PROBTYPE2);
      if (is_qp_old(old)) lp_discard_derived(env, lp, LPCHG_PROBTYPE);
      break;
    case LPTYPE_MILP:
      if (old == LPTYPE_FIXEDMILP) {
        lp_discard_fixed_problem(env, lp);
        break;
      }
      if (is_qp_old(old)) lp_discard_derived(env, lp, LPCHG_PROBTYPE);
      qp_free_data(env, lp);
      qcp_free_problem_constraints(env, lp);
      lp_discard_derived(env, lp, LPCHG_PROBTYPE2);
      if (!lp->data->ctype && (st = mip_ctype_alloc(env, lp))) return st;
      break;
    case LPTYPE_QP:
      drop_mip_parts(env, lp);
      qcp_free_problem_constraints(env, lp);
      lp_discard_derived(env, lp, LPCHG_PROBTYPE2);
      lp_discard_derived(env, lp, LPCHG_PROBTYPE);
      if ((st = empty_quadratic_objective(env, lp))) return st;
      break;
    case LPTYPE_MIQP:
      if (old == LPTYPE_FIXEDMIQP) {
        lp_discard_fixed_problem(env, lp);
        break;
      }
      if (is_qp_old(old)) lp_discard_derived(env, lp, LPCHG_PROBTYPE);
      qcp_free_problem_constraints(env, lp);
      lp_discard_derived(env, lp, LPCHG_PROBTYPE2);
      if (!lp->data->ctype && (st = mip_ctype_alloc(env, lp))) return st;
      if ((st = empty_quadratic_objective(env, lp))) return st;
      break;
    case LPTYPE_QCP:
      drop_mip_parts(env, lp);
      lp_set_type_from_data(lp);
      lp_discard_derived(env, lp, LPCHG_PROBTYPE2);
      lp_discard_derived(env, lp, LPCHG_PROBTYPE);
      return 0;
    case LPTYPE_MIQCP:
      if (old == LPTYPE_FIXEDMIQCP) {
        lp_discard_fixed_problem(env, lp);
        break;
      }
      if (is_qp_old(old)) lp_discard_derived(env, lp, LPCHG_PROBTYPE);
      lp_discard_derived(env, lp, LPCHG_PROBTYPE2);
      if (!lp->data->ctype && (st = mip_ctype_alloc(env, lp))) return st;
      break;
    default:
      break;
  }
  lp_set_type_from_data(lp);
  return 0;
}

int mip_copy_from_problem(klvenv *env, klvlp *dst, const klvlp *src) {
  if (!lp_is_mip_type(src)) return 0;
  const lp_data *s = src->data;
  // The older indicator list and general constraints of kinds other than
  // indicators and piecewise-linear ones have no copy yet.
  if (s->indicators) return KLVERR_UNSUPPORTED_OPERATION;
  const int64_t ngc = gc_num_constraints(env, src);
  const int nind = ngc > 0 ? gc_num_indicators(env, src) : 0;
  const int npwl = ngc > 0 ? gc_num_pwl(env, src) : 0;
  if (ngc > (int64_t)nind + npwl) return KLVERR_UNSUPPORTED_OPERATION;
  int st = 0;
  if (s->ctype) st = mip_copy_ctype(env, dst, s->ctype);
  else st = mip_ctype_alloc(env, dst);
  if (st) return st;
  lp_set_type_from_data(dst);
  char **indnames = s->gc_store ? gc_kind_names(s->gc_store, GC_KIND_INDICATOR) : nullptr;
  for (int i = 0; i < nind && !st; i++) {
    gc_indicator_view v;
    st = gc_indicator_get(env, src, i, &v);
    if (!st)
      st = gc_add_indicator(env, dst, v.indvar, v.complemented, v.nzcnt, v.sense, v.rhs, v.aux_value, v.ind,
                            v.val, v.type, indnames ? indnames[i] : nullptr);
  }
  if (st) return st;
  if (s->sos && s->sos->count > 0) {
    const sos_store *o = s->sos;
    st = sos_copy(env, dst, o->count, o->begins[o->count], o->types, o->begins, o->members, o->weights,
                  o->names ? (const char *const *)nameset_names(o->names) : nullptr);
    if (st) return st;
  }
  char **pwlnames = s->gc_store ? gc_kind_names(s->gc_store, GC_KIND_PWL) : nullptr;
  for (int i = 0; i < npwl && !st; i++) {
    int ycol = -1, xcol = -1, nb = 0;
    double pre = 0, post = 0;
    const double *x = nullptr, *y = nullptr;
    gc_pwl_view(env, src, i, &ycol, &xcol, &pre, &post, &nb, &x, &y);
    st = gc_add_pwl(env, dst, ycol, xcol, pre, post, nb, x, y, pwlnames ? pwlnames[i] : nullptr);
  }
  if (st) return st;
  for (int lazy = 0; lazy < 2 && !st; lazy++) {
    const cut_list *c = lazy ? s->lazycons : s->usercuts;
    if (!c || c->count <= 0) continue;
    lp_data *d = dst->data;
    st = cut_append_rows(env, dst, lazy ? &d->lazycons : &d->usercuts, c->count, c->begins[c->count],
                         c->rhs, c->sense, c->begins, c->indices, c->values,
                         c->names ? (const char *const *)nameset_names(c->names) : nullptr,
                         lazy ? 'l' : 'u');
  }
  return st;
}
