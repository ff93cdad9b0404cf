// Cloning a problem: a new, independent problem object in the same
// environment holding a copy of the data that define the source (never its
// derived data).  lp_clone gives the user a freshly loaded looking problem;
// lp_clone_full keeps what the solvers need to go on where the source stands.
#include <cstring>

#include "env/detclock.h"
#include "env/nameset.h"
#include "env/params.h"
#include "lp/lpmodify.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"

// Provided by the MIP, QP, quadratic-constraint and MIQP subsystems
// (mip/mipext.h, qp/qp.h).  Without them the column types of a MIP are still
// cloned; a source holding other data of theirs cannot be cloned (1811).
#pragma weak mip_copy_from_problem
#pragma weak qp_copy_from_problem
#pragma weak qcp_copy_constraints
#pragma weak miqp_clone_kkt

namespace {

using namespace lpmod;

// Hidden parameters giving extra room when arrays are sized.
constexpr int ROOM_ROWS = 1046, ROOM_COLS = 1047, ROOM_NZS = 1048;

// Sets the three room parameters to 0 for the life of the scope and puts the
// saved values back on every path.
struct no_room_scope {
  klvenv *env;
  int rows, cols;
  int64_t nzs;
  explicit no_room_scope(klvenv *e)
      : env(e), rows(param_int(e, ROOM_ROWS)), cols(param_int(e, ROOM_COLS)),
        nzs(param_long(e, ROOM_NZS)) {
    param_set_int(env, ROOM_ROWS, 0);
    param_set_int(env, ROOM_COLS, 0);
    param_set_long(env, ROOM_NZS, 0);
  }
  ~no_room_scope() {
    param_set_int(env, ROOM_ROWS, rows);
    param_set_int(env, ROOM_COLS, cols);
    param_set_long(env, ROOM_NZS, nzs);
  }
  no_room_scope(const no_room_scope &) = delete;
  no_room_scope &operator=(const no_room_scope &) = delete;
};

// The names of a set for n items (null without a set); items beyond the
// set's names get default names.
const char *const *names_for(work_array<const char *> &work, const nameset *set, int n, int *st) {
  if (!set) return nullptr;
  int have = nameset_count(set);
  char **names = nameset_names(set);
  if (have >= n) return names;
  if (!work.calloc(n)) {
    *st = KLVERR_NO_MEMORY;
    return nullptr;
  }
  for (int k = 0; k < have; k++) work[k] = names[k];
  return work.data;
}

// The LP data and names of src into dst, through the whole-data copy.
int copy_lp_data(klvenv *env, klvlp *dst, const klvlp *src) {
  const lp_data *d = src->data;
  int st = 0;
  work_array<const char *> cw(env), rw(env);
  const char *const *cn = names_for(cw, d->colnames, d->ncols, &st);
  const char *const *rn = names_for(rw, d->rownames, d->nrows, &st);
  if (st) return st;
  return lp_copy_lp(env, dst, d->ncols, d->nrows, d->objsen, d->obj, d->rhs, d->sense, d->matbeg,
                    d->matcnt, d->matind, d->matval, d->lb, d->ub, d->rngval, cn, rn);
}

// Column types alone, for a MIP whose MIP data are nothing but its types.
int copy_ctypes(klvenv *env, klvlp *dst, const klvlp *src) {
  const lp_data *s = src->data;
  if (!s->ctype) return 0;
  char *types = env_alloc_array<char>(env, dst->data->colspace);
  if (!types) return KLVERR_NO_MEMORY;
  std::memcpy(types, s->ctype, (size_t)s->ncols);
  int st = mip_set_ctype_array(env, dst, &types);
  env_free_and_null(env, types);
  return st;
}

int copy_mip_data(klvenv *env, klvlp *dst, const klvlp *src) {
  if (mip_copy_from_problem) return mip_copy_from_problem(env, dst, src);
  if (!lp_is_mip_type(src)) return 0;
  const lp_data *s = src->data;
  if (s->sos || s->indicators || s->usercuts || s->lazycons || gc_num_constraints(env, src) > 0)
    return KLVERR_UNSUPPORTED_OPERATION;
  return copy_ctypes(env, dst, src);
}

int copy_quadratic(klvenv *env, klvlp *dst, const klvlp *src) {
  if (src->qp) {
    if (!qp_copy_from_problem) return KLVERR_UNSUPPORTED_OPERATION;
    if (int st = qp_copy_from_problem(env, dst, src)) return st;
  }
  if (src->qcp) {
    if (!qcp_copy_constraints) return KLVERR_UNSUPPORTED_OPERATION;
    if (int st = qcp_copy_constraints(env, dst, src, 1)) return st;
  }
  return 0;
}

int copy_index_maps(klvenv *env, klvlp *dst, const klvlp *src) {
  const lp_data *s = src->data;
  lp_data *d = dst->data;
  if (!s->orig_row) return 0;
  int64_t ncol = s->orig_col ? s->ncols_rng : 0, nrow = s->nrows;
  int64_t ccap = ncol > d->colspace ? ncol : d->colspace;
  int64_t rcap = nrow > d->rowspace ? nrow : d->rowspace;
  env_free_and_null(env, d->orig_col);
  env_free_and_null(env, d->orig_row);
  d->orig_col = env_calloc_array<int>(env, ccap);
  d->orig_row = env_calloc_array<int>(env, rcap);
  if (!d->orig_col || !d->orig_row) {
    env_free_and_null(env, d->orig_col);
    env_free_and_null(env, d->orig_row);
    return KLVERR_NO_MEMORY;
  }
  if (ncol > 0) std::memcpy(d->orig_col, s->orig_col, (size_t)ncol * sizeof(int));
  if (nrow > 0) std::memcpy(d->orig_row, s->orig_row, (size_t)nrow * sizeof(int));
  return 0;
}

// Own copies of the scale factors of a scaled source, applied.
int copy_scale_factors(klvenv *env, klvlp *dst, const klvlp *src) {
  if (!lp_is_scaled(src)) return 0;
  const lp_data *s = src->data;
  lp_data *d = dst->data;
  double *r = env_alloc_array<double>(env, d->rowspace);
  double *c = env_alloc_array<double>(env, d->colspace);
  if (!r || !c) {
    env_free_and_null(env, r);
    env_free_and_null(env, c);
    return KLVERR_NO_MEMORY;
  }
  for (int i = 0; i < d->rowspace; i++) r[i] = i < s->rowspace ? s->rowscale_act[i] : 1.0;
  for (int j = 0; j < d->colspace; j++) c[j] = j < s->colspace ? s->colscale_act[j] : 1.0;
  env_free_and_null(env, d->rowscale);
  env_free_and_null(env, d->colscale);
  d->rowscale = d->rowscale_act = r;
  d->colscale = d->colscale_act = c;
  d->scale_mode = s->scale_mode;
  detclock_charge(env_clock(env), 2 * ((uint64_t)d->rowspace + (uint64_t)d->colspace));
  return 0;
}

void discard_clone(klvenv *env, klvlp **clone) {
  if (*clone) lp_free(env, clone);
}

}  // namespace

klvlp *lp_clone_data(klvenv *env, klvlp *src, int *status) {
  int st = 0;
  klvlp *c = lp_create(env, &st, src->data->name);
  if (!c) {
    if (status) *status = st ? st : KLVERR_NO_MEMORY;
    return nullptr;
  }
  {
    no_room_scope room(env);
    st = copy_lp_data(env, c, src);
  }
  if (!st) {
    c->data->objoffset = src->data->objoffset;
    st = lp_copy_objname(env, c, src->data->objname);
  }
  if (!st) st = copy_mip_data(env, c, src);
  if (!st) st = copy_quadratic(env, c, src);
  if (!st) {
    c->probtype = src->probtype;
    st = copy_index_maps(env, c, src);
  }
  if (!st) c->gcb = src->gcb;
  if (st) discard_clone(env, &c);
  if (status) *status = st;
  return c;
}

klvlp *lp_clone(klvenv *env, klvlp *lp, int *status) {
  klvlp *src = lp, *c = nullptr;
  int st = env_check(env, lp);
  if (!st && !lp_resolve_action(lp, &src)) st = KLVERR_NO_PROBLEM;
  if (!st) st = problem_check(env, src);
  if (!st) c = lp_clone_data(env, src, &st);
  if (c && lp_is_scaled(src)) {
    // The clone's arrays hold scaled values: it borrows the source's factors
    // to take them off, and gives them back.
    lp_data *d = c->data;
    const lp_data *s = src->data;
    d->rowscale = s->rowscale;
    d->colscale = s->colscale;
    d->rowscale_act = s->rowscale_act;
    d->colscale_act = s->colscale_act;
    lp_unscale_data(env, c);
    d->rowscale = d->colscale = d->rowscale_act = d->colscale_act = nullptr;
    d->scale_mode = -1;
  }
  if (c) {
    if (c->probtype == LPTYPE_NODELP) c->probtype = LPTYPE_LP;
    if (c->probtype == LPTYPE_NODEQP) c->probtype = LPTYPE_QP;
    if (c->probtype == LPTYPE_NODEQCP) c->probtype = LPTYPE_QCP;
    c->gcb_own = *c->gcb;
    c->gcb = &c->gcb_own;
  }
  if (status) *status = st;
  return c;
}

klvlp *lp_clone_full(klvenv *env, klvlp *src, int share_callback, int *status) {
  int st = 0;
  klvlp *c = lp_clone_data(env, src, &st);
  if (c && !share_callback) {
    c->gcb_own = lp_gcb_triple{};
    c->gcb = &c->gcb_own;
  }
  if (c && src->node_qcp) c->node_qcp = lp_create(env, &st, "nodeqcp");
  if (c && !st && src->indef_qp) c->indef_qp = lp_create(env, &st, "indefqp");
  if (c && !st) {
    no_room_scope room(env);
    if (src->node_qcp) st = copy_lp_data(env, c->node_qcp, src->node_qcp);
    if (!st && src->indef_qp) st = copy_lp_data(env, c->indef_qp, src->indef_qp);
  }
  if (c && !st) {
    if (src->node_qcp) c->node_qcp->data->objoffset = src->node_qcp->data->objoffset;
    if (src->indef_qp) c->indef_qp->data->objoffset = src->indef_qp->data->objoffset;
    if (miqp_clone_kkt)
      st = miqp_clone_kkt(env, c, src);
    else if (src->indef_qp && src->kkt)
      st = KLVERR_UNSUPPORTED_OPERATION;
    else
      miqp_free_kkt(env, c);
  }
  if (c && !st && src->indef_qp && src->indef_qp->qp) {
    st = qp_copy_from_problem ? qp_copy_from_problem(env, c->indef_qp, src->indef_qp)
                              : KLVERR_UNSUPPORTED_OPERATION;
  }
  if (c && !st && src->node_qcp && src->node_qcp->qcp) {
    st = qcp_copy_constraints ? qcp_copy_constraints(env, c->node_qcp, src->node_qcp, 1)
                              : KLVERR_UNSUPPORTED_OPERATION;
  }
  if (c && !st) st = copy_scale_factors(env, c, src);
  if (c && !st && src->node_qcp) st = copy_scale_factors(env, c->node_qcp, src->node_qcp);
  if (c && !st && src->indef_qp) st = copy_scale_factors(env, c->indef_qp, src->indef_qp);
  if (c && !st) {
    c->probtype = src->probtype;
    if (c->node_qcp) c->node_qcp->probtype = LPTYPE_NODEQCP;
    if (c->indef_qp) c->indef_qp->probtype = LPTYPE_NODEQP;
    if (src->derived_kind == 2 || src->derived_kind == 4) c->derived_kind = src->derived_kind;
    // A fresh clone has no disabled rows of its own.
  }
  if (st) discard_clone(env, &c);
  if (status) *status = st;
  return c;
}
