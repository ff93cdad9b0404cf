// Problem statistics (counts of rows and columns by kind, nonzeros, the other
// constraint families, and the ranges of coefficient magnitudes in the user's
// units) and the histogram of row or column nonzero counts.
#include <cmath>

#include "env/detclock.h"
#include "env/errors.h"
#include "env/mem.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/cache.h"
#include "util/check.h"

// Services of the general-constraint and quadratic-constraint code that may
// be absent from a build; a problem then holds no such constraints.
#pragma weak gc_num_indicators
#pragma weak gc_read_indicator
#pragma weak gc_indicator_ranges
#pragma weak gc_num_pwl
#pragma weak gc_get_pwl
#pragma weak qcp_get_constraint

namespace {

constexpr double NONE_LO = -1e20, NONE_HI = 1e20;

// Smallest and largest of the values offered; zero magnitudes are skipped
// unless the range keeps them.
struct range {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  bool keep_zero = false;
  void add(double v) {
    if (v == 0.0 && !keep_zero) return;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  }
  void add_abs(double v) { add(std::fabs(v)); }
  // Stores (smallest, largest) into the two argument slots.
  void store(lp_prob_stats *s, int small_arg, int large_arg, double none_lo = NONE_LO,
             double none_hi = NONE_HI) const {
    s->value[small_arg] = any ? lo : none_lo;
    s->value[large_arg] = any ? hi : none_hi;
  }
};

void count_cut_list(const cut_list *l, lp_prob_stats *s, int first, range &coef, range &rhs) {
  // first: nonzero rhs, 'G', 'L', 'E', count, nonzeros.
  if (!l || l->count <= 0) return;
  for (int i = 0; i < l->count; i++) {
    double b = l->rhs ? l->rhs[i] : 0.0;
    if (b != 0.0) s->count[first]++;
    char t = l->sense ? l->sense[i] : 'L';
    if (t == 'G') s->count[first + 1]++;
    if (t == 'L') s->count[first + 2]++;
    if (t == 'E') s->count[first + 3]++;
    rhs.add_abs(b);
  }
  s->count[first + 4] = l->count;
  s->count[first + 5] = l->nnz;
  for (int64_t k = 0; l->values && k < l->nnz; k++) coef.add_abs(l->values[k]);
}

// Member-type class of the SOS of one type: bit 1 continuous, 2 binary,
// 4 integer, mapped to 0 none, 1 C, 2 B, 3 I, 4 all, 5 C+B, 6 C+I, 7 B+I.
int type_class(int mask) {
  static const int cls[8] = {0, 1, 2, 5, 3, 6, 7, 4};
  return cls[mask & 7];
}

void count_sos(const lp_data *d, lp_prob_stats *s) {
  const sos_store *sos = d->sos;
  if (!sos || sos->count <= 0 || !sos->types || !sos->begins) return;
  int mask[2] = {0, 0};
  s->count[66] = sos->count;
  for (int k = 0; k < sos->count; k++) {
    int which = sos->types[k] == '1' ? 0 : 1;
    if (which == 0) s->count[67]++;
    for (int64_t p = sos->begins[k]; sos->members && p < sos->begins[k + 1]; p++) {
      int j = sos->members[p];
      if (j < 0 || j >= d->ncols) continue;
      char t = d->ctype ? d->ctype[j] : 'C';
      int bit = (t == 'C' || t == 'S') ? 1 : t == 'B' ? 2 : (t == 'I' || t == 'N') ? 4 : 0;
      if (!bit) continue;
      mask[which] |= bit;
      s->count[which == 0 ? 68 : 71]++;
    }
  }
  s->count[70] = s->count[66] - s->count[67];
  s->count[69] = type_class(mask[0]);
  s->count[72] = type_class(mask[1]);
}

void count_pwl(klvenv *env, klvlp *lp, lp_prob_stats *s) {
  if (!gc_num_pwl) return;
  int n = gc_num_pwl(env, lp);
  s->count[85] = n > 0 ? n : 0;
  for (int k = 0; gc_get_pwl && k < n; k++) {
    int surplus = 0;
    gc_get_pwl(env, lp, k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
               &surplus);
    if (surplus < 0) s->count[86] -= surplus;
  }
}

void count_indicators(klvenv *env, klvlp *lp, lp_prob_stats *s) {
  if (!gc_num_indicators || !gc_read_indicator) return;
  int n = gc_num_indicators(env, lp);
  s->count[29] = n > 0 ? n : 0;
  for (int k = 0; k < n; k++) {
    int comp = 0, nz = 0, surplus = 0;
    double rhs = 0.0;
    char sense = 'L';
    gc_read_indicator(env, lp, nullptr, &comp, &nz, &rhs, &sense, nullptr, nullptr, 0, &surplus,
                      k);
    if (rhs != 0.0) s->count[30]++;
    if (surplus < 0) s->count[31] -= surplus;
    if (comp) s->count[32]++;
    if (sense == 'L')
      s->count[33]++;
    else if (sense == 'E')
      s->count[34]++;
    else
      s->count[35]++;
  }
}

// Counts of the quadratic constraints and the magnitude ranges of their
// coefficients and right-hand sides (read constraint by constraint).
int count_qconstrs(klvenv *env, klvlp *lp, lp_prob_stats *s, range &quad, range &lin,
                   range &rhs) {
  if (!lp_is_qcp_type(lp) || !qcp_get_constraint) return 0;
  int n = qcp_num_constraints(env, lp);
  s->count[23] = n > 0 ? n : 0;
  for (int k = 0; k < n; k++) {
    int linnz = 0, quadnz = 0, lsur = 0, qsur = 0;
    double b = 0.0;
    char sense = 'L';
    qcp_get_constraint(env, lp, &linnz, &quadnz, &b, &sense, nullptr, nullptr, 0, &lsur, nullptr,
                       nullptr, nullptr, 0, &qsur, k);
    int nl = lsur < 0 ? -lsur : 0, nq = qsur < 0 ? -qsur : 0;
    if (b != 0.0) s->count[24]++;
    if (sense == 'L') s->count[25]++;
    if (sense == 'G') s->count[26]++;
    s->count[27] += nq;
    s->count[28] += nl;
    rhs.add_abs(b);
    if (nl == 0 && nq == 0) continue;
    int *li = env_alloc_array<int>(env, nl > 0 ? nl : 1);
    double *lv = env_alloc_array<double>(env, nl > 0 ? nl : 1);
    int *qr = env_alloc_array<int>(env, nq > 0 ? nq : 1);
    int *qc = env_alloc_array<int>(env, nq > 0 ? nq : 1);
    double *qv = env_alloc_array<double>(env, nq > 0 ? nq : 1);
    int st = (li && lv && qr && qc && qv) ? 0 : KLVERR_NO_MEMORY;
    if (!st)
      st = qcp_get_constraint(env, lp, &linnz, &quadnz, &b, &sense, li, lv, nl, &lsur, qr, qc, qv,
                              nq, &qsur, k);
    if (!st) {
      for (int p = 0; p < linnz && p < nl; p++) lin.add_abs(lv[p]);
      for (int p = 0; p < quadnz && p < nq; p++) quad.add_abs(qv[p]);
    }
    env_free_and_null(env, li);
    env_free_and_null(env, lv);
    env_free_and_null(env, qr);
    env_free_and_null(env, qc);
    env_free_and_null(env, qv);
    if (st) return st;
  }
  return 0;
}

}  // namespace

bool lp_stats_is_double(int arg) { return arg >= 36 && arg <= 65; }

int lp_get_prob_stats(klvenv *env, klvlp *lp, lp_prob_stats *s) {
  for (int k = 0; k < 87; k++) {
    s->count[k] = 0;
    s->value[k] = 0.0;
  }
  s->valid_from = 87;
  if (!lp_is_valid(lp)) return 1;
  int st = problem_check(env, lp);
  if (st) {
    error_report(env, &st);
    return 1;
  }
  const lp_data *d = lp->data;
  const double *r = lp_is_scaled(lp) ? d->rowscale_act : nullptr;
  const double *c = lp_is_scaled(lp) ? d->colscale_act : nullptr;
  const int m = d->nrows, n = d->ncols;
  s->count[3] = lp_get_numrows(env, lp);
  s->count[4] = lp_get_numcols(env, lp);
  int nzst = 0;
  s->count[7] = lp_get_numnz(env, lp, &nzst);
  if (nzst) s->count[7] = 0;
  s->count[11] = d->ncols_rng - d->ncols;
  uint64_t work = 0;
  for (int j = 0; j < n; j++) {
    if (d->obj[j] != 0.0) s->count[5]++;
    char t = d->ctype ? d->ctype[j] : 'C';
    if (t == 'B' || t == 'I' || t == 'S' || t == 'N') {
      s->count[t == 'B' ? 17 : t == 'I' ? 18 : t == 'S' ? 19 : 20]++;
      continue;
    }
    double l = d->lb[j], u = d->ub[j];
    if (l == 0.0 && u >= LP_INFBOUND)
      s->count[12]++;
    else if (u >= LP_INFBOUND && l <= -LP_INFBOUND)
      s->count[13]++;
    else if (u < LP_INFBOUND && l > -LP_INFBOUND)
      s->count[u - l < 1e-10 ? 14 : 15]++;
    else
      s->count[16]++;
  }
  for (int i = 0; i < m; i++) {
    if (d->rhs[i] != 0.0) s->count[6]++;
    char t = d->sense[i];
    if (t == 'E') s->count[8]++;
    if (t == 'G') s->count[9]++;
    if (t == 'L') s->count[10]++;
  }
  work += 4 * ((uint64_t)n + (uint64_t)m);
  // Quadratic objective, read from its matrix.
  range qrange;
  if (lp_has_qp_data(lp)) {
    const qp_qmatrix &q = lp->qp->q;
    s->count[21] = q.nquad;
    const int qn = n < q.colspace ? n : q.colspace;
    for (int j = 0; j < qn; j++) {
      if (q.separable && q.diag) {
        if (q.diag[j] != 0.0) {
          s->count[22]++;
          qrange.add_abs(c ? q.diag[j] * c[j] * c[j] : q.diag[j]);
        }
        continue;
      }
      if (!q.beg || !q.cnt || !q.ind || !q.val) break;
      for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++) {
        int i = q.ind[k];
        s->count[22]++;
        double v = q.val[k];
        if (c && i >= 0 && i < n) v *= c[j] * c[i];
        qrange.add_abs(v);
      }
    }
  }
  count_indicators(env, lp, s);
  range qc_quad, qc_lin, qc_rhs;
  if (count_qconstrs(env, lp, s, qc_quad, qc_lin, qc_rhs)) return 1;
  range lazy_coef, lazy_rhs, cut_coef, cut_rhs;
  count_cut_list(d->lazycons, s, 73, lazy_coef, lazy_rhs);
  // User cuts: nonzero rhs, 'G', 'L', 'E', count, nonzeros at 79..84.
  count_cut_list(d->usercuts, s, 79, cut_coef, cut_rhs);
  if (lp_is_mip_type(lp)) {
    count_sos(d, s);
    count_pwl(env, lp, s);
  }
  // Ranges in the user's units.
  range mat, rhs, obj, lbr, ubr, rng;
  rng.keep_zero = true;
  lbr.keep_zero = ubr.keep_zero = true;
  for (int j = 0; j < n; j++) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
      int i = d->matind[k];
      double v = d->matval[k];
      if (r && i >= 0 && i < m) v *= r[i] * c[j];
      mat.add_abs(v);
    }
    work += 2 * (uint64_t)d->matcnt[j];
    obj.add_abs(c ? d->obj[j] * c[j] : d->obj[j]);
    char t = d->ctype ? d->ctype[j] : 'C';
    double l = d->lb[j], u = d->ub[j];
    if (t == 'S' || t == 'N')
      lbr.add(0.0);
    else if (l > -LP_INFBOUND)
      lbr.add(c ? l / c[j] : l);
    if (u < LP_INFBOUND) ubr.add(c ? u / c[j] : u);
  }
  for (int i = 0; i < m; i++) {
    rhs.add_abs(r ? d->rhs[i] * r[i] : d->rhs[i]);
    if (d->sense[i] == 'R') rng.add_abs(d->rngval ? d->rngval[i] : 0.0);
  }
  detclock_charge(env_clock(env), work);
  mat.store(s, 37, 36);
  rhs.store(s, 38, 39);
  rng.store(s, 40, 41, 1e75, -1e75);
  obj.store(s, 42, 43);
  s->value[44] = lbr.any ? lbr.lo : NONE_LO;
  s->value[45] = ubr.any ? ubr.hi : NONE_HI;
  qrange.store(s, 46, 47);
  qc_quad.store(s, 48, 49);
  qc_lin.store(s, 50, 51);
  qc_rhs.store(s, 52, 53);
  s->value[54] = NONE_LO;
  s->value[55] = NONE_HI;
  s->value[56] = NONE_LO;
  s->value[57] = NONE_HI;
  if (s->count[29] > 0 && gc_indicator_ranges) {
    double cmin = 0, cmax = 0, bmin = 0, bmax = 0;
    int ci = -1, cx = -1, bi = -1, bx = -1;
    if (gc_indicator_ranges(env, lp, &cmin, &ci, &cmax, &cx, &bmin, &bi, &bmax, &bx)) {
      s->valid_from = 66;
      return 1;
    }
    if (ci >= 0) s->value[54] = cmin;
    if (cx >= 0) s->value[55] = cmax;
    if (bi >= 0) s->value[56] = bmin;
    if (bx >= 0) s->value[57] = bmax;
  }
  lazy_coef.store(s, 58, 59);
  lazy_rhs.store(s, 60, 61);
  cut_coef.store(s, 62, 63);
  cut_rhs.store(s, 64, 65);
  s->valid_from = 3;
  return 0;
}

int lp_get_hist(klvenv *env, klvlp *lp, int key, int *hist) {
  klvlp *w = lp;
  if (!lp_resolve_action(lp, &w)) return 1;
  int st = problem_check(env, w);
  if (st) {
    error_report(env, &st);
    return 1;
  }
  if ((key != 'r' && key != 'c') || !hist) return 1;
  const lp_data *d = w->data;
  const int m = d->nrows, n = d->ncols;
  const int len = key == 'r' ? n + 1 : m + 1;
  for (int k = 0; k < len; k++) hist[k] = 0;
  auto counted = [d](int j) { return std::fabs(d->ub[j] - d->lb[j]) >= 1e-10; };
  if (key == 'c') {
    for (int j = 0; j < n; j++)
      if (counted(j) && d->matcnt[j] >= 0 && d->matcnt[j] <= m) hist[d->matcnt[j]]++;
    detclock_charge(env_clock(env), 2 * (uint64_t)n);
    return 0;
  }
  int *rowcnt = env_calloc_array<int>(env, m > 0 ? m : 1);
  if (!rowcnt) return 1;
  uint64_t work = 0;
  for (int j = 0; j < n; j++) {
    if (!counted(j)) continue;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
      int i = d->matind[k];
      if (i >= 0 && i < m) rowcnt[i]++;
    }
    work += (uint64_t)d->matcnt[j];
  }
  for (int i = 0; i < m; i++)
    if (rowcnt[i] <= n) hist[rowcnt[i]]++;
  detclock_charge(env_clock(env), 2 * work + 2 * (uint64_t)m);
  env_free_and_null(env, rowcnt);
  return 0;
}
