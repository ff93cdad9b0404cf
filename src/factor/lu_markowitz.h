// Sparse LU factorization of a basis by threshold Markowitz pivoting: row
// and column files of the active submatrix, singleton phases, the pivot loop
// over count buckets, the elimination of one pivot, the dense kernel for a
// dense remainder, and the finishing steps that leave L by columns (and rows),
// the reciprocal pivots, U by columns and rows and the permutation maps in
// the factor.  Templates over a layout.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/limits.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu_eta.h"
#include "factor/lu_object.h"
#include "lp/lp.h"

namespace lu_mk {

using lu_detail::vabs;

// Doubly linked count buckets with one node per line (index = line).
struct buckets {
  int *head;  // nheads entries; head[rej] is the rejected list
  int *next;
  int *prev;
  int *id;  // line index, or its complement while rejected
  int rej;

  void push(int line, int cnt) {
    next[line] = head[cnt];
    if (head[cnt] >= 0) prev[head[cnt]] = line;
    prev[line] = -1;
    head[cnt] = line;
  }
  void unlink(int line, int cnt) {
    int nx = next[line], pv = prev[line];
    if (pv < 0)
      head[cnt] = nx;
    else
      next[pv] = nx;
    if (nx >= 0) prev[nx] = pv;
  }
  bool rejected(int line) const { return id[line] < 0; }
  void remove(int line, int cnt) {
    if (!rejected(line)) unlink(line, cnt);
  }
  void insert(int line, int cnt) {
    if (!rejected(line)) push(line, cnt);
  }
  void reject(int line, int cnt) {
    unlink(line, cnt);
    id[line] = ~line;
    push(line, rej);
  }
  void readmit(int line, int cnt) {
    unlink(line, rej);
    id[line] = line;
    push(line, cnt);
  }
};

template <class L> void build_u_rowwise(lu_factor_t<L> *f, int m, detclock *clock);

// Forward solve of a column with the L part of the first k pivot steps, in
// step order.  The column is scattered in xv over the nt rows of xlist
// (flags xin); xref[i] follows the largest magnitude row i has had.  Step q
// has pivot row prow[q] and its L column lb[q] .. le[q] in li/lv; the value
// of the pivot row stays unscaled.  step_map gives the step of a row (-1
// none; an entry is trusted only when it names a step below k whose pivot
// row is that row; the map must name every step below k).  With `sparse`
// set, a map, a heap of at least k slots and k >= 6 nt, the steps reached
// are taken in increasing order from the min-heap; once the work (6 per
// listed row) passes k the heap is emptied and the remaining steps are
// swept in order.  Otherwise every step is swept.  Both ways apply the same additions in the same order, so the
// values are the same.  Returns the new count of listed rows.
// With `ad` (admission): a pivot row value of magnitude at most ad->drop is
// set to 0 and its step does nothing, a sum of magnitude at most ad->drop
// is stored as 0, products are rounded to a double when ad->round is set,
// and the work is counted in *ad instead of being charged to `units`.
struct l_forward_admit {
  double drop = 0.0;
  bool round = false;
  uint64_t l_entries = 0, heap_steps = 0, drained = 0, swept = 0;
};
template <class V, class O>
int l_forward(int m, int k, const int *prow, const O *lb, const O *le, const int *li, const V *lv,
              const int *step_map, heap_int *hp, bool sparse, V *xv, V *xref, char *xin, int *xlist,
              int nt, uint64_t &units, l_forward_admit *ad = nullptr) {
  auto step_of = [&](int r) {
    const int q = step_map ? step_map[r] : -1;
    return (q >= 0 && q < k && prow[q] == r) ? q : -1;
  };
  auto has_l = [&](int q) { return (int64_t)le[q] > (int64_t)lb[q]; };
  int64_t work = 6 * (int64_t)nt;
  // Applies step q; with `push` the steps of newly listed rows (later than
  // q, with an L column) go on the heap.
  auto apply = [&](int q, bool push) {
    const V v = xv[prow[q]];
    if (v == (V)0) return;
    if (ad && !(vabs(v) > (V)ad->drop)) {
      xv[prow[q]] = (V)0;
      return;
    }
    const int64_t b = (int64_t)lb[q], e = (int64_t)le[q];
    for (int64_t s = b; s < e; s++) {
      const int i = li[s];
      if (i < 0 || i >= m) continue;
      if (!xin[i]) {
        xin[i] = 1;
        xlist[nt++] = i;
        work += 6;
        if (push) {
          const int qi = step_of(i);
          if (qi > q && has_l(qi)) heap_int_push_min(hp, qi);
        }
      }
      if (ad) {
        const V t = ad->round ? (V)(double)(lv[s] * v) : lv[s] * v;
        const V sum = xv[i] + t;
        xv[i] = vabs(sum) > (V)ad->drop ? sum : (V)0;
      } else {
        xv[i] += lv[s] * v;
      }
      xref[i] = std::max(xref[i], vabs(xv[i]));
    }
    if (ad)
      ad->l_entries += (uint64_t)(e - b);
    else
      units += 3 * (uint64_t)(e - b);
  };
  int from = 0;
  if (sparse && step_map && hp && hp->items && hp->capacity >= k && (int64_t)k >= work) {
    hp->count = 0;
    for (int w = 0; w < nt; w++) {
      const int q = step_of(xlist[w]);
      if (q >= 0 && has_l(q)) heap_int_push_min(hp, q);
    }
    if (!ad) units += 5 * (uint64_t)nt;
    from = k;
    while (hp->count > 0) {
      const int q = heap_int_pop_min(hp);
      if (ad)
        ad->heap_steps++;
      else
        units += 5;
      apply(q, true);
      if (work > (int64_t)k) {
        if (ad)
          ad->drained += (uint64_t)hp->count;
        else
          units += 3 * (uint64_t)hp->count;
        hp->count = 0;
        from = q + 1;
        break;
      }
    }
    hp->count = 0;
  }
  for (int q = from; q < k; q++) apply(q, false);
  if (from < k) {
    if (ad)
      ad->swept += (uint64_t)(k - from);
    else
      units += 2 * (uint64_t)(k - from);
  }
  return nt;
}

// Counts of a transformed column that the admission test reads.
struct admit_counts {
  int listed = 0;       // rows the column reached
  int open = 0;         // entries above the drop tolerance in open rows
  int small = 0;        // of the others: U entries below the small-entry threshold
  int level = 0;        // entries in rows weighted below the level
  double amax = 0.0;    // largest usable open entry
  double growth = 0.0;  // largest magnitude met at a pivot row or in a row without a step
};
// Admission test: the growth exceeds the tolerance and, unless lenient,
// stays below the growth cap; an open entry exists and the largest usable
// one exceeds the tolerance; unless lenient, ten times the small U entries
// do not pass min(listed rows - open entries, 100); in level mode an entry
// lies in a row weighted below the level.
inline bool admit_accepts(const admit_counts &c, double tol, bool lenient, bool level_mode) {
  if (!(c.growth > tol) || (!lenient && !(c.growth < lu_admit_growth_cap))) return false;
  if (!lenient && 10 * c.small > std::min(c.listed - c.open, 100)) return false;
  return c.amax > tol && c.open > 0 && (!level_mode || c.level > 0);
}
// Small-entry threshold for the column tested `tested`-th (from 0) in one
// admission call: u/2 halved for each column tested before it, or u/2
// throughout in a layout without halving.
template <class L> double admit_small_threshold(double u, int tested) {
  if (!lu_admit_rules<L>::fig.halving) return 0.5 * u;
  return std::ldexp(u, -1 - std::min(tested, 2000));
}

// Work units of the row-to-step map that one admission call builds over its
// k pivot steps (the map of m rows is cleared first).
template <class L> uint64_t admit_map_units(int m, int k) {
  constexpr lu_admit_figures fig = lu_admit_rules<L>::fig;
  return fig.map_row * (uint64_t)std::max(m, 0) + fig.map_step * (uint64_t)std::max(k, 0);
}

// Work units of the row-to-step map that one repair search builds over its
// k pivot steps (the map of m rows is cleared first).
template <class L> uint64_t search_map_units(int m, int k) {
  constexpr lu_search_figures fig = lu_admit_rules<L>::search;
  return fig.map_row * (uint64_t)std::max(m, 0) + fig.map_step * (uint64_t)std::max(k, 0);
}

// What a placement relayout of the row part did.
struct relayout_counts {
  int64_t copied = 0;   // words of the used part copied aside
  int64_t written = 0;  // headers and entries written back
  int64_t rows = 0;     // rows visited
  int64_t holes = 0;    // free slots kept for the entries to come
  int64_t appended = 0; // rows that got a new header at the end
};
template <class L> uint64_t relayout_units(const relayout_counts &c) {
  constexpr lu_admit_figures fig = lu_admit_rules<L>::fig;
  return fig.relayout_copied * (uint64_t)c.copied + fig.relayout_written * (uint64_t)c.written +
         fig.relayout_row * (uint64_t)c.rows + fig.relayout_hole * (uint64_t)c.holes;
}

// Placement relayout of the row part [0, *rend) of a row file (a header
// slot holding the row before each row's entries, free slots -1) for
// entries about to be placed: the used part is copied aside (tmp_i, tmp_v:
// *rend slots each) and written back row by row in its present order, each
// row followed by gain[r] free slots; rows that gain entries but stand
// nowhere in the file (an emptied row that gave up its header) get a header
// and their free slots at the end.  Row starts and *rend follow; free slots
// of the old used part behind the new end become -1.  The caller makes sure
// that the new used part fits (at most *rend plus every gain plus one header
// per gaining row).  `seen` (m flags, all 0) is left all 0.
template <class V, class O>
relayout_counts row_relayout(int m, int *ri, V *rv, O *rbeg, const int *rcnt, int64_t *rend,
                             const int *gain, char *seen, int *tmp_i, V *tmp_v) {
  relayout_counts n;
  const int64_t used = *rend;
  if (used > 0) {
    std::memcpy(tmp_i, ri, sizeof(int) * (size_t)used);
    std::memcpy((void *)tmp_v, (const void *)rv, sizeof(V) * (size_t)used);
  }
  n.copied = used;
  int64_t w = 0;
  // Writes row r's header and its c entries from the copy at b, then g free
  // slots for the entries it will receive.
  const auto place = [&](int r, int64_t b, int c, int g) {
    ri[w] = r;
    if (c > 0) {
      std::memmove(ri + w + 1, tmp_i + b, sizeof(int) * (size_t)c);
      std::memmove((void *)(rv + w + 1), (const void *)(tmp_v + b), sizeof(V) * (size_t)c);
    }
    rbeg[r] = (O)(w + 1);
    w += 1 + c;
    for (int t = 0; t < g; t++) ri[w + t] = -1;
    w += g;
    n.written += 1 + c;
    n.holes += g;
  };
  for (int64_t s = 0; s < used;) {
    const int r = tmp_i[s];
    const int64_t b = r >= 0 && r < m ? (int64_t)rbeg[r] : -1;
    const int c = r >= 0 && r < m ? rcnt[r] : 0;
    if (b != s + 1 || seen[r] || c < 0 || b + c > used) {
      s++;  // a free slot (or anything that is not the header of its row)
      continue;
    }
    seen[r] = 1;
    place(r, b, c, std::max(gain[r], 0));
    s = b + c;
  }
  for (int r = 0; r < m; r++) {
    if (seen[r]) {
      seen[r] = 0;
      continue;
    }
    const int g = std::max(gain[r], 0);
    if (g == 0) continue;
    // A row without a header holds no entries; should it hold some all the
    // same, they move along with it.
    const int64_t b = (int64_t)rbeg[r];
    const int c = rcnt[r] > 0 && b >= 1 && b + rcnt[r] <= used ? rcnt[r] : 0;
    place(r, b, c, g);
    n.appended++;
  }
  n.rows = m;
  for (int64_t s = w; s < used; s++) ri[s] = -1;
  *rend = w;
  return n;
}

template <class L> struct factorizer {
  using V = typename L::value;
  using O = typename L::offset;

  klvenv *env;
  klvlp *lp;
  lu_factor_t<L> *f;
  detclock *clock;
  const lp_data *d;
  int m, npos, dim, slack_base;
  const int *header;
  const int *row_mask;
  double u, tol, growth;
  double *cfm, *rfm;
  uint64_t units = 0;

  // Row file and L (the shared store of the factor).
  int *ri = nullptr;
  V *rv = nullptr;
  int64_t cap = 0, rend = 0, ltop = 0;
  O *rbeg = nullptr;  // by row during the factorization
  int *rcnt = nullptr;
  O *rsnap = nullptr;  // row-count snapshot
  // Column file.
  int *ci = nullptr;
  int64_t ccap = 0, cend = 0;
  int64_t *cbeg = nullptr;
  int *ccnt = nullptr;
  // Marks.
  int *row_marks = nullptr, *pos_marks = nullptr;
  int *pr_marks = nullptr;
  V *pr_vals = nullptr;
  int *work_list = nullptr;
  int *scratch = nullptr;
  int *colorder = nullptr;
  // Buckets.
  buckets rb{}, cb{};
  // Counters.
  int64_t nnzb = 0, active = 0, net_fill = 0;
  int k = 0;
  int target = 0;  // pivots that complete the factorization (rows in the mask)
  bool compressed_this_pivot = false;
  // Analysing mode: per row the largest magnitude any value of the row or
  // any update added to it has had.  Rounding leaves errors of a few units
  // of that size in the row, so an entry not clearly above it may be the
  // remnant of a cancellation and cannot carry a pivot (element growth
  // would otherwise make such a remnant look like a sound value).
  V *row_ref = nullptr;
  bool analysing = false;
  // Selecting mode (analysing for the selecting factorization): a singleton
  // fixes only its row (column singleton) or its column (row singleton);
  // the pivot is chosen among the singletons there by a relative threshold,
  // ties going to the larger variable priority (per column id) or the
  // smaller row priority (per row).  Either array may be null.
  bool selecting = false;
  const double *row_prio = nullptr;
  const double *var_prio = nullptr;
  // Selecting mode with a tick limit (absolute clock reading, -1 none): the
  // pivot loop projects the work of the whole search from the work so far
  // once a tenth of the remaining pivots is made, and stops with 25 when the
  // projection passes the limit.
  int64_t tick_limit = -1;
  uint64_t clock_entry = 0;
  bool projection_passed(int k0) const {
    if (tick_limit < 0) return false;
    const uint64_t now = __atomic_load_n(&clock->counter, __ATOMIC_RELAXED);
    const int sh = clock->shift & 63;
    uint64_t used = (now - clock_entry) + (units << sh);
    const int64_t left = (int64_t)target - k0, done = (int64_t)k - k0;
    if (left > 0 && 10 * done >= left) {
      const uint64_t factor = (uint64_t)(10 * left / (done + 1));
      used = factor > 0 && used > UINT64_MAX / factor ? UINT64_MAX : used * factor;
    }
    const uint64_t reading = clock_entry + used < clock_entry ? UINT64_MAX : clock_entry + used;
    return reading > (uint64_t)tick_limit;
  }
  void *row_ref_alloc = nullptr;
  // Column intake of the selecting search (null: the work set is fixed).
  lu_select_intake *intake = nullptr;
  V *xv = nullptr;          // m: a column carried through the eliminations
  V *xref = nullptr;        // m: largest magnitude each of its entries had
  int *xlist = nullptr;     // m: rows touched by it
  char *xin = nullptr;      // m: touched flags
  double *yv = nullptr;     // m: a row of the inverse of L (repair search)
  int *ylist = nullptr;     // m: rows where it is nonzero
  char *yin = nullptr;      // m: their flags
  char *hopeless = nullptr; // m: rows the repair search found nothing for
  int *xstep = nullptr;     // m: pivot step of each row (-1 none), steps below xstep_done
  int *xsteps = nullptr;    // m: pivot steps a carried column reaches
  int xstep_done = 0;
  void *x_alloc = nullptr;
  // Row-wise view of the columns not yet offered (built by the first
  // repair search): per row the column ids and values.
  int64_t *pend_beg = nullptr;
  int *pend_col = nullptr;
  double *pend_val = nullptr;
  double *tot = nullptr;    // per column id
  int *tot_list = nullptr;  // per column id
  char *tot_in = nullptr;   // per column id: listed in tot_list
  void *pend_alloc = nullptr;
  void *tot_alloc = nullptr;
  // Row-wise copy of the L columns made so far (the repair search), kept up
  // to date incrementally: per row its entries (pivot step, multiplier) in
  // lr_start[i] .. + lr_count[i], with lr_room[i] slots reserved.
  int lr_done = 0;          // steps whose L columns are copied
  int64_t lr_used = 0, lr_cap = 0;
  int64_t *lr_start = nullptr;
  int *lr_count = nullptr, *lr_room = nullptr, *lr_new = nullptr;
  int *lr_step = nullptr;
  double *lr_val = nullptr;
  char *step_in = nullptr;  // m: step pushed on the heap
  int *lr_map = nullptr;    // m: step of a row whose solve step acts (-1 none)
  void *lr_alloc = nullptr;
  // Row-wise view of the listed columns for the covering selection of an
  // intake (built at the first intake).
  lu_select_rows *cand_rows = nullptr;
  bool cand_rows_refused = false;  // the lists hold ids the view cannot take
  int64_t tot_cap = 0;             // column ids the tot arrays cover
  int64_t nnz_taken = 0;    // problem entries of the columns taken in
  static constexpr double cancel_rel = 100.0 * L::drop;
  bool sound(int row, V a) const { return !row_ref || a > (V)cancel_rel * row_ref[row]; }
  // Lazy deletion (selecting mode): a pivot row stays in the lists of its
  // columns; each such column counts one stale entry (a row already
  // pivoted), and a list occupies ccnt + stale slots until it is next
  // worked on.  Null in the ordinary factorization.
  int *cstale = nullptr;
  // Unpivoted work-set columns left empty (a running count, reset when an
  // intake or a compaction has run).
  int empty_cols = 0;
  int stale(int j) const { return cstale ? cstale[j] : 0; }
  // Owned work allocations.
  void *work_alloc = nullptr;  // column-slot arrays when the work set is wider than m
  // Wide work set under a row mask: the pivot loop keeps no U rows (only the
  // pivot sequence, L and the marks are the result).  Before a U row goes,
  // it is pushed through a forward solve with U transposed, choosing the
  // right-hand side signs so that the solution grows where the inverse of U
  // is large; ut_acc holds that solve's running sums per column slot and
  // ut_growth its largest component, which the growth check of the chosen
  // set takes in place of the backward solve over the dropped rows.
  bool wide_set = false;  // the selecting search runs over a wide work set
  bool drop_u = false;
  double *ut_acc = nullptr;
  double ut_growth = 1.0;
  void *bucket_alloc = nullptr;

  // Problem column of header entry c: structural/range columns by the matrix,
  // unit columns by the slack list.
  bool is_unit(int c) const { return c >= slack_base; }
  int64_t colbeg(int c) const { return d->matbeg[c]; }
  int64_t colend(int c) const { return d->matbeg[c] + d->matcnt[c]; }
  int unit_row(int c) const { return d->slack_row[c - slack_base]; }
  double unit_coef(int c) const { return d->slack_val[c - slack_base]; }
  int problem_count(int c) const { return is_unit(c) ? 1 : d->matcnt[c]; }

  void charge() {
    detclock_charge(clock, units);
    units = 0;
  }

  // ---------------------------------------------------------------- storage

  // Row-file growth by at least `need` slots.
  int grow_row_file(int64_t need) {
    if (need <= 0) return 0;
    // A capacity the offsets cannot address ends the factorization with
    // 9023, so that a 32-bit layout moves to 64-bit offsets.
    int64_t ncap = lu_detail::grown_capacity<L>(cap, need);
    if (ncap < 0) return LUSTAT_OFFSET_OVERFLOW;
    int *nri = lu_eta::grow_array<int>(env, ri, ncap + 1);
    if (!nri) return KLVERR_NO_MEMORY;
    ri = nri;
    f->row_file_index = ri;
    V *nrv = lu_eta::grow_array<V>(env, rv, ncap);
    if (!nrv) return KLVERR_NO_MEMORY;
    rv = nrv;
    f->row_file_value = rv;
    int64_t delta = ncap - cap;
    // Move the L part up so that it again ends at the top.
    int64_t lfirst = ltop + 1;
    int64_t lcount = cap - lfirst;
    if (lcount > 0) {
      std::memmove(ri + lfirst + delta, ri + lfirst, sizeof(int) * (size_t)lcount);
      std::memmove((void *)(rv + lfirst + delta), (void *)(rv + lfirst), sizeof(V) * (size_t)lcount);
    }
    for (int64_t s = lfirst; s < lfirst + delta && s < ncap; s++) ri[s] = -1;
    for (int q = 0; q <= k && q < m; q++) {
      f->l_col_begin[q] = (O)((int64_t)f->l_col_begin[q] + delta);
      f->l_col_end[q] = (O)((int64_t)f->l_col_end[q] + delta);
    }
    ltop += delta;
    *rfm *= (double)ncap / (double)(cap + 1);
    cap = ncap;
    f->row_file_capacity = (O)cap;
    f->l_index = ri;
    f->l_value = rv;
    units += (uint64_t)(2 * lcount + m);
    return 0;
  }

  // Packs the rows of the row file (headers and entries) to the front.
  void compress_row_file() {
    int64_t w = 0, scanned = 0, kept = 0;
    for (int64_t s = 0; s < rend;) {
      scanned++;
      int r = ri[s];
      if (r < 0) {
        s++;
        continue;
      }
      int c = rcnt[r];
      int64_t b = (int64_t)rbeg[r];
      // The header is at b - 1 == s.
      ri[w] = r;
      for (int q = 0; q < c; q++) {
        ri[w + 1 + q] = ri[b + q];
        rv[w + 1 + q] = rv[b + q];
      }
      rbeg[r] = (O)(w + 1);
      kept += c + 1;
      w += c + 1;
      s = b + c;
    }
    for (int64_t s = w; s < rend; s++) ri[s] = -1;
    rend = w;
    compressed_this_pivot = true;
    units += (uint64_t)(scanned + 4 * kept);
  }

  int grow_col_file(int64_t need) {
    double g13 = 1.3 * (double)ccap;
    int64_t a = ccap + need;
    int64_t ncap = (double)a > g13 ? a : (int64_t)g13;
    if (ncap <= ccap) ncap = ccap + need + 1;
    if (ncap > INT64_MAX / 8) return KLVERR_NO_MEMORY;
    int *nci = lu_eta::grow_array<int>(env, ci, ncap + 1);
    if (!nci) return KLVERR_NO_MEMORY;
    ci = nci;
    for (int64_t s = ccap; s <= ncap; s++) ci[s] = -1;
    *cfm *= (double)ncap / (double)(ccap + 1);
    ccap = ncap;
    return 0;
  }

  // Packs the column lists and spreads about half the free room between them.
  void compress_col_file(int64_t need) {
    int64_t w = 0, scanned = 0, moved = 0;
    int q = 0;
    for (int64_t s = 0; s < cend;) {
      scanned++;
      int j = ci[s];
      if (j < 0) {
        s++;
        continue;
      }
      int c = ccnt[j];
      int64_t b = cbeg[j];
      const int n = stale(j);
      if (n > 0) {
        // Stale entries (pivoted rows) are left behind.
        cstale[j] = 0;
        int64_t wq = w + 1;
        for (int t = 0; t < c + n; t++) {
          const int r = ci[b + t];
          if (r >= 0 && r < m && !row_marks[r]) ci[wq++] = r;
        }
        ci[w] = j;
        cbeg[j] = w + 1;
        colorder[q++] = j;
        moved += c + n;
        w += c + 1;
        s = b + c + n;
        continue;
      }
      ci[w] = j;
      for (int t = 0; t < c; t++) ci[w + 1 + t] = ci[b + t];
      cbeg[j] = w + 1;
      colorder[q++] = j;
      moved += c;
      w += c + 1;
      s = b + c;
    }
    int64_t dlen = w;
    int64_t g = (ccap + dlen) / 2;
    int64_t gap = (q > 1 && need < ccap - g) ? (g - dlen) / (q - 1) : 0;
    int64_t nend = dlen + (int64_t)(q > 0 ? q - 1 : 0) * gap;
    for (int64_t s = dlen; s <= ccap; s++) ci[s] = -1;
    if (gap > 0) {
      // From the last block down, each block moves up to its place.
      int64_t top = nend;
      for (int b = q - 1; b >= 0; b--) {
        int j = colorder[b];
        int c = ccnt[j];
        int64_t st = cbeg[j] - 1;
        int64_t nst = top - (c + 1);
        if (nst != st) std::memmove(ci + nst, ci + st, sizeof(int) * (size_t)(c + 1));
        cbeg[j] = nst + 1;
        top = nst - gap;
        moved += c;
      }
      // Free marks between the placed blocks.
      int64_t pos = 0;
      for (int b = 0; b < q; b++) {
        int j = colorder[b];
        for (int64_t t = pos; t < cbeg[j] - 1; t++) ci[t] = -1;
        pos = cbeg[j] + ccnt[j];
      }
    }
    cend = nend;
    units += (uint64_t)(2 * (q + scanned) + nend + 2 * moved);
  }

  // Makes room for `need` free slots at the end of the column file.
  int col_room(int64_t need) {
    if (ccap - cend >= need) return 0;
    compress_col_file(need);
    if (ccap - cend < need || (double)(ccap - cend - need) < 0.2 * (double)ccap) {
      if (int st = grow_col_file(need)) {
        if (ccap - cend >= need) return 0;
        return st;
      }
    }
    return ccap - cend >= need ? 0 : KLVERR_NO_MEMORY;
  }

  // Takes row r out of column j's list.
  void col_remove(int j, int r) {
    int64_t b = cbeg[j];
    int c = ccnt[j];
    int64_t e = b + c - 1;
    int64_t s = b;
    while (s <= e && ci[s] != r) s++;
    units += (uint64_t)(s - b + 1);
    if (s > e) return;
    ci[s] = ci[e];
    ci[e] = -1;
  }

  // Takes row r (none when r < 0) out of column j's list together with
  // every stale entry of the list; the freed tail slots become free and the
  // stale count 0.  The caller lowers ccnt for r.  With free_if_empty a
  // list left without live entries is released (header and begin -1).
  void drop_from_column(int j, int r, bool free_if_empty) {
    const int64_t b = cbeg[j];
    const int n = stale(j);
    if (b < 1) {
      if (cstale) cstale[j] = 0;
      return;
    }
    if (n == 0) {
      if (r >= 0) col_remove(j, r);
    } else {
      int64_t e = b + ccnt[j] + n;
      int left = n;
      bool want_r = r >= 0;
      int64_t s = b;
      while (s < e && (left > 0 || want_r)) {
        const int x = ci[s];
        units++;
        const bool is_r = want_r && x == r;
        if (is_r || (left > 0 && x >= 0 && x < m && row_marks[x])) {
          if (is_r)
            want_r = false;
          else
            left--;
          ci[s] = ci[e - 1];
          ci[e - 1] = -1;
          e--;
          units += 2;
          continue;
        }
        s++;
      }
      cstale[j] = 0;
    }
    if (free_if_empty && ccnt[j] <= 0) {
      ci[b - 1] = -1;
      cbeg[j] = -1;
    }
  }

  // Adds row r to column j's list (count not yet raised).
  int col_add(int j, int r) {
    int64_t b = cbeg[j];
    int c = ccnt[j] + stale(j);
    int64_t e = b + c;
    if (e == cend) {
      if (b > 2 && ci[b - 2] == -1) {
        std::memmove(ci + b - 2, ci + b - 1, sizeof(int) * (size_t)(c + 1));
        cbeg[j] = b - 1;
        ci[e - 1] = r;
        units += (uint64_t)(c + 3);
        return 0;
      }
      if (cend >= ccap) {
        if (int st = col_room(1)) return st;
        b = cbeg[j];
        c = ccnt[j] + stale(j);
        e = b + c;
        if (e != cend) return col_add(j, r);
      }
      ci[cend++] = r;
      return 0;
    }
    if (ci[e] == -1) {
      ci[e] = r;
      return 0;
    }
    if (b > 2 && ci[b - 2] == -1) {
      std::memmove(ci + b - 2, ci + b - 1, sizeof(int) * (size_t)(c + 1));
      cbeg[j] = b - 1;
      ci[e - 1] = r;
      units += (uint64_t)(c + 3);
      return 0;
    }
    if (stale(j) > 0) {
      // A list moved to the end carries no stale entries.
      drop_from_column(j, -1, false);
      return col_add(j, r);
    }
    if (ccap - cend < (int64_t)c + 3) {
      if (int st = col_room((int64_t)c + 3)) return st;
      b = cbeg[j];
    }
    int64_t nb = cend + 1;
    ci[cend] = j;
    for (int t = 0; t < c; t++) {
      ci[nb + t] = ci[b + t];
      ci[b + t] = -1;
    }
    ci[b - 1] = -1;
    ci[nb + c] = r;
    ci[nb + c + 1] = -1;
    cbeg[j] = nb;
    cend = nb + c + 2;
    units += (uint64_t)(4 * (c + 2));
    return 0;
  }

  // ---------------------------------------------------------------- build

  int count_basis() {
    for (int i = 0; i < m; i++) rcnt[i] = 0;
    nnzb = 0;
    for (int j = 0; j < npos; j++) {
      int c = header[j];
      int cnt = 0;
      if (is_unit(c)) {
        int r = unit_row(c);
        if (!row_mask || row_mask[r]) {
          rcnt[r]++;
          cnt = 1;
        }
      } else {
        for (int64_t p = colbeg(c); p < colend(c); p++) {
          int r = d->matind[p];
          if (!row_mask || row_mask[r]) {
            rcnt[r]++;
            cnt++;
          }
        }
      }
      ccnt[j] = cnt;
      nnzb += cnt;
    }
    for (int j = npos; j < dim; j++) ccnt[j] = 0;
    units += (uint64_t)(m / 2) + 4 * (uint64_t)npos + 2 * (uint64_t)nnzb + (uint64_t)(dim - npos);
    f->basis_nnz = (O)std::min<int64_t>(nnzb, L::layout_max);
    f->cur_basis_nnz = f->basis_nnz;
    return 0;
  }

  int size_row_file() {
    double mul = *rfm;
    if ((double)nnzb > std::floor(((double)lu_detail::omax<L>() - (double)m) / mul))
      return LUSTAT_OFFSET_OVERFLOW;
    double cd = std::floor((double)(nnzb + m) * mul);
    if (cd > (double)(lu_detail::omax<L>() - 1)) return LUSTAT_OFFSET_OVERFLOW;
    int64_t C = (int64_t)cd;
    if (C < nnzb + m + 2) C = nnzb + m + 2;
    if (f->row_file_index && f->row_file_value && (int64_t)f->row_file_capacity >= C) {
      C = (int64_t)f->row_file_capacity;
    } else if (f->row_file_index && f->row_file_value) {
      int *a = lu_eta::grow_array<int>(env, f->row_file_index, C + 1);
      if (!a) return KLVERR_NO_MEMORY;
      f->row_file_index = a;
      V *b = lu_eta::grow_array<V>(env, f->row_file_value, C);
      if (!b) return KLVERR_NO_MEMORY;
      f->row_file_value = b;
    } else {
      env_free_and_null(env, f->row_file_index);
      env_free_and_null(env, f->row_file_value);
      f->row_file_capacity = 0;
      f->row_file_index = lu_eta::grow_array<int>(env, nullptr, C + 1);
      f->row_file_value = lu_eta::grow_array<V>(env, nullptr, C);
      if (!f->row_file_index || !f->row_file_value) return KLVERR_NO_MEMORY;
    }
    f->row_file_capacity = (O)C;
    ri = f->row_file_index;
    rv = f->row_file_value;
    cap = C;
    f->l_index = ri;
    f->l_value = rv;
    return 0;
  }

  void build_row_file() {
    for (int j = 0; j < npos; j++) pos_marks[j] = 0;
    for (int i = 0; i < m; i++) row_marks[i] = (row_mask && !row_mask[i]) ? 1 : 0;
    if (m == 0) {
      rend = 0;
      ltop = cap - 1;
      return;
    }
    int64_t b = 1;
    for (int i = 0; i < m; i++) {
      rbeg[i] = (O)b;
      b += rcnt[i] + 1;
    }
    // Fill pointers in rsnap.
    for (int i = 0; i < m; i++) rsnap[i] = rbeg[i];
    for (int j = 0; j < npos; j++) {
      int c = header[j];
      if (is_unit(c)) {
        int r = unit_row(c);
        if (row_mask && !row_mask[r]) continue;
        int64_t s = (int64_t)rsnap[r];
        rsnap[r] = (O)(s + 1);
        ri[s] = j;
        rv[s] = (V)unit_coef(c);
      } else {
        for (int64_t p = colbeg(c); p < colend(c); p++) {
          int r = d->matind[p];
          if (row_mask && !row_mask[r]) continue;
          int64_t s = (int64_t)rsnap[r];
          rsnap[r] = (O)(s + 1);
          ri[s] = j;
          rv[s] = (V)d->matval[p];
        }
      }
    }
    for (int i = 0; i < m; i++) ri[(int64_t)rbeg[i] - 1] = rcnt[i] > 0 ? i : -1;
    rend = (int64_t)rbeg[m - 1] + rcnt[m - 1];
    ltop = cap - 1;
    units += 5 * (uint64_t)(rend) + (9 * (uint64_t)m) / 2 + (uint64_t)npos / 2;
  }

  // ---------------------------------------------------------------- singleton phases

  // Growth figure of the pivot being eliminated (see lu_factor::pivot_growth).
  double G = 1.0;
  static double pivot_size(V pinv) {
    double a = (double)vabs(pinv);
    return a > 0 ? std::max(a, 1.0 / a) : 1.0;
  }
  void record_growth(int kk, double g) {
    if (f->pivot_growth) f->pivot_growth[kk] = g;
  }

  void record_pivot(int r, int j, V pinv) {
    record_growth(k, 1.0);
    f->pivot_row[k] = r;
    f->upos_basis[k] = j;
    f->pivot_inv[k] = pinv;
    pos_marks[j] = 1;
    row_marks[r] = 1;
  }

  void column_singletons() {
    int n = 0;
    for (int j = 0; j < npos; j++)
      if (!pos_marks[j] && ccnt[j] == 1) work_list[n++] = j;
    int64_t drop = 0;
    int first = k;
    for (int w = 0; w < n; w++) {
      int j = work_list[w];
      units += 2;
      if (ccnt[j] == 0 || pos_marks[j]) continue;
      int c = header[j];
      int r;
      V a;
      if (is_unit(c)) {
        r = unit_row(c);
        a = (V)unit_coef(c);
        if (row_marks[r]) continue;
      } else {
        r = -1;
        a = 0;
        for (int64_t p = colbeg(c); p < colend(c); p++) {
          units += 2;
          if (!row_marks[d->matind[p]]) {
            r = d->matind[p];
            a = (V)d->matval[p];
            break;
          }
        }
        if (r < 0) continue;
      }
      if (selecting && rcnt[r] > 1) {
        // The row is fixed; its pivot column is the best singleton column.
        int64_t b0 = (int64_t)rbeg[r];
        const int q0 = rcnt[r];
        V O = 0;
        for (int64_t t = b0; t < b0 + q0; t++) {
          int jj = ri[t];
          if (jj >= 0 && !pos_marks[jj] && ccnt[jj] == 1) O = std::max(O, vabs(rv[t]));
        }
        const V T = std::max((V)u * O, (V)tol);
        int pick = -1;
        V pa = 0;
        for (int64_t t = b0; t < b0 + q0; t++) {
          int jj = ri[t];
          if (jj < 0 || pos_marks[jj] || ccnt[jj] != 1 || !(vabs(rv[t]) > T)) continue;
          if (pick < 0 ||
              (var_prio && var_prio[header[jj]] > var_prio[header[pick]])) {
            pick = jj;
            pa = rv[t];
          }
        }
        units += 4 * (uint64_t)q0;
        if (pick < 0) continue;
        j = pick;
        a = pa;
      }
      if (vabs(a) < tol) continue;
      int q = rcnt[r];
      if (analysing && q > 1) {
        // Judged against the largest entry of its row (see the pivot loop).
        V big = 0;
        int64_t b0 = (int64_t)rbeg[r];
        for (int64_t t = b0; t < b0 + q; t++)
          if (ri[t] >= 0 && !pos_marks[ri[t]]) big = std::max(big, vabs(rv[t]));
        units += (uint64_t)q;
        if (vabs(a) < (V)u * big) continue;
      }
      V pinv = (V)1.0 / a;
      int64_t b = (int64_t)rbeg[r];
      rcnt[r] = q - 1;
      if (q == 1) {
        ri[b - 1] = -1;
        ri[b] = -1;
      } else {
        int64_t s = b;
        while (s < b + q && ri[s] != j) s++;
        units += (uint64_t)(s - b + 1);
        int64_t last = b + q - 1;
        ri[s] = ri[last];
        rv[s] = rv[last];
        ri[last] = -1;
        for (int64_t t = b; t < last; t++) {
          rv[t] *= pinv;
          int jj = ri[t];
          if (--ccnt[jj] == 1 && !pos_marks[jj]) work_list[n++] = jj;
          units += 2;
        }
      }
      record_pivot(r, j, pinv);
      drop += q;
      k++;
      units += 6;
    }
    for (int q = first; q < k; q++) f->l_col_begin[q] = f->l_col_end[q] = (O)(ltop + 1);
    active -= drop;
  }

  // Entries of pivoted columns leave the rows whose count fell below the snapshot.
  void purge_rows() {
    for (int i = 0; i < m; i++) {
      units += 3;
      if (row_marks[i]) continue;
      int64_t snap = (int64_t)rsnap[i];
      int c = rcnt[i];
      if (c >= snap) continue;
      int64_t b = (int64_t)rbeg[i];
      int64_t w = b;
      for (int64_t s = b; s < b + snap; s++) {
        units += 2;
        int j = ri[s];
        if (j >= 0 && !pos_marks[j]) {
          ri[w] = j;
          rv[w] = rv[s];
          w++;
        }
      }
      for (int64_t s = w; s < b + snap; s++) ri[s] = -1;
      // A row left empty gives up its header (an empty row has none).
      if (c == 0 && b >= 1 && ri[b - 1] == i) ri[b - 1] = -1;
      rsnap[i] = (O)c;
    }
  }

  int row_singletons(bool roomy) {
    int n = 0;
    for (int i = 0; i < m; i++)
      if (!row_marks[i] && rcnt[i] == 1) work_list[n++] = i;
    units += 2 * (uint64_t)m;
    if (n == 0) return 0;
    for (int i = 0; i < m; i++) rsnap[i] = (O)rcnt[i];
    int64_t written = 0, pivots = 0;
    for (int w = 0; w < n; w++) {
      int i = work_list[w];
      if (row_marks[i]) continue;
      int64_t b = (int64_t)rbeg[i];
      if (rcnt[i] == 0) {
        if (b >= 1 && ri[b - 1] == i) ri[b - 1] = -1;
        continue;
      }
      int64_t snap = (int64_t)rsnap[i];
      int j = -1;
      V a = 0;
      for (int64_t s = b; s < b + snap; s++) {
        units += 2;
        int jj = ri[s];
        if (jj >= 0 && !pos_marks[jj]) {
          j = jj;
          a = rv[s];
          break;
        }
      }
      if (j < 0) continue;
      if (selecting && !is_unit(header[j])) {
        // The column is fixed; its pivot row is the best singleton row.
        if (roomy && vabs(a) < tol) continue;
        const int c0 = header[j];
        double R = 0;
        for (int64_t p = colbeg(c0); p < colend(c0); p++) {
          int r = d->matind[p];
          if (r >= 0 && r < m && !row_marks[r] && rcnt[r] == 1)
            R = std::max(R, std::fabs(d->matval[p]));
        }
        const double T = std::max(u * R, tol);
        int pick = -1;
        double pa = 0;
        for (int64_t p = colbeg(c0); p < colend(c0); p++) {
          int r = d->matind[p];
          if (r < 0 || r >= m || row_marks[r] || rcnt[r] != 1 || !(std::fabs(d->matval[p]) > T))
            continue;
          bool holds = false;  // its live entry is this column's
          for (int64_t t = (int64_t)rbeg[r]; t < (int64_t)rbeg[r] + (int64_t)rsnap[r] && !holds; t++)
            holds = ri[t] == j;
          if (!holds) continue;
          if (pick < 0 || (row_prio && row_prio[r] < row_prio[pick])) {
            pick = r;
            pa = d->matval[p];
          }
        }
        units += 8 * (uint64_t)(colend(c0) - colbeg(c0));
        if (pick < 0) continue;
        if (pick != i) {
          i = pick;
          b = (int64_t)rbeg[i];
          snap = (int64_t)rsnap[i];
        }
        a = (V)pa;
      } else if (vabs(a) < tol) {
        continue;
      }
      V pinv = (V)1.0 / a;
      V o = -pinv;
      for (int64_t s = b - 1; s < b + snap; s++) ri[s] = -1;
      rcnt[i] = 0;
      rsnap[i] = 0;
      f->pivot_row[k] = i;
      f->upos_basis[k] = j;
      f->pivot_inv[k] = pinv;
      row_marks[i] = 1;
      int c = header[j];
      int R = problem_count(c);
      if (!roomy) {
        bool need_room = is_unit(c) ? (ltop - rend + 1 < 1) : (ltop - rend + 1 < R);
        if (need_room) {
          purge_rows();
          compress_row_file();
          int64_t free_after = ltop + 1 - rend - R;
          if ((double)free_after < 0.2 * (double)cap) {
            int64_t need = (int64_t)std::ceil(0.2 * (double)cap) - free_after;
            if (int st = grow_row_file(need)) {
              k++;  // the pivot stays recorded
              pos_marks[j] = 1;
              return st;
            }
          }
          for (int q = 0; q < m; q++) rsnap[q] = (O)rcnt[q];
          if (ltop + 1 - rend < R) {
            k++;
            pos_marks[j] = 1;
            return KLVERR_NO_MEMORY;
          }
        }
      }
      pos_marks[j] = 1;
      int64_t before = ltop;
      double g = 1.0;
      if (!is_unit(c)) {
        for (int64_t p = colbeg(c); p < colend(c); p++) {
          int r = d->matind[p];
          units += 3;
          if (row_marks[r]) continue;
          if (std::fabs(d->matval[p]) > tol) g = std::max(g, pivot_size(pinv));
          ri[ltop] = r;
          rv[ltop] = (V)d->matval[p] * o;
          ltop--;
          if (--rcnt[r] == 1) work_list[n++] = r;
        }
      }
      f->l_col_begin[k] = (O)(ltop + 1);
      f->l_col_end[k] = (O)(before + 1);
      record_growth(k, g);
      written += before - ltop;
      pivots++;
      k++;
      units += roomy ? 8 : 10;
    }
    purge_rows();
    active -= written + pivots;
    return 0;
  }

  // ---------------------------------------------------------------- column file and buckets

  int build_col_file() {
    double mul = *cfm;
    const double omx = (double)lu_detail::omax<L>();
    if ((double)active >= std::floor((omx - dim + k) / mul)) return LUSTAT_OFFSET_OVERFLOW;
    int64_t Cc = (int64_t)std::floor((double)(active + 1) * mul) + dim - k;
    if ((double)Cc > omx - 1) return LUSTAT_OFFSET_OVERFLOW;
    if (Cc < active + dim + 2) Cc = active + dim + 2;
    ci = lu_eta::grow_array<int>(env, nullptr, Cc + 1);
    if (!ci) return KLVERR_NO_MEMORY;
    ccap = Cc;
    // Buckets and column begins in one allocation.
    int nh_c = m + 2, nh_r = dim + 2;
    uint64_t total = 0;
    if (!mem_size_add(&total, {{4, dim}, {4, dim}, {4, dim}, {4, m}, {4, m}, {4, m}, {4, nh_r},
                               {4, nh_c}, {8, (int64_t)dim + 1}, {4, dim},
                               {4, selecting ? (int64_t)dim : 0}}))
      return KLVERR_NO_MEMORY;
    char *blk = (char *)env_alloc(env, total ? (size_t)total : 1);
    if (!blk) return KLVERR_NO_MEMORY;
    bucket_alloc = blk;
    auto carve = [&blk](int64_t bytes) {
      char *p = blk;
      blk += mem_round16((uint64_t)bytes);
      return (void *)p;
    };
    cb.next = (int *)carve(4 * (int64_t)dim);
    cb.prev = (int *)carve(4 * (int64_t)dim);
    cb.id = (int *)carve(4 * (int64_t)dim);
    rb.next = (int *)carve(4 * (int64_t)m);
    rb.prev = (int *)carve(4 * (int64_t)m);
    rb.id = (int *)carve(4 * (int64_t)m);
    rb.head = (int *)carve(4 * (int64_t)nh_r);
    cb.head = (int *)carve(4 * (int64_t)nh_c);
    cbeg = (int64_t *)carve(8 * ((int64_t)dim + 1));
    colorder = (int *)carve(4 * (int64_t)dim);
    if (selecting) {
      cstale = (int *)carve(4 * (int64_t)dim);
      for (int j = 0; j < dim; j++) cstale[j] = 0;
      units += (uint64_t)dim / 2;
    }
    rb.rej = nh_r - 1;
    cb.rej = nh_c - 1;
    // Lists of the unpivoted positions, rows of their problem columns.
    int64_t s = 0;
    for (int j = 0; j < dim; j++) {
      units += 4;
      cbeg[j] = -1;
      if (j >= npos || pos_marks[j] || ccnt[j] <= 0) continue;
      ci[s++] = j;
      cbeg[j] = s;
      int c = header[j];
      if (is_unit(c)) {
        int r = unit_row(c);
        if (!row_marks[r]) ci[s++] = r;
      } else {
        for (int64_t p = colbeg(c); p < colend(c); p++) {
          int r = d->matind[p];
          if (!row_marks[r]) ci[s++] = r;
        }
      }
      ccnt[j] = (int)(s - cbeg[j]);
      units += 3 * (uint64_t)(ccnt[j] + 1);
    }
    cend = s;
    for (int64_t t = s; t <= ccap; t++) ci[t] = -1;
    return 0;
  }

  void build_buckets() {
    for (int h = 0; h < m + 2; h++) cb.head[h] = -1;
    for (int h = 0; h < dim + 2; h++) rb.head[h] = -1;
    for (int j = 0; j < dim; j++) {
      cb.id[j] = j;
      if (j < npos && !pos_marks[j]) cb.push(j, std::min(ccnt[j], m));
    }
    for (int i = 0; i < m; i++) {
      rb.id[i] = i;
      if (!row_marks[i]) rb.push(i, rcnt[i]);
    }
    units += 3 * (uint64_t)(m + dim + 4) + 7 * (uint64_t)(m + dim);
  }

  void largest_first() {
    for (int i = 0; i < m; i++) {
      units += 4;
      if (row_marks[i] || rcnt[i] <= 1) continue;
      int64_t b = (int64_t)rbeg[i];
      int64_t best = b;
      V bm = vabs(rv[b]);
      for (int64_t s = b + 1; s < b + rcnt[i]; s++)
        if (vabs(rv[s]) > bm) {
          bm = vabs(rv[s]);
          best = s;
        }
      if (best != b) {
        std::swap(ri[b], ri[best]);
        std::swap(rv[b], rv[best]);
      }
    }
    units += (uint64_t)nonneg(active);
  }
  static uint64_t nonneg(int64_t v) { return v > 0 ? (uint64_t)v : 0; }

  // Slot of column j in row r (scanning from the row's first slot).
  int64_t find_in_row(int r, int j) {
    int64_t b = (int64_t)rbeg[r];
    int64_t e = b + rcnt[r];
    for (int64_t s = b; s < e; s++)
      if (ri[s] == j) {
        units += (uint64_t)(s - b + 1);
        return s;
      }
    units += (uint64_t)(e - b);
    return -1;
  }

  // ---------------------------------------------------------------- elimination of one pivot

  // Moves row i (count c) to the end of the row part with `room` free slots
  // behind its entries.  When the free part is too small the row part is
  // packed first (with `weigh`, only when that frees a worthwhile share) and
  // the file grows so that a fifth of its capacity stays free; lstart bounds
  // the row part and follows the L part when the file grows.  `had_header`:
  // the row's header slot still stands (an emptied row may have given it up).
  int move_row_to_end(int i, int c, int room, bool had_header, bool weigh, int64_t &lstart) {
    const int64_t need = (int64_t)c + room + 1;
    if (need >= lstart - rend) {
      bool pack = true;
      if (weigh) {
        int64_t sum = 0;
        for (int q = 0; q < m; q++) sum += rcnt[q];
        pack = (double)lstart * 0.7692307692307692 > (double)(sum + k);
      }
      if (pack) compress_row_file();
      const int64_t free_after = lstart - rend - need;
      if ((double)free_after < 0.2 * (double)cap) {
        const int64_t old_top = ltop;
        const int64_t shortfall = (int64_t)std::ceil(0.2 * (double)cap) - free_after;
        const int st = grow_row_file(shortfall);
        lstart += ltop - old_top;
        if (st && st != KLVERR_NO_MEMORY) return st;
      }
      if (need >= lstart - rend) return KLVERR_NO_MEMORY;
    }
    const int64_t nb = rend + 1;
    ri[rend] = i;
    if (had_header) {
      const int64_t b = (int64_t)rbeg[i];
      for (int q = 0; q < c; q++) {
        ri[nb + q] = ri[b + q];
        rv[nb + q] = rv[b + q];
        ri[b + q] = -1;
      }
      ri[b - 1] = -1;
    }
    rbeg[i] = (O)nb;
    rend = nb + c + room;
    for (int64_t s = nb + c; s < rend; s++) ri[s] = -1;
    units += 4 * (uint64_t)(c + 1);
    return 0;
  }

  // Full scan: the entry of largest magnitude goes to the row's first slot.
  void lead_scan(int i) {
    int64_t b = (int64_t)rbeg[i];
    int c = rcnt[i];
    if (c <= 1) return;
    int64_t best = b;
    V bm = vabs(rv[b]);
    for (int64_t s = b + 1; s < b + c; s++)
      if (vabs(rv[s]) > bm) {
        bm = vabs(rv[s]);
        best = s;
      }
    units += (uint64_t)c;
    if (best != b) {
      std::swap(ri[b], ri[best]);
      std::swap(rv[b], rv[best]);
    }
  }

  int eliminate(int rp, int cp, V pinv, const int *pcols, int pcount, int64_t &lstart) {
    // Rows of the pivot column except rp; the column's slots are freed.
    int64_t cb0 = cbeg[cp];
    int ncol = ccnt[cp];
    int nrows = 0;
    ci[cb0 - 1] = -1;
    for (int t = 0; t < ncol; t++) {
      int r = ci[cb0 + t];
      ci[cb0 + t] = -1;
      if (r != rp) work_list[nrows++] = r;
    }
    cbeg[cp] = -1;
    for (int w = 0; w < nrows; w++) {
      int i = work_list[w];
      units += 32;
      int n_i = rcnt[i];
      int64_t W = (int64_t)rbeg[i];
      int64_t sc = W;
      while (sc < W + n_i && ri[sc] != cp) sc++;
      units += (uint64_t)(sc - W + 1);
      if (sc >= W + n_i) continue;  // cannot happen: the files agree
      int lead_col = ri[W];
      V lead_mag = vabs(rv[W]);
      bool lead_touched = (sc == W) || pr_marks[lead_col];
      V a_ic = rv[sc];
      V l = -a_ic * pinv;
      if (f->pivot_growth && (double)vabs(a_ic) > tol) G = std::max(G, pivot_size(pinv));
      bool cancelled = false;
      ri[ltop] = i;
      rv[ltop] = l;
      ltop--;
      int64_t last = W + n_i - 1;
      ri[sc] = ri[last];
      rv[sc] = rv[last];
      ri[last] = -1;
      int c = n_i - 1;
      int fleft = pcount;
      int drops = 0;
      V Z = 0;
      V ref = row_ref ? row_ref[i] : (V)0;
      // Update the shared entries.
      for (int64_t s = W; s < W + c && fleft > 0; s++) {
        units += 5;
        int j = ri[s];
        if (j < 0 || !pr_marks[j]) continue;
        V t = l * pr_vals[j];
        V v = rv[s] + t;
        if (row_ref) ref = std::max(ref, std::max(vabs(rv[s]), vabs(t)));
        if (f->pivot_growth && !cancelled) {
          double o = (double)vabs(rv[s]), nv = (double)vabs(v);
          if (o > tol && nv > tol) G = std::max(G, std::max(nv / o, o / nv));
          if (vabs(v) < (V)L::drop) cancelled = true;
        }
        rv[s] = v;
        pr_marks[j] = 0;
        fleft--;
        if (vabs(v) < (V)L::drop) {
          ri[s] = -2;  // dropped, packed below
          drops++;
          if (cstale)
            drop_from_column(j, i, false);
          else
            col_remove(j, i);
          ccnt[j]--;
        } else if (vabs(v) > Z) {
          Z = vabs(v);
        }
      }
      if (drops) {
        int64_t wpos = W;
        for (int64_t s = W; s < W + c; s++) {
          if (ri[s] == -2) continue;
          ri[wpos] = ri[s];
          rv[wpos] = rv[s];
          wpos++;
        }
        for (int64_t s = wpos; s < W + c; s++) ri[s] = -1;
        c -= drops;
      }
      if (growth > 0 && (double)Z > growth) return LUSTAT_UNSTABLE;
      if (row_ref) row_ref[i] = std::max(ref, Z);
      f->op_estimate += c;
      active += fleft - drops;
      net_fill += fleft - drops;
      if (c == 0 && fleft == 0) {
        ri[W - 1] = -1;
        rcnt[i] = 0;
        for (int t = 0; t < pcount; t++) pr_marks[pcols[t]] = 1;
        units += 2 * (uint64_t)pcount;
        continue;
      }
      if (fleft == 0) {
        for (int t = 0; t < pcount; t++) pr_marks[pcols[t]] = 1;
        units += 2 * (uint64_t)pcount;
        rcnt[i] = c;
        if (drops || lead_touched || compressed_this_pivot || Z > lead_mag + (V)1e-10) lead_scan(i);
        continue;
      }
      // Fill-in: room for c + fleft entries.
      bool in_place = true;
      for (int64_t s = W + c; s < W + c + fleft; s++) {
        if (s >= rend || ri[s] != -1) {
          in_place = false;
          break;
        }
      }
      units += 3 * (uint64_t)fleft;
      bool moved_to_end = false;
      if (!in_place && fleft >= 2 && param_int(env, 1156) != 0 && W + n_i < rend) {
        // Free slots after the old extent and before the header.
        int64_t after = 0;
        for (int64_t s = W + c; s < rend && ri[s] == -1 && after < fleft; s++) after++;
        int64_t before = 0;
        for (int64_t s = W - 2; s >= 0 && ri[s] == -1 && before + after < fleft; s--) before++;
        units += 3 * (uint64_t)(after + before);
        if (after + before >= fleft) {
          int64_t shift = fleft - after;
          int64_t nb = W - shift;
          std::memmove(ri + nb - 1, ri + W - 1, sizeof(int) * (size_t)(c + 1));
          std::memmove((void *)(rv + nb), (void *)(rv + W), sizeof(V) * (size_t)c);
          for (int64_t s = nb + c; s < W + c; s++) ri[s] = -1;
          W = nb;
          rbeg[i] = (O)W;
          in_place = true;
          units += 4 * (uint64_t)(c + 1);
        }
      }
      if (!in_place) {
        rcnt[i] = c;
        if (int st = move_row_to_end(i, c, fleft, true, true, lstart)) return st;
        W = (int64_t)rbeg[i];
        moved_to_end = true;
      }
      // Walk the pivot row: new entries for the unmet columns.
      int cnt = c;
      for (int t = 0; t < pcount; t++) {
        int j = pcols[t];
        units += 16;
        if (!pr_marks[j]) {
          pr_marks[j] = 1;
          continue;
        }
        V v = l * pr_vals[j];
        if (f->pivot_growth && (double)vabs(v) > tol) {
          double a = (double)vabs(v);
          G = std::max(G, std::max(a, 1.0 / a));
        }
        if (vabs(v) < (V)L::drop) {
          active--;
          net_fill--;
          continue;
        }
        int64_t s = W + cnt;
        ri[s] = j;
        rv[s] = v;
        cnt++;
        if (int st = col_add(j, i)) return st;
        ccnt[j]++;
        if (vabs(v) > Z) Z = vabs(v);
      }
      if (row_ref) row_ref[i] = std::max(row_ref[i], Z);
      if (moved_to_end) {
        for (int64_t s = W + cnt; s < rend; s++) ri[s] = -1;
        rend = W + cnt;
      } else {
        for (int64_t s = W + cnt; s < W + c + fleft; s++) ri[s] = -1;
      }
      rcnt[i] = cnt;
      if (cnt == 0) {
        ri[W - 1] = -1;
        continue;
      }
      if (drops || lead_touched || compressed_this_pivot || Z > lead_mag + (V)1e-10 ||
          ri[W] != lead_col)
        lead_scan(i);
    }
    return 0;
  }

  // ---------------------------------------------------------------- column intake

  void free_intake_work() {
    env_free_and_null(env, x_alloc);
    env_free_and_null(env, pend_alloc);
    env_free_and_null(env, pend_beg);
    env_free_and_null(env, tot_alloc);
    xv = xref = nullptr;
    xlist = nullptr;
    xin = nullptr;
    yv = nullptr;
    ylist = nullptr;
    yin = nullptr;
    hopeless = nullptr;
    xstep = xsteps = nullptr;
    xstep_done = 0;
    pend_beg = nullptr;
    pend_col = nullptr;
    pend_val = nullptr;
    tot = nullptr;
    tot_list = nullptr;
    tot_in = nullptr;
    env_free_and_null(env, lr_alloc);
    env_free_and_null(env, lr_step);
    env_free_and_null(env, lr_val);
    lr_start = nullptr;
    lr_count = lr_room = lr_new = nullptr;
    step_in = nullptr;
    lr_map = nullptr;
    lr_done = 0;
    lr_used = lr_cap = 0;
    lu_select_rows_free(env, &cand_rows);
    cand_rows_refused = false;
    tot_cap = 0;
  }

  // A column id a list may offer: a matrix column or a unit column of a row.
  bool offerable(int c) const {
    if (c < 0 || c >= d->ncols_work) return false;
    if (!is_unit(c)) return true;
    const int r = unit_row(c);
    return r >= 0 && r < m;
  }

  // Whether column c has an entry above the pivot tolerance in an open row.
  bool hits_open_row(int c) {
    if (is_unit(c)) {
      units += 2;
      return !row_marks[unit_row(c)] && std::fabs(unit_coef(c)) > tol;
    }
    units += 2 + 2 * (uint64_t)d->matcnt[c];
    for (int64_t p = colbeg(c); p < colend(c); p++) {
      const int r = d->matind[p];
      if (r >= 0 && r < m && !row_marks[r] && std::fabs(d->matval[p]) > tol) return true;
    }
    return false;
  }

  int intake_work() {
    if (x_alloc) return 0;
    uint64_t total = 0;
    if (!mem_size_add(&total, {{(int64_t)sizeof(V), m}, {(int64_t)sizeof(V), m}, {4, m}, {1, m},
                               {8, m}, {1, m}, {4, m}, {1, m}, {4, m}, {4, m}}))
      return KLVERR_NO_MEMORY;
    char *blk = (char *)env_calloc(env, total ? (size_t)total : 1, 1);
    if (!blk) return KLVERR_NO_MEMORY;
    x_alloc = blk;
    auto carve = [&blk](int64_t bytes) {
      char *p = blk;
      blk += mem_round16((uint64_t)bytes);
      return (void *)p;
    };
    xv = (V *)carve((int64_t)sizeof(V) * m);
    xref = (V *)carve((int64_t)sizeof(V) * m);
    xlist = (int *)carve(4 * (int64_t)m);
    xin = (char *)carve(m);
    yv = (double *)carve(8 * (int64_t)m);
    hopeless = (char *)carve(m);
    ylist = (int *)carve(4 * (int64_t)m);
    yin = (char *)carve(m);
    xstep = (int *)carve(4 * (int64_t)m);
    xsteps = (int *)carve(4 * (int64_t)m);
    for (int i = 0; i < m; i++) xstep[i] = -1;
    xstep_done = 0;
    units += 5 * (uint64_t)m;
    return 0;
  }

  // Brings the row-to-step map up to the k steps made so far.  The map is
  // kept between admissions; each admission call is charged as building it
  // afresh (admit_map_units).
  void map_steps() {
    if (xstep_done > k) {
      for (int i = 0; i < m; i++) xstep[i] = -1;
      xstep_done = 0;
    }
    for (int q = xstep_done; q < k; q++) {
      const int r = f->pivot_row[q];
      if (r >= 0 && r < m) xstep[r] = q;
    }
    xstep_done = k;
  }
  // Pivot step of row r (-1 none).
  int step_of_row(int r) const {
    const int q = xstep[r];
    return (q >= 0 && q < k && f->pivot_row[q] == r) ? q : -1;
  }

  // Appends entry (j, a) to row i (an open row, or the U row of a pivoted
  // one), moving the row to the end of the row file when the slot behind it
  // is taken; an empty row gets a new header there.
  int row_append(int i, int j, V a) {
    const int c = rcnt[i];
    if (c > 0) {
      const int64_t b = (int64_t)rbeg[i];
      const int64_t e = b + c;
      if ((e < rend && ri[e] == -1) || (e == rend && rend <= ltop)) {
        if (e == rend) rend++;
        ri[e] = j;
        rv[e] = a;
        rcnt[i] = c + 1;
        units += 3;
        return 0;
      }
    }
    int64_t lstart = ltop + 1;
    if (int st = move_row_to_end(i, c, 3, c > 0, false, lstart)) return st;
    const int64_t nb = (int64_t)rbeg[i];
    ri[nb + c] = j;
    rv[nb + c] = a;
    rcnt[i] = c + 1;
    units += 4;
    return 0;
  }

  // ---------------------------------------------------------------- admission

  // Pivot step of row r whose elimination changes a carried column (-1:
  // none, or a step with reciprocal exactly 1 and no L entries).
  int moving_step_of_row(int r) const {
    const int q = step_of_row(r);
    if (q < 0) return -1;
    if (f->pivot_inv[q] == (V)1 && (int64_t)f->l_col_end[q] <= (int64_t)f->l_col_begin[q]) return -1;
    return q;
  }

  // Staging store of one admission: the transformed entries (row, value,
  // largest magnitude the entry had) of the accepted columns, one after the
  // other; column t's entries end at stage_end[t].
  struct admit_stage {
    int *row = nullptr;
    V *val = nullptr;
    V *ref = nullptr;
    int64_t used = 0, cap = 0;
  };
  void stage_free(admit_stage &sg) {
    env_free_and_null(env, sg.row);
    env_free_and_null(env, sg.val);
    env_free_and_null(env, sg.ref);
    sg.used = sg.cap = 0;
  }
  // Room for `need` slots in all; 0 or 1001.
  int stage_reserve(admit_stage &sg, int64_t need) {
    if (need <= sg.cap) return 0;
    if (need > (int64_t)1 << 40) return KLVERR_NO_MEMORY;
    auto grow = [&](auto *&arr) {
      using T = std::remove_reference_t<decltype(*arr)>;
      T *n = arr ? (T *)env_realloc(env, arr, sizeof(T) * (size_t)need)
                 : env_alloc_array<T>(env, need);
      if (!n) return false;
      arr = n;
      return true;
    };
    if (!grow(sg.row) || !grow(sg.val) || !grow(sg.ref)) return KLVERR_NO_MEMORY;
    sg.cap = need;
    return 0;
  }

  // Counts of the transformed column in xv over xlist[0..nt) (growth g
  // given) that the admission test reads; `stored` receives the number of
  // entries above the drop tolerance.  An open entry counts for the largest
  // open magnitude only when it is clearly above its row's cancellation
  // level; a U entry is small when |v| times the pivot reciprocal of its
  // step (1 without one) is below `small`.
  admit_counts count_transformed(int nt, double g, double small, bool level_mode, double level,
                                 int &stored) const {
    admit_counts r;
    r.listed = nt;
    r.growth = g;
    stored = 0;
    const V drop = (V)L::drop;
    V amax = 0;
    for (int w = 0; w < nt; w++) {
      const int i = xlist[w];
      const V a = vabs(xv[i]);
      if (!(a > drop)) continue;
      stored++;
      if (level_mode && (row_prio ? row_prio[i] : 0.0) < level) r.level++;
      if (!row_marks[i]) {
        r.open++;
        const V ref = row_ref ? std::max(row_ref[i], xref[i]) : (V)0;
        if ((!row_ref || a > (V)cancel_rel * ref) && a > amax) amax = a;
        continue;
      }
      const int q = moving_step_of_row(i);
      const V rq = q >= 0 ? vabs(f->pivot_inv[q]) : (V)1;
      if ((double)(a * rq) < small) r.small++;
    }
    r.amax = (double)amax;
    return r;
  }

  // Admission of the columns cand[0..ncand) in list order: each is gathered
  // (rows of the row mask only), carried through the eliminations made so
  // far (l_forward) and tested; the accepted ones (at most `limit`, and no
  // more once the staging store is exactly full) are staged and then come
  // in as new work-set slots.  `examined` receives the number of list
  // entries looked at (a prefix of the list; the rest is left for a later
  // call), `got` the number that came in.  0 or 1001.
  int admit_batch(const int *cand, int ncand, int limit, int &got, int &examined) {
    got = 0;
    examined = 0;
    const int slots = std::min(dim, intake->cap);
    limit = std::min(limit, slots - npos);
    if (limit < 1 || ncand < 1) return 0;
    if (int st = intake_work()) return st;
    map_steps();
    units += admit_map_units<L>(m, k);
    constexpr lu_admit_figures fig = lu_admit_rules<L>::fig;
    const bool lenient = intake->wide != 0;
    const bool level_mode = intake->level_mode != 0;
    const double level = intake->level;
    uint64_t w = 0;
    admit_stage sg;
    int *acc = env_alloc_array<int>(env, (int64_t)limit);
    int64_t *ends = env_alloc_array<int64_t>(env, (int64_t)limit + 1);
    auto out = [&](int st) {
      env_free(env, acc);
      env_free(env, ends);
      stage_free(sg);
      units += w;
      return st;
    };
    if (!acc || !ends) return out(KLVERR_NO_MEMORY);
    {
      const double fill = (double)(nnzb + nnz_taken) + (double)std::max<int64_t>(net_fill, 0);
      const double est = std::floor((double)limit * fill / (double)(npos + 1));
      // No column stages more than m entries.
      const double most = (double)limit * (double)m;
      const int64_t cap0 = std::max<int64_t>(2 * (int64_t)m, (int64_t)std::min(est, most));
      if (int st = stage_reserve(sg, std::max<int64_t>(cap0, 1))) return out(st);
    }
    int nacc = 0;
    ends[0] = 0;
    int tested = 0;
    l_forward_admit ad;
    ad.drop = (double)L::drop;
    ad.round = fig.round_products;
    for (; examined < ncand && nacc < limit && sg.used < sg.cap; examined++) {
      const int c = cand[examined];
      if (!offerable(c)) continue;
      // Gather.
      int nt = 0;
      auto gather = [&](int r, double a) {
        if (row_mask && !row_mask[r]) return;
        if (!xin[r]) {
          xin[r] = 1;
          xlist[nt++] = r;
        }
        xv[r] += (V)a;
      };
      if (is_unit(c)) {
        gather(unit_row(c), unit_coef(c));
      } else {
        for (int64_t p = colbeg(c); p < colend(c); p++) {
          const int r = d->matind[p];
          if (r >= 0 && r < m) gather(r, d->matval[p]);
        }
        if (row_mask) w += fig.masked_scan * (uint64_t)d->matcnt[c];
      }
      w += fig.gathered * (uint64_t)nt;
      double g = 0.0;
      for (int t = 0; t < nt; t++) {
        const int i = xlist[t];
        xref[i] = vabs(xv[i]);
        if (moving_step_of_row(i) < 0) g = std::max(g, (double)xref[i]);
      }
      ad.l_entries = ad.heap_steps = ad.drained = ad.swept = 0;
      nt = l_forward<V, O>(m, k, f->pivot_row, f->l_col_begin, f->l_col_end, ri, rv, xstep,
                           &f->heap, true, xv, xref, xin, xlist, nt, units, &ad);
      w += fig.heap_step * ad.heap_steps + fig.l_entry * ad.l_entries +
           fig.drained * ad.drained + fig.swept_step * ad.swept;
      // Growth: the values met at the pivot rows of the steps taken (a
      // pivot row's value is final once its step is reached).
      for (int t = 0; t < nt; t++) {
        const int i = xlist[t];
        if (moving_step_of_row(i) >= 0) g = std::max(g, (double)vabs(xv[i]));
      }
      int stored = 0;
      const admit_counts cn = count_transformed(nt, g, admit_small_threshold<L>(u, tested++),
                                                level_mode, level, stored);
      w += fig.tested_row * (uint64_t)nt;
      int st = 0;
      if (admit_accepts(cn, tol, lenient, level_mode)) {
        if (sg.used + stored > sg.cap) {
          const double want = std::floor(1.3 * (double)(sg.used + stored));
          st = want > 1e12 ? KLVERR_NO_MEMORY : stage_reserve(sg, (int64_t)want);
        }
        if (!st) {
          for (int t = 0; t < nt; t++) {
            const int i = xlist[t];
            if (!(vabs(xv[i]) > (V)L::drop)) continue;
            sg.row[sg.used] = i;
            sg.val[sg.used] = xv[i];
            sg.ref[sg.used] = xref[i];
            sg.used++;
          }
          w += fig.staged_entry * (uint64_t)stored;
          acc[nacc++] = c;
          ends[nacc] = sg.used;
        }
      }
      for (int t = 0; t < nt; t++) {
        const int i = xlist[t];
        xv[i] = 0;
        xref[i] = 0;
        xin[i] = 0;
      }
      w += fig.cleared_row * (uint64_t)nt;
      if (st) {
        examined++;
        return out(st);
      }
    }
    w += fig.moved_back * (uint64_t)(ncand - examined);
    if (nacc == 0) return out(0);
    // The row part is laid out anew with room behind each row for what it
    // receives; then the accepted columns come in, in the order they were
    // accepted.
    if (int st = relayout_for_staged(sg, w)) return out(st);
    for (int t = 0; t < nacc; t++) {
      const int64_t b = ends[t], e = ends[t + 1];
      if (int st = place_staged(acc[t], sg.row + b, sg.val + b, sg.ref + b, (int)(e - b), w))
        return out(st);
      got++;
    }
    return out(0);
  }

  // Whether the staged entry (row i, value v) goes into the row file:
  // always in an open row; in a pivoted row it joins the U row of the row's
  // step scaled by the pivot, unless that falls to the drop tolerance.
  bool staged_goes_in(int i, V v) const {
    if (!row_marks[i]) return true;
    const int q = step_of_row(i);
    return q >= 0 && vabs(v * f->pivot_inv[q]) > (V)L::drop;
  }

  // Placement relayout for the staged entries of the accepted columns:
  // counts what each row receives, makes room in the row part (packing it
  // first, then growing the shared file by the shortfall, which moves the L
  // part) and lays the row part out anew (row_relayout).  0, 1001 or 9023.
  int relayout_for_staged(const admit_stage &sg, uint64_t &w) {
    const int64_t used = rend;
    uint64_t bytes = 0;
    if (!mem_size_add(&bytes, {{4, m}, {1, m}, {4, used}, {(int64_t)sizeof(V), used}}))
      return KLVERR_NO_MEMORY;
    char *blk = (char *)env_calloc(env, bytes ? (size_t)bytes : 1, 1);
    if (!blk) return KLVERR_NO_MEMORY;
    int *gain = (int *)blk;
    char *seen = blk + mem_round16(4 * (uint64_t)m);
    int64_t extra = 0;
    for (int64_t s = 0; s < sg.used; s++) {
      const int i = sg.row[s];
      if (i < 0 || i >= m || !staged_goes_in(i, sg.val[s])) continue;
      if (gain[i]++ == 0 && rcnt[i] <= 0) extra++;  // a header, should it need one
      extra++;
    }
    if (rend + extra > ltop + 1) {
      compress_row_file();
      const int64_t shortfall = rend + extra - (ltop + 1);
      if (shortfall > 0) {
        if (int st = grow_row_file(shortfall)) {
          env_free(env, blk);
          return st;
        }
      }
      if (rend + extra > ltop + 1) {
        env_free(env, blk);
        return KLVERR_NO_MEMORY;
      }
    }
    // The copy takes the used part as it is now (a packing may have
    // shortened it).
    int *tmp_i = (int *)(seen + mem_round16((uint64_t)m));
    V *tmp_v = (V *)((char *)tmp_i + mem_round16(4 * (uint64_t)used));
    const relayout_counts rc =
        row_relayout<V, O>(m, ri, rv, rbeg, rcnt, &rend, gain, seen, tmp_i, tmp_v);
    w += relayout_units<L>(rc);
    compressed_this_pivot = true;
    env_free(env, blk);
    return 0;
  }

  // Puts entry (j, a) into the free slot behind row i's entries that the
  // relayout kept for it (row_append when there is none).
  int row_put(int i, int j, V a) {
    const int64_t e = (int64_t)rbeg[i] + rcnt[i];
    if (rbeg[i] >= 1 && ri[(int64_t)rbeg[i] - 1] == i && e < rend && ri[e] == -1) {
      ri[e] = j;
      rv[e] = a;
      rcnt[i]++;
      return 0;
    }
    return row_append(i, j, a);
  }

  // Column file, row file and buckets take column c as work-set slot npos
  // from its n staged entries: entries in open rows join the active part
  // (a larger one becomes its row's first entry), entries in pivoted rows
  // join their U rows scaled by the pivot, in step order.
  int place_staged(int c, const int *rows, const V *vals, const V *refs, int n, uint64_t &w) {
    constexpr lu_admit_figures fig = lu_admit_rules<L>::fig;
    const int j = npos;
    int cnt = 0;
    for (int t = 0; t < n; t++) cnt += row_marks[rows[t]] ? 0 : 1;
    w += fig.counted_entry * (uint64_t)n;
    if (int st = col_room((int64_t)cnt + 2)) return st;
    ci[cend] = j;
    int64_t s = cend + 1;
    cbeg[j] = s;
    for (int t = 0; t < n; t++)
      if (!row_marks[rows[t]]) ci[s++] = rows[t];
    cend = s;
    ccnt[j] = cnt;
    pos_marks[j] = 0;
    pr_marks[j] = 0;
    intake->header[j] = c;
    npos = j + 1;
    w += fig.col_slot * (uint64_t)(cnt + 1);
    int ns = 0;
    for (int t = 0; t < n; t++) {
      const int i = rows[t];
      if (row_marks[i]) {
        if (step_of_row(i) >= 0) xsteps[ns++] = t;
        continue;
      }
      const int old = rcnt[i];
      rb.remove(i, old);
      if (int st = row_put(i, j, vals[t])) return st;
      const int64_t b = (int64_t)rbeg[i];
      const int64_t e = b + rcnt[i] - 1;
      if (e != b && vabs(rv[e]) > vabs(rv[b])) {
        std::swap(ri[b], ri[e]);
        std::swap(rv[b], rv[e]);
      }
      if (row_ref) row_ref[i] = std::max(row_ref[i], refs[t]);
      if (rb.rejected(i))
        rb.readmit(i, rcnt[i]);
      else
        rb.insert(i, rcnt[i]);
    }
    // Entries in pivoted rows join their U rows in step order.
    std::sort(xsteps, xsteps + ns,
              [&](int a, int b) { return step_of_row(rows[a]) < step_of_row(rows[b]); });
    units += 3 * (uint64_t)ns;
    for (int t = 0; t < ns; t++) {
      const int i = rows[xsteps[t]];
      const int q = step_of_row(i);
      const V v = vals[xsteps[t]] * f->pivot_inv[q];
      if (!(vabs(v) > (V)L::drop)) continue;
      if (int st = row_put(i, j, v)) return st;
    }
    cb.id[j] = j;
    cb.push(j, std::min(cnt, m));
    active += cnt;
    nnz_taken += problem_count(c);
    net_fill += (int64_t)n - problem_count(c);
    w += fig.admitted_col + fig.appended_col;
    return 0;
  }

  // The columns not yet offered, row by row (rows outside the row mask are
  // left out).
  int build_pending_rows() {
    if (pend_alloc) return 0;
    env_free_and_null(env, pend_beg);
    int64_t total = 0;
    const int64_t nw = d->ncols_work;
    pend_beg = env_calloc_array<int64_t>(env, (int64_t)m + 1);
    if (!pend_beg) return KLVERR_NO_MEMORY;
    auto each = [&](auto fn) {
      for (int l = 0; l < 2; l++)
        for (int q = 0; q < intake->count[l]; q++) {
          const int c = intake->list[l][q];
          if (!offerable(c) || intake->used[c]) continue;
          if (is_unit(c)) {
            fn(unit_row(c), c, unit_coef(c));
          } else {
            for (int64_t p = colbeg(c); p < colend(c); p++)
              if (d->matind[p] >= 0 && d->matind[p] < m) fn(d->matind[p], c, d->matval[p]);
          }
        }
    };
    each([&](int r, int, double) {
      if (!row_mask || row_mask[r]) {
        pend_beg[r + 1]++;
        total++;
      }
    });
    for (int i = 0; i < m; i++) pend_beg[i + 1] += pend_beg[i];
    uint64_t bytes = 0;
    char *blk = nullptr;
    int64_t *fill = nullptr;
    if (mem_size_add(&bytes, {{4, total}, {8, total}})) {
      blk = (char *)env_alloc(env, bytes ? (size_t)bytes : 1);
      fill = env_alloc_array<int64_t>(env, (int64_t)m + 1);
    }
    if (!blk || !fill) {
      env_free(env, blk);
      env_free(env, fill);
      env_free_and_null(env, pend_beg);
      return KLVERR_NO_MEMORY;
    }
    pend_col = (int *)blk;
    pend_val = (double *)(blk + mem_round16(4 * (uint64_t)total));
    pend_alloc = blk;
    for (int i = 0; i < m; i++) fill[i] = pend_beg[i];
    each([&](int r, int c, double a) {
      if (!row_mask || row_mask[r]) {
        pend_col[fill[r]] = c;
        pend_val[fill[r]] = a;
        fill[r]++;
      }
    });
    env_free(env, fill);
    units += 3 * (uint64_t)m + 5 * (uint64_t)total + 2 * (uint64_t)nw / 8;
    return 0;
  }

  // Brings the row-wise copy of L up to the current pivot count: the L
  // columns of the steps made since the last search are appended, in step
  // order, to the rows they belong to.  A row without room grows in place
  // when it ends the used part, else moves to the end of the used part;
  // when the appends cannot fit, the copy is rebuilt first with room for
  // every row's entries plus two.  0 or 1001.
  int lrows_update() {
    if (!lr_alloc) {
      uint64_t bytes = 0;
      if (!mem_size_add(&bytes, {{8, m}, {4, m}, {4, m}, {4, m}, {4, m}, {1, m}}))
        return KLVERR_NO_MEMORY;
      char *blk = (char *)env_calloc(env, bytes ? (size_t)bytes : 1, 1);
      if (!blk) return KLVERR_NO_MEMORY;
      lr_alloc = blk;
      auto carve = [&blk](int64_t n) {
        char *p = blk;
        blk += mem_round16((uint64_t)n);
        return (void *)p;
      };
      lr_start = (int64_t *)carve(8 * (int64_t)m);
      lr_count = (int *)carve(4 * (int64_t)m);
      lr_room = (int *)carve(4 * (int64_t)m);
      lr_new = (int *)carve(4 * (int64_t)m);
      lr_map = (int *)carve(4 * (int64_t)m);
      step_in = (char *)carve(m);
      lr_done = 0;
      lr_used = lr_cap = 0;
      units += lu_admit_rules<L>::lrows_setup(m);
    }
    if (lr_done >= k) return 0;
    const uint64_t per_step = lu_admit_rules<L>::search.lrows_step;
    const uint64_t per_entry = lu_admit_rules<L>::search.lrows_entry;
    const uint64_t per_row = lu_admit_rules<L>::search.lrows_row;
    const uint64_t per_moved = lu_admit_rules<L>::search.lrows_moved;
    auto each_entry = [&](auto fn) {
      for (int q = lr_done; q < k; q++) {
        const int64_t b = (int64_t)f->l_col_begin[q], e = (int64_t)f->l_col_end[q];
        for (int64_t s2 = b; s2 < e; s2++) {
          const int i = ri[s2];
          if (i >= 0 && i < m) fn(q, i, (double)rv[s2]);
        }
        units += per_step + per_entry * (uint64_t)(e - b);
      }
    };
    // Dry run: new entries per row and the room they need.
    each_entry([&](int, int i, double) { lr_new[i]++; });
    int64_t end = lr_used, entries = 0;
    for (int i = 0; i < m; i++) {
      entries += lr_count[i] + lr_new[i];
      // A row short of room is counted as moving (growing in place, when
      // it ends the used part, takes less).
      if (lr_new[i] == 0 || lr_count[i] + lr_new[i] <= lr_room[i]) continue;
      end += lr_count[i] + lr_new[i] + 1;
    }
    units += 2 * (uint64_t)m;
    if (end > lr_cap) {
      // Rebuild, rows in row order, each with room for its entries plus two.
      const int64_t ncap = (int64_t)(1.3 * (double)(2 * (int64_t)m + entries)) + 1;
      int *nstep = env_alloc_array<int>(env, ncap);
      double *nval = env_alloc_array<double>(env, ncap);
      if (!nstep || !nval) {
        env_free(env, nstep);
        env_free(env, nval);
        for (int i = 0; i < m; i++) lr_new[i] = 0;
        return KLVERR_NO_MEMORY;
      }
      int64_t at = 0;
      for (int i = 0; i < m; i++) {
        const int c = lr_count[i];
        if (c > 0) {
          std::memcpy(nstep + at, lr_step + lr_start[i], sizeof(int) * (size_t)c);
          std::memcpy(nval + at, lr_val + lr_start[i], sizeof(double) * (size_t)c);
        }
        lr_start[i] = at;
        lr_room[i] = c + lr_new[i] + 2;
        at += lr_room[i];
        units += per_row + per_moved * (uint64_t)c;
      }
      env_free(env, lr_step);
      env_free(env, lr_val);
      lr_step = nstep;
      lr_val = nval;
      lr_used = at;
      lr_cap = ncap;
    }
    each_entry([&](int q, int i, double l) {
      int c = lr_count[i];
      if (c >= lr_room[i]) {
        if (lr_room[i] > 0 && lr_start[i] + lr_room[i] == lr_used) {
          // The last row of the used part grows in place.
          const int grow = lr_new[i];
          lr_room[i] += grow;
          lr_used += grow;
        } else {
          // Moves to the end of the used part with room for what comes.
          const int64_t nb = lr_used;
          if (c > 0) {
            std::memcpy(lr_step + nb, lr_step + lr_start[i], sizeof(int) * (size_t)c);
            std::memcpy(lr_val + nb, lr_val + lr_start[i], sizeof(double) * (size_t)c);
          }
          lr_start[i] = nb;
          lr_room[i] = c + lr_new[i] + 1;
          lr_used = nb + lr_room[i];
          units += per_moved * (uint64_t)c;
        }
      }
      lr_step[lr_start[i] + c] = q;
      lr_val[lr_start[i] + c] = l;
      lr_count[i] = c + 1;
      lr_new[i]--;
    });
    lr_done = k;
    return 0;
  }

  // The search's own row-to-step map over the k steps made: the pivot row of
  // step s maps to s when the step's reciprocal pivot is not exactly 1 or
  // the row has entries in the row-wise L copy; every other row maps to -1.
  void search_map_steps() {
    for (int i = 0; i < m; i++) lr_map[i] = -1;
    for (int q = 0; q < k; q++) {
      const int p = f->pivot_row[q];
      if (p < 0 || p >= m) continue;
      if (!(f->pivot_inv[q] == (V)1) || lr_count[p] > 0) lr_map[p] = q;
    }
    units += search_map_units<L>(m, k);
  }

  // y = e_r L^-1 (r an open row) on the row-wise copy of L: the rows whose
  // y becomes nonzero apply their multipliers to the pivot rows of the
  // steps named there; a row the step map names pushes its step, and the
  // steps are taken largest first through the factor's heap; once the
  // listed rows cost more than the pivot count the remaining steps are
  // swept in decreasing order.  Returns the number of listed rows (ylist).
  int l_inverse_row(int r) {
    constexpr lu_search_figures fig = lu_admit_rules<L>::search;
    int ny = 0;
    heap_int *hp = &f->heap;
    hp->count = 0;
    auto touch = [&](int i) {
      if (!yin[i]) {
        yin[i] = 1;
        ylist[ny++] = i;
      }
    };
    // Applies the multipliers of row p (y[p] final) to their pivot rows.
    auto apply = [&](int p, bool push) {
      const double y = yv[p];
      if (y == 0.0) return;
      const int64_t b = lr_start[p];
      for (int t = 0; t < lr_count[p]; t++) {
        const int q = lr_step[b + t];
        const int rq = f->pivot_row[q];
        touch(rq);
        yv[rq] += y * lr_val[b + t];
        if (push && !step_in[q] && lr_map[rq] == q) {
          step_in[q] = 1;
          heap_int_push_max(hp, q);
        }
      }
      units += fig.l_entry * (uint64_t)lr_count[p];
    };
    yv[r] = 1.0;
    touch(r);
    const bool dense = k <= 5 || !hp->items || hp->capacity < k;
    apply(r, !dense);
    int from = dense ? k - 1 : -1;
    while (!dense && hp->count > 0) {
      const int q = heap_int_pop_max(hp);
      step_in[q] = 0;
      units += fig.heap_step;
      apply(f->pivot_row[q], true);
      if (6 * (int64_t)ny > (int64_t)k) {
        // Too many rows for the heap: the rest in decreasing step order.
        while (hp->count > 0) step_in[heap_int_pop_max(hp)] = 0;
        from = q - 1;
        break;
      }
    }
    for (int q = from; q >= 0; q--) {
      const int p = f->pivot_row[q];
      if (yin[p] && yv[p] != 0.0 && lr_count[p] > 0) apply(p, false);
    }
    if (from >= 0) units += (uint64_t)(from + 1);
    hp->count = 0;
    return ny;
  }

  // Row repair search: for each open row r (rising row priority) the row
  // e_r L^-1 times every listed column gives its transformed entry in row r;
  // of the columns with an entry above the pivot tolerance the one with the
  // fewest problem entries is taken (the first found on ties), and while
  // the search has taken nothing yet (and the per-row quota allows one) the
  // first usable column found as well.  Rows run until `want` columns are found; the columns found
  // are then taken in (at most `want`).  `got` counts those taken.
  int repair_search(int want, int &got) {
    got = 0;
    if (want <= 0) return 0;
    if (int st = build_pending_rows()) return st;
    if (!tot_alloc) {
      const int64_t nw = d->ncols_work;
      uint64_t bytes = 0;
      if (!mem_size_add(&bytes, {{8, nw}, {4, nw}, {1, nw}})) return KLVERR_NO_MEMORY;
      char *blk = (char *)env_calloc(env, bytes ? (size_t)bytes : 1, 1);
      if (!blk) return KLVERR_NO_MEMORY;
      tot_alloc = blk;
      tot = (double *)blk;
      tot_list = (int *)(blk + mem_round16(8 * (uint64_t)nw));
      tot_in = (char *)(blk + mem_round16(8 * (uint64_t)nw) + mem_round16(4 * (uint64_t)nw));
      tot_cap = nw;
      units += (uint64_t)nw;
    }
    constexpr lu_search_figures fig = lu_admit_rules<L>::search;
    const int64_t nw = std::min<int64_t>(d->ncols_work, tot_cap);
    // Open rows by rising priority (a stable order: row index on ties).
    int open = 0, counted = 0;
    for (int i = 0; i < m; i++) {
      if (row_marks[i] || (row_mask && !row_mask[i])) continue;
      counted++;
      if (!hopeless[i]) scratch[open++] = i;
    }
    units += fig.counted_row * (uint64_t)m;
    if (open == 0) return 0;
    if (int st = lrows_update()) return st;
    search_map_steps();
    if (row_prio)
      std::sort(scratch, scratch + open, [&](int a, int b) {
        return row_prio[a] < row_prio[b] || (row_prio[a] == row_prio[b] && a < b);
      });
    units += 4 * (uint64_t)open;
    const int quota = std::min(want / std::max(counted, 1), 10);
    int *found = env_alloc_array<int>(env, (int64_t)want + 2 * (int64_t)open + 1);
    if (!found) return KLVERR_NO_MEMORY;
    int nf = 0;
    const double small = (double)L::drop;
    for (int w = 0; w < open && nf < want; w++) {
      const int r = scratch[w];
      const int ny = l_inverse_row(r);
      int nc = 0;
      for (int t = 0; t < ny; t++) {
        const int i = ylist[t];
        const double y = yv[i];
        if (!(std::fabs(y) > small)) continue;
        for (int64_t s2 = pend_beg[i]; s2 < pend_beg[i + 1]; s2++) {
          const int c = pend_col[s2];
          if (c < 0 || c >= nw || intake->used[c]) continue;
          if (!tot_in[c]) {
            tot_in[c] = 1;
            tot_list[nc++] = c;
          }
          tot[c] += y * pend_val[s2];
          if (!(std::fabs(tot[c]) > small)) tot[c] = 0.0;
        }
        units += fig.product_entry * (uint64_t)(pend_beg[i + 1] - pend_beg[i]);
      }
      clear_y(ny);
      units += fig.cleared_row * (uint64_t)ny;
      // The choice in the order the columns were found.
      int best = -1, best_cnt = m + 1, now = 0;
      for (int t = 0; t < nc; t++) {
        const int c = tot_list[t];
        const bool ok = std::fabs(tot[c]) > tol;
        tot[c] = 0.0;
        tot_in[c] = 0;
        if (!ok) continue;
        const int cnt = problem_count(c);
        if (cnt < best_cnt) {
          best = c;
          best_cnt = cnt;
        }
        if (nf == 0 && now < quota) {
          // Nothing taken yet in this search: the first usable column.
          intake->used[c] = 1;
          found[nf++] = c;
          now++;
          units += fig.selected_entry * (uint64_t)cnt;
        }
      }
      units += fig.examined_col * (uint64_t)nc;
      if (best >= 0 && !intake->used[best]) {
        intake->used[best] = 1;
        found[nf++] = best;
        now++;
        units += fig.selected_entry * (uint64_t)best_cnt;
      }
      if (now == 0) hopeless[r] = 1;
      units += fig.selected_col * (uint64_t)now;
    }
    // The columns found come in, at most `want`; those not examined return
    // to the lists.
    int t = 0;
    const int st = admit_batch(found, nf, want, got, t);
    for (; t < nf; t++) intake->used[found[t]] = 0;
    units += fig.returned_col * (uint64_t)nf;
    env_free(env, found);
    return st;
  }
  void clear_y(int ny) {
    for (int t = 0; t < ny; t++) {
      yv[ylist[t]] = 0.0;
      yin[ylist[t]] = 0;
    }
  }

  // Offers the listed columns in list order (those with an entry above the
  // pivot tolerance in an open row), at most `want` taken; `got` grows.
  int admit_listed(int want, int only_list, int &got) {
    const int slots = std::min(dim, intake->cap);
    if (want <= 0 || npos >= slots) return 0;
    int64_t total = 0;
    for (int l = 0; l < 2; l++)
      if (only_list < 0 || l == only_list) total += intake->count[l];
    // The offers go to the admission in chunks of a few times what is
    // still wanted, so that a long list is only scanned as far as needed.
    const int64_t chunk = std::min<int64_t>(total, 4 * (int64_t)want + 16);
    int *offer = env_alloc_array<int>(env, chunk + 1);
    if (!offer) return KLVERR_NO_MEMORY;
    int taken_here = 0, st = 0;
    int l = 0, q = 0;
    while (!st && taken_here < want && npos < slots) {
      int n = 0;
      for (; l < 2 && n < chunk; l++, q = 0) {
        if (only_list >= 0 && l != only_list) continue;
        for (; q < intake->count[l] && n < chunk; q++) {
          const int c = intake->list[l][q];
          if (!offerable(c) || intake->used[c]) continue;
          if (hits_open_row(c)) offer[n++] = c;
        }
        if (n >= chunk) break;
      }
      if (n == 0) break;
      int taken = 0, examined = 0;
      st = admit_batch(offer, n, want - taken_here, taken, examined);
      for (int t = 0; t < examined; t++) intake->used[offer[t]] = 1;
      taken_here += taken;
      got += taken;
      if (examined < n) break;
    }
    env_free(env, offer);
    return st;
  }

  // Rows the covering selection of an intake counts as covered: pivoted
  // rows, rows outside the mask and every row where a column of the work
  // set has an entry.
  void intake_covered_rows(int *cov) {
    for (int i = 0; i < m; i++) cov[i] = (row_marks[i] || (row_mask && !row_mask[i])) ? 1 : 0;
    for (int j = 0; j < npos; j++) {
      const int c = header[j];
      if (!offerable(c)) continue;
      if (is_unit(c)) {
        cov[unit_row(c)] = 1;
        units += 5;
        continue;
      }
      for (int64_t p = colbeg(c); p < colend(c); p++)
        if (d->matind[p] >= 0 && d->matind[p] < m) cov[d->matind[p]] = 1;
      units += 3 + 2 * (uint64_t)d->matcnt[c];
    }
    units += 3 * (uint64_t)m;
  }

  // Intake when the pivot search runs dry (or the active part shrank):
  // 1. the covering selection over the listed columns not yet offered picks
  //    columns that cover rows no work-set column touches (column
  //    singletons, then row singletons and forced rows); a large selection
  //    (more than max(100, a tenth of the work set) columns, or more entries
  //    than max(100, 0.3 of the set's entries and fill)) is appended
  //    untransformed and handed back when a restart is allowed;
  // 2. an empty selection falls back to the three covering passes;
  // 3. the selection is carried through the eliminations and taken in;
  // 4. in the wide work set the row repair search, then the remaining listed
  //    columns with an entry in an open row; otherwise those columns first
  //    and the row repair search only when nothing came in.
  // `got` counts the columns taken in (or handed back).
  int intake_columns(int &got, int only_list = -1) {
    got = 0;
    const int slots = std::min(dim, intake->cap);
    if (npos >= slots) return 0;
    if (int st = intake_work()) return st;
    int empty = 0;
    for (int j = 0; j < npos; j++) empty += (!pos_marks[j] && ccnt[j] <= 0) ? 1 : 0;
    units += (uint64_t)npos / 2;
    const int activec = std::max(0, npos - empty - k);
    const int room = slots - npos;
    const int want = std::min(std::max(activec / 2, intake->want_floor), room);
    if (want <= 0) return 0;
    // The pending columns (not yet offered) that the covering selection
    // can see, in list order.
    int64_t total = 0;
    for (int l = 0; l < 2; l++)
      if (only_list < 0 || l == only_list) total += intake->count[l];
    if (!cand_rows && !cand_rows_refused && total > 0) {
      const int *l0 = intake->list[0], *l1 = intake->list[1];
      int st = lu_select_rows_build(env, lp, npos, header, intake->count[0], l0, tol,
                                    intake->count[1], l1, nullptr, &cand_rows, clock);
      if (st == KLVERR_BAD_ARGUMENT) {
        // Ids the view cannot take: the intake goes on without the
        // covering selection (such ids are never offered).
        lu_select_rows_free(env, &cand_rows);
        cand_rows_refused = true;
      } else if (st) {
        return st;
      }
    }
    const int ncov = cand_rows ? cand_rows->ncols : 0;
    int *pend = env_alloc_array<int>(env, total + 1);
    int *sel = env_alloc_array<int>(env, total + 1);
    int *cov = env_alloc_array<int>(env, (int64_t)m + 1);
    auto out = [&](int s) {
      env_free(env, pend);
      env_free(env, sel);
      env_free(env, cov);
      return s;
    };
    if (!pend || !sel || !cov) return out(KLVERR_NO_MEMORY);
    int np = 0;
    for (int l = 0; l < 2; l++) {
      if (only_list >= 0 && l != only_list) continue;
      for (int q = 0; q < intake->count[l]; q++) {
        const int c = intake->list[l][q];
        if (offerable(c) && c < ncov && !intake->used[c]) pend[np++] = c;
      }
      units += 4 * (uint64_t)intake->count[l];
    }
    int nsel = 0;
    int64_t nnz_sel = 0;
    if (np > 0) {
      intake_covered_rows(cov);
      charge();
      lu_cover_opts o;
      o.row_weight = row_prio;
      o.col_score = var_prio;
      o.row_covered = cov;
      o.abs_tol = tol;
      o.phase_b = 1;
      o.best_ratio = intake->wide ? 0 : 1;
      o.stop = want;
      int st = lu_cover_rows(env, lp, sel, &nsel, &nnz_sel, pend, &np, o, nullptr, nullptr,
                             cand_rows, clock);
      if (st) return out(st);
      const double nnz_set =
          (double)(nnzb + nnz_taken) + (double)std::max<int64_t>(net_fill, 0);
      if (intake->restart_allowed && (nsel > std::max(100, npos / 10) ||
                                      (double)nnz_sel > std::max(0.3 * nnz_set, 100.0))) {
        // Large: hand the selection back for a new search over the larger
        // set; what does not fit stays listed.
        for (int t = 0; t < nsel && npos < slots; t++) {
          intake->used[sel[t]] = 1;
          intake->header[npos++] = sel[t];
          got++;
        }
        intake->npos = npos;
        intake->restart = 1;
        units += 2 * (uint64_t)nsel;
        return out(0);
      }
      if (nsel == 0 && np > 0) {
        st = lu_crash_select(env, lp, sel, &nsel, &nnz_sel, pend, &np, o, 0, cand_rows, clock);
        if (st) return out(st);
      }
    }
    // The selection comes in (at most `want`); the rest stays listed.
    {
      int t = 0, taken = 0;
      const int st = admit_batch(sel, nsel, want - got, taken, t);
      for (int q = 0; q < t; q++) intake->used[sel[q]] = 1;
      got += taken;
      if (st) return out(st);
    }
    const int room2 = std::min(slots - npos, std::max(want - got, 0));
    if (room2 > 0) {
      int got2 = 0;
      if (intake->wide && only_list < 0) {
        if (int st = repair_search(room2, got2)) return out(st);
        got += got2;
        const int left = room2 - got2;
        if (left > 0)
          if (int st = admit_listed(left, only_list, got)) return out(st);
      } else {
        if (int st = admit_listed(room2, only_list, got)) return out(st);
        if (got == 0 && only_list < 0) {
          if (int st = repair_search(room2, got2)) return out(st);
          got += got2;
        }
      }
    }
    intake->admitted += got;
    intake->npos = npos;
    return out(0);
  }

  // ---------------------------------------------------------------- lazy deletion and compaction

  // Removes the stale entries of every column list (lists left without a
  // live entry are released).
  void purge_columns() {
    if (!cstale) return;
    for (int j = 0; j < npos; j++)
      if (cstale[j] > 0) drop_from_column(j, -1, true);
    units += (uint64_t)npos;
  }

  // Drops the unpivoted work-set columns left without a live entry and
  // numbers the others in their order: the work-set header, counts, begins,
  // marks, buckets (in their order, rejected lines staying rejected), the
  // pivot sequence and every row of the row file follow.  `dropped` gives
  // their number.  0 or 1001.
  int compact_columns(int &dropped) {
    dropped = 0;
    if (!intake || !cstale) return 0;
    purge_columns();
    int *map = colorder;
    int nn = 0;
    int64_t dropped_nnz = 0;
    for (int j = 0; j < npos; j++) {
      if (!pos_marks[j] && ccnt[j] <= 0) {
        map[j] = -1;
        dropped++;
        dropped_nnz += problem_count(header[j]);
      } else {
        map[j] = nn++;
      }
    }
    units += 2 * (uint64_t)npos;
    if (dropped == 0) {
      empty_cols = 0;
      return 0;
    }
    // The column buckets in their order, lists separated by -1.
    const int nheads = cb.rej + 1;
    int *seq = env_alloc_array<int>(env, (int64_t)npos + nheads + 1);
    if (!seq) return KLVERR_NO_MEMORY;
    int ns = 0;
    for (int h = 0; h < nheads; h++) {
      for (int x = cb.head[h]; x >= 0 && ns < npos + h; x = cb.next[x]) seq[ns++] = x;
      seq[ns++] = -1;
      cb.head[h] = -1;
    }
    for (int j = 0; j < npos; j++) {
      const int t = map[j];
      if (t < 0) {
        if (cbeg[j] >= 1) ci[cbeg[j] - 1] = -1;
        continue;
      }
      ccnt[t] = ccnt[j];
      cbeg[t] = cbeg[j];
      cstale[t] = cstale[j];
      pos_marks[t] = pos_marks[j];
      pr_marks[t] = pr_marks[j];
      intake->header[t] = header[j];
      cb.id[t] = t;
      if (cbeg[t] >= 1) ci[cbeg[t] - 1] = t;
    }
    for (int j = nn; j < npos; j++) {
      ccnt[j] = 0;
      cbeg[j] = -1;
      cstale[j] = 0;
      pos_marks[j] = 0;
      pr_marks[j] = 0;
      cb.id[j] = j;
    }
    if (ut_acc) {
      for (int j = 0; j < npos; j++)
        if (map[j] >= 0) ut_acc[map[j]] = ut_acc[j];
      for (int j = nn; j < npos; j++) ut_acc[j] = 0.0;
    }
    // Rebuild the lists back to front so that pushes restore their order.
    int at = ns;
    for (int h = nheads - 1; h >= 0; h--) {
      const int end = at - 1;  // the separator of list h
      int beg = end;
      while (beg > 0 && seq[beg - 1] >= 0) beg--;
      for (int q = end - 1; q >= beg; q--) {
        const int t = map[seq[q]];
        if (t < 0) continue;
        if (h == cb.rej) cb.id[t] = ~t;
        cb.push(t, h);
      }
      at = beg;
    }
    env_free(env, seq);
    for (int q = 0; q < k; q++) {
      const int j = f->upos_basis[q];
      if (j >= 0 && j < npos && map[j] >= 0) f->upos_basis[q] = map[j];
    }
    // Rows: entries renumbered, entries of dropped columns removed.
    int64_t removed = 0;
    for (int i = 0; i < m; i++) {
      const int c = rcnt[i];
      if (c <= 0) continue;
      const int64_t b = (int64_t)rbeg[i];
      int64_t w = b;
      for (int64_t s2 = b; s2 < b + c; s2++) {
        const int j = ri[s2];
        const int t = (j >= 0 && j < npos) ? map[j] : -1;
        if (t < 0) continue;
        ri[w] = t;
        rv[w] = rv[s2];
        w++;
      }
      for (int64_t s2 = w; s2 < b + c; s2++) ri[s2] = -1;
      removed += b + c - w;
      rcnt[i] = (int)(w - b);
      if (w == b && b >= 1 && ri[b - 1] == i) ri[b - 1] = -1;
      units += 2 * (uint64_t)c + 2;
    }
    units += 4 * (uint64_t)npos + (uint64_t)ns + 2 * (uint64_t)k;
    npos = nn;
    intake->npos = nn;
    nnz_taken -= dropped_nnz;
    net_fill += dropped_nnz - removed;
    empty_cols = 0;
    return 0;
  }

  // ---------------------------------------------------------------- pivot loop

  // Re-links every unpivoted rejected line into its bucket.
  void readmit_all() {
    for (int line = cb.head[cb.rej]; line >= 0;) {
      int nx = cb.next[line];
      units += 2;
      cb.id[line] = line;
      if (!pos_marks[line]) cb.push(line, std::min(ccnt[line], m));
      line = nx;
    }
    cb.head[cb.rej] = -1;
    for (int line = rb.head[rb.rej]; line >= 0;) {
      int nx = rb.next[line];
      units += 2;
      rb.id[line] = line;
      if (!row_marks[line]) rb.push(line, rcnt[line]);
      line = nx;
    }
    rb.head[rb.rej] = -1;
  }

  int markowitz_loop() {
    if (k >= target) return 0;
    double r = (double)(m - k);
    uint64_t active_entry = nonneg(active);
    int made = 0;
    bool check_stop = param_int(env, 1137) == 1;
    double dthr = f->dense_threshold;
    bool dense_allowed = !row_mask && npos == m;
    int nmax = std::min(m, 32767);
    if (row_ref)
      for (int i = 0; i < m; i++) row_ref[i] = rcnt[i] > 0 ? vabs(rv[(int64_t)rbeg[i]]) : (V)0;
    const int k_entry = k;
    // Intake mark: the work set and the pivot count at the last intake.
    int mark_npos = npos, mark_k = k;
    bool pool_dry = false;
    empty_cols = 0;
    if (cstale) {
      for (int j = 0; j < npos; j++) empty_cols += (!pos_marks[j] && ccnt[j] <= 0) ? 1 : 0;
      units += 3 * (uint64_t)npos;
    }
    // End of the search over the work set (every row pivoted, or nothing
    // left to try): stale entries go and the empty columns leave the set.
    auto tidy = [&]() {
      purge_columns();
      int dropped = 0;
      return compact_columns(dropped);
    };
    // The outcome of an intake whose preparation and run gave `st`: an error
    // or a restart ends the search with `out`; columns taken move the mark.
    auto intake_ends_search = [&](int st, int got, int &out) {
      if (st) readmit_all();
      if (st || intake->restart) {
        units += (uint64_t)(dim / 2) + 17 * (uint64_t)made + 3 * active_entry;
        out = st;
        return true;
      }
      if (got > 0) {
        mark_npos = npos;
        mark_k = k;
      }
      return false;
    };
    while (k < target) {
      if (selecting && projection_passed(k_entry)) {
        readmit_all();
        units += (uint64_t)(dim / 2) + 17 * (uint64_t)made + 3 * active_entry;
        return 25;
      }
      if (check_stop) {
        if (int st = env_check_terminate(env)) return st;
      }
      // Intake by shrinkage: once the active columns have shrunk below a
      // fifth of what they were at the last intake while the work set has
      // room, columns of the pool come in before the search runs dry.
      if (intake && selecting && intake->shrink_list > 0 && intake->shrink_list <= 2 &&
          !pool_dry) {
        const int slots = std::min(dim, intake->cap);
        const int e = empty_cols;
        const double a = (double)(npos - e - k);
        if ((double)(slots - e - npos) > 1.2 * a && a < 0.2 * (double)(mark_npos - mark_k)) {
          // When the room left is below what this intake may want, the
          // empty columns leave the set first.
          const int64_t want = std::max<int64_t>((int64_t)(0.5 * a), intake->want_floor);
          const int64_t lim = std::min<int64_t>(want, (int64_t)e + slots - npos);
          int got = 0, dropped = 0;
          purge_columns();
          int st = slots - npos < lim ? compact_columns(dropped) : 0;
          empty_cols = 0;
          if (!st) st = intake_columns(got, intake->shrink_list - 1);
          if (int out = 0; intake_ends_search(st, got, out)) return out;
          if (got <= 0) pool_dry = true;
        }
      }
      if (dense_allowed && npos == m && (double)active > dthr * r * r + 1e-10) break;
      r -= 1.0;
      int rp = -1, cp = -1;
      int64_t pslot = -1;
      V pv = 0;
      // Column singletons.
      while (cb.head[1] >= 0 && rp < 0) {
        int j = cb.head[1];
        if (stale(j) > 0) drop_from_column(j, -1, false);
        int row = ci[cbeg[j]];
        int64_t s = find_in_row(row, j);
        // In analysing mode a column singleton also faces the threshold
        // test against its row: a weak column must not take a row that
        // stronger columns can carry.
        if (s >= 0 && vabs(rv[s]) > tol && sound(row, vabs(rv[s])) &&
            (!analysing || vabs(rv[s]) >= (V)u * vabs(rv[(int64_t)rbeg[row]]))) {
          rp = row;
          cp = j;
          pslot = s;
          pv = rv[s];
        } else {
          cb.reject(j, 1);
          units += 2;
        }
      }
      // Row singletons.
      while (rp < 0 && rb.head[1] >= 0) {
        int i = rb.head[1];
        int64_t s = (int64_t)rbeg[i];
        if (vabs(rv[s]) > tol && sound(i, vabs(rv[s]))) {
          rp = i;
          cp = ri[s];
          pslot = s;
          pv = rv[s];
        } else {
          rb.reject(i, 1);
          units += 6;
        }
      }
      if (rp < 0) {
        double W = 1e75;
        V X = 0;
        int c = 0;
        int levels = 0;
        bool stop = false;
        for (int i = 2; i <= nmax && !stop; i++) {
          levels++;
          for (int j = cb.head[i]; j >= 0 && !stop;) {
            int nx = cb.next[j];
            units += 1 + 4 * (uint64_t)i;
            bool keep = false;
            if (stale(j) > 0) drop_from_column(j, -1, false);
            int64_t b = cbeg[j];
            for (int t = 0; t < ccnt[j]; t++) {
              int row = ci[b + t];
              int64_t s = find_in_row(row, j);
              if (s < 0) continue;
              V a = vabs(rv[s]);
              if (a < (V)u * vabs(rv[(int64_t)rbeg[row]]) || !sound(row, a)) continue;
              double cost = (double)(rcnt[row] - 1) * (double)(i - 1);
              bool better = cost < W || (cost == W && a > X);
              if (!better) {
                keep = true;
              } else if ((double)a >= tol) {
                keep = true;
                W = cost;
                X = a;
                rp = row;
                cp = j;
                pslot = s;
                pv = rv[s];
              }
            }
            if (!keep) cb.reject(j, i);
            if ((double)(i - 1) * (double)(i - 1) >= W) {
              stop = true;
            } else {
              c++;
              if (c > 1 && W < 1e75) stop = true;
            }
            j = nx;
          }
          for (int row = rb.head[i]; row >= 0 && !stop;) {
            int nx = rb.next[row];
            units += 1 + 4 * (uint64_t)i;
            bool keep = false;
            int64_t b = (int64_t)rbeg[row];
            V first = vabs(rv[b]);
            for (int t = 0; t < rcnt[row]; t++) {
              V a = vabs(rv[b + t]);
              if (a < (V)u * first || !sound(row, a)) continue;
              int j = ri[b + t];
              double cost = (double)(ccnt[j] - 1) * (double)(i - 1);
              bool better = cost < W || (cost == W && a > X);
              if (!better) {
                keep = true;
              } else if ((double)a >= tol) {
                keep = true;
                W = cost;
                X = a;
                rp = row;
                cp = j;
                pslot = b + t;
                pv = rv[b + t];
              }
            }
            if (!keep) rb.reject(row, i);
            if ((double)i * (double)(i - 1) >= W) {
              stop = true;
            } else {
              c++;
              if (c > 1 && W < 1e75) stop = true;
            }
            row = nx;
          }
        }
        if (W >= 1e75 || nmax < 2) {
          units += (uint64_t)levels;
          if (intake && selecting) {
            // Stale entries go and the empty columns leave the set before
            // the intake.
            int got = 0, dropped = 0;
            int st = compact_columns(dropped);
            empty_cols = 0;
            if (!st) st = intake_columns(got);
            if (int out = 0; intake_ends_search(st, got, out)) return out;
            if (got > 0) {
              r += 1.0;
              continue;
            }
          }
          units += (uint64_t)(dim / 2);
          if (int st = tidy()) return st;
          return KLVERR_SINGULAR;
        }
      }
      int st = pivot(rp, cp, pv, pslot);
      made++;
      if (st) {
        if (st != KLVERR_NO_MEMORY || true) {
          readmit_all();
        }
        units += (uint64_t)(dim / 2) + 17 * (uint64_t)made + 3 * active_entry;
        return st;
      }
    }
    if (k >= target) {
      if (int st = tidy()) {
        readmit_all();
        return st;
      }
    }
    readmit_all();
    units += (uint64_t)(dim / 2) + 17 * (uint64_t)made + 3 * active_entry;
    return 0;
  }

  int pivot(int rp, int cp, V pv, int64_t pslot) {
    compressed_this_pivot = false;
    f->pivot_row[k] = rp;
    f->upos_basis[k] = cp;
    pos_marks[cp] = 1;
    // The pivot column's list holds no stale entries from here on (its
    // rows become the L column); rp is marked after the purge so that its
    // own entry stays.
    if (stale(cp) > 0) drop_from_column(cp, -1, false);
    row_marks[rp] = 1;
    int cnt = ccnt[cp];
    int64_t lstart = ltop - cnt + 2;
    if (lstart < rend + 1) {
      compress_row_file();
      int64_t gap = lstart - rend;
      if ((double)gap < 0.2 * (double)cap) {
        int64_t old_top = ltop;
        int st = grow_row_file((int64_t)std::ceil(0.2 * (double)cap) - gap);
        lstart += ltop - old_top;
        if (st) return st;
      }
      if (lstart < rend + 1) return KLVERR_NO_MEMORY;
      pslot = find_in_row(rp, cp);
    }
    f->l_col_begin[k] = (O)lstart;
    f->l_col_end[k] = (O)(lstart + cnt - 1);
    V pinv = (V)1.0 / pv;
    f->pivot_inv[k] = pinv;
    // Unlink the rows of the pivot column and the columns of the pivot row.
    {
      int64_t b = cbeg[cp];
      for (int t = 0; t < cnt; t++) rb.remove(ci[b + t], rcnt[ci[b + t]]);
      units += 3 * (uint64_t)cnt;
      int64_t rb0 = (int64_t)rbeg[rp];
      for (int t = 0; t < rcnt[rp]; t++) {
        int j = ri[rb0 + t];
        cb.remove(j, std::min(ccnt[j], m));
      }
      units += 3 * (uint64_t)rcnt[rp];
    }
    // Take the pivot out of its row.
    int64_t rb0 = (int64_t)rbeg[rp];
    int nc = rcnt[rp] - 1;
    int64_t last = rb0 + nc;
    ri[pslot] = ri[last];
    rv[pslot] = rv[last];
    ri[last] = -1;
    rcnt[rp] = nc;
    if (nc == 0) ri[rb0 - 1] = -1;
    active -= (int64_t)nc + cnt;
    f->op_estimate += (double)nc + cnt;
    // The pivot row becomes a U row divided by its pivot.
    for (int t = 0; t < nc; t++) {
      int64_t s = rb0 + t;
      int j = ri[s];
      pr_vals[j] = rv[s];
      rv[s] *= pinv;
      pr_marks[j] = 1;
      scratch[t] = j;
      if (cstale)
        cstale[j]++;  // rp stays in j's list as a stale entry
      else
        col_remove(j, rp);
      ccnt[j]--;
      units += 11;
    }
    G = 1.0;
    int st = eliminate(rp, cp, pinv, scratch, nc, lstart);
    if (st) return st;
    record_growth(k, G);
    // Rows of the L column back into the buckets.
    int nrows = cnt - 1;
    bool rrej = rb.head[rb.rej] >= 0;
    for (int w = 0; w < nrows; w++) {
      int i = work_list[w];
      if (rrej && rb.rejected(i))
        rb.readmit(i, rcnt[i]);
      else
        rb.insert(i, rcnt[i]);
    }
    units += 5 * (uint64_t)nrows;
    for (int t = 0; t < nc; t++) {
      int j = scratch[t];
      pr_marks[j] = 0;
      if (ccnt[j] == 0 && cstale) empty_cols++;
      if (ccnt[j] == 0 && cbeg[j] >= 1 && stale(j) == 0) {
        ci[cbeg[j] - 1] = -1;
        cbeg[j] = -1;
      }
    }
    bool crej = cb.head[cb.rej] >= 0;
    for (int t = 0; t < nc; t++) {
      int j = scratch[t];
      int cc = std::min(ccnt[j], m);
      if (crej && cb.rejected(j)) {
        if (cc == 1) cb.readmit(j, cc);
      } else {
        cb.insert(j, cc);
      }
    }
    units += 5 * (uint64_t)nc;
    if (drop_u) drop_u_row(rp, cp);
    k++;
    return 0;
  }

  // Sets up the forward solve with U transposed for a loop that drops its U
  // rows: the rows of the pivots made so far (singleton phases) go through
  // it at once.  0 or 1001.
  int start_u_drop() {
    ut_acc = (double *)env_alloc(env, sizeof(double) * (size_t)dim + 4 * (size_t)dim + 16);
    if (!ut_acc) return KLVERR_NO_MEMORY;
    int *colpos = (int *)(void *)(ut_acc + dim);
    for (int j = 0; j < dim; j++) {
      ut_acc[j] = 0.0;
      colpos[j] = -1;
    }
    for (int q = 0; q < k; q++) colpos[f->upos_basis[q]] = q;
    ut_growth = 1.0;
    uint64_t work = 2 * (uint64_t)dim + (uint64_t)k;
    for (int q = 0; q < k; q++) {
      const double v = ut_acc[f->upos_basis[q]];
      const double y = v + (v < 0 ? -1.0 : 1.0);
      ut_growth = std::max(ut_growth, std::fabs(y));
      const int r = f->pivot_row[q];
      const int64_t b = (int64_t)rbeg[r];
      for (int t = 0; t < rcnt[r]; t++) {
        const int j = ri[b + t];
        if (j < 0 || j >= dim || (colpos[j] >= 0 && colpos[j] <= q)) continue;
        ut_acc[j] -= (double)rv[b + t] * y;
      }
      work += 2 + 2 * (uint64_t)rcnt[r];
    }
    units += work;
    drop_u = true;
    return 0;
  }

  // Takes the U row of pivot (r, c) through the forward solve with U
  // transposed, then drops it: its slots and header become free, its begin
  // -1 and its count 0; the net fill loses its entries.
  void drop_u_row(int r, int c) {
    const int n = rcnt[r];
    const int64_t b = (int64_t)rbeg[r];
    const double v = ut_acc[c];
    const double y = v + (v < 0 ? -1.0 : 1.0);
    ut_growth = std::max(ut_growth, std::fabs(y));
    for (int t = 0; t < n; t++) {
      const int j = ri[b + t];
      if (j >= 0 && j < dim && !pos_marks[j]) ut_acc[j] -= (double)rv[b + t] * y;
      ri[b + t] = -1;
    }
    if (b >= 1 && ri[b - 1] == r) ri[b - 1] = -1;
    net_fill -= n;
    rcnt[r] = 0;
    rbeg[r] = (O)-1;
    units += 3 * (uint64_t)n + 2;
  }

  // ---------------------------------------------------------------- dense kernel

  // Factors the remaining (m - k) x (m - k) active part densely.
  int dense_factor(bool analyse_only) {
    int dd = m - k;
    if (dd <= 0) return 0;
    int64_t d64 = dd;
    if ((int64_t)lu_detail::omax<L>() / (d64 + 1) < d64) return LUSTAT_OFFSET_OVERFLOW;
    int64_t dsq = d64 * d64;
    f->op_estimate += 2.0 * (double)d64 * (double)d64 * (double)d64 / 3.0;
    V *D = nullptr;
    V *own = nullptr;
    if (f->u_col_value && (int64_t)f->u_col_capacity >= dsq) {
      D = f->u_col_value;
    } else {
      if ((uint64_t)dsq > (SIZE_MAX / 2) / sizeof(V)) return LUSTAT_DENSE_NO_MEMORY;
      own = (V *)env_alloc(env, (size_t)dsq * sizeof(V));
      if (!own) return LUSTAT_DENSE_NO_MEMORY;
      D = own;
    }
    struct guard {
      klvenv *e;
      V *p;
      ~guard() {
        if (p) env_free(e, (void *)p);
      }
    } g{env, own};
    std::fill(D, D + dsq, (V)0);
    units += (uint64_t)dsq;
    // Column order: dense column c holds position init_col[c].
    int *colmap = scratch;     // by position
    int *init_col = pr_marks;  // zero again before returning
    int nc = 0;
    for (int cnt = 0; cnt <= m + 1; cnt++)
      for (int j = cb.head[cnt]; j >= 0; j = cb.next[j]) {
        if (pos_marks[j] || nc >= dd) continue;
        init_col[nc] = j;
        colmap[j] = nc++;
      }
    if (nc < dd) {
      // Unpivoted positions missing from the buckets (pivoted rows took them).
      for (int j = 0; j < npos && nc < dd; j++) {
        if (pos_marks[j]) continue;
        bool listed = false;
        for (int c = 0; c < nc; c++)
          if (init_col[c] == j) listed = true;
        if (!listed) {
          init_col[nc] = j;
          colmap[j] = nc++;
        }
      }
    }
    int nr = 0;
    for (int cnt = 0; cnt <= dim + 1; cnt++)
      for (int i = rb.head[cnt]; i >= 0; i = rb.next[i]) {
        if (row_marks[i] || nr >= dd) continue;
        f->pivot_row[k + nr] = i;
        int64_t b = (int64_t)rbeg[i];
        for (int t = 0; t < rcnt[i]; t++) {
          int j = ri[b + t];
          D[(int64_t)nr * d64 + colmap[j]] = rv[b + t];
          ri[b + t] = -1;
        }
        if (b >= 1 && ri[b - 1] == i) ri[b - 1] = -1;
        units += 3 * (uint64_t)rcnt[i] + 2;
        rcnt[i] = 0;
        nr++;
      }
    auto zero_init = [&]() {
      for (int c = 0; c < dd; c++) init_col[c] = 0;
    };
    if (nc != dd || nr != dd) {
      zero_init();
      return KLVERR_SINGULAR;
    }
    // Room for the dense factors: L up to d(d-1) entries, U rows with headers.
    int64_t room = dsq + d64;
    if (ltop + 1 - rend < room) {
      compress_row_file();
      int64_t shortfall = room - (ltop + 1 - rend);
      if (shortfall > 0) {
        if ((double)cap + (double)shortfall > (double)(lu_detail::omax<L>() - 1)) {
          zero_init();
          return LUSTAT_OFFSET_OVERFLOW;
        }
        int64_t ncap = cap + shortfall;
        int *nri = lu_eta::grow_array<int>(env, ri, ncap + 1);
        if (nri) {
          ri = nri;
          f->row_file_index = ri;
          f->l_index = ri;
        }
        V *nrv = nri ? lu_eta::grow_array<V>(env, rv, ncap) : nullptr;
        if (nrv) {
          rv = nrv;
          f->row_file_value = rv;
          f->l_value = rv;
        }
        if (!nri || !nrv) {
          zero_init();
          return LUSTAT_DENSE_NO_MEMORY;
        }
        int64_t lfirst = ltop + 1, lcount = cap - lfirst;
        if (lcount > 0) {
          std::memmove(ri + lfirst + shortfall, ri + lfirst, sizeof(int) * (size_t)lcount);
          std::memmove((void *)(rv + lfirst + shortfall), (void *)(rv + lfirst), sizeof(V) * (size_t)lcount);
        }
        for (int q = 0; q < k; q++) {
          f->l_col_begin[q] = (O)((int64_t)f->l_col_begin[q] + shortfall);
          f->l_col_end[q] = (O)((int64_t)f->l_col_end[q] + shortfall);
        }
        ltop += shortfall;
        if (!f->files_compressed && cap > 0) *rfm *= (double)ncap / (double)cap;
        cap = ncap;
        f->row_file_capacity = (O)cap;
        units += 2 * (uint64_t)lcount;
      }
    }
    // Elimination with column pivoting inside each row.
    int *perm = work_list;
    for (int q = 0; q < dd; q++) perm[q] = q;
    int status = 0;
    int64_t l_before = ltop;
    uint64_t flops = 0;
    for (int l = 0; l < dd; l++) {
      V *Rl = D + (int64_t)l * d64;
      int X = l;
      V best = vabs(Rl[l]);
      if (l < dd - 1)
        for (int q = l + 1; q < dd; q++)
          if (vabs(Rl[q]) > best) {
            best = vabs(Rl[q]);
            X = q;
          }
      if ((V)tol > best) {
        status = KLVERR_SINGULAR;
        f->l_col_begin[k + l] = f->l_col_end[k + l] = (O)(ltop + 1);
        continue;
      }
      V P = Rl[X];
      int64_t lhigh = ltop;
      for (int i = l + 1; i < dd; i++) {
        V a = D[(int64_t)i * d64 + X];
        if (a != 0) {
          ri[ltop] = i;
          rv[ltop] = -a;
          ltop--;
        }
      }
      f->l_col_begin[k + l] = (O)(ltop + 1);
      f->l_col_end[k + l] = (O)(lhigh + 1);
      row_marks[f->pivot_row[k + l]] = 1;
      std::swap(perm[X], perm[l]);
      if (X != l) {
        for (int i = 0; i < l; i++) std::swap(D[(int64_t)i * d64 + l], D[(int64_t)i * d64 + X]);
        for (int i = l; i < dd; i++) D[(int64_t)i * d64 + X] = D[(int64_t)i * d64 + l];
      }
      V pinv = (V)1.0 / P;
      Rl[l] = pinv;
      for (int q = l + 1; q < dd; q++) Rl[q] *= pinv;
      for (int64_t s = lhigh; s > ltop; s--) {
        V mu = rv[s];
        V *Ri = D + (int64_t)ri[s] * d64;
        for (int q = l + 1; q < dd; q++) Ri[q] += mu * Rl[q];
        flops += 2 * (uint64_t)(dd - l) + 1;
      }
    }
    units += flops;
    // Final column order.
    for (int q = 0; q < dd; q++) f->upos_basis[k + q] = init_col[perm[q]];
    for (int q = 0; q < dd; q++)
      if (row_marks[f->pivot_row[k + q]]) pos_marks[f->upos_basis[k + q]] = 1;
    zero_init();
    if (status != 0) {
      ltop = l_before;  // the multipliers are abandoned
      return status;
    }
    for (int q = 0; q < dd; q++) {
      V pinv = D[(int64_t)q * d64 + q];
      f->pivot_inv[k + q] = pinv;
      record_growth(k + q, pivot_size(pinv));
      for (int64_t s = (int64_t)f->l_col_begin[k + q]; s < (int64_t)f->l_col_end[k + q]; s++) {
        rv[s] *= pinv;
        ri[s] = f->pivot_row[k + ri[s]];
      }
    }
    if (!analyse_only) {
      for (int l = 0; l < dd; l++) {
        int r = f->pivot_row[k + l];
        ri[rend] = r;
        int64_t b = rend + 1;
        int c = 0;
        const V *Rl = D + (int64_t)l * d64;
        for (int q = l + 1; q < dd; q++)
          if (Rl[q] != 0) {
            ri[b + c] = f->upos_basis[k + q];
            rv[b + c] = Rl[q];
            c++;
          }
        rbeg[r] = (O)b;
        rcnt[r] = c;
        rend = b + c;
        units += 2 * (uint64_t)(dd - l);
      }
    }
    k = m;
    return 0;
  }

  // ---------------------------------------------------------------- analysis check

  // Growth estimate of the inverse of the pivoted part (analysing mode):
  // threshold pivoting bounds each multiplier, but long chains of them can
  // still make the chosen set numerically singular while every pivot looks
  // sound.  Solves with L and with U of the k pivots, choosing the
  // right-hand side signs as they go so that the results grow where the
  // inverse is large, give lower bounds of the norms of their inverses; the
  // product with the largest reciprocal pivot and the matrix scale is the
  // figure compared with the limit.  Returns a negative value when the
  // scratch arrays cannot be had (no judgement).
  double inverse_growth(double scale) {
    if (k <= 0) return 0.0;
    int *colpos = (int *)env_alloc(env, 4 * (size_t)dim + 4 * (size_t)m + 8);
    double *x = (double *)env_alloc(env, sizeof(double) * ((size_t)m + (size_t)k + 2));
    if (!colpos || !x) {
      env_free(env, colpos);
      env_free(env, x);
      return -1.0;
    }
    int *rowpos = colpos + dim;
    double *acc = x + k;
    for (int j = 0; j < dim; j++) colpos[j] = -1;
    for (int i = 0; i < m; i++) {
      rowpos[i] = -1;
      acc[i] = 0.0;
    }
    for (int q = 0; q < k; q++) {
      colpos[f->upos_basis[q]] = q;
      rowpos[f->pivot_row[q]] = q;
    }
    uint64_t work = 2 * (uint64_t)dim + 3 * (uint64_t)m;
    auto sgn = [](double v) { return v < 0 ? -1.0 : 1.0; };
    // L: forward, the multipliers of pivot q go to the rows they name.
    double est_l = 1.0;
    for (int q = 0; q < k; q++) {
      double v = acc[f->pivot_row[q]];
      v += sgn(v);
      est_l = std::max(est_l, std::fabs(v));
      for (int64_t t = (int64_t)f->l_col_begin[q]; t < (int64_t)f->l_col_end[q]; t++) {
        int i = ri[t];
        if (i >= 0 && i < m && rowpos[i] > q) acc[i] += (double)rv[t] * v;
      }
      work += 2 + 2 * (uint64_t)((int64_t)f->l_col_end[q] - (int64_t)f->l_col_begin[q]);
    }
    // U: backward over the stored (scaled) pivot rows.
    double est_u = drop_u ? ut_growth : 1.0;
    for (int q = drop_u ? -1 : k - 1; q >= 0; q--) {
      int r = f->pivot_row[q];
      double sacc = 0.0;
      int64_t b = (int64_t)rbeg[r];
      for (int t = 0; t < rcnt[r]; t++) {
        int j = ri[b + t];
        if (j < 0 || j >= dim) continue;
        int pj = colpos[j];
        if (pj > q) sacc -= (double)rv[b + t] * x[pj];
      }
      x[q] = sacc + sgn(sacc);
      est_u = std::max(est_u, std::fabs(x[q]));
      work += 2 + 2 * (uint64_t)rcnt[r];
    }
    double dmax = 0.0;
    for (int q = 0; q < k; q++) dmax = std::max(dmax, (double)vabs(f->pivot_inv[q]));
    units += work + (uint64_t)k;
    env_free(env, colpos);
    env_free(env, x);
    return est_l * est_u * dmax * scale;
  }

  // ---------------------------------------------------------------- driver

  int run(int **mark_block, int **row_marks_out, int **pos_marks_out, int analyse_only, double *ratio) {
    m = d->nrows;
    dim = std::max(m, npos);
    if (intake) dim = std::max(dim, intake->cap);
    analysing = analyse_only != 0;
    slack_base = d->ncols_rng;
    // The header names columns of the working matrix; unit columns name rows.
    for (int j = 0; j < npos; j++) {
      int c = header[j];
      if (c < 0 || c >= d->ncols_work) return KLVERR_BAD_ARGUMENT;
      if (c >= slack_base) {
        int r = d->slack_row[c - slack_base];
        if (r < 0 || r >= m) return KLVERR_BAD_ARGUMENT;
      }
    }
    // Singleton order from the previous factor's growth per update.
    // (The selecting search takes the order its caller set from the list.)
    if (!selecting && f->prev_update_count > 0 && f->lu_nnz > 0) {
      double N = (double)f->lu_nnz;
      double x = ((double)f->dim + f->total_nnz - N) / N / (double)f->prev_update_count;
      if (f->singleton_order == 1) {
        if (x < 7.5e-5) f->singleton_order = 0;
      } else if (x > 1.5e-4) {
        f->singleton_order = 1;
      }
    }
    int st = 0;
    double scale = 0.0;
    if (dim > m) {
      // The column-slot arrays (two work lists, column marks, pivot-row
      // values, column counts) share one block.
      uint64_t total = 0;
      if (!mem_size_add(&total, {{4, dim}, {4, dim}, {4, dim}, {sizeof(V), dim}, {4, dim}}))
        return KLVERR_NO_MEMORY;
      char *blk = (char *)env_alloc(env, total ? (size_t)total : 1);
      work_alloc = blk;
      if (!blk) {
        st = KLVERR_NO_MEMORY;
      } else {
        const uint64_t a4 = mem_round16(4 * (uint64_t)dim);
        work_list = (int *)blk;
        pr_marks = (int *)(blk + a4);
        scratch = (int *)(blk + 2 * a4);
        pr_vals = (V *)(void *)(blk + 3 * a4);
        ccnt = (int *)(blk + 3 * a4 + mem_round16(sizeof(V) * (uint64_t)dim));
      }
    } else {
      work_list = f->kept_row.ind;
      scratch = (int *)(void *)f->kept_row.val;
      pr_marks = (int *)(void *)f->work_aux3;
      pr_vals = f->work_dense;
      ccnt = f->row_pivot;
    }
    lu_obj::invalidate(env, f);
    if (*mark_block) env_free_and_null(env, *mark_block);
    if (!st) {
      for (int j = 0; j < dim; j++) pr_marks[j] = 0;
      rbeg = f->u_row_begin;
      rcnt = f->u_row_count;
      rsnap = f->u_row_end;
      st = count_basis();
    }
    // The selecting search gives up at once when its tick limit has passed.
    if (!st && selecting && projection_passed(0)) st = 25;
    if (!st) st = size_row_file();
    if (!st) {
      if (dim > m) {
        *mark_block = (int *)env_alloc(env, 4 * ((size_t)m + (size_t)dim) + 1);
        if (!*mark_block) st = KLVERR_NO_MEMORY;
        row_marks = *mark_block;
        pos_marks = *mark_block + m;
      } else {
        row_marks = f->spike.ind;
        pos_marks = (int *)(void *)f->spike.val;
      }
      *row_marks_out = row_marks;
      *pos_marks_out = pos_marks;
    }
    if (!st) {
      build_row_file();
      active = nnzb;
      k = 0;
      target = 0;
      for (int i = 0; i < m; i++) target += row_marks[i] ? 0 : 1;
      bool roomy = *rfm >= 2.0;
      // With a tick limit the selecting search projects its work after
      // each singleton phase (and before the row singletons without room
      // checks when they come first) and gives up when the projection
      // passes the limit.
      auto over = [&](int s0) {
        return s0 == 0 && selecting && projection_passed(0) ? 25 : s0;
      };
      if (f->singleton_order == 1) {
        column_singletons();
        f->col_singleton_count = k;
        st = over(0);
        if (!st) st = row_singletons(roomy);
        f->row_singleton_count = k;
        st = over(st);
      } else {
        if (!roomy) st = over(0);
        if (!st) st = row_singletons(roomy);
        f->row_singleton_count = k;
        st = over(st);
        if (!st) column_singletons();
        f->col_singleton_count = k;
        st = over(st);
      }
    }
    if (!st) {
      f->op_estimate = (double)(nnzb - active);
      st = build_col_file();
    }
    if (!st) {
      build_buckets();
      largest_first();
      if (analyse_only) {
        row_ref_alloc = env_alloc(env, sizeof(V) * ((size_t)m + 1));
        row_ref = (V *)row_ref_alloc;
        if (!row_ref) st = KLVERR_NO_MEMORY;
        for (int i = 0; row_ref && i < m; i++)
          if (rcnt[i] > 0) scale = std::max(scale, (double)vabs(rv[(int64_t)rbeg[i]]));
      }
      // A wide work set under a row mask keeps no U rows in the loop.
      if (!st && analysing && row_mask && wide_set) st = start_u_drop();
      if (!st) st = markowitz_loop();
      if (f->singleton_order == 0) f->col_singleton_count = 0;
    }
    if (intake) {
      intake->npos = npos;
      intake->entries = nnzb + nnz_taken + std::max<int64_t>(net_fill, 0);
    }
    if (!st && intake && intake->restart) {
      // The work set grew untransformed: the caller searches again.
      env_free_and_null(env, ci);
      env_free_and_null(env, bucket_alloc);
      cstale = nullptr;
      free_intake_work();
      env_free_and_null(env, work_alloc);
      env_free_and_null(env, ut_acc);
      drop_u = false;
      env_free_and_null(env, row_ref_alloc);
      row_ref = nullptr;
      lu_obj::invalidate(env, f);
      charge();
      return 0;
    }
    if (!st && k < npos && !row_mask && npos == m) st = dense_factor(analyse_only != 0);
    // A chosen set whose inverse grows beyond what the precision can carry
    // is answered as unstable, so that the caller raises the threshold.
    if (analysing && (st == 0 || st == KLVERR_SINGULAR) && u < 0.5 &&
        inverse_growth(scale) > L::inverse_limit)
      st = LUSTAT_UNSTABLE;
    if (!st)
      for (int i = 0; i < m; i++)
        if (!row_marks[i]) {
          st = KLVERR_SINGULAR;  // fewer columns than rows to pivot
          break;
        }
    // Work storage of the elimination is no longer needed.
    env_free_and_null(env, ci);
    env_free_and_null(env, bucket_alloc);
    cstale = nullptr;
    if (!st && !analyse_only) st = finish();
    if (!analyse_only && ratio_test_applies(st)) {
      int np = st == 0 ? npos : k;
      V vmax = 1, vmin = 1;
      for (int q = 0; q < np && q < m; q++) {
        V a = vabs(f->pivot_inv[q]);
        if (a > vmax) vmax = a;
        if (a < vmin) vmin = a;
      }
      units += (uint64_t)np;
      double rt = (double)(vmax / vmin);
      if (ratio) {
        *ratio = rt;
      } else if (st == 0) {
        if ((rt > 1e9 && u < 0.1) || (rt > 1e10 && u < 0.2) || (rt > 1e11 && u < 0.3) ||
            (rt > 1e12 && u < 0.5) || (rt > 1e13 && u < 0.9999899999))
          st = LUSTAT_UNSTABLE;
      }
    }
    if (st == 0 && !analyse_only) {
      f->has_factor = 1;
    } else if (st != 0) {
      if (st == KLVERR_NO_MEMORY) release_large();
      lu_obj::invalidate(env, f);
    }
    free_intake_work();
    env_free_and_null(env, work_alloc);
    env_free_and_null(env, ut_acc);
    drop_u = false;
    env_free_and_null(env, row_ref_alloc);
    row_ref = nullptr;
    charge();
    return st;
  }

  static bool ratio_test_applies(int st) {
    return st == 0 || st == KLVERR_SINGULAR || st == LUSTAT_UNSTABLE;
  }

  void release_large() {
    env_free_and_null(env, f->l_moved_index);
    env_free_and_null(env, f->l_moved_value);
    f->l_moved_len = 0;
    lu_eta::set_entry_capacity(env, f->eta_file, 0);
    env_free_and_null(env, f->u_col_index);
    env_free_and_null(env, f->u_col_value);
    env_free_and_null(env, f->l_row_index);
    env_free_and_null(env, f->l_row_value);
    env_free_and_null(env, f->l_row_begin);
    env_free_and_null(env, f->l_row_end);
    env_free_and_null(env, f->row_file_index);
    env_free_and_null(env, f->row_file_value);
    f->l_index = nullptr;
    f->l_value = nullptr;
    ri = nullptr;
    rv = nullptr;
    f->u_col_capacity = f->u_col_request = f->row_file_capacity = f->l_row_capacity = 0;
  }

  // Steps after a complete elimination: L lengths and U rows by pivot
  // position, row-wise L, column-wise U, U rebuilt row-wise, eta storage, maps.
  int finish() {
    int64_t lnnz = 0, unnz = 0;
    for (int q = 0; q < m; q++) lnnz += (int64_t)f->l_col_end[q] - (int64_t)f->l_col_begin[q];
    // U rows by pivot position (u_row_end and u_col_count as temporaries).
    O *tb = f->u_row_end;
    int *tc = f->u_col_count;
    for (int q = 0; q < m; q++) {
      int r = f->pivot_row[q];
      tb[q] = rbeg[r];
      tc[q] = rcnt[r];
    }
    for (int q = 0; q < m; q++) {
      f->u_row_begin[q] = tb[q];
      f->u_row_count[q] = tc[q];
      f->u_row_end[q] = (O)((int64_t)tb[q] + tc[q]);
      unnz += tc[q];
    }
    units += 15 * (uint64_t)m;
    for (int q = 0; q < m; q++) f->row_pivot[f->pivot_row[q]] = q;
    int64_t lu_total = lnnz + unnz + m;
    net_fill = lu_total - nnzb;
    f->lu_nnz = (O)std::min<int64_t>(lu_total, L::layout_max);
    f->factor_nnz = (double)lu_total;
    f->total_nnz = (double)(lu_total - m);
    f->solve_cost = 1e75;
    f->l_nnz = (O)lnnz;
    // Row-wise L when the fill stayed small.
    f->l_rows_absent = 0.3 * (double)nnzb > (double)net_fill ? 0 : 1;
    if (f->l_rows_absent) {
      f->l_row_capacity = 0;
      env_free_and_null(env, f->l_row_index);
      env_free_and_null(env, f->l_row_value);
      env_free_and_null(env, f->l_row_begin);
      env_free_and_null(env, f->l_row_end);
    } else {
      if (!f->l_row_index || !f->l_row_value || (int64_t)f->l_row_capacity < lnnz) {
        int *a = lu_eta::grow_array<int>(env, f->l_row_index, lnnz);
        if (!a) return KLVERR_NO_MEMORY;
        f->l_row_index = a;
        V *b = lu_eta::grow_array<V>(env, f->l_row_value, lnnz);
        if (!b) return KLVERR_NO_MEMORY;
        f->l_row_value = b;
        f->l_row_capacity = (O)lnnz;
      }
      if (!f->l_row_begin) f->l_row_begin = lu_eta::grow_array<O>(env, nullptr, m);
      if (!f->l_row_end) f->l_row_end = lu_eta::grow_array<O>(env, nullptr, m);
      if (!f->l_row_begin || !f->l_row_end) return KLVERR_NO_MEMORY;
      O *lb = f->l_row_begin, *le = f->l_row_end;
      for (int q = 0; q < m; q++) le[q] = 0;
      for (int q = 0; q < m; q++)
        for (int64_t s = (int64_t)f->l_col_begin[q]; s < (int64_t)f->l_col_end[q]; s++)
          le[f->row_pivot[ri[s]]]++;
      int64_t acc = 0;
      for (int q = 0; q < m; q++) {
        int64_t c = (int64_t)le[q];
        lb[q] = (O)acc;
        le[q] = (O)acc;
        acc += c;
      }
      for (int q = m - 1; q >= 0; q--)
        for (int64_t s = (int64_t)f->l_col_begin[q]; s < (int64_t)f->l_col_end[q]; s++) {
          int pos = f->row_pivot[ri[s]];
          int64_t t = (int64_t)le[pos];
          f->l_row_index[t] = q;
          f->l_row_value[t] = rv[s];
          le[pos] = (O)(t + 1);
        }
      units += 11 * (uint64_t)m + 8 * (uint64_t)lnnz;
    }
    // Column-wise U.
    int64_t S = unnz + lp->data->eta_cap2;
    if (S > lu_detail::omax<L>()) S = lu_detail::omax<L>();
    int64_t req = std::min<int64_t>(unnz + (int64_t)f->u_col_extra, lu_detail::omax<L>());
    if (S <= 0) {
      env_free_and_null(env, f->u_col_index);
      env_free_and_null(env, f->u_col_value);
      f->u_col_capacity = 0;
      f->u_col_request = (O)req;
      for (int j = 0; j < m; j++) {
        f->u_col_begin[j] = f->u_col_end[j] = 0;
        f->u_col_count[j] = 0;
      }
      f->u_col_used = 0;
    } else {
      if (!(f->u_col_index && f->u_col_value && (int64_t)f->u_col_capacity >= S)) {
        int *a = lu_eta::grow_array<int>(env, f->u_col_index, S);
        if (!a) return KLVERR_NO_MEMORY;
        f->u_col_index = a;
        V *b = lu_eta::grow_array<V>(env, f->u_col_value, S);
        if (!b) return KLVERR_NO_MEMORY;
        f->u_col_value = b;
        f->u_col_capacity = (O)S;
      }
      f->u_col_request = (O)req;
      int *cnt = f->u_col_count;
      for (int j = 0; j < m; j++) cnt[j] = 0;
      for (int q = 0; q < m; q++)
        for (int64_t s = (int64_t)f->u_row_begin[q]; s < (int64_t)f->u_row_end[q]; s++) cnt[ri[s]]++;
      int64_t acc = 0;
      for (int j = 0; j < m; j++) {
        f->u_col_begin[j] = (O)acc;
        f->u_col_end[j] = (O)acc;
        acc += cnt[j];
      }
      for (int q = 0; q < m; q++)
        for (int64_t s = (int64_t)f->u_row_begin[q]; s < (int64_t)f->u_row_end[q]; s++) {
          int j = ri[s];
          int64_t t = (int64_t)f->u_col_end[j];
          f->u_col_index[t] = q;
          f->u_col_value[t] = rv[s];
          f->u_col_end[j] = (O)(t + 1);
        }
      f->u_col_used = (O)acc;
      units += 4 * (uint64_t)m + 6 * (uint64_t)unnz;
    }
    int tu = m;
    for (int q = 0; q < m; q++)
      if (f->u_col_count[f->upos_basis[q]] > 0) {
        tu = q;
        break;
      }
    f->u_empty_count = tu;
    f->l_top = (O)ltop;
    for (int q = 0; q < m; q++) {
      f->basis_upos[f->upos_basis[q]] = q;
      f->upos_pivot[q] = q;
      f->pivot_upos[q] = q;
    }
    units += 6 * (uint64_t)m;
    build_u_rowwise(f, m, clock);
    if (int st = lu_eta::set_entry_capacity(env, f->eta_file, lp->data->eta_cap)) return st;
    return 0;
  }
};

// Rebuilds the U rows (pivot positions, entries by basis position) in the
// bottom part of the shared store from the column-wise U copy.
template <class L> void build_u_rowwise(lu_factor_t<L> *f, int m, detclock *clock) {
  using O = typename L::offset;
  int64_t top = (int64_t)f->l_top;
  if (m == 0) {
    f->row_file_used = f->l_top;
    return;
  }
  int64_t total = 0;
  for (int q = 0; q < m; q++) total += f->u_row_count[q];
  bool roomy = (top - m) / 2 >= total;
  int64_t s = 0;
  for (int q = 0; q < m; q++) {
    f->u_row_begin[q] = (O)s;
    f->u_row_end[q] = (O)s;
    s += roomy ? 2 * (int64_t)f->u_row_count[q] + 1 : f->u_row_count[q];
  }
  int64_t last_end = (int64_t)f->u_row_begin[m - 1] + f->u_row_count[m - 1];
  f->row_file_used = (O)std::min(top, last_end);
  int *ri = f->row_file_index;
  for (int64_t t = 0; t <= top; t++) ri[t] = -1;
  int64_t moved = 0;
  for (int j = 0; j < m; j++) {
    for (int64_t p = (int64_t)f->u_col_begin[j]; p < (int64_t)f->u_col_end[j]; p++) {
      int q = f->u_col_index[p];
      int64_t t = (int64_t)f->u_row_end[q];
      ri[t] = j;
      f->row_file_value[t] = f->u_col_value[p];
      f->u_row_end[q] = (O)(t + 1);
      moved++;
    }
  }
  detclock_charge(clock, 6 * (uint64_t)moved + 7 * (uint64_t)m + (uint64_t)(top + 1));
}

}  // namespace lu_mk
