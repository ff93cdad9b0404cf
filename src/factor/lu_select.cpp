// The selecting factorization: a basis chosen out of a basis list, a
// candidate pool and a second-intake list by threshold Markowitz pivoting on
// the rectangular candidate matrix, rows that no candidate covers completed
// with unit columns, and the chosen square basis factored into the problem's
// factor.  Around it: the row-wise view of the listed columns, the layout
// dispatch, the masked form and the dependency check of equality rows that
// settles singletons before it.
//
// Pivot choice runs in the factorization engine's analysing mode (it handles
// more columns than rows and a row mask).  While it runs, the search takes in
// columns of the pool and the second list whenever it finds no acceptable
// pivot, and columns of the pool once the active columns have shrunk well
// below their number at the last intake: each is carried through the
// eliminations made so far and joins the active part when it can pivot an
// open row; a covering selection picks them first for the rows no work-set
// column touches, and a row repair search (on a row-wise copy of L kept up
// to date between intakes) finds the columns that reach an open row only
// through fill.  Rows whose priority reaches the completion threshold
// take unit columns before short structural columns are sought for the rest
// (within a nonzero budget; the rows they do not reach take unit columns
// before the short columns join the set).  A large intake instead
// starts the search again over the larger set (at most five times a round).
// The final factor comes from the same engine on the chosen columns, so
// every layout is served by the one engine of its factor object.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu_markowitz.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/bias.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "simplex/primal.h"

namespace {

// Reading of the environment's deterministic clock after `pending` more units.
int64_t clock_after(klvenv *env, uint64_t pending) {
  detclock *c = env_clock(env);
  return (int64_t)(c->counter + (pending << (c->shift & 63)));
}
bool past_limit(klvenv *env, int64_t limit, uint64_t pending) {
  return limit >= 0 && clock_after(env, pending) > limit;
}
bool is_stop(int st) {
  return st == 11 || st == 13 || st == 25 || st == 9034 || clock_is_dettime_limit_status(st);
}

// Entries of a listed column: a matrix column, or the single entry of a unit
// column (slack, range or artificial).
struct col_view {
  const int *ind;
  const double *val;
  int len;
  int unit_row;
  double unit_val;
};
col_view column_of(const lp_data *d, int c) {
  col_view v{};
  if (c < d->ncols_rng) {
    v.ind = d->matind + d->matbeg[c];
    v.val = d->matval + d->matbeg[c];
    v.len = d->matcnt[c];
  } else {
    v.unit_row = d->slack_row[c - d->ncols_rng];
    v.unit_val = d->slack_val[c - d->ncols_rng];
    v.ind = &v.unit_row;
    v.val = &v.unit_val;
    v.len = 1;
  }
  return v;
}

bool ids_valid(const lp_data *d, int cnt, const int *list) {
  if (cnt < 0 || (cnt > 0 && !list)) return false;
  for (int q = 0; q < cnt; q++) {
    int c = list[q];
    if (c < 0 || c >= d->ncols_work) return false;
    if (c >= d->ncols_rng) {
      int r = d->slack_row[c - d->ncols_rng];
      if (r < 0 || r >= d->nrows) return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- candidate rows

int lu_select_rows_build(klvenv *env, klvlp *lp, int nb, const int *blist, int t0, const int *t1,
                         double tol, int nc, const int *clist, const int *row_mask,
                         lu_select_rows **out, detclock *clock) {
  *out = nullptr;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  const lp_data *d = lp->data;
  if (!ids_valid(d, nb, blist) || !ids_valid(d, t0, t1) || !ids_valid(d, nc, clist))
    return KLVERR_BAD_ARGUMENT;
  const int m = d->nrows;
  const int ncol = d->ncols_rng + m;
  lu_select_rows *R = (lu_select_rows *)env_calloc(env, 1, sizeof(lu_select_rows));
  if (!R) return KLVERR_NO_MEMORY;
  *out = R;
  R->m = m;
  R->ncols = ncol > d->ncols_work ? ncol : d->ncols_work;
  R->row_count = env_calloc_array<int>(env, m);
  R->row_begin = env_calloc_array<int64_t>(env, (int64_t)m + 1);
  R->row_pending = env_calloc_array<int>(env, m);
  R->row_in = env_calloc_array<int>(env, m);
  R->col_listed = env_calloc_array<int>(env, R->ncols);
  if (!R->row_count || !R->row_begin || !R->row_pending || !R->row_in || !R->col_listed)
    return KLVERR_NO_MEMORY;
  uint64_t units = (uint64_t)(m + d->ncols_rng) / 2 + 3 * (uint64_t)(m / 2);
  for (int i = 0; i < m; i++) R->row_in[i] = !row_mask || row_mask[i] ? 1 : 0;
  units += (row_mask ? 2 : 1) * (uint64_t)m;
  const int counts[3] = {t0, nb, nc};
  const int *lists[3] = {t1, blist, clist};
  for (int pass = 0; pass < 2; pass++) {
    for (int l = 0; l < 3; l++) {
      for (int q = 0; q < counts[l]; q++) {
        int c = lists[l][q];
        R->col_listed[c] = 1;
        col_view v = column_of(d, c);
        for (int t = 0; t < v.len; t++) {
          int r = v.ind[t];
          if (r < 0 || r >= m || !R->row_in[r]) continue;
          if (pass == 1) {
            int64_t s = R->row_begin[r] + R->row_count[r];
            R->ent_col[s] = std::fabs(v.val[t]) < tol ? ~c : c;
            R->ent_val[s] = v.val[t];
          }
          R->row_count[r]++;
        }
        units += 2 + (pass == 0 ? (row_mask ? 3 : 2) : 3) * (uint64_t)v.len;
      }
    }
    if (pass == 0) {
      for (int i = 0; i < m; i++) R->row_begin[i + 1] = R->row_begin[i] + R->row_count[i];
      units += 2 * (uint64_t)m;
      int64_t total = R->row_begin[m];
      if (total <= 0) break;
      R->ent_col = env_alloc_array<int>(env, total);
      R->ent_val = env_alloc_array<double>(env, total);
      if (!R->ent_col || !R->ent_val) {
        detclock_charge(clock, units);
        return KLVERR_NO_MEMORY;
      }
      for (int i = 0; i < m; i++) R->row_count[i] = 0;
    }
  }
  detclock_charge(clock, units);
  return 0;
}

void lu_select_rows_free(klvenv *env, lu_select_rows **holder) {
  if (!holder || !*holder) return;
  lu_select_rows *R = *holder;
  env_free_and_null(env, R->row_in);
  env_free_and_null(env, R->col_listed);
  env_free_and_null(env, R->row_begin);
  env_free_and_null(env, R->row_count);
  env_free_and_null(env, R->row_pending);
  env_free_and_null(env, R->ent_col);
  env_free_and_null(env, R->ent_val);
  env_free(env, R);
  *holder = nullptr;
}

// Moves the entries of row r between its start and `end` whose columns are
// dropped (flagged in `flags`, or no longer listed when `flags` is null)
// behind the kept ones; the kept ones become the row's count.
void lu_select_rows_partition_span(lu_select_rows *R, int r, int64_t end, const int *flags,
                                   detclock *clock) {
  const int64_t b = R->row_begin[r];
  int64_t s = b;
  uint64_t examined = 0;
  while (s < end) {
    examined++;
    int c = R->ent_col[s];
    if (c < 0) c = ~c;
    bool drop = flags ? flags[c] != 0 : R->col_listed[c] == 0;
    if (drop) {
      end--;
      std::swap(R->ent_col[s], R->ent_col[end]);
      std::swap(R->ent_val[s], R->ent_val[end]);
    } else {
      s++;
    }
  }
  R->row_count[r] = (int)(end - b);
  R->row_pending[r] = 0;
  detclock_charge(clock, 3 * examined);
}

void lu_select_rows_partition(lu_select_rows *R, int r, const int *flags, detclock *clock) {
  if (!R || r < 0 || r >= R->m || R->row_pending[r] == 0) return;
  lu_select_rows_partition_span(R, r, R->row_begin[r] + R->row_count[r] + R->row_pending[r], flags,
                                clock);
}

// ---------------------------------------------------------------- one attempt

namespace {

struct select_call {
  klvenv *env;
  klvlp *lp;
  lp_data *d;
  int m;
  double completion;
  double tol;
  double growth;  // element growth limit, 0 = off
  const int *row_mask;
  const double *row_prio;
  const double *var_prio;
  int wide;
  int64_t tick_limit;
  double *ratio;
  double trim_weight;
  int *excluded;  // m ints: rows the searches skip until re-admitted
  int *eff_mask;  // m ints: the row mask less the excluded rows
  // Outputs of the attempt.
  int rank;
  int *row_marks;  // m ints owned by the call
  double *pivot_growth;  // m doubles when the caller wants growth figures
  const double *var_growth;  // caller's growth figures per column id (may be null)
};

// Column-set preparation before an attempt.  An over-full basis list keeps
// at most `cap` columns: every column whose variable priority lies below the
// trim weight moves into the pool, then the lowest priorities until `cap`
// remain (a stable choice; without priorities the tail of the list).  `pool` has
// room for its count plus the list's overflow.  In wide mode with a row mask
// and row priorities that spread by more than a fifth of the largest, the
// hundredth of the mask rows with the largest priority is excluded from the
// searches until a search runs dry.
void prepare_columns(select_call &sc, int *nb, int *blist, int *t0, int *pool, int cap,
                     int *scratch) {
  uint64_t units = 0;
  const int m = sc.m;
  if (sc.excluded && sc.wide && sc.row_mask && sc.row_prio && m > 0) {
    double hi = -1e300, lo = 1e300;
    int cnt = 0;
    for (int i = 0; i < m; i++) {
      if (!sc.row_mask[i]) continue;
      hi = std::max(hi, sc.row_prio[i]);
      lo = std::min(lo, sc.row_prio[i]);
      cnt++;
    }
    units += 2 * (uint64_t)m;
    const int want = (int)(0.01 * (double)cnt);
    if (cnt > 0 && want > 0 && hi - lo > 0.2 * std::max(hi, 1e-13)) {
      // Repeated selection of the largest priority among the unflagged mask
      // rows (want is a hundredth of the rows, so this stays linear-ish).
      for (int w = 0; w < want; w++) {
        int best = -1;
        for (int i = 0; i < m; i++)
          if (sc.row_mask[i] && !sc.excluded[i] &&
              (best < 0 || sc.row_prio[i] > sc.row_prio[best]))
            best = i;
        if (best < 0) break;
        sc.excluded[best] = 1;
        units += (uint64_t)m;
      }
    }
  }
  // A list of more than m columns with variable priorities keeps its
  // triangular part (the covering crash) behind the best priorities, at
  // most 1.5 m; the rest opens the pool.  Without a result the plain trim
  // below runs.  In wide mode with a row mask the work set is always
  // rebuilt from the crash over the list and the pool and the best
  // priorities (the excluded rows stay uncovered by the crash).
  const bool flagged = sc.wide && sc.row_mask && sc.excluded;
  if ((flagged || (!sc.wide && !sc.row_mask)) && sc.var_prio && m > 0 && (flagged || *nb > m)) {
    const bool band = sc.lp->factor && !sc.lp->factor->is_extended && sc.lp->factor->is_offset32;
    int nres = 0;
    if (flagged) std::memcpy(sc.eff_mask, sc.row_mask, sizeof(int) * (size_t)m);
    const int st = lu_choose_initial_candidates(
        sc.env, sc.lp, nb, blist, &nres, scratch, sc.trim_weight, sc.tol, sc.row_prio, sc.var_prio,
        flagged ? sc.eff_mask : nullptr, flagged ? sc.excluded : nullptr, flagged ? 1 : 0,
        band ? 1 : 0, sc.tick_limit);
    if (nres > 0) {
      std::memmove(pool + nres, pool, sizeof(int) * (size_t)*t0);
      std::memcpy(pool, scratch, sizeof(int) * (size_t)nres);
      *t0 += nres;
      units += 2 * (uint64_t)nres;
    }
    if (st == 0 && *nb <= cap) {
      detclock_charge(env_clock(sc.env), units);
      return;
    }
  }
  // Double values with 32-bit offsets shape an over-full list by priority
  // bands: the columns below the trim weight leave a list of more than 1.2 m
  // (the best of them come back while fewer than m + 1 stay), the list is
  // cut to 1.2 m, and of a list still above m the m best stay together with
  // the next ones whose priority reaches 0.8 of the m-th best.
  const bool banded = sc.var_prio && sc.lp->factor && !sc.lp->factor->is_extended &&
                      sc.lp->factor->is_offset32;
  if (banded && m > 0 && *nb > m) {
    const int n0 = *nb;
    for (int q = 0; q < n0; q++) scratch[q] = q;
    std::stable_sort(scratch, scratch + n0, [&](int a, int b) {
      return sc.var_prio[blist[a]] > sc.var_prio[blist[b]];
    });
    units += 3 * (uint64_t)n0;
    int keep = n0;
    const int cut12 = (int)(1.2 * (double)m);
    if (n0 > cut12) {
      int above = 0;
      while (above < n0 && !(sc.var_prio[blist[scratch[above]]] < sc.trim_weight)) above++;
      keep = above;
      if (keep < m) keep = std::min(n0, m + 1);  // the best moved ones come back
      if (keep > cut12) keep = cut12;
    }
    if (keep > m) {
      const double ref = sc.var_prio[blist[scratch[m - 1]]];
      int k2 = m;
      while (k2 < keep && k2 < cap && sc.var_prio[blist[scratch[k2]]] >= 0.8 * ref) k2++;
      units += 2 * (uint64_t)(k2 - m + 1);
      keep = k2;
    }
    cap = std::min(cap, keep);
  }
  if (*nb <= cap) {
    detclock_charge(env_clock(sc.env), units);
    return;
  }
  const int n = *nb;
  for (int q = 0; q < n; q++) scratch[q] = q;
  if (sc.var_prio) {
    std::stable_sort(scratch, scratch + n, [&](int a, int b) {
      return sc.var_prio[blist[a]] > sc.var_prio[blist[b]];
    });
    // Columns below the trim weight leave an over-full list whatever room
    // is left (they stay in the pool for the intake).
    int above = 0;
    while (above < n && !(sc.var_prio[blist[scratch[above]]] < sc.trim_weight)) above++;
    if (!banded) cap = std::min(cap, above);
  }
  // Kept positions back in list order, the rest to the front of the pool.
  std::sort(scratch, scratch + cap);
  int over = n - cap;
  std::memmove(pool + over, pool, sizeof(int) * (size_t)*t0);
  int kept = 0, moved = 0, s = 0;
  for (int q = 0; q < n; q++) {
    if (s < cap && scratch[s] == q) {
      blist[kept++] = blist[q];
      s++;
    } else {
      pool[moved++] = blist[q];
    }
  }
  *nb = kept;
  *t0 += over;
  detclock_charge(env_clock(sc.env), units + 3 * (uint64_t)n);
}

// Options of the completion with unit columns.  `weighted`: only rows whose
// row priority reaches `threshold` are completed (the others stay open for
// further intake); `keep`: per row, nonzero rows stay without a unit column.
struct completion_opts {
  bool weighted = false;
  double threshold = 0.0;
  const int *keep = nullptr;
  int keep_count = 0;
};

// Work units of the completion (the same table in every layout).
struct completion_units {
  static constexpr uint64_t per_position = 3 + 8 + 2;  // map, examination, renumbering
  static constexpr uint64_t per_row = 5 + 2 + 9;        // row pass, mark copy, row examined
  static constexpr uint64_t per_unit_column = 3;         // range or slack column offered
  static constexpr uint64_t per_new_pivot = 2;
  static constexpr uint64_t per_kept_row = 2;            // plus half of m with a keep list
  static constexpr uint64_t per_artificial = 2;          // artificials of earlier attempts
};

// Completion: each row without a pivot (row mark 0) that the options admit
// gets a unit column of its own, appended to set[0..*k) while fewer than
// `room` columns are there: its range column (lowest number first), else its
// slack, else an artificial column of the row that the set does not hold
// yet, else a new artificial; its row mark becomes 1.  A row whose unit
// column is in the set already (not pivoted yet) gets nothing more.
int complete_uncovered(select_call &sc, int *set, int *k, int room, uint64_t *units,
                       const completion_opts &opt = completion_opts{}) {
  klvenv *env = sc.env;
  lp_data *d = sc.d;
  const int m = sc.m;
  *units += completion_units::per_position * (uint64_t)*k + completion_units::per_row * (uint64_t)m;
  if (opt.keep) *units += (uint64_t)m / 2 + completion_units::per_kept_row * (uint64_t)opt.keep_count;
  auto admitted = [&](int i) {
    if (sc.row_marks[i] || (opt.keep && opt.keep[i])) return false;
    if (!opt.weighted) return true;
    const double w = sc.row_prio ? sc.row_prio[i] : 0.0;
    return !(w < opt.threshold);
  };
  int need = 0;
  for (int i = 0; i < m; i++) need += admitted(i) ? 1 : 0;
  if (need == 0) return 0;
  int *pick = env_alloc_array<int>(env, m);
  char *in_set = (char *)env_calloc(env, (size_t)d->ncols_work + 1, 1);
  auto fail = [&](int s) {
    env_free(env, pick);
    env_free(env, in_set);
    return s;
  };
  if (!pick || !in_set) return fail(KLVERR_NO_MEMORY);
  for (int q = 0; q < *k; q++)
    if (set[q] >= 0 && set[q] < d->ncols_work) in_set[set[q]] = 1;
  // The first unit column met for each open row: range columns, then slacks.
  for (int i = 0; i < m; i++) pick[i] = sc.row_marks[i] ? -2 : -1;
  for (int c = d->ncols; c < d->ncols_rng; c++) {
    if (d->matcnt[c] < 1) continue;
    const int64_t p = d->matbeg[c];
    const int r = d->matind[p];
    if (r >= 0 && r < m && pick[r] == -1 && d->matval[p] != 0.0) pick[r] = c;
  }
  for (int c = d->ncols_rng; c < d->ncols_slk; c++) {
    int r = d->slack_row[c - d->ncols_rng];
    if (r >= 0 && r < m && pick[r] == -1) pick[r] = c;
  }
  *units += completion_units::per_unit_column * (uint64_t)(d->ncols_slk - d->ncols);
  // Artificial columns of earlier attempts that the set does not hold serve
  // again before new ones are added, so that repeated attempts do not pile
  // up artificials and no list of the caller names a removed column.
  for (int c = d->ncols_slk; c < d->ncols_work; c++) {
    int r = d->slack_row[c - d->ncols_rng];
    if (!in_set[c] && r >= 0 && r < m && pick[r] == -1) pick[r] = c;
  }
  *units += completion_units::per_artificial * (uint64_t)(d->ncols_work - d->ncols_slk);
  int64_t artif = 0;
  for (int i = 0; i < m; i++) artif += pick[i] == -1 && admitted(i) ? 1 : 0;
  if (artif > (int64_t)d->rowspace - (d->ncols_work - d->ncols_rng)) return fail(KLVERR_NO_MEMORY);
  // The unit columns change the factor's column set: data derived from an
  // older factor is stale.
  lp_discard_derived(env, sc.lp, LPCHG_FACTOR);
  int added = 0;
  for (int i = 0; i < m && *k < room; i++) {
    if (!admitted(i)) continue;
    if (pick[i] >= 0 && in_set[pick[i]]) continue;  // waits in the set for its pivot
    int c = pick[i] >= 0 ? pick[i] : splx_add_artificial(sc.lp, i);
    if (c < 0) return fail(KLVERR_NO_MEMORY);
    set[(*k)++] = c;
    sc.row_marks[i] = 1;
    added++;
  }
  *units += completion_units::per_new_pivot * (uint64_t)added;
  return fail(0);
}

// Short-column repair of the rows flagged in `open` (rows without a pivot
// whose priority lies below the completion threshold).  The short columns
// are those lu_gather_short_columns finds: structural columns that are not
// fixed, not in the set nor offered before (`used`), have a growth figure
// below 1e75 (when the caller gives them) and at least one but fewer than
// min(0.1 m, 50) entries, one of which, in an open row whose priority is
// below min(score / entries, completion threshold), has a magnitude
// strictly between 0.01 and 1e4.  A covering
// selection picks among them, with the set's columns covering their rows,
// the rows outside `open` (and the `keep` rows) counted as covered, the
// ratio test of entries times row priority against the column score (when
// there are scores), row singletons with forced rows by the best score per
// entry, a nonzero budget of max(5 m, 2 x the set's entries and fill) and
// at most `limit` columns.  When it picks any, every row without a pivot
// that the picked columns do not cover (and that is not a `keep` row) takes
// its unit column first; then the picked columns join the set behind them,
// and the next search takes them in for the rows they cover.
int short_column_repair(select_call &sc, int *set, int *k, int room, int limit, const char *open,
                        char *used, int64_t entries, const int *keep) {
  klvenv *env = sc.env;
  lp_data *d = sc.d;
  const int m = sc.m, n = d->ncols;
  detclock *clock = env_clock(env);
  limit = std::min(limit, room - *k);
  if (limit <= 0 || n <= 0) return 0;
  int *cols = env_alloc_array<int>(env, (int64_t)n + 1);
  int *chosen = env_alloc_array<int>(env, (int64_t)n + 1);
  int *rows_out = env_alloc_array<int>(env, (int64_t)n + 1);
  int *covered = env_alloc_array<int>(env, (int64_t)m + 1);
  lu_select_rows *R = nullptr;
  uint64_t units = 0;
  auto finish = [&](int st) {
    detclock_charge(clock, units);
    lu_select_rows_free(env, &R);
    env_free(env, cols);
    env_free(env, chosen);
    env_free(env, rows_out);
    env_free(env, covered);
    return st;
  };
  if (!cols || !chosen || !rows_out || !covered) return finish(KLVERR_NO_MEMORY);
  lu_short_gather g;
  g.open = open;
  g.taken = used;
  g.row_weight = sc.row_prio;
  g.col_weight = sc.var_prio;
  g.col_growth = sc.var_growth;
  g.level = sc.completion;
  int ns = 0;
  units += lu_gather_short_columns(sc.lp, g, set, *k, cols, &ns);
  if (ns == 0) return finish(0);
  if (int st = lu_select_rows_build(env, sc.lp, ns, cols, 0, nullptr, sc.tol, 0, nullptr, nullptr,
                                    &R, clock))
    return finish(st);
  for (int i = 0; i < m; i++) covered[i] = !open[i] || (keep && keep[i]) ? 1 : 0;
  units += 2 * (uint64_t)m;
  if (entries < 0) {
    // Without a figure from the search: the problem entries of the set.
    entries = 0;
    for (int q = 0; q < *k; q++) entries += column_of(d, set[q]).len;
    units += (uint64_t)*k;
  }
  lu_cover_opts o;
  o.cover_cols = set;
  o.ncover = *k;
  o.row_weight = sc.row_prio;
  o.col_score = sc.var_prio;
  o.row_covered = covered;
  o.row_threshold = sc.completion;
  o.abs_tol = sc.tol;
  o.ratio_test = sc.var_prio ? 1 : 0;
  o.phase_b = 1;
  o.best_ratio = 1;
  o.budget = std::max<int64_t>(5 * (int64_t)m, 2 * entries);
  o.stop = limit;
  int nch = 0, nrows = 0;
  int src = ns;
  if (int st = lu_cover_rows(env, sc.lp, chosen, &nch, nullptr, cols, &src, o, rows_out, &nrows,
                             R, clock))
    return finish(st);
  if (nch == 0) return finish(0);
  // The rows the picked columns cover wait for them; every other row
  // without a pivot takes its unit column now.
  for (int i = 0; i < m; i++) covered[i] = keep && keep[i] ? 1 : 0;
  int kept = 0;
  for (int t = 0; t < nrows; t++)
    if (rows_out[t] >= 0 && rows_out[t] < m) covered[rows_out[t]] = 1;
  for (int i = 0; i < m; i++) kept += covered[i] ? 1 : 0;
  completion_opts copt;
  copt.keep = covered;
  copt.keep_count = kept;
  const int k_before = *k;
  if (int st = complete_uncovered(sc, set, k, room, &units, copt)) return finish(st);
  for (int q = k_before; q < *k; q++) used[set[q]] = 1;
  for (int t = 0; t < nch && *k < room; t++) {
    used[chosen[t]] = 1;
    set[(*k)++] = chosen[t];
  }
  units += 4 * (uint64_t)nch;
  return finish(0);
}



}  // namespace

uint64_t lu_gather_short_columns(klvlp *lp, const lu_short_gather &g, const int *set, int nset,
                                 int *out, int *nout) {
  *nout = 0;
  if (!lp_is_valid(lp) || !lp->data || !g.open) return 0;
  const lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  // Marking the set's columns (they are taken already) and clearing the
  // marks of the structural columns, in the layouts that charge it.
  const bool charge_marks = !lp->factor || lu_dispatch(lp->factor, [](auto *f) {
    return lu_admit_rules<typename std::remove_pointer_t<decltype(f)>::layout_type>::gather_marks;
  });
  uint64_t units =
      charge_marks ? (uint64_t)(n > 0 ? n : 0) / 2 + (uint64_t)(nset > 0 ? nset : 0) : 0;
  if (n <= 0 || m <= 0) return units;
  const double short_len = std::min(0.1 * (double)m, 50.0);
  const splx_work *sw = lp->splx_work;
  const bool marks = sw && sw->colmarks;
  auto in_set = [&](int c) {
    for (int q = 0; q < nset; q++)
      if (set[q] == c) return true;
    return false;
  };
  int ns = 0;
  for (int c = 0; c < n; c++) {
    units += 1;
    const int cnt = d->matcnt[c];
    if (cnt < 1 || (double)cnt >= short_len) continue;
    if (g.taken ? g.taken[c] != 0 : in_set(c)) continue;
    // Fixed: marked so by the simplex, or equal bounds when there are no marks.
    if (marks ? (c < sw->ncolmarks && sw->colmarks[c] == 2) : d->lb[c] == d->ub[c]) continue;
    if (g.col_growth && !(g.col_growth[c] < 1e75)) continue;
    const double w = g.col_weight ? g.col_weight[c] / (double)cnt : g.level;
    const double cap = std::min(w, g.level);
    const col_view v = column_of(d, c);
    bool hits = false;
    int t = 0;
    while (t < v.len && !hits) {
      const double a = std::fabs(v.val[t]);
      const int r = v.ind[t++];
      hits = r >= 0 && r < m && g.open[r] && a > 0.01 && a < 1e4 &&
             (g.row_weight ? g.row_weight[r] : 0.0) < cap;
    }
    units += 2 * (uint64_t)t;
    if (hits) out[ns++] = c;
  }
  *nout = ns;
  return units;
}

namespace {

// One attempt: the pivot search over the work set with intake from the pool
// and the second list while it runs; rounds that start the search again over
// the pivoted columns and further ones when rows stay uncovered (columns the
// search never offered, short columns, the excluded rows); then the
// completion with unit columns and the factorization of the chosen basis.
// The chosen m columns end in blist (room for max(nb, m) + taken columns is
// the caller's).
int select_once(select_call &sc, int *nb, int *blist, int *t0, int *pool, int *nc, int *clist,
                double u, int first_intake) {
  klvenv *env = sc.env;
  lp_data *d = sc.d;
  const int m = sc.m;
  detclock *clock = env_clock(env);
  const int C = std::max(m, (int)((sc.wide ? 2.5 : 1.5) * (double)m));
  // The work set: the basis list, then taken columns.
  int *set = env_alloc_array<int>(env, (int64_t)C + m + 1);
  int *next = env_alloc_array<int>(env, (int64_t)C + m + 1);
  // Per column id, including the artificials a completion may add.
  const int64_t id_room = std::max<int64_t>(d->ncols_work, (int64_t)d->ncols_rng + d->rowspace) + 1;
  char *used = (char *)env_calloc(env, (size_t)id_room, 1);
  char *touch = (char *)env_calloc(env, (size_t)m + 1, 1);
  int *mark_block = nullptr;
  int st = 0;
  auto done = [&](int s) {
    env_free_and_null(env, set);
    env_free_and_null(env, next);
    env_free_and_null(env, used);
    env_free_and_null(env, touch);
    env_free_and_null(env, mark_block);
    return s;
  };
  if (!set || !next || !used || !touch) return done(KLVERR_NO_MEMORY);
  int ns = 0;
  for (int q = 0; q < *nb && ns < C; q++) {
    if (used[blist[q]]) continue;  // a column listed twice takes one slot
    used[blist[q]] = 1;
    set[ns++] = blist[q];
  }
  int pool_at = 0, second_at = 0;
  bool short_offered = false;
  int64_t entries = -1;  // work-set entries and fill of the last search (-1: unknown)
  uint64_t units = 2 * (uint64_t)*nb;
  int *rm = nullptr, *pm = nullptr;
  // Excluded rows stay out of the searches (as rows outside the mask) until
  // a search leaves rows open with nothing more to take in; then every flag
  // is cleared and the search runs again over all rows.
  bool excluding = false;
  if (sc.excluded) {
    for (int i = 0; i < m; i++) {
      sc.eff_mask[i] = (!sc.row_mask || sc.row_mask[i]) && !sc.excluded[i] ? 1 : 0;
      excluding = excluding || (sc.excluded[i] && (!sc.row_mask || sc.row_mask[i]));
    }
    units += 2 * (uint64_t)m;
  }
  auto readmit_excluded = [&]() {
    for (int i = 0; i < m; i++) sc.excluded[i] = 0;
    units += 2 * (uint64_t)m;
    excluding = false;
  };
  for (int round = 0;; round++) {
    if (past_limit(env, sc.tick_limit, units)) {
      detclock_charge(clock, units);
      return done(25);
    }
    // The search takes in columns of the two lists while it runs (the
    // second list first with the first-intake switch); a large selection
    // starts it again over the larger set, at most five times a round.
    const bool lists = (*t0 > 0 && pool) || (*nc > 0 && clist);
    entries = -1;
    for (int restarts = 0;; restarts++) {
      // A full list peels its column singletons first, a short one its row
      // singletons (the factorization of the chosen basis starts from it).
      sc.lp->factor->singleton_order = ns >= m ? 1 : 0;
      if (!lists) {
        st = lu_factor_select_analyse(env, sc.lp, set, ns, &mark_block, &rm, u, sc.tol,
                                      sc.growth, &pm, excluding ? sc.eff_mask : sc.row_mask,
                                      sc.row_prio, sc.var_prio, &d->cfile_mul, &d->rfile_mul,
                                      sc.tick_limit, sc.wide);
        break;
      }
      lu_select_intake in{};
      in.header = set;
      in.cap = C;
      const int l0 = first_intake ? 1 : 0;
      in.list[l0] = pool;
      in.count[l0] = pool ? *t0 : 0;
      in.list[1 - l0] = clist;
      in.count[1 - l0] = clist ? *nc : 0;
      in.used = used;
      in.want_floor = sc.wide ? 1000 : 100;
      in.restart_allowed = restarts < 5 ? 1 : 0;
      in.shrink_list = pool && *t0 > 0 ? l0 + 1 : 0;
      in.wide = sc.wide;
      st = lu_factor_select_search(env, sc.lp, ns, &mark_block, &rm, u, sc.tol, sc.growth, &pm,
                                   excluding ? sc.eff_mask : sc.row_mask, sc.row_prio,
                                   sc.var_prio, &d->cfile_mul, &d->rfile_mul, sc.tick_limit,
                                   &in);
      // The search may also drop empty columns from the set (compaction).
      if (in.npos >= 0 && in.npos <= C) ns = in.npos;
      entries = in.entries;
      if (st != 0 || !in.restart) break;
      units += 2;
    }
    if (st != 0 && st != KLVERR_SINGULAR) {
      detclock_charge(clock, units);
      return done(st);
    }
    int open = 0;
    for (int i = 0; i < m; i++) {
      touch[i] = rm[i] ? 0 : 1;
      open += touch[i];
    }
    units += (uint64_t)m;
    if (open == 0) {
      if (!excluding) break;
      // The excluded rows are still open: search again over all rows.
      readmit_excluded();
      continue;
    }
    // Intake: the pivoted columns stay, then pool columns (second-intake
    // columns once the pool is used up, at once with the first-intake
    // switch) touching an uncovered row, then any others, up to C.  A
    // column that found no pivot is not offered again.
    if (round >= 64) {
      if (!excluding || round >= 65) break;
      readmit_excluded();
      continue;
    }
    int keep = 0;
    for (int q = 0; q < ns; q++)
      if (pm[q]) next[keep++] = set[q];
    units += 2 * (uint64_t)ns;
    const int before = keep;
    for (int pass = 0; pass < 2 && keep < C; pass++) {
      for (int src = 0; src < 2 && keep < C; src++) {
        bool from_pool = (src == 0) != (first_intake != 0);
        const int *list = from_pool ? pool : clist;
        int cnt = from_pool ? *t0 : *nc;
        int &at = from_pool ? pool_at : second_at;
        if (!list) continue;
        for (int q = at; q < cnt && keep < C; q++) {
          int c = list[q];
          if (used[c]) continue;
          bool hits = false;
          col_view v = column_of(d, c);
          for (int t = 0; t < v.len && !hits; t++)
            hits = v.ind[t] >= 0 && v.ind[t] < m && touch[v.ind[t]] && std::fabs(v.val[t]) > sc.tol;
          units += 2 + 2 * (uint64_t)v.len;
          if (!hits && pass == 0) continue;
          used[c] = 1;
          next[keep++] = c;
        }
        if (pass == 1) at = cnt;  // every column of the list was offered
      }
    }
    // With a second-intake list given and no row mask, once both lists are
    // used up, the rows still open are completed in two steps: rows whose
    // priority reaches the completion threshold take their unit columns at
    // once (they join the set and pivot in the next search); in the first
    // intake of a selection, short structural columns are then sought for
    // the others (short_column_repair).
    if (keep == before && keep < C && clist && !sc.row_mask && !short_offered) {
      short_offered = true;
      for (int i = 0; i < m; i++) sc.row_marks[i] = rm[i] ? 1 : 0;
      completion_opts wopt;
      wopt.weighted = true;
      wopt.threshold = sc.completion;
      if (excluding) {
        wopt.keep = sc.excluded;
        for (int i = 0; i < m; i++) wopt.keep_count += sc.excluded[i] ? 1 : 0;
      }
      const int k_before = keep;
      if (int cst = complete_uncovered(sc, next, &keep, C, &units, wopt)) {
        detclock_charge(clock, units);
        return done(cst);
      }
      for (int q = k_before; q < keep; q++) used[next[q]] = 1;
      for (int i = 0; i < m; i++)
        if (touch[i] && (sc.row_marks[i] || (sc.row_prio ? sc.row_prio[i] : 0.0) >= sc.completion))
          touch[i] = 0;
      units += 2 * (uint64_t)m;
      if (first_intake) {
        detclock_charge(clock, units);
        units = 0;
        if (int cst = short_column_repair(sc, next, &keep, C, m, touch, used, entries,
                                          excluding ? sc.excluded : nullptr)) {
          return done(cst);
        }
      }
    }
    // Nothing more to take in: the last search stands, once the excluded
    // rows have had their turn.
    if (keep == before) {
      if (!excluding) break;
      readmit_excluded();
      continue;
    }
    std::swap(set, next);
    ns = keep;
  }
  for (int i = 0; i < m; i++) sc.row_marks[i] = rm[i] ? 1 : 0;
  if (sc.row_mask) {
    // Only the marks and the rank are the result; the list becomes the
    // analysed work set, whose positions the factor's files name.
    int k = 0;
    for (int q = 0; q < ns; q++) k += pm[q] ? 1 : 0;
    sc.rank = k;
    detclock_charge(clock, units + 2 * (uint64_t)m);
    for (int q = 0; q < ns; q++) blist[q] = set[q];
    *nb = ns;
    int uncovered = 0;
    for (int i = 0; i < m; i++) uncovered += sc.row_marks[i] ? 0 : 1;
    return done(uncovered ? KLVERR_SINGULAR : 0);
  }
  // The pivoted columns (in work-set order).
  int k = 0;
  for (int q = 0; q < ns; q++)
    if (pm[q]) set[k++] = set[q];
  sc.rank = k;
  env_free_and_null(env, mark_block);
  int cst = complete_uncovered(sc, set, &k, m, &units);
  if (cst) {
    detclock_charge(clock, units);
    return done(cst);
  }
  for (int q = 0; q < m; q++) blist[q] = set[q];
  *nb = m;
  detclock_charge(clock, units);
  if (past_limit(env, sc.tick_limit, 0)) return done(25);
  // The chosen square basis into the factor.  The choice was made on the
  // candidate matrix in the order of its own elimination; the factorization
  // of the square basis pivots in another order and may meet a column that
  // lost its pivot to cancellation.  Such a column is dropped like any
  // column without a pivot and its row completed with a unit column; the
  // pivoted part stays a nonsingular block, so the next factorization
  // succeeds (the rounds are bounded all the same).
  int *keep_rows = nullptr, *keep_pos = nullptr;
  for (int repair = 0;; repair++) {
    int *rm2 = nullptr, *pm2 = nullptr;
    sc.lp->factor->pivot_growth = sc.pivot_growth;
    st = lu_factor_markowitz(env, sc.lp, blist, m, &mark_block, &rm2, u, sc.tol, sc.growth, &pm2,
                             0, nullptr, sc.ratio, &d->cfile_mul, &d->rfile_mul);
    if (lp_is_valid(sc.lp) && sc.lp->factor) sc.lp->factor->pivot_growth = nullptr;
    if (st != KLVERR_SINGULAR || !rm2 || !pm2 || repair >= 3) break;
    if (!keep_rows) {
      keep_rows = env_alloc_array<int>(env, (int64_t)m + 1);
      keep_pos = env_alloc_array<int>(env, (int64_t)m + 1);
      if (!keep_rows || !keep_pos) {
        st = KLVERR_NO_MEMORY;
        break;
      }
    }
    std::memcpy(keep_rows, rm2, sizeof(int) * (size_t)m);
    std::memcpy(keep_pos, pm2, sizeof(int) * (size_t)m);
    env_free_and_null(env, mark_block);
    uint64_t ru = 3 * (uint64_t)m;
    int kk = 0;
    for (int q = 0; q < m; q++)
      if (keep_pos[q]) set[kk++] = blist[q];
    for (int i = 0; i < m; i++) sc.row_marks[i] = keep_rows[i] ? 1 : 0;
    sc.rank -= m - kk;
    if (sc.rank < 0) sc.rank = 0;
    int cst = complete_uncovered(sc, set, &kk, m, &ru);
    detclock_charge(clock, ru);
    if (cst || kk != m) {
      st = cst ? cst : KLVERR_SINGULAR;
      break;
    }
    for (int q = 0; q < m; q++) blist[q] = set[q];
    if (past_limit(env, sc.tick_limit, 0)) {
      st = 25;
      break;
    }
  }
  env_free_and_null(env, keep_rows);
  env_free_and_null(env, keep_pos);
  return done(st);
}

// The growth figure of every chosen column's pivot (lu_factor::pivot_growth).
void store_growth(klvlp *lp, const int *blist, int m, const double *pivot_growth,
                  double *var_growth) {
  lu_dispatch(lp->factor, [&](auto *f) {
    for (int k = 0; k < m; k++) var_growth[blist[f->upos_basis[f->pivot_upos[k]]]] = pivot_growth[k];
  });
}

}  // namespace

// ---------------------------------------------------------------- driver

int lu_factor_select(klvenv *env, klvlp *lp, int *nb, int *blist, int *nc, int *clist,
                     double completion, double tol, double trim_weight, int t0, int *t1,
                     double *var_growth, const int *row_mask, int *rank, int *row_marks,
                     const double *row_prio, const double *var_prio, double *threshold,
                     int repair_counting, double *ratio, int first_intake, int wide,
                     int64_t tick_limit) {
  if (!env || !lp_is_valid(lp) || !lp->data->slack_row) return KLVERR_NO_PROBLEM;
  if (!nb || !nc || !threshold || t0 < 0) return KLVERR_BAD_ARGUMENT;
  lp_data *d = lp->data;
  if (!ids_valid(d, *nb, blist) || !ids_valid(d, *nc, clist) || !ids_valid(d, t0, t1))
    return KLVERR_BAD_ARGUMENT;
  const int m = d->nrows;
  if (!blist && m > 0) return KLVERR_BAD_ARGUMENT;
  detclock *clock = env_clock(env);
  if (!lp->factor) {
    int ext = 0, off32 = 0;
    lu_get_variant_flags(env, lp, &ext, &off32);
    if (int st = lu_create_factor_layout(env, lp, ext, off32)) return st;
  }
  // A factor with 32-bit offsets must be able to address every candidate
  // entry (basis list, pool and second list together); otherwise the call
  // ends at once with 9023 so that the dispatcher moves to 64-bit offsets.
  if (lp->factor->is_offset32) {
    const int64_t limit = lu_dispatch(lp->factor, [](auto *t) {
      using L = typename std::remove_pointer_t<decltype(t)>::layout_type;
      return lu_detail::omax<L>();
    });
    int64_t entries = 0;
    const int counts[3] = {*nb, t0, *nc};
    const int *lists[3] = {blist, t1, clist};
    for (int l = 0; l < 3; l++)
      for (int q = 0; q < counts[l]; q++) entries += column_of(d, lists[l][q]).len;
    detclock_charge(clock, 2 * ((uint64_t)*nb + (uint64_t)t0 + (uint64_t)*nc));
    if (entries > limit) return LUSTAT_OFFSET_OVERFLOW;
  }
  const int nb0 = *nb, nc0 = *nc;
  const int C = std::max(m, (int)((wide ? 2.5 : 1.5) * (double)m));
  // Backups of the three lists, the working pool (the caller's pool plus the
  // overflow of the basis list), row marks and scratch.
  const int64_t pool_room = (int64_t)t0 + nb0 + 1;
  int *bb = env_alloc_array<int>(env, (int64_t)nb0 + 1);
  int *cb = env_alloc_array<int>(env, (int64_t)nc0 + 1);
  int *pool = env_alloc_array<int>(env, pool_room);
  int *marks = env_alloc_array<int>(env, (int64_t)m + 1);
  int *scratch = env_alloc_array<int>(env, (int64_t)nb0 + 1);
  int *excluded = env_calloc_array<int>(env, 2 * (int64_t)m + 1);
  double *growth = var_growth ? env_alloc_array<double>(env, (int64_t)m + 1) : nullptr;
  auto cleanup = [&](int s) {
    env_free_and_null(env, growth);
    env_free_and_null(env, bb);
    env_free_and_null(env, cb);
    env_free_and_null(env, pool);
    env_free_and_null(env, marks);
    env_free_and_null(env, scratch);
    env_free_and_null(env, excluded);
    if (lp_is_valid(lp) && lp->factor)
      lu_dispatch(lp->factor, [](auto *f) {
        f->spike.len = 0;
        f->kept_row.len = 0;
        f->kept_row_pos = -1;
      });
    return s;
  };
  if (!bb || !cb || !pool || !marks || !scratch || !excluded || (var_growth && !growth))
    return cleanup(KLVERR_NO_MEMORY);
  if (nb0) std::memcpy(bb, blist, sizeof(int) * (size_t)nb0);
  if (nc0) std::memcpy(cb, clist, sizeof(int) * (size_t)nc0);
  int np = t0;
  if (t0) std::memcpy(pool, t1, sizeof(int) * (size_t)t0);
  uint64_t W = 2 * (uint64_t)nb0 + 2 * (uint64_t)nc0 + 2 * (uint64_t)t0 + 2 * (uint64_t)m;
  select_call sc{};
  sc.env = env;
  sc.lp = lp;
  sc.d = d;
  sc.m = m;
  sc.completion = completion;
  sc.tol = tol;
  sc.growth = 1e60;
  sc.row_mask = row_mask;
  sc.row_prio = row_prio;
  sc.var_prio = var_prio;
  sc.wide = wide;
  sc.tick_limit = tick_limit;
  sc.ratio = ratio;
  sc.row_marks = marks;
  sc.pivot_growth = growth;
  sc.var_growth = var_growth;
  sc.trim_weight = trim_weight;
  sc.excluded = excluded;
  sc.eff_mask = excluded + m;
  prepare_columns(sc, nb, blist, &np, pool, C, scratch);
  if (past_limit(env, tick_limit, W)) {
    detclock_charge(clock, W);
    return cleanup(25);
  }
  // Fresh factor state.
  splx_readmit_rejected(lp, clock);
  if (lp->splx_work) lp->splx_work->dual_since_factor = lp->splx_work->primal_since_factor = 0.0;
  lu_factor *f = lp->factor;
  f->prev_update_count = f->update_count;
  lu_dispatch(f, [](auto *t) { lu_eta::clear(t->eta_file); });
  f->update_count = 0;

  const double cfm0 = d->cfile_mul, rfm0 = d->rfile_mul;
  bool compressed = false, announce = false;
  const bool display = param_int(env, 1019) != 0;
  int failures = 0;
  int st = 0;
  for (;;) {
    price_invalidate_row_matrix(env, lp);
    st = select_once(sc, nb, blist, &np, pool, nc, clist, *threshold, first_intake);
    if (st == 0) break;
    if (is_stop(st) || st == LUSTAT_OFFSET_OVERFLOW || st == KLVERR_BAD_ARGUMENT ||
        st == KLVERR_NO_PROBLEM)
      break;
    // 1256 is final: with a row mask the marks are the answer, without one
    // the attempt has already completed and repaired what it could.
    if (st == KLVERR_SINGULAR) break;
    if (st == KLVERR_NO_MEMORY) {
      if (!compressed && d->cfile_mul == cfm0 && d->rfile_mul == rfm0 && d->rfile_mul > 1.1) {
        msg_printf(env, env->chan_warning, "Compressing row and column files.\n");
        d->cfile_mul = d->rfile_mul = 1.1;
        lp->factor->files_compressed = 1;
        compressed = true;
        continue;
      }
      break;
    }
    if (st == LUSTAT_DENSE_NO_MEMORY) {
      msg_printf(env, env->chan_warning, "Not enough memory for dense factorization.\n");
      lp->factor->dense_threshold = 10.0;
      continue;
    }
    if (st == LUSTAT_UNSTABLE) {
      double old = *threshold;
      lu_raise_markowitz(threshold);
      if (!lp->splx || (lp->splx->itcnt != 0 && std::fabs(old - *threshold) > 0.01))
        announce = true;
      if (*threshold == old) {
        if (sc.growth == 0) break;  // nothing left to relax
        sc.growth = 0;
      }
      continue;
    }
    // Any other failure (a chosen basis that the factorization found
    // singular): count it, raise the threshold and start again from the
    // caller's lists.
    if (lp->qp_splx_work) {
      if (lp->splx_work) lp->splx_work->sing_repairs++;
      st = LUSTAT_REPAIRED;
      break;
    }
    if (repair_counting && lp->splx_work) {
      int c = lp->splx_work->sing_repairs++;
      if (c >= lp->splx_work->sing_limit) break;
      double old = *threshold;
      lu_raise_markowitz(threshold);
      if (!lp->splx || (lp->splx->itcnt != 0 && std::fabs(old - *threshold) > 0.01))
        announce = true;
      if (display) msg_printf(env, env->chan_warning, "Repairing bad factors.\n");
    } else {
      lu_raise_markowitz(threshold);
    }
    // Bounded also without counting: the threshold reaches its cap in ten
    // raises, after which a further failure is final.
    if (++failures > 10) break;
    *nb = nb0;
    *nc = nc0;
    np = t0;
    if (nb0) std::memcpy(blist, bb, sizeof(int) * (size_t)nb0);
    if (nc0) std::memcpy(clist, cb, sizeof(int) * (size_t)nc0);
    if (t0) std::memcpy(pool, t1, sizeof(int) * (size_t)t0);
    W += 2 * (uint64_t)nb0 + 2 * (uint64_t)nc0 + 2 * (uint64_t)t0;
    prepare_columns(sc, nb, blist, &np, pool, C, scratch);
  }
  if (rank) *rank = sc.rank;
  bool marks_ready = st == 0 || (st == KLVERR_SINGULAR && row_mask);
  if (marks_ready && row_marks) {
    std::memcpy(row_marks, marks, sizeof(int) * (size_t)m);
    W += 2 * (uint64_t)m;
  }
  detclock_charge(clock, W);
  if (announce && lp->dual_work) price_bias_fallback_mode(&lp->dual_work->bias);
  if (announce && display)
    msg_printf(env, env->chan_warning, "Markowitz threshold set to %g\n", *threshold);
  if (st == 0 && !row_mask) {
    if (var_growth) store_growth(lp, blist, m, growth, var_growth);
    if (splx_state *s = lp->splx; s && s->head) {
      for (int i = 0; i < m; i++) s->head[i] = blist[i];
      if (s->head_pos)
        for (int i = 0; i < m; i++) s->head_pos[blist[i]] = i;
      if (lp->splx_work) lp->splx_work->factor_count++;
      // The pricing bias follows the new factor: the primal pricer's when
      // there is one, else the dual's.
      if (lp->price_primal && lp->price_primal->ext)
        price_bias_init_primal(&lp->price_primal->ext->bias, lp, clock);
      else if (lp->dual_work)
        price_bias_init_dual(&lp->dual_work->bias, lp, clock);
    }
  }
  return cleanup(st);
}

// ---------------------------------------------------------------- dispatch and masked form

int lu_factor_select_dispatch(klvenv *env, klvlp *lp, int *nb, int *blist, int *nc, int *clist,
                              double completion, double tol, double trim_weight, int t0, int *t1,
                              double *var_growth, int *rank, const double *row_prio,
                              const double *var_prio, double *threshold, int repair_counting,
                              double *ratio, int first_intake, int64_t tick_limit) {
  for (;;) {
    int ext = 0, off32 = 0;
    lu_get_variant_flags(env, lp, &ext, &off32);
    int st = lu_factor_select(env, lp, nb, blist, nc, clist, completion, tol, trim_weight, t0, t1,
                              var_growth, nullptr, rank, nullptr, row_prio, var_prio, threshold,
                              repair_counting, ratio, first_intake, 0, tick_limit);
    if (st != LUSTAT_OFFSET_OVERFLOW) return st;
    if (!off32) return KLVERR_NO_MEMORY;
    if (int s2 = lu_switch_to_64bit_offsets(env, lp)) return s2;
  }
}

int lu_select_masked(klvenv *env, klvlp *lp, int nb, int *blist, const double *row_prio,
                     const double *var_prio, double threshold, double tol, int *row_marks,
                     const int *row_mask, int64_t tick_limit) {
  if (!env || !lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  const int m = lp->data->nrows;
  int *marks = env_alloc_array<int>(env, (int64_t)m + 1);
  if (!marks) return KLVERR_NO_MEMORY;
  double u = threshold;
  int rank = 0, repeats = 0, st = 0;
  for (;;) {
    int n = nb, ncc = 0;
    st = lu_factor_select(env, lp, &n, blist, &ncc, nullptr, 1e75, tol, 0.0, 0, nullptr, nullptr,
                          row_mask, &rank, marks, row_prio, var_prio, &u, 0, nullptr, 0, 1,
                          tick_limit);
    if (st == 0 || st == KLVERR_SINGULAR || st == LUSTAT_OFFSET_OVERFLOW || is_stop(st) ||
        st == KLVERR_NO_MEMORY || st == KLVERR_BAD_ARGUMENT || st == KLVERR_NO_PROBLEM)
      break;
    if (++repeats > 10) break;
  }
  if (st == 0 || st == KLVERR_SINGULAR) {
    if (row_marks) std::memcpy(row_marks, marks, sizeof(int) * (size_t)m);
    if (st == KLVERR_SINGULAR) st = LUSTAT_REPAIRED;
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)m + (uint64_t)repeats);
  env_free(env, marks);
  return st;
}

// ---------------------------------------------------------------- dependency check by selection

int lu_dependency_select_check(klvenv *env, klvlp *lp, int *count, int *row_flags,
                               double *residual, int64_t tick_limit, double tol) {
  if (!env || !lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!count || !row_flags || !residual) return KLVERR_BAD_ARGUMENT;
  lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  const int sb = d->ncols_rng;
  if (!d->slack_row && d->ncols_work > sb) return KLVERR_NO_PROBLEM;
  detclock *clock = env_clock(env);
  lu_factor *own = lu_detach_factor(lp);
  const int nwork = std::max(sb, m) + 1;
  int *work = env_alloc_array<int>(env, nwork);
  int *ccount = env_alloc_array<int>(env, (int64_t)sb + 1);
  int *list = env_alloc_array<int>(env, (int64_t)d->ncols_work + 1);
  int *row_marks = env_alloc_array<int>(env, (int64_t)m + 1);
  double *row_prio = env_alloc_array<double>(env, (int64_t)m + 1);
  double *var_prio = env_alloc_array<double>(env, (int64_t)d->ncols_work + m + 1);
  double *ranges = nullptr;
  lu_select_rows *R = nullptr;
  uint64_t units = 0;
  int st = 0;
  auto finish = [&](int s) {
    lu_select_rows_free(env, &R);
    env_free_and_null(env, work);
    env_free_and_null(env, ccount);
    env_free_and_null(env, list);
    env_free_and_null(env, row_marks);
    env_free_and_null(env, row_prio);
    env_free_and_null(env, var_prio);
    env_free_and_null(env, ranges);
    detclock_charge(clock, units);
    if (lp_is_valid(lp)) {
      lu_free_factor(env, lp);
      lp->factor = own;
    } else {
      lu_free_detached(env, &own);
    }
    return s;
  };
  if (!work || !ccount || !list || !row_marks || !row_prio || !var_prio)
    return finish(KLVERR_NO_MEMORY);
  int E = 0;
  for (int i = 0; i < m; i++) {
    residual[i] = d->rhs[i];
    row_flags[i] = d->sense[i] == 'E' ? 1 : 0;
    E += row_flags[i];
  }
  units += 4 * (uint64_t)m;
  if (E == 0) {
    *count = 0;
    return finish(0);
  }
  for (int j = 0; j < n; j++) list[j] = j;
  if ((st = lu_select_rows_build(env, lp, n, list, 0, nullptr, tol, 0, nullptr, row_flags, &R,
                                 clock)))
    return finish(st);
  // Priorities from the counts before any elimination.
  int maxr = 1, maxc = 1;
  for (int i = 0; i < m; i++) maxr = std::max(maxr, R->row_count[i]);
  for (int j = 0; j < n; j++) maxc = std::max(maxc, d->matcnt[j]);
  for (int i = 0; i < m; i++) row_prio[i] = (double)R->row_count[i] / (double)maxr;
  for (int j = 0; j < n; j++) var_prio[j] = 1.0 - (double)d->matcnt[j] / (double)maxc;
  for (int j = n; j < d->ncols_work + m; j++) var_prio[j] = 1.0;
  // Column singletons: a column with one entry among the flagged rows
  // settles that row (the row is then not a dependent one).
  int top = 0;
  for (int j = 0; j < n; j++) {
    int c = 0;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++) c += row_flags[d->matind[p]];
    ccount[j] = c;
    units += 4 + 2 * (uint64_t)d->matcnt[j];
  }
  for (int j = n - 1; j >= 0; j--)
    if (ccount[j] == 1) work[top++] = j;
  // The stack pops the lowest column first.
  std::reverse(work, work + top);
  while (top > 0) {
    int j = work[--top];
    units += 2;
    if (ccount[j] != 1) continue;
    int row = -1;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j] && row < 0; p++)
      if (std::fabs(d->matval[p]) > tol && row_flags[d->matind[p]] == 1) row = d->matind[p];
    units += 2 * (uint64_t)d->matcnt[j];
    if (row < 0) continue;
    row_flags[row] = 0;
    R->col_listed[j] = 0;
    for (int64_t s = R->row_begin[row]; s < R->row_begin[row] + R->row_count[row]; s++) {
      int c = R->ent_col[s];
      if (c < 0) c = ~c;
      if (c < sb && --ccount[c] == 1 && top < nwork) work[top++] = c;
    }
    R->row_count[row] = 0;
    E--;
  }
  // Row singletons: a row with one listed column fixes that column's value
  // and carries it through the right-hand sides of the other rows.
  top = 0;
  for (int i = m - 1; i >= 0; i--)
    if (row_flags[i] && R->row_count[i] == 1) work[top++] = i;
  std::reverse(work, work + top);
  while (top > 0) {
    int row = work[--top];
    units += 2;
    if (!row_flags[row] || R->row_count[row] != 1) continue;
    int c = -1;
    double a = 0;
    int64_t b = R->row_begin[row];
    for (int64_t s = b; s < b + R->row_pending[row] + 1 && c < 0; s++) {
      int e = R->ent_col[s];
      if (e >= 0 && R->col_listed[e]) {
        c = e;
        a = R->ent_val[s];
      }
    }
    if (c < 0) continue;
    double x = residual[row] / a;
    row_flags[row] = 0;
    R->col_listed[c] = 0;
    for (int64_t p = d->matbeg[c]; p < d->matbeg[c] + d->matcnt[c]; p++) {
      int r = d->matind[p];
      residual[r] -= d->matval[p] * x;
      if (!R->row_in[r] || r == row) continue;
      R->row_count[r]--;
      R->row_pending[r]++;
      if (R->row_count[r] == 1 && row_flags[r] && top < nwork) work[top++] = r;
    }
    units += 2 * (uint64_t)d->matcnt[c];
    E--;
  }
  // Candidates: unsettled columns with an entry in a remaining row.
  int ncand = 0;
  for (int j = 0; j < n; j++) {
    if (!R->col_listed[j]) continue;
    bool hit = false;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j] && !hit; p++)
      hit = row_flags[d->matind[p]] == 1;
    units += 3 + 2 * (uint64_t)d->matcnt[j];
    if (hit) list[ncand++] = j;
  }
  lu_select_rows_free(env, &R);
  if (E == 0) {
    *count = 0;
    return finish(0);
  }
  if ((st = lu_create_factor_layout(env, lp, own ? own->is_extended : 0,
                                    own ? own->is_offset32 : 0)))
    return finish(st);
  int flagged = 0;
  for (int i = 0; i < m; i++) flagged += row_flags[i];
  st = lu_select_masked(env, lp, ncand, list, row_prio, var_prio, 0.01, tol, row_marks, row_flags,
                        tick_limit);
  if (st != 0 && st != LUSTAT_REPAIRED) return finish(st);
  int kdep = 0;
  for (int i = 0; i < m; i++) {
    row_flags[i] = row_flags[i] ? 1 - row_marks[i] : 0;
    kdep += row_flags[i];
  }
  units += 2 * (uint64_t)m;
  *count = kdep;
  if (kdep == 0) return finish(0);
  // Residual test: carry the right-hand side through the pivots found and
  // keep a dependent row only when no remaining entry can explain it.
  const int P = flagged - kdep;
  ranges = env_alloc_array<double>(env, (int64_t)sb + 1);
  if (!ranges) return finish(KLVERR_NO_MEMORY);
  for (int j = 0; j < sb; j++) ranges[j] = d->ub[j] - d->lb[j];
  const double v = 100.0 * param_dbl(env, 1016);
  lu_dispatch(lp->factor, [&](auto *f) {
    for (int q = 0; q < P && q < m; q++) {
      double x = residual[f->pivot_row[q]];
      for (int64_t s = (int64_t)f->l_col_begin[q]; s < (int64_t)f->l_col_end[q]; s++)
        residual[f->l_index[s]] += (double)f->l_value[s] * x;
    }
    for (int i = 0; i < m; i++) {
      if (row_flags[i] != 1 || std::fabs(residual[i]) <= v) continue;
      int64_t b = (int64_t)f->u_row_begin[i];
      int c = f->u_row_count[i];
      for (int t = 0; t < c; t++) {
        int pos = f->row_file_index[b + t];
        if (pos < 0 || pos >= ncand) continue;
        double a = (double)f->row_file_value[b + t];
        int col = list[pos];
        if (col < sb && std::fabs(a) > 1e-10 &&
            std::fabs(residual[i]) / (c + 1) < std::fabs(a) * ranges[col]) {
          row_flags[i] = 0;
          break;
        }
      }
    }
    units += 3 * (uint64_t)sb + 6 * (uint64_t)P + 2 * (uint64_t)m + 2;
    return 0;
  });
  return finish(0);
}

int lu_dependency_select_dispatch(klvenv *env, klvlp *lp, int *count, int *row_flags,
                                  double *residual, int64_t tick_limit, double tol) {
  return lu_dependency_select_check(env, lp, count, row_flags, residual, tick_limit, tol);
}
