// Sections of the MPS reader after BOUNDS (SOS, QMATRIX, QCMATRIX, QUADOBJ,
// INDICATORS, PWLNAM and PWLCON) and the completion steps that move
// quadratic-constraint, user-cut, lazy-constraint and indicator rows out of
// the linear rows.
#include <climits>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/mpsread_int.h"
#include "kalvo.h"
#include "util/sort.h"

namespace {

struct counted_warnings {
  int64_t n = 0;
  bool take() { return n++ < MPS_WARN_LIMIT; }
};

// ---------------------------------------------------------------------------
// SOS

void warn_sos_repeats(mps_reader *r) {
  int n = r->nsos;
  if (n < 2) return;
  int *idx = env_alloc_array<int>(r->env, n);
  if (!idx) return;  // only warnings are lost
  for (int i = 0; i < n; i++) idx[i] = i;
  char **names = nameset_names(r->sosnames);
  mps_sort_names(n, names, idx, r->clock);
  int64_t repeats = 0;
  for (int i = 1; i < n; i++)
    if (std::strcmp(names[idx[i]], names[idx[i - 1]]) == 0 && ++repeats <= 5)
      mps_printf(r->env, MPS_CH_WARNING, "%s '%s' repeats.\n", "SOS", names[idx[i]]);
  if (repeats > 5)
    mps_printf(r->env, MPS_CH_WARNING, "%lld repeated %c%s warnings not printed.\n",
               (long long)(repeats - 5), 's', "OS");
  env_free(r->env, idx);
}

}  // namespace

int mps_read_sos(mps_reader *r) {
  klvenv *env = r->env;
  counted_warnings warn;
  int64_t trunc = 0;  // this section's truncations share the warning counter
  for (;;) {
    if (!mps_next_line(r)) {
      if (r->rstatus) return r->rstatus;
      break;
    }
    if (mps_is_header(r)) break;
    size_t len = std::strlen(r->line);
    if (len < 3) return mps_error(env, KLVERR_MISS_SOS_TYPE, (long long)r->lineno);
    const char *from = len > 4 ? r->line + 4 : "";
    if (mps_is_space((unsigned char)r->line[1]) && mps_is_space((unsigned char)r->line[2])) {
      trunc = warn.n;
      const char *p = mps_scan_name(env, from, r->t1, &r->cc, r->lineno, &trunc);
      warn.n = trunc;
      trunc = warn.n;
      mps_scan_number_field(env, p, r->f1, &r->cc, r->lineno, &trunc);
      warn.n = trunc;
      if (r->nsos == 0) return mps_error(env, KLVERR_MISS_SOS_TYPE, (long long)r->lineno);
      double w = 0;
      int st = mps_number(r, r->f1, &w, true);
      if (st) return st;
      int j = mps_find_col(r, r->t1);
      if (j < 0) {
        if (warn.take())
          mps_printf(env, MPS_CH_WARNING, "Warning, line %lld: '%.255s' is not a variable.\n",
                     (long long)r->lineno, r->t1);
        continue;
      }
      st = mps_add_sos_member(r, j, w);
      if (st) return st;
      continue;
    }
    char s = r->line[1], t = r->line[2];
    if (!((s == 'S' || s == 's') && (t == '1' || t == '2')))
      return mps_error(env, KLVERR_BAD_SOS_TYPE, (long long)r->lineno, s, t);
    trunc = warn.n;
    mps_scan_name(env, from, r->t1, &r->cc, r->lineno, &trunc);
    warn.n = trunc;
    int st = mps_add_sos_set(r, t, r->t1);
    if (st) return st;
  }
  if (warn.n > MPS_WARN_LIMIT)
    mps_printf(env, MPS_CH_WARNING, "%lld warnings not printed.\n",
               (long long)(warn.n - MPS_WARN_LIMIT));
  if (r->nsosnz == 0) r->nsos = 0;
  if (r->nsos == 0) {
    env_free_and_null(env, r->sostype);
    env_free_and_null(env, r->sosbeg);
    env_free_and_null(env, r->sosind);
    env_free_and_null(env, r->soswt);
    r->soscap = 0;
    r->sosnzcap = 0;
    r->nsosnz = 0;
    nameset_free(r->a, &r->sosnames);
    return 0;
  }
  nameset_truncate(r->sosnames, r->nsos);
  int st = nameset_fill_placeholders(r->sosnames, '$', nullptr, nullptr, 0, r->a);
  if (st) return st;
  warn_sos_repeats(r);
  r->sosbeg[r->nsos] = r->nsosnz;  // room for one end past the last set
  sos_default_weights(env, r->nsos, r->sosbeg, r->soswt, r->sosnames);
  return 0;
}

// ---------------------------------------------------------------------------
// Quadratic sections

namespace {

int add_triplet(mps_reader *r, int64_t *n, int64_t *cap, int **ri, int **ci, double **vi, int i,
                int j, double v) {
  if (*n >= *cap) {
    int64_t c = *cap < 2 ? 16 : (int64_t)((double)*cap * 1.2 + 2);
    if (c <= *cap) return KLVERR_LIMITS_TOO_BIG;
    if (!mps_regrow(r, *ri, c) || !mps_regrow(r, *ci, c) || !mps_regrow(r, *vi, c))
      return KLVERR_NO_MEMORY;
    *cap = c;
  }
  (*ri)[*n] = i;
  (*ci)[*n] = j;
  (*vi)[(*n)++] = v;
  return 0;
}

int new_qconstr(mps_reader *r, const char *name, int *index) {
  if (!r->qc) {
    r->qc = (rw_qc_store *)env_calloc(r->env, 1, sizeof(rw_qc_store));
    if (!r->qc) return KLVERR_NO_MEMORY;
    int st = 0;
    r->qc->names = nameset_create(r->a, 16, 16 * 17, 'q', 1, &st);
    if (!r->qc->names) return st ? st : KLVERR_NO_MEMORY;
    nameset_set_growth_mode(r->qc->names, 0);
  }
  rw_qc_store *s = r->qc;
  if (s->count >= s->capacity) {
    int64_t c = (int64_t)((double)(s->count + 10) * 1.2);
    if (c > INT_MAX) c = INT_MAX;
    if (c <= s->capacity) return KLVERR_LIMITS_TOO_BIG;
    if (!mps_regrow(r, s->cons, c)) return KLVERR_NO_MEMORY;
    std::memset(s->cons + s->capacity, 0, (size_t)(c - s->capacity) * sizeof(rw_qconstr));
    s->capacity = (int)c;
  }
  int st = nameset_add(r->a, s->names, 1, &name);
  if (st) return st;
  rw_qconstr &c = s->cons[s->count];
  std::memset(&c, 0, sizeof c);
  c.sense = 'L';
  *index = s->count++;
  return 0;
}

}  // namespace

int mps_read_quadratic(mps_reader *r) {
  klvenv *env = r->env;
  int kind = mps_header_is(r, "QCMATRIX") ? 2 : mps_header_is(r, "QUADOBJ") ? 1 : 0;
  const char *kw = kind == 2 ? "QCMATRIX" : kind == 1 ? "QUADOBJ" : "QMATRIX";
  int64_t trunc = 0;
  const char *p = mps_scan_name(env, r->line + std::strlen(kw), r->t1, &r->cc, r->lineno, &trunc);
  (void)p;
  int qc = -1;
  if (kind == 2) {
    if (!r->t1[0]) return mps_error(env, KLVERR_NO_ROW_NAME, (long long)r->lineno);
    int i = mps_find_row(r, r->t1);
    if (i < 0) return mps_report_error(env, KLVERR_ROW_UNKNOWN, r->t1, r->lineno);
    if ((i >= r->uc_begin && i < r->uc_end) || (i >= r->lc_begin && i < r->lc_end))
      return mps_error(env, KLVERR_QUAD_IN_ROW, (long long)r->lineno);
    // A row takes one quadratic constraint.
    if (r->qc && nameset_find(r->qc->names, r->t1) >= 0) return mps_error(env, KLVERR_ROW_REPEATS, r->t1);
    int st = new_qconstr(r, r->t1, &qc);
    if (st) return st;
  } else if (r->t1[0]) {
    mps_printf(env, MPS_CH_WARNING, "Warning:  Line %lld row name ignored\n", (long long)r->lineno);
  }
  counted_warnings warn;
  for (;;) {
    if (!mps_next_line(r)) {
      if (r->rstatus) return r->rstatus;
      break;
    }
    if (mps_is_header(r)) break;
    int st = 0;
    if (r->fixed) {
      st = mps_fixed_field(r, 2, r->t1);
      if (!st) st = mps_fixed_field(r, 3, r->t2);
      if (!st) st = mps_fixed_field(r, 4, r->f1);
      if (st) return st;
    } else {
      const char *q = mps_scan_name(env, r->line, r->t1, &r->cc, r->lineno, &trunc);
      q = mps_scan_name(env, q, r->t2, &r->cc, r->lineno, &trunc);
      mps_scan_number_field(env, q, r->f1, &r->cc, r->lineno, &trunc);
    }
    double v = 0;
    st = mps_number(r, r->f1, &v, true);
    if (st) return st;
    int j = mps_find_col(r, r->t1), k = mps_find_col(r, r->t2);
    if (j < 0 || k < 0) {
      if (warn.take())
        mps_printf(env, MPS_CH_WARNING, "Warning, line %lld:  '%s' is not a variable.\n",
                   (long long)r->lineno, j < 0 ? r->t1 : r->t2);
      continue;
    }
    if (kind == 2) {
      rw_qconstr &c = r->qc->cons[qc];
      st = add_triplet(r, &c.qnz, &c.qcap, &c.qrow, &c.qcol, &c.qval, j, k, v);
    } else {
      st = add_triplet(r, &r->nq, &r->qcap, &r->qi, &r->qj, &r->qv, j, k, v);
      if (!st && kind == 1 && j != k) st = add_triplet(r, &r->nq, &r->qcap, &r->qi, &r->qj, &r->qv, k, j, v);
    }
    if (st) return st;
  }
  if (warn.n > MPS_WARN_LIMIT)
    mps_printf(env, MPS_CH_WARNING, "%lld quadratic matrix warnings not printed.\n",
               (long long)(warn.n - MPS_WARN_LIMIT));
  if (r->line[0] == '\0') return 0;
  static const char *const next[] = {"QMATRIX", "QCMATRIX", "QUADOBJ", "INDICATORS", "PWLNAM", "ENDATA"};
  for (const char *n : next)
    if (mps_header_is(r, n)) return 0;
  return mps_error(env, KLVERR_BAD_SECTION_ENDATA, (long long)r->lineno);
}

// ---------------------------------------------------------------------------
// INDICATORS

int mps_read_indicators(mps_reader *r) {
  klvenv *env = r->env;
  if (!r->indcol) {
    int64_t n = r->nrows > 0 ? r->nrows : 1;
    r->indcol = env_alloc_array<int>(env, n);
    r->indtype = env_alloc_array<int>(env, n);
    if (!r->indcol || !r->indtype) return KLVERR_NO_MEMORY;
    for (int i = 0; i < r->nrows; i++) {
      r->indcol[i] = MPS_NO_INDICATOR;
      r->indtype[i] = 0;
    }
  }
  char code[MPS_NAME_MAX + 1];
  for (;;) {
    if (!mps_next_line(r)) return r->rstatus;
    if (mps_is_header(r)) return 0;
    int st = 0;
    if (r->fixed) {
      st = mps_fixed_field(r, 1, code);
      if (!st) st = mps_fixed_field(r, 2, r->t1);
      if (!st) st = mps_fixed_field(r, 3, r->t2);
      if (!st) st = mps_fixed_field(r, 4, r->f1);
      if (st) return st;
      if (std::strlen(code) > MPS_CODE_MAX) code[MPS_CODE_MAX] = '\0';
    } else {
      const char *p = mps_scan_code(env, r->line, code, &r->cc, r->lineno, &r->trunc);
      p = mps_tok_name(r, p, r->t1);
      p = mps_tok_name(r, p, r->t2);
      mps_tok_number(r, p, r->f1);
    }
    int type = !std::strcmp(code, "IF") ? 1 : !std::strcmp(code, "OI") ? 2 : !std::strcmp(code, "FF") ? 3 : 0;
    if (!type) return mps_error(env, KLVERR_BAD_INDCONSTR, (long long)r->lineno);
    const char *row = r->t1;
    if (r->qc && nameset_find(r->qc->names, row) >= 0)
      return mps_error(env, KLVERR_QUAD_IN_ROW, (long long)r->lineno);
    int i = mps_find_row(r, row);
    if (i < 0) {
      if (r->objname && std::strcmp(row, r->objname) == 0)
        return mps_error(env, KLVERR_BAD_INDCONSTR, (long long)r->lineno);
      return mps_report_error(env, KLVERR_ROW_UNKNOWN, row, r->lineno);
    }
    if (r->sense[i] == 'R' || r->sense[i] == 'N' || (i >= r->uc_begin && i < r->uc_end) ||
        (i >= r->lc_begin && i < r->lc_end))
      return mps_error(env, KLVERR_BAD_INDCONSTR, (long long)r->lineno);
    if (r->indcol[i] != MPS_NO_INDICATOR) return mps_error(env, KLVERR_ROW_REPEATS, row);
    const char *col = r->t2, *val = r->f1;
    bool has_col = true;
    if (!val[0]) {
      val = col;
      has_col = false;
    }
    double v = 0;
    st = mps_number(r, val, &v, false);
    if (st) return st;
    if (std::fabs(v) < 1e-10) type = -type;
    else if (!(std::fabs(v - 1) <= 1e-10)) return mps_error(env, KLVERR_BAD_INDCONSTR, (long long)r->lineno);
    int j = -1;
    if (has_col) {
      j = mps_find_col(r, col);
      if (j < 0) return mps_report_error(env, KLVERR_COL_UNKNOWN, col, r->lineno);
    }
    r->indcol[i] = j;
    r->indtype[i] = type;
    r->nind++;
  }
}

// ---------------------------------------------------------------------------
// PWLNAM and PWLCON

namespace {

int cmp_pwl_name(const void *a, const void *b) {
  const lpf_pwl_record *x = (const lpf_pwl_record *)a, *y = (const lpf_pwl_record *)b;
  int c = std::strcmp(x->name, y->name);
  if (c) return c;
  return x->pos < y->pos ? -1 : x->pos > y->pos;
}

int cmp_pwl_pos(const void *a, const void *b) {
  const lpf_pwl_record *x = (const lpf_pwl_record *)a, *y = (const lpf_pwl_record *)b;
  return x->pos < y->pos ? -1 : x->pos > y->pos;
}

struct pwl_point {
  const char *name;
  double x;
  double y;
  int pos;
};

int cmp_point(const void *a, const void *b) {
  const pwl_point *p = (const pwl_point *)a, *q = (const pwl_point *)b;
  int c = std::strcmp(p->name, q->name);
  if (c) return c;
  if (p->x < q->x) return -1;
  if (p->x > q->x) return 1;
  return p->pos < q->pos ? -1 : p->pos > q->pos;
}

int cmp_record_key(const void *key, const void *elem) {
  return std::strcmp((const char *)key, ((const lpf_pwl_record *)elem)->name);
}

}  // namespace

int mps_read_pwl(mps_reader *r) {
  klvenv *env = r->env;
  int cap = 0;
  lpf_pwl_record *recs = nullptr;
  int n = 0;
  pwl_point *pts = nullptr;
  char *text = nullptr;
  int st = 0;
  auto cleanup = [&]() {
    for (int i = 0; recs && i < n; i++) {
      env_free_and_null(env, recs[i].x);
      env_free_and_null(env, recs[i].y);
    }
    env_free_and_null(env, recs);
    env_free_and_null(env, pts);
    env_free_and_null(env, text);
  };
  // PWLNAM lines.
  for (;;) {
    if (!mps_next_line(r)) {
      st = r->rstatus;
      break;
    }
    if (mps_is_header(r)) break;
    char *name = r->t1, *out = r->t2, *in = r->t3;
    const char *p = mps_tok_name(r, r->line, name);
    p = mps_tok_name(r, p, out);
    p = mps_tok_name(r, p, in);
    p = mps_tok_number(r, p, r->f1);
    mps_tok_number(r, p, r->f2);
    if (!name[0] || !out[0] || !in[0] || !r->f1[0] || !r->f2[0]) {
      mps_printf(env, MPS_CH_ERROR,
                 "Error: missing field in piecewise linear expression definition on line %lld.\n",
                 (long long)r->lineno);
      st = KLVERR_ILL_DEFINED_PWL;
      break;
    }
    double s0 = 0, s1 = 0;
    st = mps_number(r, r->f1, &s0, false);
    if (!st) st = mps_number(r, r->f2, &s1, false);
    if (st) break;
    if (n >= cap) {
      int64_t c = cap == 0 ? 1024 : 2 * (int64_t)cap;
      if (c > INT_MAX) {
        st = KLVERR_LIMITS_TOO_BIG;
        break;
      }
      if (!mps_regrow(r, recs, c)) {
        st = KLVERR_NO_MEMORY;
        break;
      }
      cap = (int)c;
    }
    lpf_pwl_record &rec = recs[n];
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.name, sizeof rec.name, "%s", name);
    std::snprintf(rec.outcol, sizeof rec.outcol, "%s", out);
    std::snprintf(rec.incol, sizeof rec.incol, "%s", in);
    rec.pos = n++;
    rec.first_slope = s0;
    rec.last_slope = s1;
  }
  if (st) {
    cleanup();
    return st;
  }
  if (n > 1) sort_generic(recs, n, sizeof *recs, cmp_pwl_name, r->clock);
  for (int i = 1; i < n; i++)
    if (std::strcmp(recs[i].name, recs[i - 1].name) == 0) {
      mps_printf(env, MPS_CH_ERROR, "Error: duplicate piecewise liner expression name %s.\n",
                 recs[i].name);
      cleanup();
      return KLVERR_ROW_REPEATS;
    }
  if (!mps_header_is(r, "PWLCON")) {
    cleanup();
    return 0;
  }
  // PWLCON lines: points in a list, their names in one text.
  int64_t npts = 0, ptcap = 0, tlen = 0, tcap = 0;
  struct raw_point {
    int64_t name;
    double x, y;
  };
  raw_point *raw = nullptr;
  for (;;) {
    if (!mps_next_line(r)) {
      st = r->rstatus;
      break;
    }
    if (mps_is_header(r)) break;
    const char *p = mps_tok_name(r, r->line, r->t1);
    p = mps_tok_number(r, p, r->f1);
    mps_tok_number(r, p, r->f2);
    if (!r->t1[0] || !r->f1[0] || !r->f2[0]) {
      mps_printf(env, MPS_CH_ERROR,
                 "Error: missing field in piecewise linear expression definition on line %lld.\n",
                 (long long)r->lineno);
      st = KLVERR_ILL_DEFINED_PWL;
      break;
    }
    double x = 0, y = 0;
    st = mps_number(r, r->f1, &x, false);
    if (!st) st = mps_number(r, r->f2, &y, false);
    if (st) break;
    if (npts >= ptcap) {
      int64_t c = ptcap == 0 ? 1024 : 2 * ptcap;
      if (c > INT_MAX || !mps_regrow(r, raw, c)) {
        st = c > INT_MAX ? KLVERR_LIMITS_TOO_BIG : KLVERR_NO_MEMORY;
        break;
      }
      ptcap = c;
    }
    int64_t len = (int64_t)std::strlen(r->t1) + 1;
    if (tlen + len > tcap) {
      int64_t c = tcap == 0 ? 16384 : 2 * tcap;
      while (c < tlen + len) c *= 2;
      if (!mps_regrow(r, text, c)) {
        st = KLVERR_NO_MEMORY;
        break;
      }
      tcap = c;
    }
    std::memcpy(text + tlen, r->t1, (size_t)len);
    raw[npts].name = tlen;
    raw[npts].x = x;
    raw[npts++].y = y;
    tlen += len;
  }
  if (!st && npts > 0) {
    pts = env_alloc_array<pwl_point>(env, npts);
    if (!pts) st = KLVERR_NO_MEMORY;
    for (int64_t k = 0; !st && k < npts; k++)
      pts[k] = pwl_point{text + raw[k].name, raw[k].x, raw[k].y, (int)k};
  }
  env_free_and_null(env, raw);
  if (st) {
    cleanup();
    return st;
  }
  if (npts > 1) sort_generic(pts, npts, sizeof *pts, cmp_point, r->clock);
  for (int64_t k = 0; k < npts;) {
    int64_t e = k + 1;
    while (e < npts && std::strcmp(pts[e].name, pts[k].name) == 0) e++;
    lpf_pwl_record *rec =
        n > 0 ? (lpf_pwl_record *)bsearch_generic(pts[k].name, recs, 0, (uint32_t)(n - 1), sizeof *recs,
                                                  cmp_record_key)
              : nullptr;
    if (!rec) {
      mps_printf(env, MPS_CH_ERROR,
                 "Error: piecewise linear expression name %s is not found in the PWLNAM section.\n",
                 pts[k].name);
      cleanup();
      return KLVERR_NAME_NOT_FOUND;
    }
    int64_t m = e - k;
    rec->x = env_alloc_array<double>(env, m);
    rec->y = env_alloc_array<double>(env, m);
    if (!rec->x || !rec->y) {
      cleanup();
      return KLVERR_NO_MEMORY;
    }
    for (int64_t q = 0; q < m; q++) {
      rec->x[q] = pts[k + q].x;
      rec->y[q] = pts[k + q].y;
    }
    rec->npoints = m;
    k = e;
  }
  if (n > 1) sort_generic(recs, n, sizeof *recs, cmp_pwl_pos, r->clock);
  env_free_and_null(env, pts);
  env_free_and_null(env, text);
  r->pwl = recs;
  r->npwl = n;
  return 0;
}

// ---------------------------------------------------------------------------
// Completion: rows that leave the linear rows

namespace {

enum : unsigned char { ROW_LINEAR = 0, ROW_QUAD = 1, ROW_UCUT = 2, ROW_LAZY = 3, ROW_IND = 4 };

// Builds a row block of kind 0 or 1 from the selected rows.
int make_block(mps_reader *r, const unsigned char *cls, unsigned char which, const int64_t *rbeg,
               const int *rind, const double *rval, rw_rowtable **out) {
  klvenv *env = r->env;
  int rows = 0;
  int64_t nz = 0;
  for (int i = 0; i < r->nrows; i++)
    if (cls[i] == which) rows++, nz += rbeg[i + 1] - rbeg[i];
  if (rows == 0) return 0;
  int st = 0;
  int kind = which == ROW_IND ? RW_ROWS_INDICATOR : RW_ROWS_LINEAR;
  rw_rowtable *b = rw_rowtable_create(env, rows, nz, '?', kind, &st);
  if (!b) return st;
  *out = b;
  int k = 0;
  int64_t pos = 0;
  for (int i = 0; i < r->nrows; i++) {
    if (cls[i] != which) continue;
    const char *name = nameset_get(r->rownames, i);
    st = nameset_add(r->a, b->names, 1, &name);
    if (st) return st;
    b->beg[k] = pos;
    b->sense[k] = r->sense[i];
    b->rhs[k] = r->rhs[i];
    if (kind == RW_ROWS_INDICATOR) {
      b->indvar[k] = r->indcol[i] < 0 ? -1 : r->indcol[i];
      b->indtype[k] = r->indtype[i];
      b->indval[k] = 0;
    }
    for (int64_t q = rbeg[i]; q < rbeg[i + 1]; q++) {
      b->ind[pos] = rind[q];
      b->val[pos++] = rval[q];
    }
    k++;
  }
  b->beg[k] = pos;
  b->rows = rows;
  b->nnz = pos;
  detclock_charge(r->clock, (uint64_t)pos + (uint64_t)rows);
  return 0;
}

// The quadratic objective in column-wise form.
int build_quadratic_objective(mps_reader *r, rw_problem_data *rd) {
  klvenv *env = r->env;
  int64_t n = r->ncols > 0 ? r->ncols : 1;
  rd->qmatbeg = env_alloc_array<int64_t>(env, n);
  rd->qmatcnt = env_calloc_array<int>(env, n);
  rd->qmatind = env_alloc_array<int>(env, r->nq);
  rd->qmatval = env_alloc_array<double>(env, r->nq);
  if (!rd->qmatbeg || !rd->qmatcnt || !rd->qmatind || !rd->qmatval) return KLVERR_NO_MEMORY;
  for (int64_t k = 0; k < r->nq; k++) rd->qmatcnt[r->qi[k]]++;
  int64_t pos = 0;
  for (int j = 0; j < r->ncols; j++) {
    rd->qmatbeg[j] = pos;
    pos += rd->qmatcnt[j];
  }
  // Fill in file order within each column.
  int64_t *next = env_alloc_array<int64_t>(env, n);
  if (!next) return KLVERR_NO_MEMORY;
  for (int j = 0; j < r->ncols; j++) next[j] = rd->qmatbeg[j];
  for (int64_t k = 0; k < r->nq; k++) {
    int64_t at = next[r->qi[k]]++;
    rd->qmatind[at] = r->qj[k];
    rd->qmatval[at] = r->qv[k];
  }
  env_free(env, next);
  rd->qnz = r->nq;
  detclock_charge(r->clock, 2 * (uint64_t)r->nq + (uint64_t)r->ncols);
  // A pair given twice (also as (x,y) and (y,x) in QUADOBJ) is refused with
  // the names of its column and row.
  for (int j = 0; j < r->ncols; j++) {
    const int64_t b = rd->qmatbeg[j];
    const int c = rd->qmatcnt[j];
    sort_int_asc_with_double(c, rd->qmatind + b, rd->qmatval + b, r->clock);
    for (int k = 1; k < c; k++)
      if (rd->qmatind[b + k] == rd->qmatind[b + k - 1])
        return error_report_args(env, KLVERR_Q_DUP_ENTRY, nameset_get(r->colnames, j),
                                 nameset_get(r->colnames, rd->qmatind[b + k]));
  }
  return 0;
}

}  // namespace

int mps_complete_special_rows(mps_reader *r, rw_problem_data *rd) {
  klvenv *env = r->env;
  int st = 0;
  if (r->nq > 0) {
    st = build_quadratic_objective(r, rd);
    if (st) return st;
  } else {
    rd->qnz = 0;
  }
  bool any = (r->qc && r->qc->count > 0) || r->uc_end > r->uc_begin || r->lc_end > r->lc_begin ||
             r->nind > 0;
  if (!any) return 0;
  int64_t n = r->nrows > 0 ? r->nrows : 1;
  unsigned char *cls = env_calloc_array<unsigned char>(env, n);
  int64_t *rbeg = env_calloc_array<int64_t>(env, n + 1);
  int *qlink = r->qc ? env_alloc_array<int>(env, r->qc->count) : nullptr;
  int *rind = nullptr;
  double *rval = nullptr;
  auto done = [&](int status) {
    env_free(env, cls);
    env_free(env, rbeg);
    env_free(env, qlink);
    env_free(env, rind);
    env_free(env, rval);
    return status;
  };
  if (!cls || !rbeg || (r->qc && !qlink)) return done(KLVERR_NO_MEMORY);
  for (int c = 0; r->qc && c < r->qc->count; c++) {
    int i = mps_find_row(r, nameset_get(r->qc->names, c));
    qlink[c] = -1;
    if (i >= 0 && (r->sense[i] == 'E' || r->sense[i] == 'L' || r->sense[i] == 'G')) {
      cls[i] = ROW_QUAD;
      qlink[c] = i;
    }
  }
  for (int i = r->uc_begin; i < r->uc_end; i++) cls[i] = ROW_UCUT;
  for (int i = r->lc_begin; i < r->lc_end; i++) cls[i] = ROW_LAZY;
  if (r->indcol)
    for (int i = 0; i < r->nrows; i++)
      if (r->indcol[i] != MPS_NO_INDICATOR) cls[i] = ROW_IND;
  // Row-wise entries of the selected rows, columns ascending.
  for (int64_t k = 0; k < r->nnz; k++)
    if (cls[r->matind[k]]) rbeg[r->matind[k] + 1]++;
  for (int i = 0; i < r->nrows; i++) rbeg[i + 1] += rbeg[i];
  int64_t total = rbeg[r->nrows];
  rind = env_alloc_array<int>(env, total > 0 ? total : 1);
  rval = env_alloc_array<double>(env, total > 0 ? total : 1);
  int64_t *fill = env_alloc_array<int64_t>(env, n);
  if (!rind || !rval || !fill) {
    env_free(env, fill);
    return done(KLVERR_NO_MEMORY);
  }
  for (int i = 0; i < r->nrows; i++) fill[i] = rbeg[i];
  for (int j = 0; j < r->ncols; j++)
    for (int64_t k = r->matbeg[j]; k < r->matbeg[j + 1]; k++) {
      int i = r->matind[k];
      if (!cls[i]) continue;
      rind[fill[i]] = j;
      rval[fill[i]++] = r->matval[k];
    }
  env_free(env, fill);
  detclock_charge(r->clock, 2 * (uint64_t)r->nnz);
  // Quadratic constraints take their rows' linear parts.
  for (int c = 0; r->qc && c < r->qc->count; c++) {
    int i = qlink[c];
    if (i < 0) continue;
    rw_qconstr &q = r->qc->cons[c];
    q.sense = r->sense[i];
    q.rhs = r->rhs[i];
    int64_t m = rbeg[i + 1] - rbeg[i];
    q.linnz = (int)m;
    if (m > 0) {
      q.linind = env_alloc_array<int>(env, m);
      q.linval = env_alloc_array<double>(env, m);
      if (!q.linind || !q.linval) return done(KLVERR_NO_MEMORY);
      std::memcpy(q.linind, rind + rbeg[i], (size_t)m * sizeof(int));
      std::memcpy(q.linval, rval + rbeg[i], (size_t)m * sizeof(double));
    }
  }
  st = make_block(r, cls, ROW_UCUT, rbeg, rind, rval, &rd->usercuts);
  if (!st) st = make_block(r, cls, ROW_LAZY, rbeg, rind, rval, &rd->lazycons);
  if (!st) st = make_block(r, cls, ROW_IND, rbeg, rind, rval, &rd->indicators);
  if (st) return done(st);
  // The rows leave the linear rows.
  int k = 0;
  for (int i = 0; i < r->nrows; i++) {
    if (cls[i]) r->rowmap[i] = -1;
    else if (r->rowmap[i] >= 0) r->rowmap[i] = k++;
  }
  return done(0);
}
