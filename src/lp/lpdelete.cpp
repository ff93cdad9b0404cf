// Deleting rows and columns, by inclusive range or by status array.  Every
// array and list that is indexed by row or column follows: the row and
// column arrays, the matrix, the names, the slack list, the warm start with
// its norms, special ordered sets, the MIP priority order and the records of
// other parts (annotations, indicators, general and quadratic constraints,
// MIP starts, solution-pool filters), which renumber themselves.
//
// Everything that can fail (merging pending additions, the work map, a
// missing renumbering service for a record the problem holds) is done before
// the first item is touched, so a failed deletion changes nothing.
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "formats/anno.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "simplex/disabled.h"
#include "util/check.h"

// Renumbering services of the records of other parts.  While one is not
// linked in, a deletion from a problem that holds such a record is refused
// with KLVERR_UNSUPPORTED_OPERATION before anything changes.
#pragma weak anno_delete_range
#pragma weak anno_delete_marked
#pragma weak gc_indlist_del_rows
#pragma weak gc_indlist_del_setrows
#pragma weak gc_store_del_cols
#pragma weak gc_store_del_setcols
#pragma weak mip_starts_del_cols
#pragma weak mip_starts_del_setcols
#pragma weak solpool_filters_del_cols
#pragma weak solpool_filters_del_setcols
#pragma weak qp_del_cols
#pragma weak qp_del_setcols
#pragma weak qcp_del_cols
#pragma weak qcp_del_setcols

namespace {

// Old-to-new numbering of a deletion over n items: an inclusive range, or a
// map holding -1 for a deleted item and the new index of a kept one.
struct renumber {
  int n = 0;
  int begin = 0, end = -1;
  const int *map = nullptr;
  int removed = 0;

  int operator()(int i) const {
    if (map) return (i >= 0 && i < n) ? map[i] : -1;
    if (i < begin) return i;
    if (i > end) return i - (end - begin + 1);
    return -1;
  }
  int kept() const { return n - removed; }
};

renumber range_renumber(int n, int begin, int end) {
  renumber r;
  r.n = n;
  r.begin = begin;
  r.end = end;
  r.removed = end - begin + 1;
  return r;
}

// The flags of a status array (1 deletes) as a map; the number deleted.
int flags_to_map(const int *status, int n, int *map) {
  int next = 0;
  for (int i = 0; i < n; i++) map[i] = status[i] == 1 ? -1 : next++;
  return n - next;
}

renumber map_renumber(int n, const int *map, int removed) {
  renumber r;
  r.n = n;
  r.map = map;
  r.removed = removed;
  return r;
}

// Compacts an array of n items (null: nothing).  Kept items move down in
// order, so one forward pass suffices.
template <class T> void compact(T *a, const renumber &r) {
  if (!a || r.removed == 0) return;
  if (!r.map) {
    if (r.end + 1 < r.n)
      memmove(a + r.begin, a + r.end + 1, (size_t)(r.n - r.end - 1) * sizeof(T));
    return;
  }
  for (int i = 0; i < r.n; i++)
    if (r.map[i] >= 0 && r.map[i] != i) a[r.map[i]] = a[i];
}

// Dual pricing norms: pairs of a norm and a head (j >= 0 column j, -i-1 row
// i).  Heads of the deleted kind are renumbered or dropped with their norm.
void renumber_dnorms(lp_warmstart *ws, const renumber &r, bool rows) {
  if (!ws || !ws->dnorm || !ws->dnorm_head || ws->ndnorm <= 0) return;
  int w = 0;
  for (int k = 0; k < ws->ndnorm; k++) {
    int h = ws->dnorm_head[k];
    if ((h < 0) == rows) {
      int ni = r(rows ? -h - 1 : h);
      if (ni < 0) continue;
      h = rows ? -ni - 1 : ni;
    }
    ws->dnorm_head[w] = h;
    ws->dnorm[w] = ws->dnorm[k];
    w++;
  }
  ws->ndnorm = w;
}

// Index lists that keep the order of their entries: deleted entries go (with
// their parallel values), kept ones take their new index.
void renumber_list(int *ind, int *count, const renumber &r, int *par1, int *par2,
                   double *par3) {
  int w = 0;
  for (int k = 0; k < *count; k++) {
    int ni = r(ind[k]);
    if (ni < 0) continue;
    ind[w] = ni;
    if (par1) par1[w] = par1[k];
    if (par2) par2[w] = par2[k];
    if (par3) par3[w] = par3[k];
    w++;
  }
  *count = w;
}

// Members of special ordered sets; a set may become empty and stays.
void renumber_sos(sos_store *sos, const renumber &r) {
  if (!sos || sos->count <= 0 || !sos->begins || !sos->members) return;
  int64_t w = 0, next = sos->begins[0];
  for (int s = 0; s < sos->count; s++) {
    int64_t b = next, e = sos->begins[s + 1];
    next = e;
    sos->begins[s] = w;
    for (int64_t p = b; p < e; p++) {
      int ni = r(sos->members[p]);
      if (ni < 0) continue;
      sos->members[w] = ni;
      if (sos->weights) sos->weights[w] = sos->weights[p];
      w++;
    }
  }
  sos->begins[sos->count] = w;
}

void renumber_order(mip_ext *mip, const renumber &r) {
  if (!mip || !mip->order || !mip->order->indices) return;
  mip_order *o = mip->order;
  renumber_list(o->indices, &o->count, r, o->priorities, o->directions, nullptr);
}

// Matrix entries of deleted rows leave their column, the others take their
// new row index; entries never move between columns.
uint64_t renumber_matrix_rows(lp_data *d, const renumber &r) {
  uint64_t work = 0;
  for (int j = 0; j < d->ncols_rng; j++) {
    int64_t beg = d->matbeg[j], w = beg;
    for (int64_t p = beg; p < beg + d->matcnt[j]; p++) {
      int ni = r(d->matind[p]);
      if (ni < 0) continue;
      d->matind[w] = ni;
      d->matval[w] = d->matval[p];
      w++;
    }
    work += (uint64_t)d->matcnt[j] + 1;
    d->matcnt[j] = (int)(w - beg);
    if (d->matend) d->matend[j] = w;
  }
  return work;
}

bool all_matrix_columns_empty(const lp_data *d, int upto) {
  for (int j = 0; j < upto; j++)
    if (d->matcnt[j] > 0) return false;
  return true;
}

// Arrays of rows: data, scale factors and the row part of the warm start.
void compact_rows(klvlp *lp, const renumber &r) {
  lp_data *d = lp->data;
  compact(d->sense, r);
  compact(d->rhs, r);
  compact(d->rngval, r);
  compact(d->rowscale, r);
  if (d->rowscale_act && d->rowscale_act != d->rowscale) compact(d->rowscale_act, r);
  if (lp_warmstart *ws = lp->warmstart) {
    compact(ws->rpnorm, r);
    compact(ws->rstat, r);
    compact(ws->slack, r);
    compact(ws->pi, r);
  }
}

bool store_has_entries(const anno_store *s) { return s && s->count > 0; }

// A record of the problem that must follow a row deletion, without its service.
bool rows_unsupported(const klvlp *lp, bool set) {
  const lp_data *d = lp->data;
  if (d->indicators && d->indicators->count > 0 &&
      !(set ? (void *)gc_indlist_del_setrows : (void *)gc_indlist_del_rows))
    return true;
  if ((store_has_entries(lp->anno_dbl) || store_has_entries(lp->anno_long)) &&
      !(set ? (void *)anno_delete_marked : (void *)anno_delete_range))
    return true;
  return false;
}

// The same for a column deletion.
bool cols_unsupported(klvenv *env, const klvlp *lp, bool set) {
  if ((store_has_entries(lp->anno_dbl) || store_has_entries(lp->anno_long)) &&
      !(set ? (void *)anno_delete_marked : (void *)anno_delete_range))
    return true;
  if (gc_num_constraints(env, lp) > 0 &&
      !(set ? (void *)gc_store_del_setcols : (void *)gc_store_del_cols))
    return true;
  if (lp->mip && lp->mip->starts && lp->mip->starts->count > 0 &&
      !(set ? (void *)mip_starts_del_setcols : (void *)mip_starts_del_cols))
    return true;
  if (lp_has_qp_data(lp) && !(set ? (void *)qp_del_setcols : (void *)qp_del_cols)) return true;
  if (lp_is_qcp_type(lp) && lp->qcp && lp->qcp->count > 0 &&
      !(set ? (void *)qcp_del_setcols : (void *)qcp_del_cols))
    return true;
  const klvlp *root = lp->root_lp ? lp->root_lp : lp;
  if (root->pool_filters && root->pool_filters->count > 0 &&
      !(set ? (void *)solpool_filters_del_setcols : (void *)solpool_filters_del_cols))
    return true;
  return false;
}

// User cuts and lazy constraints do not survive a column deletion.
void free_cut_lists(klvenv *env, klvlp *lp) {
  lp_data *d = lp->data;
  if (d->usercuts && d->usercuts->count > 0) {
    msg_printf(env, env->chan_warning, "Warning:  User cuts freed during column deletion.\n");
    cut_list_free(env, &d->usercuts);
  }
  if (d->lazycons && d->lazycons->count > 0) {
    msg_printf(env, env->chan_warning,
               "Warning:  Lazy constraints freed during column deletion.\n");
    cut_list_free(env, &d->lazycons);
  }
}

// Scaling goes when no coefficient is left to scale.
void drop_scaling_if_empty(klvenv *env, klvlp *lp, int upto) {
  lp_data *d = lp->data;
  if (!lp_has_scale_factors(lp) && !lp_is_scaled(lp)) return;
  if (d->nrows == 0 || upto == 0 || all_matrix_columns_empty(d, upto)) lp_drop_scaling(env, lp);
}

// Start of every deletion: the problem complete, then the range checked.
int deletion_start(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  return problem_check(env, lp);
}

// Moves the column items of j into slot k (k < j): data, matrix pointers,
// scale factors and, for structural columns, the warm start.
void move_column(klvlp *lp, int j, int k, bool structural) {
  lp_data *d = lp->data;
  d->obj[k] = d->obj[j];
  d->lb[k] = d->lb[j];
  d->ub[k] = d->ub[j];
  if (d->ctype) d->ctype[k] = d->ctype[j];
  d->matbeg[k] = d->matbeg[j];
  d->matcnt[k] = d->matcnt[j];
  if (d->matend) d->matend[k] = d->matend[j];
  if (d->colscale) d->colscale[k] = d->colscale[j];
  if (d->colscale_act && d->colscale_act != d->colscale) d->colscale_act[k] = d->colscale_act[j];
  if (d->lb_aux) d->lb_aux[k] = d->lb_aux[j];
  if (d->ub_aux) d->ub_aux[k] = d->ub_aux[j];
  if (!structural) return;
  if (lp_warmstart *ws = lp->warmstart) {
    if (ws->cstat) ws->cstat[k] = ws->cstat[j];
    if (ws->x) ws->x[k] = ws->x[j];
    if (ws->dj) ws->dj[k] = ws->dj[j];
  }
}

// Column part shared by both forms once the numbering is known: moves the
// structural columns, then the range columns behind them, and renumbers the
// column lists.  Returns the number of deleted columns whose type is not 'C'.
int compact_columns(klvlp *lp, const renumber &r) {
  lp_data *d = lp->data;
  int ints = 0;
  for (int j = 0; j < d->ncols; j++) {
    int k = r(j);
    if (k < 0) {
      if (d->ctype && d->ctype[j] != 'C') ints++;
      continue;
    }
    if (k != j) move_column(lp, j, k, true);
  }
  int kept = r.kept();
  for (int j = d->ncols; j < d->ncols_rng; j++) move_column(lp, j, kept + (j - d->ncols), false);
  // Primal pricing norms of the columns below npnorm.
  if (lp_warmstart *ws = lp->warmstart; ws && ws->cpnorm && ws->npnorm > 0) {
    int w = 0;
    int limit = ws->npnorm < d->ncols ? ws->npnorm : d->ncols;
    for (int j = 0; j < limit; j++) {
      int k = r(j);
      if (k < 0) continue;
      ws->cpnorm[k] = ws->cpnorm[j];
      w++;
    }
    ws->npnorm = w;
  }
  renumber_order(lp->mip, r);
  renumber_sos(d->sos, r);
  return ints;
}

void lower_column_counts(lp_data *d, int n, int ints) {
  d->ncols -= n;
  d->ncols_rng -= n;
  d->ncols_slk -= n;
  d->ncols_work -= n;
  d->nint -= ints;
  if (d->nint < 0) d->nint = 0;
}

}  // namespace

// ---------------------------------------------------------------- rows

int lp_del_rows(klvenv *env, klvlp *lp, int begin, int end) {
  int st = deletion_start(env, lp);
  if (st) return st;
  lp_data *d = lp->data;
  if (begin < 0 || end >= d->nrows || begin > end + 1) return KLVERR_INDEX_RANGE;
  if (rows_unsupported(lp, false)) return KLVERR_UNSUPPORTED_OPERATION;
  lp_discard_derived(env, lp, LPCHG_DELROWS);
  solpool_note_change(env, lp, 1);
  if (begin > end) return 0;
  renumber r = range_renumber(d->nrows, begin, end);
  int n = r.removed;
  renumber_dnorms(lp->warmstart, r, true);
  if (d->rownames) {
    int last = nameset_count(d->rownames) - 1;
    if (begin <= last) nameset_delete_range(env_allocator(env), d->rownames, begin, end < last ? end : last);
  }
  compact_rows(lp, r);
  uint64_t work = renumber_matrix_rows(d, r);
  d->nrows -= n;
  if (d->rngval) {
    lp_drop_range_cols(lp, 0);
    lp_invalidate_slack_list(lp);
  } else {
    splx_remove_artificials(lp);
    if (d->slacks_valid && d->slack_row && d->slack_val) {
      // The list is in row order: keep the entries of rows below begin and
      // write those of the later rows again.
      int kept = 0, listed = d->ncols_slk - d->ncols_rng;
      while (kept < listed && d->slack_row[kept] < begin) kept++;
      for (int i = begin; i < d->nrows; i++) {
        char s = d->sense[i];
        if (s != 'L' && s != 'G') continue;
        d->slack_row[kept] = i;
        d->slack_val[kept] = s == 'L' ? 1.0 : -1.0;
        kept++;
      }
      d->ncols_slk = d->ncols_work = d->ncols_rng + kept;
      work += (uint64_t)(d->nrows - begin);
    } else {
      lp_invalidate_slack_list(lp);
    }
  }
  drop_scaling_if_empty(env, lp, d->ncols_rng);
  if (d->indicators && gc_indlist_del_rows) gc_indlist_del_rows(d->indicators, begin, end);
  if (anno_delete_range) {
    anno_delete_range(lp->anno_dbl, 2, begin, end);
    anno_delete_range(lp->anno_long, 2, begin, end);
  }
  if (d->nrows == 0) nameset_free(env_allocator(env), &d->rownames);
  st = splx_disabled_rows_rows_deleted(env, lp, begin, end, r.n);
  detclock_charge(env_clock(env), 2 * work + 6 * (uint64_t)r.n);
  return st;
}

int lp_del_setrows(klvenv *env, klvlp *lp, int *status) {
  int st = deletion_start(env, lp);
  if (st) return st;
  if (!status) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  if (rows_unsupported(lp, true)) return KLVERR_UNSUPPORTED_OPERATION;
  int m = d->nrows;
  int *map = env_alloc_array<int>(env, m);
  if (!map) return KLVERR_NO_MEMORY;
  lp_discard_derived(env, lp, LPCHG_DELSETROWS);
  solpool_note_change(env, lp, 1);
  renumber r = map_renumber(m, map, flags_to_map(status, m, map));
  memcpy(status, map, (size_t)m * sizeof(int));
  // The name set writes the same numbering into the marks it is given.
  if (d->rownames) nameset_delete_marked(env_allocator(env), d->rownames, status);
  renumber_dnorms(lp->warmstart, r, true);
  compact_rows(lp, r);
  uint64_t work = renumber_matrix_rows(d, r);
  d->nrows = r.kept();
  if (d->rngval) lp_drop_range_cols(lp, 0);
  lp_invalidate_slack_list(lp);
  drop_scaling_if_empty(env, lp, d->ncols_rng);
  if (d->indicators && gc_indlist_del_setrows) gc_indlist_del_setrows(d->indicators, map);
  if (anno_delete_marked) {
    anno_delete_marked(lp->anno_dbl, 2, map);
    anno_delete_marked(lp->anno_long, 2, map);
  }
  if (d->nrows == 0) nameset_free(env_allocator(env), &d->rownames);
  st = splx_disabled_rows_setrows_deleted(env, lp, map, m);
  env_free(env, map);
  detclock_charge(env_clock(env), 2 * work + 8 * (uint64_t)m);
  return st;
}

// ---------------------------------------------------------------- columns

int lp_del_cols(klvenv *env, klvlp *lp, int begin, int end) {
  int st = deletion_start(env, lp);
  if (st) return st;
  lp_data *d = lp->data;
  if (begin < 0 || end >= d->ncols || begin > end + 1) return KLVERR_INDEX_RANGE;
  if (cols_unsupported(env, lp, false)) return KLVERR_UNSUPPORTED_OPERATION;
  lp_discard_derived(env, lp, LPCHG_DELCOLS);
  solpool_note_change(env, lp, 1);
  if (begin > end) return 0;
  if (anno_delete_range) {
    anno_delete_range(lp->anno_dbl, 1, begin, end);
    anno_delete_range(lp->anno_long, 1, begin, end);
  }
  free_cut_lists(env, lp);
  renumber r = range_renumber(d->ncols, begin, end);
  renumber_dnorms(lp->warmstart, r, false);
  if (d->colnames) {
    int last = nameset_count(d->colnames) - 1;
    if (begin <= last) nameset_delete_range(env_allocator(env), d->colnames, begin, end < last ? end : last);
  }
  int ncols_rng = d->ncols_rng;
  int ints = compact_columns(lp, r);
  if (lp->mip && lp->mip->starts && mip_starts_del_cols) mip_starts_del_cols(lp->mip->starts, begin, end);
  if (d->gc_store && gc_store_del_cols) gc_store_del_cols(env, lp, begin, end);
  if (lp_has_qp_data(lp) && qp_del_cols) qp_del_cols(lp, begin, end);
  if (lp_is_qcp_type(lp) && lp->qcp && qcp_del_cols) qcp_del_cols(env, lp, begin, end);
  if (solpool_filters_del_cols) solpool_filters_del_cols(env, lp, begin, end);
  lower_column_counts(d, r.removed, ints);
  drop_scaling_if_empty(env, lp, d->ncols);
  if (d->ncols == 0) nameset_free(env_allocator(env), &d->colnames);
  detclock_charge(env_clock(env), 12 * (uint64_t)ncols_rng);
  return 0;
}

int lp_del_setcols(klvenv *env, klvlp *lp, int *status) {
  int st = deletion_start(env, lp);
  if (st) return st;
  if (!status) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  if (cols_unsupported(env, lp, true)) return KLVERR_UNSUPPORTED_OPERATION;
  int n = d->ncols;
  int *map = env_alloc_array<int>(env, n);
  if (!map) return KLVERR_NO_MEMORY;
  lp_discard_derived(env, lp, LPCHG_DELSETCOLS);
  solpool_note_change(env, lp, 1);
  renumber r = map_renumber(n, map, flags_to_map(status, n, map));
  // The general-constraint store may run out of memory: it goes first, while
  // nothing else has changed.
  if (d->gc_store && gc_store_del_setcols && (st = gc_store_del_setcols(env, lp, map))) {
    env_free(env, map);
    return st;
  }
  free_cut_lists(env, lp);
  memcpy(status, map, (size_t)n * sizeof(int));
  renumber_dnorms(lp->warmstart, r, false);
  if (d->colnames) nameset_delete_marked(env_allocator(env), d->colnames, status);
  int ncols_rng = d->ncols_rng;
  int ints = compact_columns(lp, r);
  if (lp->mip && lp->mip->starts && mip_starts_del_setcols)
    mip_starts_del_setcols(lp->mip->starts, map, map);
  if (anno_delete_marked) {
    anno_delete_marked(lp->anno_dbl, 1, map);
    anno_delete_marked(lp->anno_long, 1, map);
  }
  if (lp_has_qp_data(lp) && qp_del_setcols) qp_del_setcols(lp, map, map);
  if (lp_is_qcp_type(lp) && lp->qcp && qcp_del_setcols) qcp_del_setcols(env, lp, map, map);
  if (solpool_filters_del_setcols) solpool_filters_del_setcols(env, lp, map, map);
  lower_column_counts(d, r.removed, ints);
  drop_scaling_if_empty(env, lp, d->ncols);
  if (d->ncols == 0) nameset_free(env_allocator(env), &d->colnames);
  env_free(env, map);
  detclock_charge(env_clock(env), 12 * (uint64_t)ncols_rng);
  return 0;
}
