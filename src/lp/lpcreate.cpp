// The problem object: creation, construction around handed-over arrays,
// destruction, exchange of contents, the object list and problem references.
#include <cstring>

#include "barrier/barrier.h"
#include "env/detclock.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "env/params.h"
#include "factor/lu.h"
#include "formats/anno.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "mip/benders.h"
#include "mip/mipext.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/disabled.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "tools/refiner.h"
#include "util/cache.h"
#include "util/check.h"

// ---------------------------------------------------------------- object list

namespace {

// Finds, among env and its parents and then the whole tree below the root,
// the environment whose list has `end` as its head (is_head) or tail.
klvenv *find_list_env(klvenv *env, klvenv *root, env_object_node *end, bool is_head) {
  auto matches = [&](klvenv *c) { return is_head ? c->obj_head == end : c->obj_tail == end; };
  for (klvenv *c = env; c; c = c->parent)
    if (matches(c)) return c;
  // Children of the root (and theirs) hang on the lists as nodes of kind 3.
  klvenv *stack[64];
  int top = 0;
  if (root) stack[top++] = root;
  while (top > 0) {
    klvenv *c = stack[--top];
    if (matches(c)) return c;
    for (env_object_node *n = c->obj_head; n; n = n->next)
      if (n->kind == ENV_OBJ_CHILD && n->object && top < 64) stack[top++] = (klvenv *)n->object;
  }
  return nullptr;
}

}  // namespace

void lp_unlink(klvenv *env, klvlp *lp) {
  if (!lp) return;
  env_object_node *node = lp_node(lp);
  klvenv *root = lp->owner_env ? lp->owner_env : env_root(env, nullptr);
  if (!node->prev && !node->next) {
    // Alone on a list (of the environment, one of its parents or the root),
    // or on none, as when the environment's destructor took it off.
    for (klvenv *c = env; c; c = c->parent)
      if (c->obj_head == node) return env_unlink_object(c, node);
    if (root && root->obj_head == node) env_unlink_object(root, node);
    return;
  }
  // Walk to the nearer end of the list to learn which list holds the node.
  env_object_node *h = node, *t = node;
  while (h->prev && t->next) {
    h = h->prev;
    t = t->next;
  }
  klvenv *c = !h->prev ? find_list_env(env, root, h, true) : find_list_env(env, root, t, false);
  if (c) env_unlink_object(c, node);
}

// ---------------------------------------------------------------- construction

klvlp *lp_construct(klvenv *env, int *status, char **name, int ncols, int nrows, int objsen,
                    double **obj, double **rhs, char **sense, int64_t **matbeg, int **matcnt,
                    int **matind, double **matval, double **lb, double **ub, double **rngval,
                    nameset **colnames, nameset **rownames, int colspace, int rowspace,
                    int64_t nzspace, char **ctype) {
  int st = 0;
  klvlp *lp = nullptr;
  auto take = [](auto **holder) {
    auto p = holder ? *holder : nullptr;
    if (holder) *holder = nullptr;
    return p;
  };
  if (!name || !*name) {
    st = KLVERR_NULL_POINTER;
    goto done;
  }
  if (colspace < 1 || rowspace < 1 || nzspace < 1) {
    st = LPSTAT_BAD_CAPACITY;
    goto done;
  }
  if (ncols < 0 || nrows < 0 || ncols > colspace || nrows > rowspace) {
    st = KLVERR_BAD_ARGUMENT;
    goto done;
  }
  lp = (klvlp *)env_calloc(env, 1, sizeof(klvlp));
  if (!lp) {
    st = KLVERR_NO_MEMORY;
    goto done;
  }
  lp->self = lp;
  lp->owner_env = env_root(env, nullptr);
  lp->obj_kind = ENV_OBJ_PROBLEM;
  lp->root_lp = lp->home_lp = lp;
  lp->gcb = &lp->gcb_own;
  lp->data = (lp_data *)env_calloc(env, 1, sizeof(lp_data));
  if (!lp->data) {
    env_free(env, lp);
    lp = nullptr;
    st = KLVERR_NO_MEMORY;
    goto done;
  }
  {
    lp_data *d = lp->data;
    d->name = take(name);
    d->obj = take(obj);
    d->rhs = take(rhs);
    d->sense = take(sense);
    d->matbeg = take(matbeg);
    d->matcnt = take(matcnt);
    d->matind = take(matind);
    d->matval = take(matval);
    d->lb = take(lb);
    d->ub = take(ub);
    d->rngval = take(rngval);
    d->colnames = take(colnames);
    d->rownames = take(rownames);
    d->nrows = nrows;
    d->ncols = ncols;
    d->objsen = objsen;
    d->rowspace = rowspace;
    d->colspace = colspace;
    d->nzspace = nzspace;
    d->struct_class = -1;
    d->ncols_rng = d->ncols_slk = d->ncols_work = ncols;
    d->scale_mode = -1;
    d->eta_cap = d->eta_cap2 = 1;
    d->tol_adaptive = 1;
    d->rfile_mul = param_dbl(env, 1033);
    d->cfile_mul = param_dbl(env, 1005);
    d->ptol_set = d->ptol = param_dbl(env, 1050);
    d->dtol_set = d->dtol = param_dbl(env, 1049);
    if (ctype && *ctype) {
      st = mip_set_ctype_array(env, lp, ctype);
      if (st) goto done;
    }
    if (!d->name || !d->obj || !d->rhs || !d->sense || !d->matbeg || !d->matcnt || !d->matind ||
        !d->matval || !d->lb || !d->ub) {
      st = KLVERR_NULL_POINTER;
      goto done;
    }
    for (int i = 0; i < nrows; i++)
      if (d->sense[i] == 'R') d->rng_pending++;
    st = lp_build_range_cols(env, lp);
    if (!st) st = lp_build_slack_list(env, lp);
    if (!st) st = cache_create(env, &d->pending, ncols, nrows);
  }
done:
  if (st && lp) lp_destroy(env, &lp, 1);
  if (!st) env_link_object(env, lp_node(lp));
  if (status) *status = st;
  return st ? nullptr : lp;
}

klvlp *lp_create(klvenv *env, int *status, const char *name) {
  size_t len = name ? strlen(name) : 0;
  char *nm = (char *)env_alloc(env, len + 1);
  double *obj = env_alloc_array<double>(env, 1);
  double *rhs = env_alloc_array<double>(env, 1);
  char *sense = env_alloc_array<char>(env, 1);
  int64_t *matbeg = env_alloc_array<int64_t>(env, 1);
  int *matcnt = env_alloc_array<int>(env, 1);
  int *matind = env_alloc_array<int>(env, 1);
  double *matval = env_alloc_array<double>(env, 1);
  double *lb = env_alloc_array<double>(env, 1);
  double *ub = env_alloc_array<double>(env, 1);
  klvlp *lp = nullptr;
  int st = 0;
  if (!nm || !obj || !rhs || !sense || !matbeg || !matcnt || !matind || !matval || !lb || !ub) {
    st = KLVERR_NO_MEMORY;
  } else {
    if (len) memcpy(nm, name, len);
    nm[len] = 0;
    lp = lp_construct(env, &st, &nm, 0, 0, 1, &obj, &rhs, &sense, &matbeg, &matcnt, &matind,
                      &matval, &lb, &ub, nullptr, nullptr, nullptr, 1, 1, 1, nullptr);
  }
  // Whatever the constructor did not take over.
  env_free_and_null(env, nm);
  env_free_and_null(env, obj);
  env_free_and_null(env, rhs);
  env_free_and_null(env, sense);
  env_free_and_null(env, matbeg);
  env_free_and_null(env, matcnt);
  env_free_and_null(env, matind);
  env_free_and_null(env, matval);
  env_free_and_null(env, lb);
  env_free_and_null(env, ub);
  if (status) *status = st;
  return lp;
}

// ---------------------------------------------------------------- destruction

namespace {

void free_data(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  if (!d) return;
  if (lp_is_scaled(lp)) lp_drop_scaling(env, lp);
  d->rowscale_act = d->colscale_act = nullptr;
  env_free_and_null(env, d->rowscale);
  env_free_and_null(env, d->colscale);
  d->scale_mode = -1;
  env_free_and_null(env, d->slack_row);
  env_free_and_null(env, d->slack_val);
  env_free_and_null(env, d->matend);
  cache_destroy(env, &d->pending);
  env_free_and_null(env, d->objname);
  env_free_and_null(env, d->name);
  env_free_and_null(env, d->obj);
  env_free_and_null(env, d->rhs);
  env_free_and_null(env, d->sense);
  env_free_and_null(env, d->matbeg);
  env_free_and_null(env, d->matcnt);
  env_free_and_null(env, d->matind);
  env_free_and_null(env, d->matval);
  env_free_and_null(env, d->lb);
  env_free_and_null(env, d->ub);
  env_free_and_null(env, d->rngval);
  env_free_and_null(env, d->lb_aux);
  env_free_and_null(env, d->ub_aux);
  splx_disabled_rows_free(env, lp);
  mem_allocator *a = env_allocator(env);
  nameset_free(a, &d->colnames);
  nameset_free(a, &d->rownames);
  mip_free_problem_data(env, lp);
  env_free_and_null(env, d->orig_row);
  env_free_and_null(env, d->orig_col);
  env_free_and_null(env, lp->data);
}

}  // namespace

void lp_destroy(klvenv *env, klvlp **holder, int free_object) {
  if (!holder || !*holder || !env) return;
  klvlp *lp = *holder;
  bool env_ok = env_is_valid(env);
  // 1. Records with sub-problems of their own.
  qcp_free_problem_constraints(env, lp);
  sift_free_work(env, lp);
  qp_free_data(env, lp);
  qp_free_objscale(env, lp);
  barrier_free_state(env, lp);
  // 2. Sub-problems.
  if (env_ok) lp_discard_node_qcp(env, lp);
  lp_discard_indef_qp(env, lp);
  // 3. The fixed sub-problem (its start and generic callback survive in lp).
  if (env_ok) lp_discard_fixed_problem(env, lp);
  // 4. Derived records.
  if (env_ok) lp_discard_mip_copy(env, lp);
  mip_free_node_link(env, lp);
  mip_ext_free(env, lp);
  if (lp->presolve) {
    // A record kept for a change under way would outlive the problem.
    lp->presolve->state = PRE_STATE_NONE;
    pre_free_record(env, lp);
  }
  pre_free_attachments(env, lp);
  price_free_row_matrix(env, lp);
  dual_free_work(env, lp);
  lp_discard_aux_arrays(env, lp);
  refiner_free_block(env, &lp->refiner_block);
  price_free_primal(env, lp);
  qp_free_splx_work(env, lp);
  lp_discard_splx_work(env, lp);
  lu_free_factor_by_layout(env, lp);
  lp_discard_splx_state(env, lp);
  lp_discard_warmstart(env, lp);
  lp_discard_start_extra(env, lp);
  mip_stats_free(env, lp);
  miqp_free_kkt(env, lp);
  solpool_free_filters(env, lp);
  solpool_free(env, lp);
  anno_store_free(env, &lp->anno_long);
  anno_store_free(env, &lp->anno_dbl);
  benders_record_free(env, &lp->benders);
  // 5. The data.
  free_data(env, lp);
  // 6. The object.
  if (free_object) {
    lp->self = nullptr;
    env_free(env, lp);
    *holder = nullptr;
  }
}

void lp_free(klvenv *env, klvlp **holder) {
  if (!holder || !*holder) return;
  if ((*holder)->self != *holder) return;  // not a problem object
  lp_unlink(env, *holder);
  lp_destroy(env, holder, 1);
  *holder = nullptr;
}

void lp_exchange_contents(klvenv *env, klvlp *target, klvlp *backup) {
  if (!target || !backup || target == backup) return;
  int keep_t = target->swap_keep, keep_b = backup->swap_keep;
  klvlp *t = target;
  lp_destroy(env, &t, 0);
  lp_unlink(env, target);
  lp_unlink(env, backup);
  klvenv *owner_t = target->owner_env, *owner_b = backup->owner_env;
  int kind_t = target->obj_kind, kind_b = backup->obj_kind;
  klvlp *root_t = target->root_lp, *home_t = target->home_lp;
  klvlp *root_b = backup->root_lp, *home_b = backup->home_lp;
  bool t_own_gcb = target->gcb == &target->gcb_own;
  bool b_own_gcb = backup->gcb == &backup->gcb_own;
  klvlp tmp;
  memcpy((void *)&tmp, (const void *)target, sizeof(klvlp));
  memcpy((void *)target, (const void *)backup, sizeof(klvlp));
  memcpy((void *)backup, (const void *)&tmp, sizeof(klvlp));
  target->self = target;
  backup->self = backup;
  target->owner_env = owner_t;
  backup->owner_env = owner_b;
  target->obj_kind = kind_t;
  backup->obj_kind = kind_b;
  lp_node(target)->prev = lp_node(target)->next = nullptr;
  lp_node(backup)->prev = lp_node(backup)->next = nullptr;
  target->root_lp = root_t;
  target->home_lp = home_t;
  backup->root_lp = root_b;
  backup->home_lp = home_b;
  target->swap_keep = keep_t;
  backup->swap_keep = keep_b;
  // A callback triple that pointed at the record's own words keeps doing so.
  if (b_own_gcb) target->gcb = &target->gcb_own;
  if (t_own_gcb) backup->gcb = &backup->gcb_own;
  env_link_object(env, lp_node(target));
  env_link_object(env, lp_node(backup));
}

// ---------------------------------------------------------------- problem references

int lp_store_handle(klvenv *, klvserializer *s, const klvlp *lp) {
  unsigned char bytes[16] = {0};
  uintptr_t addr = (uintptr_t)lp;
  memcpy(bytes, &addr, sizeof(addr));
  return s->addbytes(s, 16, bytes);
}

namespace {
// Whether the address is a problem on an object list of the environment's tree.
bool is_listed_problem(klvenv *root, const void *addr) {
  klvenv *stack[64];
  int top = 0;
  stack[top++] = root;
  while (top > 0) {
    klvenv *c = stack[--top];
    for (env_object_node *n = c->obj_head; n; n = n->next) {
      if (n->kind == ENV_OBJ_PROBLEM && (const void *)n == addr) return true;
      if (n->kind == ENV_OBJ_CHILD && n->object && top < 64) stack[top++] = (klvenv *)n->object;
    }
  }
  return false;
}
}  // namespace

int lp_load_handle(klvenv *env, klvdeserializer *d, klvlp **out) {
  *out = nullptr;
  unsigned char bytes[16];
  int st = d->getbytes(d, 16, bytes);
  if (st) return st;
  uintptr_t addr = 0;
  memcpy(&addr, bytes, sizeof(addr));
  if (!addr) return 0;
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  // The address comes from a byte string: it is used only once it is known
  // to be a problem of this environment.
  if (!is_listed_problem(env_root(env, nullptr), (const void *)addr))
    return KLVERR_LP_NOT_IN_ENVIRONMENT;
  st = env_check(env, (const void *)addr);
  if (st) return st;
  *out = (klvlp *)addr;
  return 0;
}

// ---------------------------------------------------------------- counts

int lp_get_numcols(klvenv *, const klvlp *lp) {
  if (!lp || !lp->data) return 0;
  const lp_pending *p = lp->data->pending;
  return lp->data->ncols + (p && !p->empty ? p->ncols : 0);
}

int lp_get_numrows(klvenv *, const klvlp *lp) {
  if (!lp || !lp->data) return 0;
  const lp_pending *p = lp->data->pending;
  return lp->data->nrows + (p && !p->empty ? p->nrows : 0);
}

int64_t lp_get_numnz(klvenv *env, klvlp *lp, int *status) {
  if (status) *status = 0;
  if (!lp || !lp->data) return 0;
  const lp_pending *p = lp->data->pending;
  if (p && !p->empty && p->coef_mode == CACHE_COEF_TRIPLETS) {
    int st = problem_check(env, lp);
    if (st) {
      if (status) *status = st;
      return 0;
    }
  }
  const lp_data *d = lp->data;
  int64_t n = 0;
  for (int j = 0; j < d->ncols; j++) n += d->matcnt[j];
  detclock_charge(env_clock(env), (uint64_t)d->ncols);
  p = d->pending;
  if (p && !p->empty) n += p->nnz;
  return n;
}
