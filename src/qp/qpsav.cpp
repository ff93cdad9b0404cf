// The SAV-file section of the quadratic data [APPLICATION 6]: the quadratic
// objective and the quadratic constraints of a problem.
//
//   [APPLICATION 6] SEQUENCE {
//     INTEGER qcols                 -- columns of Q written (0: no quadratic objective)
//     INTEGER qnz                   -- entries of Q
//     beg[qcols] cnt[qcols]         -- 64-bit starts and counts, packed from 0
//     ind[qnz] val[qnz]             -- row indices and values
//     INTEGER m                     -- quadratic constraints
//     INTEGER linnz, INTEGER quadnz -- totals over the constraints
//     rhs[m] sense[m] lincnt[m] quadcnt[m]
//     linind[linnz] linval[linnz]
//     quadrow[quadnz] quadcol[quadnz] quadval[quadnz]
//     [APPLICATION 20] names        -- only when the constraints are named
//   }
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/savfile.h"
#include "formats/savvalue.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "qp/qp.h"

// Loading a quadratic objective belongs to the quadratic programming code.
#pragma weak qp_copy_quad

namespace {

constexpr int TAG_QUAD = 6, TAG_NAMES = 20;

// Arrays of the section while it is read or written; freed on every path.
struct qp_arrays {
  klvenv *env;
  int64_t *qbeg = nullptr, *quadcnt = nullptr;
  int32_t *qcnt = nullptr, *qind = nullptr, *lincnt = nullptr, *linind = nullptr;
  int32_t *quadrow = nullptr, *quadcol = nullptr;
  double *qval = nullptr, *rhs = nullptr, *linval = nullptr, *quadval = nullptr;
  char *sense = nullptr;
  char **names = nullptr;
  char *text = nullptr;
  int nnames = 0;
  explicit qp_arrays(klvenv *e) : env(e) {}
  ~qp_arrays() {
    for (void *p : {(void *)qbeg, (void *)quadcnt, (void *)qcnt, (void *)qind, (void *)lincnt,
                    (void *)linind, (void *)quadrow, (void *)quadcol, (void *)qval, (void *)rhs,
                    (void *)linval, (void *)quadval, (void *)sense, (void *)names, (void *)text})
      env_free(env, p);
  }
  qp_arrays(const qp_arrays &) = delete;
  qp_arrays &operator=(const qp_arrays &) = delete;
};

// At least one element, so that an empty array is not taken for a failure.
template <class T> T *alloc_at_least_one(klvenv *env, int64_t n) {
  return env_alloc_array<T>(env, n > 0 ? n : 1);
}

// Number of columns of the stored objective matrix that carry entries.
int quad_columns(const klvlp *lp) {
  if (!lp->qp) return 0;
  const qp_qmatrix &q = lp->qp->q;
  return lp->data->ncols < q.colspace ? lp->data->ncols : q.colspace;
}

int write_objective(sav_stream *s, const klvlp *lp, qp_arrays &a) {
  const int n = lp->qp ? lp->data->ncols : 0;
  const int have = quad_columns(lp);
  const qp_qmatrix *q = lp->qp ? &lp->qp->q : nullptr;
  int64_t nz = 0;
  for (int j = 0; j < have; j++)
    if (q->cnt && q->cnt[j] > 0) nz += q->cnt[j];
  a.qbeg = alloc_at_least_one<int64_t>(s->env, n);
  a.qcnt = alloc_at_least_one<int32_t>(s->env, n);
  a.qind = alloc_at_least_one<int32_t>(s->env, nz);
  a.qval = alloc_at_least_one<double>(s->env, nz);
  if (!a.qbeg || !a.qcnt || !a.qind || !a.qval) return KLVERR_NO_MEMORY;
  int64_t at = 0;
  for (int j = 0; j < n; j++) {
    const int c = j < have && q->cnt && q->cnt[j] > 0 ? q->cnt[j] : 0;
    a.qbeg[j] = at;
    a.qcnt[j] = c;
    if (c > 0) {
      std::memcpy(a.qind + at, q->ind + q->beg[j], sizeof(int32_t) * (size_t)c);
      std::memcpy(a.qval + at, q->val + q->beg[j], sizeof(double) * (size_t)c);
    }
    at += c;
  }
  int st = sav_write_int(s, n);
  if (!st) st = sav_write_int64(s, nz);
  if (!st) st = sav_write_int64_array(s, n, a.qbeg);
  if (!st) st = sav_write_int_array(s, n, a.qcnt);
  if (!st) st = sav_write_int_array(s, nz, a.qind);
  if (!st) st = sav_write_double_array(s, nz, a.qval, -1);
  return st;
}

int write_constraints(sav_stream *s, const klvlp *lp, qp_arrays &a) {
  const int m = lp->qcp ? lp->qcp->count : 0;
  int64_t linnz = 0, quadnz = 0;
  for (int i = 0; i < m; i++) {
    const qcp_constr *c = qcp_constraint_at(lp, i);
    if (!c) return KLVERR_NO_PROBLEM;
    linnz += c->linnz;
    quadnz += c->quadnz;
  }
  klvenv *env = s->env;
  a.rhs = alloc_at_least_one<double>(env, m);
  a.sense = alloc_at_least_one<char>(env, m);
  a.lincnt = alloc_at_least_one<int32_t>(env, m);
  a.quadcnt = alloc_at_least_one<int64_t>(env, m);
  a.linind = alloc_at_least_one<int32_t>(env, linnz);
  a.linval = alloc_at_least_one<double>(env, linnz);
  a.quadrow = alloc_at_least_one<int32_t>(env, quadnz);
  a.quadcol = alloc_at_least_one<int32_t>(env, quadnz);
  a.quadval = alloc_at_least_one<double>(env, quadnz);
  if (!a.rhs || !a.sense || !a.lincnt || !a.quadcnt || !a.linind || !a.linval || !a.quadrow ||
      !a.quadcol || !a.quadval)
    return KLVERR_NO_MEMORY;
  int64_t l = 0, k = 0;
  for (int i = 0; i < m; i++) {
    const qcp_constr *c = qcp_constraint_at(lp, i);
    a.rhs[i] = c->rhs;
    a.sense[i] = c->sense;
    a.lincnt[i] = c->linnz;
    a.quadcnt[i] = c->quadnz;
    if (c->linnz > 0) {
      std::memcpy(a.linind + l, c->linind, sizeof(int32_t) * (size_t)c->linnz);
      std::memcpy(a.linval + l, c->linval, sizeof(double) * (size_t)c->linnz);
    }
    if (c->quadnz > 0) {
      std::memcpy(a.quadrow + k, c->quadrow, sizeof(int32_t) * (size_t)c->quadnz);
      std::memcpy(a.quadcol + k, c->quadcol, sizeof(int32_t) * (size_t)c->quadnz);
      std::memcpy(a.quadval + k, c->quadval, sizeof(double) * (size_t)c->quadnz);
    }
    l += c->linnz;
    k += c->quadnz;
  }
  int st = sav_write_int(s, m);
  if (!st) st = sav_write_int64(s, linnz);
  if (!st) st = sav_write_int64(s, quadnz);
  if (!st) st = sav_write_double_array(s, m, a.rhs, -1);
  if (!st) st = sav_write_char_array(s, m, a.sense, -1);
  if (!st) st = sav_write_int_array(s, m, a.lincnt);
  if (!st) st = sav_write_int64_array(s, m, a.quadcnt);
  if (!st) st = sav_write_int_array(s, linnz, a.linind);
  if (!st) st = sav_write_double_array(s, linnz, a.linval, -1);
  if (!st) st = sav_write_int_array(s, quadnz, a.quadrow);
  if (!st) st = sav_write_int_array(s, quadnz, a.quadcol);
  if (!st) st = sav_write_double_array(s, quadnz, a.quadval, -1);
  if (!st && m > 0 && lp->qcp->names)
    st = nameset_write_array_sav(s, m, (const char *const *)nameset_names(lp->qcp->names), 0, nullptr,
                                 TAG_NAMES);
  return st;
}

bool index_ok(int32_t v, int n) { return v >= 0 && v < n; }

}  // namespace

int qp_sav_write_section(sav_stream *s, klvlp *lp) {
  if (!lp || !lp->data) return 0;
  if (!lp_has_qp_data(lp) && !lp_has_qconstrs(lp)) return 0;
  qp_arrays a(s->env);
  int st = sav_begin_element(s, TAG_QUAD);
  if (!st) st = write_objective(s, lp, a);
  if (!st) st = write_constraints(s, lp, a);
  if (!st) st = sav_end_element(s, TAG_QUAD);
  return st;
}

int qp_sav_read_section(sav_stream *s, klvlp *lp) {
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_QUAD, &found);
  if (st || !found) return st;
  klvenv *env = s->env;
  const int ncols = lp->data->ncols;
  qp_arrays a(env);
  int32_t qcols = 0, m = 0;
  int64_t qnz = 0, linnz = 0, quadnz = 0;
  st = sav_read_begin_element(s, TAG_QUAD);
  if (!st) st = sav_read_int(s, &qcols);
  if (!st) st = sav_read_int64(s, &qnz);
  if (!st && (qcols < 0 || qnz < 0 || (qcols != 0 && qcols != ncols) || (qcols == 0 && qnz != 0)))
    st = KLVERR_SAV_FILE_DATA;
  if (!st) st = sav_read_alloc_int64_array(s, qcols, -1, &a.qbeg);
  if (!st) st = sav_read_alloc_int_array(s, qcols, -1, &a.qcnt);
  if (!st) st = sav_read_alloc_int_array(s, qnz, -1, &a.qind);
  if (!st) st = sav_read_alloc_double_array(s, qnz, -1, &a.qval);
  if (!st) st = sav_read_int(s, &m);
  if (!st) st = sav_read_int64(s, &linnz);
  if (!st) st = sav_read_int64(s, &quadnz);
  if (!st && (m < 0 || linnz < 0 || quadnz < 0)) st = KLVERR_SAV_FILE_DATA;
  if (!st) st = sav_read_alloc_double_array(s, m, -1, &a.rhs);
  if (!st) st = sav_read_alloc_char_array(s, m, -1, 0, &a.sense);
  if (!st) st = sav_read_alloc_int_array(s, m, -1, &a.lincnt);
  if (!st) st = sav_read_alloc_int64_array(s, m, -1, &a.quadcnt);
  if (!st) st = sav_read_alloc_int_array(s, linnz, -1, &a.linind);
  if (!st) st = sav_read_alloc_double_array(s, linnz, -1, &a.linval);
  if (!st) st = sav_read_alloc_int_array(s, quadnz, -1, &a.quadrow);
  if (!st) st = sav_read_alloc_int_array(s, quadnz, -1, &a.quadcol);
  if (!st) st = sav_read_alloc_double_array(s, quadnz, -1, &a.quadval);
  if (!st) st = sav_read_peek_tag(s, TAG_NAMES, &found);
  if (!st && found) {
    int64_t used = 0;
    st = nameset_read_array_sav(s, &a.nnames, &a.names, &used, &a.text, TAG_NAMES);
    if (!st && a.nnames < m) st = KLVERR_SAV_FILE_DATA;
  }
  if (!st) st = sav_read_end_element(s, TAG_QUAD);
  if (st) return st;

  // Every count, start and index must lie within what was read.
  for (int j = 0; j < qcols; j++) {
    if (a.qcnt[j] < 0 || a.qbeg[j] < 0 || a.qbeg[j] > qnz || a.qcnt[j] > qnz - a.qbeg[j])
      return KLVERR_SAV_FILE_DATA;
    for (int64_t k = a.qbeg[j]; k < a.qbeg[j] + a.qcnt[j]; k++)
      if (!index_ok(a.qind[k], ncols)) return KLVERR_SAV_FILE_DATA;
  }
  int64_t l = 0, k = 0;
  for (int i = 0; i < m; i++) {
    if (a.lincnt[i] < 0 || a.quadcnt[i] < 0 || a.quadcnt[i] > INT32_MAX || a.lincnt[i] > linnz - l ||
        a.quadcnt[i] > quadnz - k)
      return KLVERR_SAV_FILE_DATA;
    if (a.sense[i] != 'L' && a.sense[i] != 'G' && a.sense[i] != 'E') return KLVERR_SAV_FILE_DATA;
    l += a.lincnt[i];
    k += a.quadcnt[i];
  }
  if (l != linnz || k != quadnz) return KLVERR_SAV_FILE_DATA;
  for (int64_t t = 0; t < linnz; t++)
    if (!index_ok(a.linind[t], ncols)) return KLVERR_SAV_FILE_DATA;
  for (int64_t t = 0; t < quadnz; t++)
    if (!index_ok(a.quadrow[t], ncols) || !index_ok(a.quadcol[t], ncols)) return KLVERR_SAV_FILE_DATA;

  // Loaded into the problem only once the whole section is known sound.
  if (qcols > 0) {
    if (!qp_copy_quad) return KLVERR_UNSUPPORTED_OPERATION;
    if ((st = qp_copy_quad(env, lp, a.qbeg, a.qcnt, a.qind, a.qval))) return st;
  }
  l = k = 0;
  for (int i = 0; i < m; i++) {
    const char *name = a.names && i < a.nnames ? a.names[i] : nullptr;
    st = qcp_add_constraint(env, lp, a.lincnt[i], (int)a.quadcnt[i], a.rhs[i], a.sense[i], a.linind + l,
                            a.linval + l, a.quadrow + k, a.quadcol + k, a.quadval + k, name);
    if (st) return st;
    l += a.lincnt[i];
    k += a.quadcnt[i];
  }
  return 0;
}
