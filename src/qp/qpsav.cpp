// The SAV-file section of the quadratic data: the quadratic objective Q and
// the quadratic constraints of a problem.
//
//   [APPLICATION 6] {                  -- only when there is Q or a constraint store
//     [APPLICATION 21] {               -- Q, when present
//       INTEGER L                      -- general: end of the last structural column
//                                      -- separable: the full column count
//       BOOLEAN general                -- 1 general form, 0 separable
//       INTEGER m                      -- full column count (structural + range columns)
//       SEQUENCE OF INTEGER begins[m]  -- 64-bit; empty when separable
//       SEQUENCE OF INTEGER counts[m]  -- empty when separable
//       SEQUENCE OF INTEGER rows[L]    -- empty when separable
//       SEQUENCE OF REAL values[L]     -- separable: the diagonal
//     }
//     [APPLICATION 17] {               -- quadratic constraints, when present
//       INTEGER count
//       SEQUENCE { [APPLICATION 18] { [APPLICATION 8] linear part;
//                  [APPLICATION 9] quadratic terms; sense; REAL rhs } ... }
//       [APPLICATION 20] name set      -- only when the constraints are named
//     }
//   }
//
// The file holds user (unscaled) values; the begins are the stored ones, so
// free room between columns is written as row 0, value 0.0.  The writer never
// changes the problem.  The reader checks every count, offset and index
// against the data that follows and the problem's columns before anything is
// installed (1561 for structure that does not fit, 1564 for a value that
// cannot be meant); its arrays grow with the data actually read, so a count
// never sizes an allocation by itself.  The container reads into a problem of
// its own that replaces the caller's only when the whole file was read.
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/savfile.h"
#include "formats/savvalue.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "qp/qp.h"

namespace {

constexpr int TAG_QUAD = 6, TAG_QCONSTRS = 17, TAG_QCONSTR = 18, TAG_Q = 21, TAG_NAMESET = 20;

// Arrays of Q while the element is written or read; freed on every path.
struct q_arrays {
  klvenv *env;
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *ind = nullptr;
  double *val = nullptr;
  explicit q_arrays(klvenv *e) : env(e) {}
  ~q_arrays() {
    env_free(env, beg);
    env_free(env, cnt);
    env_free(env, ind);
    env_free(env, val);
  }
  q_arrays(const q_arrays &) = delete;
  q_arrays &operator=(const q_arrays &) = delete;
};

// At least one element, so that an empty array is not taken for a failure.
template <class T> T *zeroed(klvenv *env, int64_t n) { return env_calloc_array<T>(env, n > 0 ? n : 1); }

// Full column count of the problem data: structural plus range columns.
int full_columns(const lp_data *d) { return d->ncols_rng > d->ncols ? d->ncols_rng : d->ncols; }

// ---------------------------------------------------------------- writing

int write_q(sav_stream *s, const klvlp *lp) {
  klvenv *env = s->env;
  const lp_data *d = lp->data;
  const qp_qmatrix &q = lp->qp->q;
  const int m = full_columns(d);
  const int stored = d->ncols < q.colspace ? d->ncols : q.colspace;
  const double *cs = lp_is_scaled(lp) ? d->colscale_act : nullptr;
  const bool general = !q.separable && q.beg && q.cnt;
  q_arrays a(env);
  int64_t L = m;
  if (general) {
    L = 0;
    for (int j = 0; j < stored; j++)
      if (q.beg[j] >= 0 && q.cnt[j] >= 0 && q.beg[j] + q.cnt[j] > L) L = q.beg[j] + q.cnt[j];
    if (L > q.nzspace) return KLVERR_SAV_FILE_VALUE;  // a damaged store is not written
    a.beg = zeroed<int64_t>(env, m);
    a.cnt = zeroed<int32_t>(env, m);
    a.ind = zeroed<int32_t>(env, L);
    a.val = zeroed<double>(env, L);
    if (!a.beg || !a.cnt || !a.ind || !a.val) return KLVERR_NO_MEMORY;
    for (int j = 0; j < m; j++) {
      const bool have = j < stored && q.beg[j] >= 0 && q.cnt[j] > 0;
      a.beg[j] = j < stored && q.beg[j] >= 0 ? q.beg[j] : L;
      a.cnt[j] = have ? q.cnt[j] : 0;
      if (!have) continue;
      for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++) {
        const int i = q.ind[k];
        a.ind[k] = i;
        a.val[k] = cs && i >= 0 && i < d->ncols ? q.val[k] * cs[j] * cs[i] : q.val[k];
      }
    }
  } else {
    a.val = zeroed<double>(env, m);
    if (!a.val) return KLVERR_NO_MEMORY;
    for (int j = 0; j < stored && q.diag; j++) a.val[j] = cs ? q.diag[j] * cs[j] * cs[j] : q.diag[j];
  }
  int st = sav_begin_element(s, TAG_Q);
  if (!st) st = sav_write_int64(s, L);
  if (!st) st = sav_write_bool(s, general ? 1 : 0);
  if (!st) st = sav_write_int(s, m);
  if (!st) st = sav_write_int64_array(s, general ? (uint64_t)m : 0, a.beg);
  if (!st) st = sav_write_int_array(s, general ? (uint64_t)m : 0, a.cnt);
  if (!st) st = sav_write_int_array(s, general ? (uint64_t)L : 0, a.ind);
  if (!st) st = sav_write_double_array(s, (uint64_t)L, a.val, -1);
  if (!st) st = sav_end_element(s, TAG_Q);
  return st;
}

// One constraint as [APPLICATION 18].
int write_qconstr(sav_stream *s, int64_t index, void *user) {
  const qcp_constr *c = qcp_constraint_at(static_cast<const klvlp *>(user), (int)index);
  if (!c) return KLVERR_NO_PROBLEM;
  int st = sav_begin_element(s, TAG_QCONSTR);
  if (!st) st = sav_write_sparse_vector(s, c->linnz, c->linind, c->linval);
  if (!st) st = sav_write_triplets(s, c->quadnz, c->quadrow, c->quadcol, c->quadval);
  if (!st) st = sav_write_char(s, c->sense);
  if (!st) st = sav_write_double(s, c->rhs);
  if (!st) st = sav_end_element(s, TAG_QCONSTR);
  return st;
}

int write_qconstrs(sav_stream *s, klvlp *lp) {
  const qcp_store *store = lp->qcp;
  int st = sav_begin_element(s, TAG_QCONSTRS);
  if (!st) st = sav_write_int(s, store->count);
  if (!st) st = sav_write_seq_of(s, store->count, write_qconstr, lp);
  if (!st && store->names) st = nameset_write_sav(s, store->names);
  if (!st) st = sav_end_element(s, TAG_QCONSTRS);
  return st;
}

// ---------------------------------------------------------------- reading

// Q as read: general (begins, counts, rows, values) or separable (values).
struct q_read {
  bool present = false;
  bool general = false;
  int64_t L = 0;
  int32_t m = 0;
};

int read_q(sav_stream *s, q_read &r, q_arrays &a) {
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_Q, &found);
  if (st || !found) return st;
  int general = 0;
  st = sav_read_begin_element(s, TAG_Q);
  if (!st) st = sav_read_int64(s, &r.L);
  if (!st) st = sav_read_bool(s, &general);
  if (!st) st = sav_read_int(s, &r.m);
  if (st) return st;
  // A negative count marks an element without usable content: passed over.
  if (r.L < 0 || r.m < 0) return sav_read_end_element(s, TAG_Q);
  r.general = general != 0;
  const int64_t m = r.general ? r.m : 0;
  const int64_t L = r.general ? r.L : 0;
  st = sav_read_alloc_int64_array(s, m, -1, &a.beg);
  if (!st) st = sav_read_alloc_int_array(s, m, -1, &a.cnt);
  if (!st) st = sav_read_alloc_int_array(s, L, -1, &a.ind);
  if (!st) st = sav_read_alloc_double_array(s, r.L, -1, &a.val);
  if (!st) st = sav_read_end_element(s, TAG_Q);
  if (!st) r.present = true;
  return st;
}

// Constraints as read, kept until the whole section is known sound; the
// record list grows with the records that arrive.
struct qc_record {
  int32_t linnz;
  int64_t quadnz;
  int32_t *linind;
  double *linval;
  int32_t *quadrow, *quadcol;
  double *quadval;
  char sense;
  double rhs;
};

struct qc_read {
  klvenv *env;
  qc_record *rec = nullptr;
  int64_t count = 0, room = 0;
  nameset *names = nullptr;
  explicit qc_read(klvenv *e) : env(e) {}
  ~qc_read() {
    for (int64_t i = 0; i < count; i++) free_record(rec[i]);
    env_free(env, rec);
    nameset_free(env_allocator(env), &names);
  }
  qc_read(const qc_read &) = delete;
  qc_read &operator=(const qc_read &) = delete;
  void free_record(qc_record &c) {
    env_free_and_null(env, c.linind);
    env_free_and_null(env, c.linval);
    env_free_and_null(env, c.quadrow);
    env_free_and_null(env, c.quadcol);
    env_free_and_null(env, c.quadval);
  }
  int append(const qc_record &c) {
    if (count == room) {
      const int64_t grown = room < 8 ? 8 : room * 2;
      auto *p = static_cast<qc_record *>(rec ? env_realloc(env, rec, (size_t)grown * sizeof(qc_record))
                                             : env_alloc(env, (size_t)grown * sizeof(qc_record)));
      if (!p) return KLVERR_NO_MEMORY;
      rec = p;
      room = grown;
    }
    rec[count++] = c;
    return 0;
  }
};

// One [APPLICATION 18]; the arrays pass to the list, or are freed.
int read_qconstr(sav_stream *s, int64_t, void *user) {
  auto *r = static_cast<qc_read *>(user);
  qc_record c{};
  int st = sav_read_begin_element(s, TAG_QCONSTR);
  if (!st) st = sav_read_sparse_vector(s, &c.linnz, &c.linind, &c.linval);
  if (!st) st = sav_read_triplets(s, &c.quadnz, &c.quadrow, &c.quadcol, &c.quadval);
  if (!st) st = sav_read_char(s, &c.sense);
  if (!st) st = sav_read_double(s, &c.rhs);
  if (!st) st = sav_read_end_element(s, TAG_QCONSTR);
  if (!st) st = r->append(c);
  if (st) r->free_record(c);
  return st;
}

int read_qconstrs(sav_stream *s, qc_read &r, bool *present) {
  *present = false;
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_QCONSTRS, &found);
  if (st || !found) return st;
  // Reading the constraints costs no ticks.
  detclock_pause_scope paused(s->env);
  int32_t count = 0;
  st = sav_read_begin_element(s, TAG_QCONSTRS);
  if (!st) st = sav_read_int(s, &count);
  if (!st && count < 0) st = KLVERR_SAV_FILE_DATA;
  if (!st) st = sav_read_seq_of(s, count, read_qconstr, &r);
  if (!st) st = sav_read_peek_tag(s, TAG_NAMESET, &found);
  if (!st && found) st = nameset_read_sav(s, &r.names);
  if (!st) st = sav_read_end_element(s, TAG_QCONSTRS);
  if (!st) *present = true;
  return st;
}

bool in_range(int32_t v, int n) { return v >= 0 && v < n; }

// Q fits the problem's n structural columns.
int check_q(const q_read &r, const q_arrays &a, int n) {
  if (!r.present) return 0;
  if (r.m < n) return KLVERR_SAV_FILE_DATA;
  if (!r.general) return r.L < n ? KLVERR_SAV_FILE_DATA : 0;
  // Columns lie one after another in the entry arrays, never overlapping.
  int64_t prev_end = 0;
  for (int j = 0; j < n; j++) {
    const int64_t b = a.beg[j];
    const int32_t c = a.cnt[j];
    if (b < prev_end || c < 0 || b > r.L || c > r.L - b) return KLVERR_SAV_FILE_DATA;
    prev_end = b + c;
    for (int64_t k = b; k < b + c; k++)
      if (!in_range(a.ind[k], n)) return KLVERR_SAV_FILE_DATA;
  }
  return 0;
}

int check_qconstrs(const qc_read &r, int n) {
  for (int64_t i = 0; i < r.count; i++) {
    const qc_record &c = r.rec[i];
    if (c.quadnz > INT32_MAX) return KLVERR_SAV_FILE_DATA;
    if (c.sense != 'L' && c.sense != 'G' && c.sense != 'E') return KLVERR_SAV_FILE_VALUE;
    for (int32_t k = 0; k < c.linnz; k++)
      if (!in_range(c.linind[k], n)) return KLVERR_SAV_FILE_DATA;
    for (int64_t k = 0; k < c.quadnz; k++)
      if (!in_range(c.quadrow[k], n) || !in_range(c.quadcol[k], n)) return KLVERR_SAV_FILE_DATA;
  }
  if (r.names && nameset_count(r.names) != r.count) return KLVERR_SAV_FILE_VALUE;
  return 0;
}

// Replaces the problem's quadratic constraints by those read.
int install_qconstrs(klvenv *env, klvlp *lp, const qc_read &r) {
  qcp_free_problem_constraints(env, lp);
  const char *const *names = r.names ? nameset_names(r.names) : nullptr;
  int st = 0;
  for (int64_t i = 0; i < r.count && !st; i++) {
    const qc_record &c = r.rec[i];
    st = qcp_add_constraint(env, lp, c.linnz, (int)c.quadnz, c.rhs, c.sense, c.linind, c.linval, c.quadrow,
                            c.quadcol, c.quadval, names ? names[i] : nullptr);
  }
  if (!st && r.count == 0 && !lp->qcp) {
    // An empty store is kept as one.
    lp->qcp = static_cast<qcp_store *>(env_calloc(env, 1, sizeof(qcp_store)));
    if (!lp->qcp) st = KLVERR_NO_MEMORY;
  }
  if (st) qcp_free_problem_constraints(env, lp);
  lp_set_type_from_data(lp);
  return st;
}

}  // namespace

int qp_sav_write_section(sav_stream *s, klvlp *lp) {
  if (!lp || !lp->data) return 0;
  const bool with_q = lp->qp != nullptr;
  const bool with_qc = lp->qcp != nullptr;
  if (!with_q && !with_qc) return 0;
  int st = sav_begin_element(s, TAG_QUAD);
  if (!st && with_q) st = write_q(s, lp);
  if (!st && with_qc) st = write_qconstrs(s, lp);
  if (!st) st = sav_end_element(s, TAG_QUAD);
  return st;
}

int qp_sav_read_section(sav_stream *s, klvlp *lp) {
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_QUAD, &found);
  if (st || !found) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  klvenv *env = s->env;
  q_read q;
  q_arrays qa(env);
  qc_read qc(env);
  bool with_qc = false;
  st = sav_read_begin_element(s, TAG_QUAD);
  if (!st) st = read_q(s, q, qa);
  if (!st) st = read_qconstrs(s, qc, &with_qc);
  if (!st) st = sav_read_end_element(s, TAG_QUAD);
  if (st) return st;

  // Nothing is installed before the whole section is known sound.
  const int n = lp->data->ncols;
  if ((st = check_q(q, qa, n))) return st;
  if ((st = check_qconstrs(qc, n))) return st;
  if (q.present) {
    st = q.general ? qp_copy_quad(env, lp, qa.beg, qa.cnt, qa.ind, qa.val) : qp_copy_separable(env, lp, qa.val);
    if (st) return st;
  }
  if (with_qc) st = install_qconstrs(env, lp, qc);
  return st;
}
