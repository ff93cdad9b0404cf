// Permuting the rows and columns of a problem by random permutations (every
// part that refers to rows or columns follows), and perturbing its data by
// tiny random relative amounts.  Both draw from the environment's generator
// under their own seed and give its state back afterwards.
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/nameset.h"
#include "env/params.h"
#include "lp/lpmodify.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/check.h"
#include "util/sort.h"

// Services of the MIP, QP, quadratic-constraint and general-constraint
// subsystems (mip/mipext.h, qp/qp.h, mip/gcstore.h).  A problem holding a
// part whose services are not linked in is refused (1811) before anything
// changes; without the general-constraint counts a problem with general
// constraints keeps its order.
#pragma weak mip_copy_ctype
#pragma weak qp_copy_quad
#pragma weak qcp_get_constraint
#pragma weak qcp_add_constraint
#pragma weak gc_count_by_kind
#pragma weak gc_num_indicators
#pragma weak gc_indicator_get
#pragma weak gc_add_indicators
#pragma weak sos_copy
#pragma weak cut_add_lazy_constraints
#pragma weak cut_add_user_cuts

namespace {

using namespace lpmod;

constexpr int SEED_PERMUTE = 1088, SEED_PERTURB = 1108;

// Owned copies of the first n names of a set; entries beyond its names stay
// null (default names when re-added).  No set: no names.
struct name_copy {
  klvenv *env;
  char **ptrs = nullptr;
  char *text = nullptr;
  explicit name_copy(klvenv *e) : env(e) {}
  ~name_copy() {
    env_free_and_null(env, ptrs);
    env_free_and_null(env, text);
  }
  int take(const nameset *s, int64_t n) {
    if (!s || n <= 0) return 0;
    int64_t have = nameset_count(s);
    if (have > n) have = n;
    int64_t bytes = 1;
    for (int64_t k = 0; k < have; k++) bytes += (int64_t)std::strlen(nameset_get(s, k)) + 1;
    ptrs = env_calloc_array<char *>(env, n);
    text = env_alloc_array<char>(env, bytes);
    if (!ptrs || !text) return KLVERR_NO_MEMORY;
    char *p = text;
    for (int64_t k = 0; k < have; k++) {
      size_t len = std::strlen(nameset_get(s, k)) + 1;
      std::memcpy(p, nameset_get(s, k), len);
      ptrs[k] = p;
      p += len;
    }
    return 0;
  }
  const char *const *names() const { return ptrs; }
  name_copy(const name_copy &) = delete;
  name_copy &operator=(const name_copy &) = delete;
};

// Fisher-Yates from the last position down on the identity; perm[p] is the
// old index at new position p, inv[old] its new position.
void shuffle(klvenv *env, int n, int *perm, int *inv) {
  for (int k = 0; k < n; k++) perm[k] = k;
  for (int k = n - 1; k >= 0; k--) {
    int r = random_next_int31(env) % (k + 1);
    int t = perm[r];
    perm[r] = perm[k];
    perm[k] = t;
  }
  for (int k = 0; k < n; k++) inv[perm[k]] = k;
}

// A row list (lazy constraints or user cuts) with its column indices mapped.
struct row_list {
  klvenv *env;
  int count = 0;
  int64_t nnz = 0;
  work_array<double> rhs, val;
  work_array<char> sense;
  work_array<int64_t> beg;
  work_array<int> ind;
  name_copy names;
  explicit row_list(klvenv *e) : env(e), rhs(e), val(e), sense(e), beg(e), ind(e), names(e) {}
  int take(const cut_list *l, const int *inv) {
    if (!l || l->count <= 0) return 0;
    count = l->count;
    nnz = l->nnz;
    if (!rhs.alloc(count) || !sense.alloc(count) || !beg.alloc(count + 1) || !ind.alloc(nnz) ||
        !val.alloc(nnz))
      return KLVERR_NO_MEMORY;
    std::memcpy(rhs.data, l->rhs, (size_t)count * sizeof(double));
    std::memcpy(sense.data, l->sense, (size_t)count);
    std::memcpy(beg.data, l->begins, (size_t)count * sizeof(int64_t));
    beg[count] = nnz;
    for (int64_t k = 0; k < nnz; k++) {
      ind[k] = inv[l->indices[k]];
      val[k] = l->values[k];
    }
    return names.take(l->names, count);
  }
};

// Everything of a problem besides its linear data, fetched before the reload
// with the column indices mapped.
struct other_parts {
  klvenv *env;
  // Quadratic objective, column-wise in the new order.
  bool quad = false;
  work_array<int64_t> qbeg;
  work_array<int> qcnt, qind;
  work_array<double> qval;
  // Quadratic constraints in their order.
  int nqc = 0;
  work_array<int> qc_lin, qc_quad;  // counts per constraint
  work_array<double> qc_rhs;
  work_array<char> qc_sense;
  work_array<int64_t> qc_lbeg, qc_qbeg;
  work_array<int> qc_lind, qc_qrow, qc_qcol;
  work_array<double> qc_lval, qc_qval;
  name_copy qc_names;
  // Indicator constraints.
  int nind = 0;
  work_array<int> in_type, in_var, in_comp, in_ind;
  work_array<double> in_rhs, in_val;
  work_array<char> in_sense;
  work_array<int64_t> in_beg;
  int64_t in_nnz = 0;
  name_copy in_names;
  // SOS.
  int nsos = 0;
  int64_t sos_nnz = 0;
  work_array<char> sos_type;
  work_array<int64_t> sos_beg;
  work_array<int> sos_mem;
  work_array<double> sos_wt;
  name_copy sos_names;
  row_list lazy, cuts;

  explicit other_parts(klvenv *e)
      : env(e), qbeg(e), qcnt(e), qind(e), qval(e), qc_lin(e), qc_quad(e), qc_rhs(e),
        qc_sense(e), qc_lbeg(e), qc_qbeg(e), qc_lind(e), qc_qrow(e), qc_qcol(e), qc_lval(e),
        qc_qval(e), qc_names(e), in_type(e), in_var(e), in_comp(e), in_ind(e), in_rhs(e),
        in_val(e), in_sense(e), in_beg(e), in_names(e), sos_type(e), sos_beg(e), sos_mem(e),
        sos_wt(e), sos_names(e), lazy(e), cuts(e) {}

  int take_quad(klvlp *lp, const int *perm, const int *inv) {
    const qp_qmatrix &q = lp->qp->q;
    int n = lp->data->ncols;
    // A separable Q is one diagonal entry per column.
    const bool sep = q.separable || !q.cnt;
    auto count = [&](int j) { return j >= q.colspace ? 0 : sep ? (q.diag[j] != 0.0 ? 1 : 0) : q.cnt[j]; };
    int64_t total = 0;
    for (int j = 0; j < n; j++) total += count(j);
    if (!qbeg.alloc(n) || !qcnt.alloc(n) || !qind.alloc(total) || !qval.alloc(total))
      return KLVERR_NO_MEMORY;
    int64_t pos = 0;
    for (int c = 0; c < n; c++) {
      int j = perm[c];
      int cnt = count(j);
      qbeg[c] = pos;
      qcnt[c] = cnt;
      for (int k = 0; k < cnt; k++) {
        qind[pos + k] = sep ? inv[j] : inv[q.ind[q.beg[j] + k]];
        qval[pos + k] = sep ? q.diag[j] : q.val[q.beg[j] + k];
      }
      sort_int_asc_with_double(cnt, qind.data + pos, qval.data + pos, env_clock(env));
      pos += cnt;
    }
    quad = true;
    return 0;
  }

  int take_qconstrs(klvlp *lp, const int *inv) {
    nqc = qcp_num_constraints(env, lp);
    if (!qc_lin.alloc(nqc) || !qc_quad.alloc(nqc) || !qc_rhs.alloc(nqc) ||
        !qc_sense.alloc(nqc) || !qc_lbeg.alloc(nqc + 1) || !qc_qbeg.alloc(nqc + 1))
      return KLVERR_NO_MEMORY;
    int64_t lin = 0, quad_terms = 0;
    for (int i = 0; i < nqc; i++) {
      int ln = 0, qn = 0, ls = 0, qs = 0;
      double r;
      char s;
      int st = qcp_get_constraint(env, lp, &ln, &qn, &r, &s, nullptr, nullptr, 0, &ls, nullptr,
                                  nullptr, nullptr, 0, &qs, i);
      if (st && st != KLVERR_NEGATIVE_SURPLUS) return st;
      qc_lin[i] = -ls;
      qc_quad[i] = -qs;
      qc_lbeg[i] = lin;
      qc_qbeg[i] = quad_terms;
      lin += -ls;
      quad_terms += -qs;
    }
    qc_lbeg[nqc] = lin;
    qc_qbeg[nqc] = quad_terms;
    if (!qc_lind.alloc(lin) || !qc_lval.alloc(lin) || !qc_qrow.alloc(quad_terms) ||
        !qc_qcol.alloc(quad_terms) || !qc_qval.alloc(quad_terms))
      return KLVERR_NO_MEMORY;
    for (int i = 0; i < nqc; i++) {
      int ln = 0, qn = 0, ls = 0, qs = 0;
      int64_t lb = qc_lbeg[i], qb = qc_qbeg[i];
      int st = qcp_get_constraint(env, lp, &ln, &qn, &qc_rhs[i], &qc_sense[i], qc_lind.data + lb,
                                  qc_lval.data + lb, qc_lin[i], &ls, qc_qrow.data + qb,
                                  qc_qcol.data + qb, qc_qval.data + qb, qc_quad[i], &qs, i);
      if (st) return st;
      for (int k = 0; k < qc_lin[i]; k++) qc_lind[lb + k] = inv[qc_lind[lb + k]];
      for (int k = 0; k < qc_quad[i]; k++) {
        qc_qrow[qb + k] = inv[qc_qrow[qb + k]];
        qc_qcol[qb + k] = inv[qc_qcol[qb + k]];
      }
    }
    return qc_names.take(lp->qcp->names, nqc);
  }

  int take_indicators(klvlp *lp, const int *inv) {
    nind = gc_num_indicators(env, lp);
    if (nind <= 0) return 0;
    if (!in_type.alloc(nind) || !in_var.alloc(nind) || !in_comp.alloc(nind) ||
        !in_rhs.alloc(nind) || !in_sense.alloc(nind) || !in_beg.alloc(nind + 1))
      return KLVERR_NO_MEMORY;
    for (int i = 0; i < nind; i++) {
      gc_indicator_view v{};
      if (int st = gc_indicator_get(env, lp, i, &v)) return st;
      in_beg[i] = in_nnz;
      in_nnz += v.nzcnt;
    }
    in_beg[nind] = in_nnz;
    if (!in_ind.alloc(in_nnz) || !in_val.alloc(in_nnz)) return KLVERR_NO_MEMORY;
    for (int i = 0; i < nind; i++) {
      gc_indicator_view v{};
      if (int st = gc_indicator_get(env, lp, i, &v)) return st;
      in_type[i] = v.type;
      in_var[i] = v.indvar < 0 ? -1 : inv[v.indvar];
      in_comp[i] = v.complemented;
      in_rhs[i] = v.rhs;
      in_sense[i] = v.sense;
      for (int k = 0; k < v.nzcnt; k++) {
        in_ind[in_beg[i] + k] = inv[v.ind[k]];
        in_val[in_beg[i] + k] = v.val[k];
      }
    }
    const lp_data *d = lp->data;
    const nameset *names =
        d->gc_store && d->gc_store->nslots > 6 ? d->gc_store->slots[6].names : nullptr;
    return in_names.take(names, nind);
  }

  int take_sos(const sos_store *s, const int *inv) {
    nsos = s->count;
    sos_nnz = s->begins[nsos];
    if (!sos_type.alloc(nsos) || !sos_beg.alloc(nsos + 1) || !sos_mem.alloc(sos_nnz) ||
        !sos_wt.alloc(sos_nnz))
      return KLVERR_NO_MEMORY;
    std::memcpy(sos_type.data, s->types, (size_t)nsos);
    std::memcpy(sos_beg.data, s->begins, (size_t)(nsos + 1) * sizeof(int64_t));
    for (int64_t k = 0; k < sos_nnz; k++) {
      sos_mem[k] = inv[s->members[k]];
      sos_wt[k] = s->weights ? s->weights[k] : (double)(k - s->begins[0] + 1);
    }
    return sos_names.take(s->names, nsos);
  }

  // Re-adds the parts in their order, stopping at the first failure.
  int put_back(klvlp *lp) {
    int st = 0;
    if (quad) st = qp_copy_quad(env, lp, qbeg.data, qcnt.data, qind.data, qval.data);
    for (int i = 0; i < nqc && !st; i++) {
      int64_t lb = qc_lbeg[i], qb = qc_qbeg[i];
      st = qcp_add_constraint(env, lp, qc_lin[i], qc_quad[i], qc_rhs[i], qc_sense[i],
                              qc_lind.data + lb, qc_lval.data + lb, qc_qrow.data + qb,
                              qc_qcol.data + qb, qc_qval.data + qb,
                              qc_names.ptrs ? qc_names.ptrs[i] : nullptr);
    }
    if (!st && nind > 0)
      st = gc_add_indicators(env, lp, nind, in_type.data, in_var.data, in_comp.data, in_nnz,
                             in_rhs.data, in_sense.data, in_beg.data, in_ind.data, in_val.data,
                             in_names.names());
    if (!st && nsos > 0)
      st = sos_copy(env, lp, nsos, sos_nnz, sos_type.data, sos_beg.data, sos_mem.data,
                    sos_wt.data, sos_names.names());
    if (!st && lazy.count > 0)
      st = cut_add_lazy_constraints(env, lp, lazy.count, lazy.nnz, lazy.rhs.data,
                                    lazy.sense.data, lazy.beg.data, lazy.ind.data,
                                    lazy.val.data, lazy.names.names());
    if (!st && cuts.count > 0)
      st = cut_add_user_cuts(env, lp, cuts.count, cuts.nnz, cuts.rhs.data, cuts.sense.data,
                             cuts.beg.data, cuts.ind.data, cuts.val.data, cuts.names.names());
    return st;
  }
};

bool has_quadratic_objective(const klvlp *lp) { return lp->qp != nullptr; }

// General constraints other than indicators prevent permuting.
bool has_other_general_constraints(klvenv *env, const klvlp *lp) {
  const gc_store *g = lp->data->gc_store;
  if (!g || gc_num_constraints(env, lp) == 0) return false;
  if (!gc_count_by_kind) return true;
  for (int kind = 7; kind <= 26; kind++)
    if (gc_count_by_kind(env, lp, g, kind) > 0) return true;
  return false;
}

}  // namespace

int lp_permute(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  int st = problem_check(env, lp);
  if (st) return st;
  lp_data *d = lp->data;
  int m = d->nrows, n = d->ncols;
  if (m == 0 || n == 0) return 0;
  lp_unscale_data(env, lp);
  if (has_other_general_constraints(env, lp)) {
    msg_printf(env, env->chan_warning, "Warning: cannot permute problem with general constraints.\n");
    return 0;
  }
  bool quad = has_quadratic_objective(lp);
  bool qcons = lp_has_qconstrs(lp);
  // Entries of the older indicator list are not renumbered here.
  if (d->indicators && d->indicators->count > 0) return KLVERR_UNSUPPORTED_OPERATION;
  bool inds = d->gc_store && gc_num_constraints(env, lp) > 0;
  bool sos = d->sos && d->sos->count > 0;
  bool lazy = d->lazycons && d->lazycons->count > 0;
  bool cuts = d->usercuts && d->usercuts->count > 0;
  if ((quad && !qp_copy_quad) || (qcons && (!qcp_get_constraint || !qcp_add_constraint)) ||
      (inds && (!gc_num_indicators || !gc_indicator_get || !gc_add_indicators)) ||
      (sos && !sos_copy) || (lazy && !cut_add_lazy_constraints) || (cuts && !cut_add_user_cuts))
    return KLVERR_UNSUPPORTED_OPERATION;

  // The permutations, drawn under their own seed.
  work_array<int> cperm(env), cinv(env), rperm(env), rinv(env);
  if (!cperm.alloc(n) || !cinv.alloc(n) || !rperm.alloc(m) || !rinv.alloc(m))
    return KLVERR_NO_MEMORY;
  uint64_t saved = random_get_state(env, nullptr);
  random_set_state(env, (uint64_t)(int64_t)param_int(env, SEED_PERMUTE));
  shuffle(env, n, cperm.data, cinv.data);
  shuffle(env, m, rperm.data, rinv.data);
  random_set_state(env, saved);
  detclock_charge(env_clock(env), 2 * ((uint64_t)n + (uint64_t)m));

  // Permuted row data.
  work_array<double> rhs(env), rng(env);
  work_array<char> sense(env);
  name_copy rnames(env), cnames(env);
  if (!rhs.alloc(m) || !sense.alloc(m) || (d->rngval && !rng.alloc(m))) return KLVERR_NO_MEMORY;
  if ((st = rnames.take(d->rownames, m)) || (st = cnames.take(d->colnames, n))) return st;
  work_array<const char *> rn(env), cn(env);
  if ((rnames.ptrs && !rn.alloc(m)) || (cnames.ptrs && !cn.alloc(n))) return KLVERR_NO_MEMORY;
  for (int p = 0; p < m; p++) {
    int i = rperm[p];
    rhs[p] = d->rhs[i];
    sense[p] = d->sense[i];
    if (rng.data) rng[p] = d->rngval[i];
    if (rn.data) rn[p] = rnames.ptrs[i];
  }
  // Permuted column data, the matrix columns packed one after the other.
  int64_t nnz = 0;
  for (int j = 0; j < n; j++) nnz += d->matcnt[j];
  work_array<double> obj(env), lb(env), ub(env), val(env);
  work_array<int64_t> beg(env);
  work_array<int> cnt(env), ind(env);
  work_array<char> ctype(env);
  if (!obj.alloc(n) || !lb.alloc(n) || !ub.alloc(n) || !beg.alloc(n) || !cnt.alloc(n) ||
      !ind.alloc(nnz) || !val.alloc(nnz) || (d->ctype && !ctype.alloc(n)))
    return KLVERR_NO_MEMORY;
  int64_t pos = 0;
  for (int q = 0; q < n; q++) {
    int j = cperm[q];
    obj[q] = d->obj[j];
    lb[q] = d->lb[j];
    ub[q] = d->ub[j];
    if (ctype.data) ctype[q] = d->ctype[j];
    if (cn.data) cn[q] = cnames.ptrs[j];
    beg[q] = pos;
    cnt[q] = d->matcnt[j];
    for (int64_t k = 0; k < d->matcnt[j]; k++) {
      ind[pos + k] = rinv[d->matind[d->matbeg[j] + k]];
      val[pos + k] = d->matval[d->matbeg[j] + k];
    }
    pos += d->matcnt[j];
  }
  detclock_charge(env_clock(env), 5 * (uint64_t)m + 4 * (uint64_t)nnz + 10 * (uint64_t)n);

  // The other parts, and the objective name and constant.
  other_parts parts(env);
  if (quad && (st = parts.take_quad(lp, cperm.data, cinv.data))) return st;
  if (qcons && (st = parts.take_qconstrs(lp, cinv.data))) return st;
  if (inds && (st = parts.take_indicators(lp, cinv.data))) return st;
  if (sos && (st = parts.take_sos(d->sos, cinv.data))) return st;
  if (lazy && (st = parts.lazy.take(d->lazycons, cinv.data))) return st;
  if (cuts && (st = parts.cuts.take(d->usercuts, cinv.data))) return st;
  work_array<char> objname(env);
  if (d->objname) {
    size_t len = std::strlen(d->objname) + 1;
    if (!objname.alloc((int64_t)len)) return KLVERR_NO_MEMORY;
    std::memcpy(objname.data, d->objname, len);
  }
  double offset = d->objoffset;

  // Reload in place, then put everything back.
  st = lp_copy_lp(env, lp, n, m, d->objsen, obj.data, rhs.data, sense.data, beg.data, cnt.data,
                  ind.data, val.data, lb.data, ub.data, rng.data, cn.data, rn.data);
  if (st) return st;
  d = lp->data;
  d->objoffset = offset;
  if (ctype.data) {
    if (mip_copy_ctype) {
      st = mip_copy_ctype(env, lp, ctype.data);
    } else {
      // The type array is the problem's own: sized by its column capacity.
      char *types = env_alloc_array<char>(env, d->colspace);
      if (!types) return KLVERR_NO_MEMORY;
      std::memcpy(types, ctype.data, (size_t)n);
      st = mip_set_ctype_array(env, lp, &types);
      env_free_and_null(env, types);
    }
  }
  if (!st && objname.data) st = lp_copy_objname(env, lp, objname.data);
  if (!st) st = parts.put_back(lp);
  return st;
}

void lp_perturb(klvenv *env, klvlp *lp) {
  if (!lp_is_valid(lp)) return;
  lp_data *d = lp->data;
  uint64_t saved = random_get_state(env, nullptr);
  random_set_state(env, (uint64_t)(int64_t)param_int(env, SEED_PERTURB));
  auto move = [env](double &v) {
    double a = std::fabs(v);
    if (a >= 1e-13) v += (a + 1.0) * 1e-15 * random_next(env);
  };
  uint64_t entries = 0;
  for (int i = 0; i < d->nrows; i++) move(d->rhs[i]);
  for (int j = 0; j < d->ncols; j++) {
    move(d->obj[j]);
    int64_t end = d->matend ? d->matend[j] : d->matbeg[j] + d->matcnt[j];
    for (int64_t k = d->matbeg[j]; k < end; k++) move(d->matval[k]);
    entries += (uint64_t)(end - d->matbeg[j]);
  }
  random_set_state(env, saved);
  detclock_charge(env_clock(env), (uint64_t)d->nrows + entries + 3 * (uint64_t)d->ncols);
}
