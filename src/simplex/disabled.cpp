// Disabled-row record: life cycle, resizing with the problem, the exclusion
// (apply and restore), scaling of the hidden data, and the copy into a clone.
#include "simplex/disabled.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "env/detclock.h"
#include "env/mem.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/disabled_int.h"
#include "simplex/dual.h"
#include "simplex/dualprice.h"
#include "simplex/dynrows.h"
#include "simplex/price.h"
#include "simplex/splx.h"

namespace {

splx_disabled_rows *record_of(const klvlp *lp) {
  return (lp && lp->data) ? lp->data->disabled : nullptr;
}

int at_least1(int64_t n) { return n > 0 ? (int)n : 1; }

void drop_saved(klvenv *env, splx_disabled_rows *r) {
  env_free_and_null(env, r->saved_block);
  r->col_counts = nullptr;
  r->touched_cols = nullptr;
  r->scratch = nullptr;
  r->saved_rhs = nullptr;
  r->saved_rng = nullptr;
  r->saved_ends = nullptr;
  r->saved_counts = nullptr;
  r->block_m = r->block_n = r->block_N = 0;
}

int make_position_map(klvenv *env, splx_disabled_rows *r, int m) {
  int *pos = env_alloc_array<int>(env, at_least1(m));
  int *work = env_calloc_array<int>(env, at_least1(m));
  if (!pos || !work) {
    env_free_and_null(env, pos);
    env_free_and_null(env, work);
    return KLVERR_NO_MEMORY;
  }
  env_free_and_null(env, r->row_work);
  env_free_and_null(env, r->position);
  r->position = pos;
  r->row_work = work;
  r->rows_len = m;
  for (int i = 0; i < m; i++) r->position[i] = -1;
  for (int k = 0; k < r->count; k++)
    if (r->rows[k] >= 0 && r->rows[k] < m) r->position[r->rows[k]] = k;
  return 0;
}

// The saved block for the present dimensions (see the record's layout).
int alloc_saved_block(klvenv *env, klvlp *lp, splx_disabled_rows *r) {
  const lp_data *d = lp->data;
  int64_t m = d->nrows, n = d->ncols, N = d->ncols_rng;
  int64_t mn = m > n ? m : n;
  uint64_t size = 0;
  if (!mem_size_add(&size, {{8, mn > 0 ? mn : 1},
                            {4, n > 0 ? n : 1},
                            {4, n > 0 ? n : 1},
                            {8, m > 0 ? m : 1},
                            {8, m > 0 ? m : 1},
                            {8, N > 0 ? N : 1},
                            {4, N > 0 ? N : 1}}))
    return KLVERR_NO_MEMORY;
  char *b = (char *)env_alloc(env, (size_t)size);
  if (!b) return KLVERR_NO_MEMORY;
  r->saved_block = b;
  auto carve = [&b](int64_t bytes) {
    char *p = b;
    b += mem_round16((uint64_t)bytes);
    return (void *)p;
  };
  r->scratch = (double *)carve(8 * (mn > 0 ? mn : 1));
  r->col_counts = (int *)carve(4 * (n > 0 ? n : 1));
  r->touched_cols = (int *)carve(4 * (n > 0 ? n : 1));
  r->saved_rhs = (double *)carve(8 * (m > 0 ? m : 1));
  r->saved_rng = (double *)carve(8 * (m > 0 ? m : 1));
  r->saved_ends = (int64_t *)carve(8 * (N > 0 ? N : 1));
  r->saved_counts = (int *)carve(4 * (N > 0 ? N : 1));
  std::memset(r->col_counts, 0, sizeof(int) * (size_t)(n > 0 ? n : 1));
  r->block_m = (int)m;
  r->block_n = (int)n;
  r->block_N = (int)N;
  return 0;
}

// Makes the row list hold at least `need` entries.
int grow_list(klvenv *env, splx_disabled_rows *r, int need) {
  if (r->capacity >= need && r->rows) return 0;
  int cap = r->capacity > 16 ? r->capacity : 16;
  while (cap < need) {
    if (cap > (1 << 29)) {
      cap = need;
      break;
    }
    cap *= 2;
  }
  int *rows = r->rows ? (int *)env_realloc(env, r->rows, sizeof(int) * (size_t)cap)
                      : env_alloc_array<int>(env, cap);
  if (!rows) return KLVERR_NO_MEMORY;
  r->rows = rows;
  r->capacity = cap;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- column partition

uint64_t splx_disabled_partition_column(lp_data *d, const int *position, int j, int64_t full_end) {
  int64_t begin = d->matbeg[j], a = begin, k = full_end;
  uint64_t moved = 0;
  while (a < k) {
    int i = d->matind[a];
    if (i < 0 || i >= d->nrows || position[i] < 0) {
      a++;
      continue;
    }
    k--;
    int ti = d->matind[a];
    double tv = d->matval[a];
    d->matind[a] = d->matind[k];
    d->matval[a] = d->matval[k];
    d->matind[k] = ti;
    d->matval[k] = tv;
    moved++;
  }
  d->matend[j] = k;
  d->matcnt[j] = (int)(k - begin);
  return moved;
}

void splx_disabled_partition_all(lp_data *d, splx_disabled_rows *r, detclock *clock) {
  uint64_t units = 0;
  for (int j = 0; j < d->ncols; j++) {
    units += 2 * splx_disabled_partition_column(d, r->position, j, r->saved_ends[j]) + 4;
    units += (uint64_t)(r->saved_ends[j] - d->matbeg[j]);
  }
  detclock_charge(clock, units);
}

// ---------------------------------------------------------------- life cycle

int splx_disabled_rows_create(klvenv *env, klvlp *lp, splx_disabled_rows **out) {
  *out = nullptr;
  auto *r = (splx_disabled_rows *)env_calloc(env, 1, sizeof(splx_disabled_rows));
  if (!r) return KLVERR_NO_MEMORY;
  int n = lp_get_numcols(env, lp), m = lp_get_numrows(env, lp);
  if (lp->data->ncols > n) n = lp->data->ncols;
  if (lp->data->nrows > m) m = lp->data->nrows;
  r->col_work = env_calloc_array<int>(env, at_least1(n));
  r->cols_len = n;
  if (!r->col_work || make_position_map(env, r, m)) {
    env_free_and_null(env, r->col_work);
    env_free(env, r);
    return KLVERR_NO_MEMORY;
  }
  *out = r;
  return 0;
}

void splx_disabled_rows_free(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r) return;
  drop_saved(env, r);
  env_free_and_null(env, r->rows);
  env_free_and_null(env, r->position);
  env_free_and_null(env, r->row_work);
  env_free_and_null(env, r->col_work);
  env_free_and_null(env, r->row_ends);
  env_free_and_null(env, lp->data->disabled);
}

void splx_disabled_rows_drop_saved(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  // While an exclusion is open the block holds the problem's working arrays.
  if (r && r->nesting == 0) drop_saved(env, r);
}

int splx_disabled_rows_cols_added(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r) return 0;
  int n = lp_get_numcols(env, lp);
  if (lp->data->ncols > n) n = lp->data->ncols;
  int *w = env_calloc_array<int>(env, at_least1(n));
  if (!w) return KLVERR_NO_MEMORY;
  env_free_and_null(env, r->col_work);
  r->col_work = w;
  r->cols_len = n;
  return 0;
}

int splx_disabled_rows_rows_added(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r) return 0;
  int m = lp_get_numrows(env, lp);
  if (lp->data->nrows > m) m = lp->data->nrows;
  return make_position_map(env, r, m);
}

namespace {
// Renumbers the list by a mapping of old rows to new ones (-1: deleted).
template <class Map> int renumber_rows(klvenv *env, klvlp *lp, Map map, int m_old) {
  splx_disabled_rows *r = record_of(lp);
  if (!r) return 0;
  int kept = 0;
  for (int k = 0; k < r->count; k++) {
    int i = r->rows[k];
    int ni = (i >= 0 && i < m_old) ? map(i) : -1;
    if (ni >= 0) r->rows[kept++] = ni;
  }
  r->count = kept;
  detclock_charge(env_clock(env), 3 * (uint64_t)kept + 2);
  // The saved values and row ends were keyed by the old numbering.
  if (r->nesting == 0) drop_saved(env, r);
  env_free_and_null(env, r->row_ends);
  int m = lp->data->nrows;
  return make_position_map(env, r, m);
}
}  // namespace

int splx_disabled_rows_rows_deleted(klvenv *env, klvlp *lp, int begin, int end, int m_old) {
  if (begin > end) return 0;
  const int removed = end - begin + 1;
  return renumber_rows(
      env, lp,
      [=](int i) { return i < begin ? i : (i > end ? i - removed : -1); }, m_old);
}

int splx_disabled_rows_setrows_deleted(klvenv *env, klvlp *lp, const int *map, int m_old) {
  if (!map) return 0;
  return renumber_rows(env, lp, [=](int i) { return map[i]; }, m_old);
}

int splx_disabled_rows_alloc_row_ends(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r || r->row_ends) return 0;
  r->row_ends = env_calloc_array<int64_t>(env, at_least1(lp->data->nrows));
  return r->row_ends ? 0 : KLVERR_NO_MEMORY;
}

void splx_disabled_rows_free_row_ends(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (r) env_free_and_null(env, r->row_ends);
}

bool splx_has_disabled_rows(const klvlp *lp) {
  const splx_disabled_rows *r = record_of(lp);
  return r && r->count > 0;
}

const int *splx_disabled_rows_list(const klvlp *lp, int *count) {
  const splx_disabled_rows *r = record_of(lp);
  if (!r) {
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = r->count;
  return r->rows;
}

void splx_disabled_col_ends(const klvlp *lp, int64_t **active, int64_t **saved) {
  const splx_disabled_rows *r = record_of(lp);
  if (r && r->count > 0 && r->nesting > 0) {
    if (active) *active = lp->data->matend;
    if (saved) *saved = r->saved_ends;
  } else {
    if (active) *active = nullptr;
    if (saved) *saved = nullptr;
  }
}

void price_disabled_row_arrays(const klvlp *lp, int64_t **rowmat_end, int64_t **row_ends,
                               int **position) {
  const splx_disabled_rows *r = record_of(lp);
  const price_row_matrix *pm = lp ? lp->price_rowmat : nullptr;
  bool ok = r && pm && pm->valid;
  if (rowmat_end) *rowmat_end = ok ? pm->row_end : nullptr;
  if (row_ends) *row_ends = ok ? r->row_ends : nullptr;
  if (position) *position = ok ? r->position : nullptr;
}

// ---------------------------------------------------------------- list edits between exclusions

int splx_disabled_rows_list_add(klvenv *env, klvlp *lp, int count, const int *rows) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (count <= 0 || !rows) return 0;
  lp_data *d = lp->data;
  splx_disabled_rows *r = d->disabled;
  if (r && r->nesting > 0) return KLVERR_BAD_ARGUMENT;
  if (!r) {
    if (int st = splx_disabled_rows_create(env, lp, &r)) return st;
    d->disabled = r;
  }
  const int m = d->nrows;
  if (r->rows_len < m) {
    if (int st = make_position_map(env, r, m)) return st;
  }
  if (r->capacity < r->count + count || !r->rows) {
    if (int st = grow_list(env, r, r->count + count)) return st;
  }
  for (int k = 0; k < count; k++) {
    const int i = rows[k];
    if (i < 0 || i >= m || r->position[i] >= 0) continue;
    r->position[i] = r->count;
    r->rows[r->count++] = i;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)count + 1);
  return 0;
}

int splx_disabled_rows_list_remove(klvenv *env, klvlp *lp, int count, const int *rows) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  splx_disabled_rows *r = record_of(lp);
  if (count <= 0 || !rows || !r || !r->position) return 0;
  if (r->nesting > 0) return KLVERR_BAD_ARGUMENT;
  for (int k = 0; k < count; k++) {
    const int i = rows[k];
    if (i < 0 || i >= r->rows_len) continue;
    const int at = r->position[i];
    if (at < 0 || at >= r->count) continue;
    const int last = r->rows[--r->count];
    r->rows[at] = last;
    r->position[last] = at;
    r->position[i] = -1;
  }
  detclock_charge(env_clock(env), 4 * (uint64_t)count + 1);
  return 0;
}

// ---------------------------------------------------------------- exclusion

int splx_disable_rows_apply(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  splx_disabled_rows *r = d->disabled;
  if (!r) {
    int st = splx_disabled_rows_create(env, lp, &r);
    if (st) return st;
    d->disabled = r;
  }
  const int m = d->nrows, n = d->ncols, N = d->ncols_rng;
  if (r->rows_len < m) {
    if (int st = make_position_map(env, r, m)) return st;
  }
  if (r->cols_len < n) {
    if (int st = splx_disabled_rows_cols_added(env, lp)) return st;
  }
  if (r->capacity < m || !r->rows) {
    if (int st = grow_list(env, r, m > 0 ? m : 1)) return st;
  }
  if (r->saved_block && r->nesting == 0 &&
      (r->block_m != m || r->block_n != n || r->block_N != N))
    drop_saved(env, r);
  if (!r->saved_block) {
    if (int st = alloc_saved_block(env, lp, r)) return st;
  }
  if (r->nesting++ > 0) return 0;
  detclock *clock = env_clock(env);
  if (N > 0) {
    std::memcpy(r->saved_ends, d->matend, sizeof(int64_t) * (size_t)N);
    std::memcpy(r->saved_counts, d->matcnt, sizeof(int) * (size_t)N);
  }
  int64_t *te = d->matend;
  d->matend = r->saved_ends;
  r->saved_ends = te;
  int *tc = d->matcnt;
  d->matcnt = r->saved_counts;
  r->saved_counts = tc;
  detclock_charge(clock, 3 * (uint64_t)N);
  if (r->count > 0) {
    splx_disabled_partition_all(d, r, clock);
    double *work_rhs = lp->splx_work ? lp->splx_work->rhs_work : nullptr;
    for (int k = 0; k < r->count; k++) {
      int i = r->rows[k];
      r->saved_rhs[i] = d->rhs[i];
      d->rhs[i] = 0.0;
      if (work_rhs) work_rhs[i] = 0.0;
      if (d->rngval) r->saved_rng[i] = d->rngval[i];
    }
    detclock_charge(clock, 4 * (uint64_t)r->count);
  }
  return 0;
}

void splx_disable_rows_restore(klvenv *env, klvlp *lp) {
  splx_disabled_rows *r = record_of(lp);
  if (!r || r->nesting <= 0) return;
  if (--r->nesting > 0) return;
  lp_data *d = lp->data;
  int64_t *te = d->matend;
  d->matend = r->saved_ends;
  r->saved_ends = te;
  int *tc = d->matcnt;
  d->matcnt = r->saved_counts;
  r->saved_counts = tc;
  for (int k = 0; k < r->count; k++) {
    int i = r->rows[k];
    d->rhs[i] = r->saved_rhs[i];
    if (d->rngval) d->rngval[i] = r->saved_rng[i];
  }
  detclock_charge(env_clock(env), 4 * (uint64_t)r->count + 2);
  if (r->count > 0)
    splx_rowmat_enable_rows(env, lp, r->count, r->rows, r->touched_cols, r->col_counts);
  // The counts of returning entries are kept at 0 between uses.
  if (r->col_counts && r->block_n > 0)
    std::memset(r->col_counts, 0, sizeof(int) * (size_t)r->block_n);
}

// ---------------------------------------------------------------- scaling of hidden data

namespace {
template <class Op> void convert_hidden(klvlp *lp, detclock *clock, Op op) {
  splx_disabled_rows *r = record_of(lp);
  if (!r || r->count == 0) return;
  lp_data *d = lp->data;
  if (!d->rowscale || !d->colscale) return;
  uint64_t units = 0;
  if (r->nesting > 0 && r->saved_ends) {
    for (int j = 0; j < d->ncols; j++) {
      for (int64_t k = d->matend[j]; k < r->saved_ends[j]; k++) {
        int i = d->matind[k];
        if (i >= 0 && i < d->nrows) d->matval[k] = op(d->matval[k], d->rowscale[i] * d->colscale[j]);
      }
      units += (uint64_t)(r->saved_ends[j] - d->matend[j]) + 1;
    }
    for (int k = 0; k < r->count; k++) {
      int i = r->rows[k];
      if (r->saved_rhs[i] != 0.0) r->saved_rhs[i] = op(r->saved_rhs[i], d->rowscale[i]);
    }
  }
  if (clock) detclock_charge(clock, 2 * units + 2 * (uint64_t)r->count);
}
}  // namespace

// Scaled values are a / (r c) and b / r; the range values stay unscaled.
void splx_disabled_rows_rescale(klvlp *lp, detclock *clock) {
  convert_hidden(lp, clock, [](double v, double f) { return v / f; });
}
void splx_disabled_rows_unscale(klvlp *lp, detclock *clock) {
  convert_hidden(lp, clock, [](double v, double f) { return v * f; });
}

// ---------------------------------------------------------------- copy into a clone

int splx_disabled_rows_copy(klvenv *env, klvlp *clone, const splx_disabled_rows *src) {
  if (!src || src->count == 0 || !lp_is_valid(clone)) return 0;
  lp_data *d = clone->data;
  splx_disabled_rows *r = d->disabled;
  if (!r) {
    int st = splx_disabled_rows_create(env, clone, &r);
    if (st) return st;
    d->disabled = r;
  }
  const int m = d->nrows;
  if (r->rows_len < m) {
    if (int st = make_position_map(env, r, m)) return st;
  }
  if (r->capacity < r->count + src->count || !r->rows) {
    if (int st = grow_list(env, r, r->count + src->count)) return st;
  }
  int first = r->count;
  for (int k = 0; k < src->count; k++) {
    int i = src->rows[k];
    if (i < 0 || i >= m || r->position[i] >= 0) continue;
    r->position[i] = r->count;
    r->rows[r->count++] = i;
  }
  detclock_charge(env_clock(env), 3 * (uint64_t)src->count);
  int added = r->count - first;
  if (added == 0) return 0;
  if (clone->warmstart && clone->warmstart->rstat)
    for (int k = first; k < r->count; k++) clone->warmstart->rstat[r->rows[k]] = KLV_BASIC;
  if (r->nesting > 0) {
    double *work_rhs = clone->splx_work ? clone->splx_work->rhs_work : nullptr;
    for (int k = first; k < r->count; k++) {
      int i = r->rows[k];
      r->saved_rhs[i] = d->rhs[i];
      d->rhs[i] = 0.0;
      if (work_rhs) work_rhs[i] = 0.0;
      if (d->rngval) r->saved_rng[i] = d->rngval[i];
    }
    splx_disabled_partition_all(d, r, env_clock(env));
    splx_rowmat_disable_rows(env, clone, added, r->rows + first);
    splx_disabled_rows_fix_duals(env, clone, added, r->rows + first);
    lu_invalidate_factor(env, clone);
  } else {
    lp_discard_derived(env, clone, LPCHG_DISABLE);
  }
  return 0;
}

// Rows disabled while an exclusion is in force lose their dual.  For each
// new row r with basic logical (or internal column) v at position k: x_B[k]
// and the basic cost at k become 0; with G = that cost times the objective
// sense times v's own coefficient, every entry (j, a) of row r other than v
// moves the reduced cost d_j by -G a, and then the basic cost of a basic j
// (d_j times the sense) or the signed cost of a nonbasic j (by sense G a,
// raised at upper bound, lowered otherwise).  The entries of r are the
// structural ones behind the active column ends and the row's other
// logicals.
namespace {
bool own_entry(const klvlp *lp, int v, int *row, double *h);
}  // namespace

void splx_disabled_rows_fix_duals(klvenv *env, klvlp *lp, int count, const int *rows) {
  if (count <= 0 || !rows || !lp_is_valid(lp)) return;
  lp_data *d = lp->data;
  splx_state *s = lp->splx;
  splx_disabled_rows *r = d->disabled;
  const int m = d->nrows, n = d->ncols;
  if (!s || !s->head || !s->cstatus || !s->cB || !s->xB || !r) return;
  detclock *clock = env_clock(env);
  // Basis position by row of every basic non-structural variable, and the
  // correction G by row (0 for rows without one).
  int *pos_of_row = env_alloc_array<int>(env, m > 0 ? m : 1);
  double *g_of_row = env_calloc_array<double>(env, m > 0 ? m : 1);
  int *pos_of_col = env_alloc_array<int>(env, n > 0 ? n : 1);
  if (!pos_of_row || !g_of_row || !pos_of_col) {
    // Without room for the correction the values are recomputed from the
    // basis by the next pass.
    env_free(env, pos_of_row);
    env_free(env, g_of_row);
    env_free(env, pos_of_col);
    dual_invalidate_signed_djs(lp);
    s->duals_stale = 1;
    return;
  }
  for (int i = 0; i < m; i++) pos_of_row[i] = -1;
  for (int j = 0; j < n; j++) pos_of_col[j] = -1;
  for (int k = 0; k < m; k++) {
    const int v = s->head[k];
    if (v >= 0 && v < n) {
      pos_of_col[v] = k;
    } else if (v >= n && v < d->ncols_work) {
      int row = -1;
      double h = 0;
      if (own_entry(lp, v, &row, &h)) pos_of_row[row] = k;
    }
  }
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  double *dj = s->d;
  double *signed_dj = lp->dual_work && lp->dual_work->signed_djs_valid
                          ? lp->dual_work->signed_djs
                          : nullptr;
  bool any = false;
  for (int t = 0; t < count; t++) {
    const int i = rows[t];
    if (i < 0 || i >= m) continue;
    const int k = pos_of_row[i];
    if (k < 0) continue;
    const int v = s->head[k];
    s->xB[k] = 0.0;
    double g = s->cB[k] * sense;
    s->cB[k] = 0.0;
    if (g == 0.0) continue;
    if (dj) dj[v] = 0.0;
    int row = -1;
    double h = 0;
    if (!own_entry(lp, v, &row, &h)) continue;
    g_of_row[i] = g * h;
    any = true;
  }
  auto correct = [&](int j, double a, double g) {
    if (!dj) return;
    dj[j] -= g * a;
    const int k = j < n ? pos_of_col[j] : -1;
    if (k >= 0) {
      s->cB[k] = dj[j] * sense;
    } else if (s->cstatus[j] != 1 && signed_dj) {
      signed_dj[j] += s->cstatus[j] == 2 ? sense * g * a : -sense * g * a;
    }
  };
  uint64_t units = 3 * (uint64_t)m + (uint64_t)n;
  if (any) {
    int64_t *active = nullptr, *saved = nullptr;
    splx_disabled_col_ends(lp, &active, &saved);
    if (active && saved) {
      for (int j = 0; j < n; j++) {
        for (int64_t q = active[j]; q < saved[j]; q++) {
          const int i = d->matind[q];
          if (i >= 0 && i < m && g_of_row[i] != 0.0) correct(j, d->matval[q], g_of_row[i]);
        }
        units += (uint64_t)(saved[j] - active[j]) + 1;
      }
    }
    // The row's other logicals (a range column and the slack).
    for (int j = n; j < d->ncols_slk; j++) {
      int row = -1;
      double h = 0;
      if (!own_entry(lp, j, &row, &h) || g_of_row[row] == 0.0) continue;
      const int k = pos_of_row[row];
      if (k >= 0 && s->head[k] == j) continue;
      if (s->cstatus[j] == 1) {
        if (dj) dj[j] -= g_of_row[row] * h;
        continue;
      }
      correct(j, h, g_of_row[row]);
    }
    units += 2 * (uint64_t)(d->ncols_slk - n);
  }
  detclock_charge(clock, units);
  env_free(env, pos_of_row);
  env_free(env, g_of_row);
  env_free(env, pos_of_col);
}

// ---------------------------------------------------------------- rows at basis positions

namespace {

// Row of the non-structural basic variable at basis position pos, or -1
// (structural or out-of-range variables, positions outside the header).
int row_at_position(const klvlp *lp, int pos) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  if (!s || !s->head || pos < 0 || pos >= d->nrows) return -1;
  const int v = s->head[pos];
  if (v < d->ncols || v >= d->ncols_work) return -1;
  int row;
  if (v < d->ncols_rng) {
    if (d->matcnt[v] < 1) return -1;
    row = d->matind[d->matbeg[v]];
  } else {
    row = splx_logical_row(lp, v);
  }
  return row >= 0 && row < d->nrows ? row : -1;
}

// The right-hand side that the fixed-column shift of a dual run puts back
// when the run ends, or null while no fixed column is shifted.  Rows that
// leave or come back during the run keep it in step: it holds 0 for a row
// that is out (the exclusion's value) and the row's own value for a row
// that is in.
double *fixed_shift_rhs(const klvlp *lp) {
  const splx_work *w = lp->splx_work;
  if (!w || !w->fixed_shifted || w->fixed_count <= 0 || w->bounds_saved || !w->saved_rhs ||
      !w->saved_index || !w->saved_lower)
    return nullptr;
  return w->saved_rhs;
}

}  // namespace

int splx_disable_rows_at(klvenv *env, klvlp *lp, int count, const int *positions) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  splx_disabled_rows *r = d->disabled;
  if (count <= 0 || !positions || !r) return 0;
  const int m = d->nrows;
  if (r->rows_len < m) {
    if (int st = make_position_map(env, r, m)) return st;
  }
  if (r->capacity < r->count + count || !r->rows) {
    if (int st = grow_list(env, r, r->count + count)) return st;
  }
  const int first = r->count;
  for (int k = 0; k < count; k++) {
    const int i = row_at_position(lp, positions[k]);
    if (i < 0 || r->position[i] >= 0) continue;
    r->position[i] = r->count;
    r->rows[r->count++] = i;
  }
  detclock *clock = env_clock(env);
  detclock_charge(clock, 3 * (uint64_t)count + 1);
  const int added = r->count - first;
  if (added == 0) return 0;
  if (lp->warmstart && lp->warmstart->rstat)
    for (int k = first; k < r->count; k++) lp->warmstart->rstat[r->rows[k]] = KLV_BASIC;
  if (r->nesting <= 0) {
    lp_discard_derived(env, lp, LPCHG_DISABLE);
    return 0;
  }
  splx_disabled_partition_all(d, r, clock);
  if (int st = splx_rowmat_disable_rows(env, lp, added, r->rows + first)) {
    for (int k = first; k < r->count; k++) r->position[r->rows[k]] = -1;
    r->count = first;
    return st;
  }
  double *work_rhs = lp->splx_work ? lp->splx_work->rhs_work : nullptr;
  double *fixed_rhs = fixed_shift_rhs(lp);
  for (int k = first; k < r->count; k++) {
    const int i = r->rows[k];
    if (fixed_rhs) {
      // Fixed columns are shifted: the row's own value is the one the
      // shift puts back, and the shift puts back 0 while the row is out.
      r->saved_rhs[i] = fixed_rhs[i];
      fixed_rhs[i] = 0.0;
    } else {
      r->saved_rhs[i] = d->rhs[i];
    }
    d->rhs[i] = 0.0;
    if (work_rhs) work_rhs[i] = 0.0;
    if (d->rngval) r->saved_rng[i] = d->rngval[i];
  }
  detclock_charge(clock, 4 * (uint64_t)added);
  splx_disabled_rows_fix_duals(env, lp, added, r->rows + first);
  lu_invalidate_factor(env, lp);
  return 0;
}

int splx_enable_rows_at(klvenv *env, klvlp *lp, int count, const int *positions,
                        const double *values) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  splx_disabled_rows *r = d->disabled;
  if (count <= 0 || !positions || !r || r->count == 0 || !r->position || !r->row_work) return 0;
  const int m = d->nrows, n = d->ncols, N = d->ncols_rng;
  detclock *clock = env_clock(env);
  // Rows leaving the list, into the row work list.
  int *back = r->row_work;
  int nback = 0;
  for (int k = 0; k < count; k++) {
    const int i = row_at_position(lp, positions[k]);
    if (i < 0 || i >= r->rows_len) continue;
    const int at = r->position[i];
    if (at < 0) continue;
    const int last = r->rows[--r->count];
    r->rows[at] = last;
    r->position[last] = at;
    r->position[i] = -1;
    back[nback++] = i;
  }
  detclock_charge(clock, 4 * (uint64_t)count + 1);
  if (nback == 0) return 0;
  int st = 0;
  if (r->nesting <= 0 || !r->saved_block) {
    for (int k = 0; k < nback; k++) back[k] = 0;
    lp_discard_derived(env, lp, LPCHG_DISABLEVAL);
    return 0;
  }
  const bool factor_was_valid = lp->factor && lp->factor->has_factor;
  for (int k = 0; k < nback; k++) {
    const int i = back[k];
    d->rhs[i] = r->saved_rhs[i];
    if (d->rngval) d->rngval[i] = r->saved_rng[i];
  }
  st = splx_rowmat_enable_rows(env, lp, nback, back, r->touched_cols, r->col_counts);
  if (st) {
    for (int k = 0; k < nback; k++) back[k] = 0;
    return st;
  }
  // The returning entries lie among the hidden ones of each column (between
  // its active end and its saved end); count them per column.
  const int64_t *full_end = r->saved_ends;
  int ntouched = 0;
  uint64_t units = 0;
  for (int j = 0; j < n; j++) {
    int c = 0;
    for (int64_t q = d->matend[j]; q < full_end[j]; q++) {
      const int i = d->matind[q];
      if (i >= 0 && i < m && r->position[i] < 0) c++;
    }
    units += (uint64_t)(full_end[j] - d->matend[j]) + 1;
    if (c > 0) {
      r->col_counts[j] = c;
      r->touched_cols[ntouched++] = j;
    }
  }
  bool factor_updated = false;
  if (r->count > 0) {
    // Bring the returning entries right behind each active end.
    for (int t = 0; t < ntouched; t++) {
      const int j = r->touched_cols[t];
      const int c = r->col_counts[j];
      int64_t slot = d->matend[j];
      for (int64_t q = slot; q < full_end[j] && slot < d->matend[j] + c; q++) {
        const int i = d->matind[q];
        if (i >= 0 && i < m && r->position[i] >= 0) continue;
        if (q != slot) {
          std::swap(d->matind[q], d->matind[slot]);
          std::swap(d->matval[q], d->matval[slot]);
        }
        slot++;
      }
      d->matend[j] += c;
      d->matcnt[j] += c;
      units += 2 * (uint64_t)c + 2;
    }
    // The factor takes the rows back when it can (the gained entries are now
    // the last ones of each active column part).
    if (factor_was_valid && lp->splx && lp->splx->head) {
      int *gained = env_calloc_array<int>(env, N > 0 ? N : 1);
      if (gained) {
        for (int t = 0; t < ntouched; t++) gained[r->touched_cols[t]] = r->col_counts[r->touched_cols[t]];
        lu_add_enabled_rows(env, lp, nback, back, gained);
        env_free(env, gained);
        factor_updated = lp->factor->has_factor != 0;
      } else {
        lu_invalidate_factor(env, lp);
      }
    } else if (lp->factor) {
      lu_invalidate_factor(env, lp);
    }
  } else {
    if (N > 0) {
      std::memcpy(d->matend, r->saved_ends, sizeof(int64_t) * (size_t)N);
      std::memcpy(d->matcnt, r->saved_counts, sizeof(int) * (size_t)N);
    }
    units += 3 * (uint64_t)N;
  }
  for (int t = 0; t < ntouched; t++) r->col_counts[r->touched_cols[t]] = 0;
  if (double *fixed_rhs = fixed_shift_rhs(lp)) {
    // Fixed columns are shifted to zero: the rows that came back take the
    // shift of their entries in those columns, and the shift puts their
    // own value back when it ends.
    const splx_work *w = lp->splx_work;
    for (int k = 0; k < nback; k++) {
      fixed_rhs[back[k]] = d->rhs[back[k]];
      r->position[back[k]] = -2;  // marks a returning row
    }
    for (int k = 0; k < w->fixed_count; k++) {
      const int j = w->saved_index[k];
      const double t = w->saved_lower[k];
      if (j < 0 || j >= N || t == 0.0) continue;
      for (int64_t q = d->matbeg[j], e = q + d->matcnt[j]; q < e; q++) {
        const int i = d->matind[q];
        if (i >= 0 && i < m && r->position[i] == -2) d->rhs[i] -= d->matval[q] * t;
      }
      units += (uint64_t)d->matcnt[j] + 1;
    }
    for (int k = 0; k < nback; k++) r->position[back[k]] = -1;
  }
  detclock_charge(clock, units);
  if (!factor_updated) {
    // The basis matrix changed under the factor: a fresh factorization and
    // fresh basic values, or (without a dual run to serve) an invalid factor
    // so that the next user refactors.
    dual_work *dw = lp->dual_work;
    if (dw && !lp->price_primal && lp->splx && lp->splx->xB && lp->splx_work) {
      splx_work *w = lp->splx_work;
      st = lu_factor_basis(env, lp, &w->markowitz, 1, nullptr, w->sing_tol);
      if (st == LUSTAT_REPAIRED) st = 0;
      if (st == 0 && w->rhs_work && dw->dual_mode != 1) {
        splx_compute_basic_rhs(lp, w->rhs_work, clock);
        lu_ftran_dense(lp->factor, lp->splx->xB, w->rhs_work, clock);
      } else if (st == 0) {
        // The phase-1 right-hand side is the dual run's own: it recomputes
        // x_B before its next pricing.
        dw->refresh_pending = 2100000000;
      }
      if (st == 0) dual_price_invalidate(dw);
    } else if (lp->factor) {
      lu_invalidate_factor(env, lp);
    }
    if (st == 0) dual_norms_repair_rows(env, lp, count, positions);
  } else {
    splx_state *s = lp->splx;
    if (s->xB && values)
      for (int k = 0; k < count; k++) {
        const int pos = positions[k];
        if (pos < 0 || pos >= m) continue;
        const int v = s->head[pos];
        if (v < d->ncols || v >= d->ncols_work) continue;
        const int i = row_at_position(lp, pos);
        if (i >= 0) s->xB[pos] = values[i];
      }
    dual_norms_repair_rows(env, lp, count, positions);
    if (dual_work *dw = lp->dual_work) {
      dual_full_update(env, dw->full_pricing, lp, count, positions);
      dual_steep_update(env, dw->steep_pricing, lp, count, positions);
    }
  }
  for (int k = 0; k < nback; k++) back[k] = 0;
  // The dynamic rows watch the rows that come back; a re-admission of their
  // own runs while they are busy, and the check leaves it alone.
  if (st == 0) st = dynrows_check(env, lp);
  return st;
}

// ---------------------------------------------------------------- values of the logicals

namespace {

bool slack_values_ready(const klvlp *lp) {
  const splx_state *s = lp->splx;
  return lp->splx_work && s && s->head && s->cstatus && s->xB && lp->factor;
}

// The dual's phase 1 works on the auxiliary box problem: zero right-hand
// sides and the box values of the variables.
const double *box_values(const klvlp *lp) {
  const dual_work *dw = lp->dual_work;
  return dw && dw->dual_mode == 1 ? dw->aux_value : nullptr;
}

// Row of the non-structural variable v and its own coefficient there (the
// single entry of an internal column, the logical's coefficient); false when
// v has none.
bool own_entry(const klvlp *lp, int v, int *row, double *h) {
  const lp_data *d = lp->data;
  if (v < d->ncols || v >= d->ncols_work) return false;
  if (v < d->ncols_rng) {
    if (d->matcnt[v] < 1) return false;
    *row = d->matind[d->matbeg[v]];
    *h = d->matval[d->matbeg[v]];
  } else {
    *row = splx_logical_row(lp, v);
    *h = splx_logical_coef(lp, v);
  }
  return *row >= 0 && *row < d->nrows && *h != 0.0;
}

}  // namespace

void splx_disabled_rows_slack_values(klvenv *env, klvlp *lp, double *out) {
  if (!lp_is_valid(lp) || !out || !slack_values_ready(lp)) return;
  lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const splx_disabled_rows *r = d->disabled;
  const int m = d->nrows, n = d->ncols;
  double *acc = lp->splx_work->rhs_work;
  const double *box = box_values(lp);
  const bool hidden = acc && r && r->count > 0 && r->nesting > 0 && r->saved_ends &&
                      r->saved_rhs && r->position && r->rows_len >= m;
  detclock *clock = env_clock(env);
  uint64_t units = 0;
  if (hidden) {
    // Entries of disabled rows lie between each column's active end and its
    // saved end.
    auto add_column = [&](int j, double x) {
      if (x == 0.0 || std::fabs(x) >= 1e20) return;
      for (int64_t q = d->matend[j]; q < r->saved_ends[j]; q++) {
        const int i = d->matind[q];
        if (i >= 0 && i < m && r->position[i] >= 0) acc[i] -= d->matval[q] * x;
      }
      units += (uint64_t)(r->saved_ends[j] - d->matend[j]) + 1;
    };
    for (int j = 0; j < n; j++) {
      const int status = s->cstatus[j];
      if (status == 1) continue;
      if (box)
        add_column(j, box[j]);
      else if (status == 0)
        add_column(j, d->lb[j]);
      else if (status == 2)
        add_column(j, d->ub[j]);
    }
    if (!box && s->psuper.items && s->psuper.values)
      for (int k = 0; k < s->psuper.size; k++)
        if (s->psuper.items[k] >= 0 && s->psuper.items[k] < n)
          add_column(s->psuper.items[k], s->psuper.values[k]);
    if (!box && fixed_shift_rhs(lp)) {
      // Fixed columns shifted to zero by a dual run contribute their value.
      const splx_work *w = lp->splx_work;
      for (int k = 0; k < w->fixed_count; k++)
        if (w->saved_index[k] >= 0 && w->saved_index[k] < n)
          add_column(w->saved_index[k], w->saved_lower[k]);
    }
    for (int p = 0; p < m; p++)
      if (s->head[p] >= 0 && s->head[p] < n) add_column(s->head[p], s->xB[p]);
  }
  for (int p = 0; p < m; p++) {
    int row = -1;
    double h = 0.0;
    if (!own_entry(lp, s->head[p], &row, &h)) continue;
    if (!hidden || r->position[row] < 0) {
      out[row] = s->xB[p];
      continue;
    }
    const double f = s->head[p] < d->ncols_rng ? 1.0 / h : h;
    out[row] = f * (acc[row] + (box ? 0.0 : r->saved_rhs[row]));
  }
  if (hidden)
    for (int k = 0; k < r->count; k++) acc[r->rows[k]] = 0.0;
  detclock_charge(clock, units + 3 * (uint64_t)m);
}

double splx_disabled_row_slack(klvenv *env, klvlp *lp, int v, const double *values,
                               double *maxabs) {
  if (maxabs) *maxabs = 0.0;
  if (!lp_is_valid(lp) || !values || !slack_values_ready(lp)) return 0.0;
  const lp_data *d = lp->data;
  const splx_disabled_rows *r = d->disabled;
  int row = -1;
  double h = 0.0;
  if (!own_entry(lp, v, &row, &h)) return 0.0;
  // The row-wise copy keeps a disabled row's entries from the row's begin
  // up to the record's row end.
  const price_row_matrix *rm = lp->price_rowmat;
  double sum = 0.0, big = 0.0;
  if (rm && rm->valid && r && r->row_ends && row < rm->rows) {
    const int64_t end = r->row_ends[row];
    for (int64_t q = rm->row_begin[row]; q < end; q++) {
      const int j = rm->col_index[q];
      if (j < 0 || j >= d->ncols) continue;
      sum += values[j] * rm->value[q];
      big = std::fmax(big, std::fabs(rm->value[q]));
    }
    detclock_charge(env_clock(env), (uint64_t)(end > rm->row_begin[row] ? end - rm->row_begin[row] : 0) + 1);
  }
  if (maxabs) *maxabs = big;
  if (box_values(lp)) return -sum / h;
  const double rhs = r && r->saved_rhs && r->position && r->rows_len > row && r->position[row] >= 0
                         ? r->saved_rhs[row]
                         : d->rhs[row];
  return (rhs - sum) / h;
}
