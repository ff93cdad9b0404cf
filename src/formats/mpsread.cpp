// The MPS reader: section machine, header sections, ROWS, USERCUTS,
// LAZYCONS, COLUMNS, RHS, RANGES, ENDATA and the completion of the data.
#include "formats/mpsread.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/mpsread_int.h"
#include "kalvo.h"
#include "util/chanfile.h"
#include "util/check.h"

namespace {

constexpr int64_t MPS_MAX_ELEMENTS = 1152921504599999999LL;
constexpr int64_t MPS_MAX_ROWS = 2100000000;
constexpr int64_t MPS_MAX_COLS = 2100000000;
constexpr int64_t MPS_MAX_NZ = 9223372036800000000LL;

char *dup_text(mps_reader *r, const char *s) {
  size_t n = std::strlen(s);
  char *p = (char *)env_alloc(r->env, n + 1);
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

int set_text(mps_reader *r, char **field, const char *s) {
  env_free_and_null(r->env, *field);
  *field = dup_text(r, s);
  return *field ? 0 : KLVERR_NO_MEMORY;
}

// The text of a header line without its line end.
void cut_line_end(char *s) {
  size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = '\0';
}

void free_state(mps_reader *r) {
  klvenv *env = r->env;
  for (void **p :
       {(void **)&r->line, (void **)&r->probname, (void **)&r->objname, (void **)&r->refrow,
        (void **)&r->rhsname, (void **)&r->rngname, (void **)&r->bndname, (void **)&r->sense,
        (void **)&r->rhs, (void **)&r->rng, (void **)&r->rowmap, (void **)&r->obj,
        (void **)&r->lb, (void **)&r->ub, (void **)&r->ctype, (void **)&r->matbeg,
        (void **)&r->matind, (void **)&r->matval, (void **)&r->sostype, (void **)&r->sosbeg,
        (void **)&r->sosind, (void **)&r->soswt, (void **)&r->indcol, (void **)&r->indtype,
        (void **)&r->qi, (void **)&r->qj, (void **)&r->qv})
    env_free_and_null(env, *p);
  nameset_free(r->a, &r->rownames);
  nameset_free(r->a, &r->colnames);
  nameset_free(r->a, &r->sosnames);
  rw_qc_store_free(env, &r->qc);
  for (int i = 0; r->pwl && i < r->npwl; i++) {
    env_free_and_null(env, r->pwl[i].x);
    env_free_and_null(env, r->pwl[i].y);
  }
  env_free_and_null(env, r->pwl);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

int64_t mps_grow_capacity(int64_t n, int64_t step, int64_t cap) {
  int64_t g = n < step ? 2 * n + 1 : (n > cap - step ? cap : n + step);
  return g > cap ? cap : g;
}

int mps_next_line(mps_reader *r) {
  return mps_read_data_line(r->env, r->ch, r->line, &r->cc, &r->lineno, &r->rstatus);
}

const char *mps_tok_name(mps_reader *r, const char *p, char *dst) {
  return mps_scan_name(r->env, p, dst, &r->cc, r->lineno, &r->trunc);
}

const char *mps_tok_number(mps_reader *r, const char *p, char *dst) {
  return mps_scan_number_field(r->env, p, dst, &r->cc, r->lineno, &r->trunc);
}

int mps_number(mps_reader *r, const char *tok, double *out, bool count_empty) {
  if (!*tok) {
    *out = 0.0;
    if (count_empty) r->empty_field = 1;
    return 0;
  }
  return mps_parse_double(r->env, tok, &r->cc, r->lineno, out);
}

int mps_find_row(mps_reader *r, const char *name) { return nameset_find(r->rownames, name); }
int mps_find_col(mps_reader *r, const char *name) { return nameset_find(r->colnames, name); }

int mps_fixed_field(mps_reader *r, int k, char *dst) {
  // Columns of the six fields (0-based, end exclusive) and how many blank
  // columns must follow each.
  static const int start[7] = {0, 1, 4, 14, 24, 39, 49};
  static const int end[7] = {0, 3, 12, 22, 36, 47, 61};
  static const int gap[7] = {0, 1, 2, 2, 3, 2, 0};
  const char *s = r->line;
  int len = 0;
  while (s[len] && s[len] != '\n' && s[len] != '\r') len++;
  dst[0] = '\0';
  if (k < 1 || k > 6) return 0;
  int b = start[k], e = end[k];
  if (b >= len) return 0;
  if (e > len) e = len;
  while (b < e && s[b] == ' ') b++;
  while (e > b && s[e - 1] == ' ') e--;
  bool numeric = k == 4 || k == 6;
  bool bad = false;
  for (int i = b; i < e; i++) {
    unsigned char c = (unsigned char)s[i];
    if (c != ' ' && !(r->cc.c[c] & MPS_CC_NAME)) bad = true;
    if (numeric && c == ' ') bad = true;
  }
  for (int i = end[k]; i < end[k] + gap[k] && i < len; i++)
    if (s[i] != ' ') bad = true;
  std::memcpy(dst, s + b, (size_t)(e - b));
  dst[e - b] = '\0';
  if (bad) {
    // The field runs past its columns: the line is not in the fixed layout.
    if (numeric) return mps_error(r->env, KLVERR_BAD_NUMBER, (long long)r->lineno, dst);
    return mps_error(r->env, KLVERR_NAME_TOO_LONG, (long long)r->lineno);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Rows and columns

namespace {

int add_row(mps_reader *r, char sense, const char *name) {
  if (r->nrows >= r->rowcap) {
    int64_t n = mps_grow_capacity(r->rowcap, 30000, INT_MAX);
    if (n <= r->rowcap) return KLVERR_LIMITS_TOO_BIG;
    if (!mps_regrow(r, r->sense, n)) return KLVERR_NO_MEMORY;
    r->rowcap = (int)n;
  }
  int st = nameset_add(r->a, r->rownames, 1, &name);
  if (st) return st;
  r->sense[r->nrows++] = sense;
  return 0;
}

int add_col(mps_reader *r, const char *name, char type) {
  if (r->ncols >= r->colcap) {
    int64_t n = mps_grow_capacity(r->colcap, 60000, INT_MAX);
    if (n <= r->colcap) return KLVERR_LIMITS_TOO_BIG;
    if (!mps_regrow(r, r->obj, n) || !mps_regrow(r, r->lb, n) || !mps_regrow(r, r->ub, n) ||
        !mps_regrow(r, r->ctype, n) || !mps_regrow(r, r->matbeg, n + 1))
      return KLVERR_NO_MEMORY;
    r->colcap = (int)n;
  }
  int st = nameset_add(r->a, r->colnames, 1, &name);
  if (st) return st;
  int j = r->ncols++;
  r->obj[j] = 0;
  r->lb[j] = 0;
  r->ub[j] = 1e20;
  r->ctype[j] = type;
  r->matbeg[j] = r->nnz;
  return 0;
}

int add_entry(mps_reader *r, int row, double v) {
  if (r->nnz >= r->nzcap) {
    int64_t n = mps_grow_capacity(r->nzcap, 250000, INT64_MAX);
    if (n <= r->nzcap) return KLVERR_LIMITS_TOO_BIG;
    if (!mps_regrow(r, r->matind, n) || !mps_regrow(r, r->matval, n)) return KLVERR_NO_MEMORY;
    r->nzcap = n;
  }
  r->matind[r->nnz] = row;
  r->matval[r->nnz++] = v;
  return 0;
}

int add_sos_set(mps_reader *r, char type, const char *name) {
  if (!r->sosnames) {
    int st = 0;
    r->sosnames = nameset_create(r->a, 100, 1700, 's', 0, &st);
    if (!r->sosnames) return st ? st : KLVERR_NO_MEMORY;
    nameset_set_growth_mode(r->sosnames, 0);
  }
  if (r->nsos >= r->soscap) {
    int64_t first = param_int(r->env, KLV_PARAM_ROWREADLIM);
    int64_t n = r->soscap == 0 ? (first < 1 ? 1 : first) : mps_grow_capacity(r->soscap, 30000, INT_MAX);
    if (n <= r->soscap) return KLVERR_LIMITS_TOO_BIG;
    if (!mps_regrow(r, r->sostype, n) || !mps_regrow(r, r->sosbeg, n + 1)) return KLVERR_NO_MEMORY;
    r->soscap = (int)n;
  }
  int st = nameset_add(r->a, r->sosnames, 1, &name);
  if (st) return st;
  r->sostype[r->nsos] = type;
  r->sosbeg[r->nsos++] = r->nsosnz;
  return 0;
}

}  // namespace

// Appends a member to the last set (shared with the SOS section).
int mps_add_sos_member(mps_reader *r, int col, double weight) {
  if (r->nsosnz >= r->sosnzcap) {
    int64_t n = r->sosnzcap < r->colcap ? r->colcap : mps_grow_capacity(r->sosnzcap, INT64_MAX, INT64_MAX);
    if (n <= r->sosnzcap) return KLVERR_LIMITS_TOO_BIG;
    if (!mps_regrow(r, r->sosind, n) || !mps_regrow(r, r->soswt, n)) return KLVERR_NO_MEMORY;
    r->sosnzcap = n;
  }
  r->sosind[r->nsosnz] = col;
  r->soswt[r->nsosnz++] = weight;
  return 0;
}

int mps_add_sos_set(mps_reader *r, char type, const char *name) { return add_sos_set(r, type, name); }

namespace {

// ---------------------------------------------------------------------------
// Header sections

// Reads lines until a header line that begins with one of the keywords;
// other header lines are warned about.  0 or the channel's status.
int skip_until(mps_reader *r, std::initializer_list<const char *> kws) {
  for (;;) {
    if (r->line[0] == '\0') return 0;
    if (mps_is_header(r)) {
      for (const char *kw : kws)
        if (mps_keyword(r->line, kw)) return 0;
      cut_line_end(r->line);
      mps_printf(r->env, MPS_CH_WARNING, "Warning, line %lld:  %s section illegal or out of order.\n",
                 (long long)r->lineno, r->line);
    }
    if (!mps_next_line(r)) return r->rstatus;
  }
}

int read_headers(mps_reader *r) {
  // NAME: the first name token from the sixth byte on.
  size_t len = std::strlen(r->line);
  r->t1[0] = '\0';
  if (len > 5) mps_tok_name(r, r->line + 5, r->t1);
  int st = set_text(r, &r->probname, r->t1);
  if (st) return st;
  if (!mps_next_line(r) && r->rstatus) return r->rstatus;
  st = skip_until(r, {"OBJSENSE", "OBJNAME", "REFROW", "ROWS"});
  if (st) return st;

  bool sense_given = false;
  if (mps_header_is(r, "OBJSENSE")) {
    if (!mps_next_line(r) && r->rstatus) return r->rstatus;
    if (r->line[0] && !mps_is_header(r)) {
      const char *p = r->line;
      while (mps_is_space((unsigned char)*p)) p++;
      if (mps_keyword(p, "MAX")) {
        r->objsense = -1;
        if (r->selected_msgs)
          mps_printf(r->env, MPS_CH_RESULTS, "Specified objective sense: MAXIMIZE\n");
      } else if (mps_keyword(p, "MIN")) {
        r->objsense = 1;
        if (r->selected_msgs)
          mps_printf(r->env, MPS_CH_RESULTS, "Specified objective sense: MINIMIZE\n");
      } else {
        cut_line_end(r->line);
        return mps_error(r->env, KLVERR_BAD_OBJ_SENSE, (long long)r->lineno, p);
      }
      sense_given = true;
      if (!mps_next_line(r) && r->rstatus) return r->rstatus;
      st = skip_until(r, {"OBJNAME", "REFROW", "ROWS"});
      if (st) return st;
    }
  }
  if (!sense_given) {
    r->objsense = 1;
    if (r->selected_msgs) mps_printf(r->env, MPS_CH_RESULTS, "Selected objective sense:  MINIMIZE\n");
  }
  if (mps_header_is(r, "OBJNAME")) {
    if (!mps_next_line(r) && r->rstatus) return r->rstatus;
    if (r->line[0] && !mps_is_header(r)) {
      if (r->fixed) {
        // The name may hold blanks: the whole line trimmed.
        const char *p = r->line;
        while (*p == ' ' || *p == '\t') p++;
        size_t n = 0;
        while (p[n] && p[n] != '\n' && p[n] != '\r' && n < MPS_NAME_MAX) n++;
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) n--;
        std::memcpy(r->t1, p, n);
        r->t1[n] = '\0';
      } else {
        mps_tok_name(r, r->line, r->t1);
      }
      st = set_text(r, &r->objname, r->t1);
      if (st) return st;
      if (!mps_next_line(r) && r->rstatus) return r->rstatus;
      st = skip_until(r, {"REFROW", "ROWS"});
      if (st) return st;
    }
  }
  if (mps_header_is(r, "REFROW")) {
    if (!mps_next_line(r) && r->rstatus) return r->rstatus;
    if (r->line[0] && !mps_is_header(r)) {
      mps_tok_name(r, r->line, r->t1);
      st = set_text(r, &r->refrow, r->t1);
      if (st) return st;
      if (!mps_next_line(r) && r->rstatus) return r->rstatus;
    }
  }
  if (!mps_header_is(r, "ROWS")) return mps_error(r->env, KLVERR_NO_ROWS_SECTION, (long long)r->lineno);
  return 0;
}

// Data lines of ROWS, USERCUTS or LAZYCONS; free_allowed is false for the
// cut sections.
int read_row_lines(mps_reader *r, bool free_allowed) {
  for (;;) {
    if (!mps_next_line(r)) return r->rstatus;
    if (mps_is_header(r)) return 0;
    char letter = 0;
    if (r->fixed) {
      int st = mps_fixed_field(r, 1, r->t1);
      if (!st) st = mps_fixed_field(r, 2, r->t2);
      if (st) return st;
      unsigned char c = (unsigned char)r->t1[0];
      if (!r->t1[0] || r->t1[1] || !(r->cc.c[c] & MPS_CC_SENSE))
        return mps_error(r->env, KLVERR_NO_ROW_SENSE, (long long)r->lineno);
      letter = (char)(c >= 'a' ? c - 'a' + 'A' : c);
    } else {
      const char *after = nullptr;
      if (!mps_scan_sense(r->line + 1, &r->cc, &letter, &after))
        return mps_error(r->env, KLVERR_NO_ROW_SENSE, (long long)r->lineno);
      mps_tok_name(r, after, r->t2);
    }
    if (!r->t2[0]) return mps_error(r->env, KLVERR_NO_ROW_NAME, (long long)r->lineno);
    if (!free_allowed && letter == 'N')
      return mps_error(r->env, KLVERR_BAD_LAZY_UCUT, (long long)r->lineno);
    int st = add_row(r, letter, r->t2);
    if (st) return st;
  }
}

int select_objective(mps_reader *r) {
  int st = nameset_build_index_unlocked(r->a, r->rownames);
  if (st) return st;
  int obj = -1;
  if (r->objname) {
    int i = mps_find_row(r, r->objname);
    if (i >= 0 && r->sense[i] == 'N') {
      obj = i;
    } else {
      mps_printf(r->env, MPS_CH_WARNING, "Warning:  Specified objective '%.255s' not found.\n",
                 r->objname);
      env_free_and_null(r->env, r->objname);
    }
  }
  if (obj < 0) {
    for (int i = 0; i < r->nrows_rows; i++)
      if (r->sense[i] == 'N') {
        obj = i;
        break;
      }
    if (obj < 0) return mps_error(r->env, KLVERR_NO_OBJECTIVE, (long long)r->lineno);
    st = set_text(r, &r->objname, nameset_get(r->rownames, obj));
    if (st) return st;
  }
  // Repeated row names.
  int64_t repeats = 0;
  for (int i = 0; i < r->nrows; i++) {
    const char *name = nameset_get(r->rownames, i);
    if (mps_find_row(r, name) != i) {
      if (repeats < MPS_WARN_LIMIT) mps_error(r->env, KLVERR_ROW_REPEATS, name);
      repeats++;
    }
  }
  detclock_charge(r->clock, (uint64_t)r->nrows);
  if (repeats > MPS_WARN_LIMIT)
    mps_error(r->env, KLVERR_ROW_REPEAT_PRINT, (long long)(repeats - MPS_WARN_LIMIT));
  if (repeats) return -KLVERR_ROW_REPEATS;
  // The objective row leaves the rows.
  nameset_delete(r->a, r->rownames, obj);
  std::memmove(r->sense + obj, r->sense + obj + 1, (size_t)(r->nrows - obj - 1));
  r->nrows--;
  r->nrows_rows--;
  r->uc_begin--, r->uc_end--, r->lc_begin--, r->lc_end--;
  int64_t nfree = 0;
  for (int i = 0; i < r->nrows; i++)
    if (r->sense[i] == 'N') nfree++;
  if (r->selected_msgs) {
    if (nfree == 0)
      mps_printf(r->env, MPS_CH_RESULTS, "Selected objective  name:  %.255s\n", r->objname);
    else if (nfree == 1)
      mps_printf(r->env, MPS_CH_RESULTS, "Selected objective  name:  %.255s  [1 free row deleted]\n",
                 r->objname);
    else
      mps_printf(r->env, MPS_CH_RESULTS,
                 "Selected objective  name:  %.255s  [%lld free rows deleted]\n", r->objname,
                 (long long)nfree);
  }
  if (r->nrows > MPS_MAX_ROWS) return KLVERR_TOO_MANY_ROWS;
  int64_t n = r->nrows > 0 ? r->nrows : 1;
  r->rhs = env_calloc_array<double>(r->env, n);
  r->rng = env_calloc_array<double>(r->env, n);
  r->rowmap = env_alloc_array<int>(r->env, n);
  if (!r->rhs || !r->rng || !r->rowmap) return KLVERR_NO_MEMORY;
  int k = 0;
  for (int i = 0; i < r->nrows; i++) r->rowmap[i] = r->sense[i] == 'N' ? -1 : k++;
  return 0;
}

// ---------------------------------------------------------------------------
// COLUMNS

// Fields of an entry line: name, row, number [, row, number].
int entry_fields(mps_reader *r, char *name, char *row1, char *num1, char *row2, char *num2,
                 char *code) {
  code[0] = '\0';
  row2[0] = num2[0] = '\0';
  if (r->fixed) {
    int st = mps_fixed_field(r, 1, code);
    if (!st) st = mps_fixed_field(r, 2, name);
    if (!st) st = mps_fixed_field(r, 3, row1);
    if (st) return st;
    bool marker = std::strncmp(row1, "'MARKER'", 8) == 0;
    if (marker) {
      // Marker lines: the keyword stands in the number field or in the fifth.
      st = mps_fixed_field(r, 4, num1);
      if (!st && !num1[0]) st = mps_fixed_field(r, 5, num1);
      return st;
    }
    st = mps_fixed_field(r, 4, num1);
    if (!st) st = mps_fixed_field(r, 5, row2);
    if (!st) st = mps_fixed_field(r, 6, num2);
    return st;
  }
  const char *p = mps_tok_name(r, r->line, name);
  p = mps_tok_name(r, p, row1);
  p = mps_tok_number(r, p, num1);
  while (mps_is_space((unsigned char)*p)) p++;
  if (*p) {
    p = mps_tok_name(r, p, row2);
    mps_tok_number(r, p, num2);
  }
  return 0;
}

int read_columns(mps_reader *r) {
  if (!mps_header_is(r, "COLUMNS"))
    return mps_error(r->env, KLVERR_NO_COLUMNS_SECTION, (long long)r->lineno);
  bool in_int = false, in_sos = false;
  char *name = r->t1, *row1 = r->t2, *num1 = r->f1, *row2 = r->t3, *num2 = r->f2;
  char code[MPS_NAME_MAX + 1];
  for (;;) {
    if (!mps_next_line(r)) {
      if (r->rstatus) return r->rstatus;
      break;
    }
    if (mps_is_header(r)) break;
    int st = entry_fields(r, name, row1, num1, row2, num2, code);
    if (st) return st;
    // Typed SOS marker: S1 or S2, the set name, 'MARKER', the keyword.
    char sostype[3] = {0, 0, 0};
    if (r->fixed) {
      if (code[0] == 'S' && std::strlen(code) == 2 && std::strncmp(row1, "'MARKER'", 8) == 0) {
        sostype[0] = code[0];
        sostype[1] = code[1];
      }
    } else if (std::strlen(name) == 2 && name[0] == 'S' && std::strncmp(num1, "'MARKER'", 8) == 0) {
      sostype[0] = name[0];
      sostype[1] = name[1];
      std::memmove(name, row1, std::strlen(row1) + 1);
      std::memmove(row1, num1, std::strlen(num1) + 1);
      std::snprintf(num1, MPS_NAME_MAX + 1, "%s", row2);
      row2[0] = num2[0] = '\0';
    }
    bool same = r->ncols > 0 && std::strcmp(name, nameset_get(r->colnames, r->ncols - 1)) == 0;
    if (!same && std::strncmp(row1, "'MARKER'", 8) == 0) {
      char kw[9] = {0};
      for (int q = 0; q < 8 && num1[q]; q++) kw[q] = num1[q];
      if (std::strcmp(kw, "'INTORG'") == 0) {
        if (in_int) return mps_error(r->env, KLVERR_EXTRA_INTORG, (long long)r->lineno);
        in_int = true;
      } else if (std::strcmp(kw, "'INTEND'") == 0) {
        if (!in_int) return mps_error(r->env, KLVERR_EXTRA_INTEND, (long long)r->lineno);
        in_int = false;
      } else if (std::strcmp(kw, "'SOSORG'") == 0) {
        if (in_sos) return mps_error(r->env, KLVERR_EXTRA_SOSORG, (long long)r->lineno);
        char type = '1';
        if (sostype[0]) {
          if (sostype[1] == '1' || sostype[1] == '2') type = sostype[1];
          else
            return mps_error(r->env, KLVERR_BAD_SOS_TYPE, (long long)r->lineno, sostype[0],
                             sostype[1]);
        }
        st = add_sos_set(r, type, name);
        if (st) return st;
        in_sos = true;
      } else if (std::strcmp(kw, "'SOSEND'") == 0) {
        if (!in_sos) return mps_error(r->env, KLVERR_EXTRA_SOSEND, (long long)r->lineno);
        in_sos = false;
      } else {
        mps_printf(r->env, MPS_CH_WARNING, "Line %lld:  Unidentified MARKER found. Ignored.\n",
                   (long long)r->lineno);
      }
      continue;
    }
    if (!same) {
      st = add_col(r, name, in_int ? 'B' : 'C');
      if (st) return st;
      if (in_sos) {
        st = mps_add_sos_member(r, r->ncols - 1, 0.0);
        if (st) return st;
      }
    }
    int j = r->ncols - 1;
    for (int pair = 0; pair < 2; pair++) {
      const char *row = pair == 0 ? row1 : row2;
      const char *num = pair == 0 ? num1 : num2;
      if (pair == 1 && !row[0] && !num[0]) break;
      if (row[0] == '$') break;
      double v = 0;
      st = mps_number(r, num, &v, true);
      if (st) return st;
      if (r->objname && std::strcmp(row, r->objname) == 0) {
        r->obj[j] = v;
        continue;
      }
      int i = mps_find_row(r, row);
      if (i < 0) return mps_report_error(r->env, KLVERR_ROW_UNKNOWN, row, r->lineno);
      st = add_entry(r, i, v);
      if (st) return st;
      if (in_sos && r->refrow && std::strcmp(row, r->refrow) == 0 && r->nsosnz > 0 &&
          r->sosind[r->nsosnz - 1] == j)
        r->soswt[r->nsosnz - 1] = v;
    }
  }
  if (r->nsos > 0 && !r->refrow) {
    for (int s = 0; s < r->nsos; s++) {
      int64_t end = s + 1 < r->nsos ? r->sosbeg[s + 1] : r->nsosnz;
      for (int64_t k = r->sosbeg[s]; k < end; k++) r->soswt[k] = (double)(k - r->sosbeg[s] + 1);
    }
  }
  return nameset_build_index_unlocked(r->a, r->colnames);
}

// ---------------------------------------------------------------------------
// RHS and RANGES

// Fields of a set line: set name, row, number [, row, number].
int set_fields(mps_reader *r, char *set, char *row1, char *num1, char *row2, char *num2) {
  row2[0] = num2[0] = '\0';
  if (r->fixed) {
    int st = mps_fixed_field(r, 2, set);
    if (!st) st = mps_fixed_field(r, 3, row1);
    if (!st) st = mps_fixed_field(r, 4, num1);
    if (!st) st = mps_fixed_field(r, 5, row2);
    if (!st) st = mps_fixed_field(r, 6, num2);
    return st;
  }
  return entry_fields(r, set, row1, num1, row2, num2, r->t4);
}

int read_rhs(mps_reader *r) {
  if (!mps_header_is(r, "RHS")) {
    mps_printf(r->env, MPS_CH_WARNING, "Warning, line %lld:  %s section missing or out of order.\n",
               (long long)r->lineno, "RHS");
    return 0;
  }
  char *set = r->t1, *row1 = r->t2, *num1 = r->f1, *row2 = r->t3, *num2 = r->f2;
  bool first_line = true, seen_other = false;
  for (;;) {
    if (!mps_next_line(r)) return r->rstatus;
    if (mps_is_header(r)) return 0;
    int st = set_fields(r, set, row1, num1, row2, num2);
    if (st) return st;
    if (first_line) {
      st = set_text(r, &r->rhsname, set);
      if (st) return st;
      if (r->selected_msgs)
        mps_printf(r->env, MPS_CH_RESULTS, "Selected %-10s name:  %.255s\n", "RHS", set);
      first_line = false;
    }
    bool in_first = std::strcmp(set, r->rhsname) == 0;
    if (!in_first) seen_other = true;
    else if (seen_other)
      return mps_error(r->env, KLVERR_RIM_REPEATS, (long long)r->lineno, "RHS", set);
    for (int pair = 0; pair < 2; pair++) {
      const char *row = pair == 0 ? row1 : row2;
      const char *num = pair == 0 ? num1 : num2;
      if (pair == 1 && !row[0] && !num[0]) break;
      if (row[0] == '$') break;
      double v = 0;
      st = mps_number(r, num, &v, true);
      if (st) return st;
      int i = mps_find_row(r, row);
      if (i >= 0) {
        if (in_first) r->rhs[i] = v;
      } else if (r->objname && std::strcmp(row, r->objname) == 0) {
        if (in_first) r->objconst = -v;
      } else {
        return mps_report_error(r->env, KLVERR_ROW_UNKNOWN, row, r->lineno);
      }
    }
  }
}

int read_ranges(mps_reader *r) {
  if (!mps_header_is(r, "RANGES")) {
    static const char *const after[] = {"BOUNDS", "QMATRIX", "QCMATRIX", "QUADOBJ",
                                         "PWLNAM", "PWLCONSTRAINTS", "SOS", "INDICATORS",
                                         "ENDATA"};
    for (const char *kw : after)
      if (mps_header_is(r, kw)) return 0;
    return mps_error(r->env, KLVERR_BAD_SECTION_BOUNDS, (long long)r->lineno);
  }
  char *set = r->t1, *row1 = r->t2, *num1 = r->f1, *row2 = r->t3, *num2 = r->f2;
  bool first_line = true, seen_other = false;
  for (;;) {
    if (!mps_next_line(r)) return r->rstatus;
    if (mps_is_header(r)) return 0;
    int st = set_fields(r, set, row1, num1, row2, num2);
    if (st) return st;
    if (first_line) {
      st = set_text(r, &r->rngname, set);
      if (st) return st;
      if (r->selected_msgs)
        mps_printf(r->env, MPS_CH_RESULTS, "Selected %-10s name:  %.255s\n", "range", set);
      first_line = false;
    }
    bool in_first = std::strcmp(set, r->rngname) == 0;
    if (!in_first) seen_other = true;
    else if (seen_other)
      return mps_error(r->env, KLVERR_RIM_REPEATS, (long long)r->lineno, "RANGES", set);
    for (int pair = 0; pair < 2; pair++) {
      const char *row = pair == 0 ? row1 : row2;
      const char *num = pair == 0 ? num1 : num2;
      if (pair == 1 && !row[0] && !num[0]) break;
      if (row[0] == '$') break;
      double v = 0;
      st = mps_number(r, num, &v, true);
      if (st) return st;
      int i = mps_find_row(r, row);
      if (i < 0) {
        if (r->objname && std::strcmp(row, r->objname) == 0) {
          mps_printf(r->env, MPS_CH_WARNING, "Warning:  Objective coefficient in %s section ignored.\n",
                     "RANGES");
          continue;
        }
        return mps_report_error(r->env, KLVERR_ROW_UNKNOWN, row, r->lineno);
      }
      if (!in_first) continue;
      char s = r->sense[i];
      if (s == 'N') {
        mps_printf(r->env, MPS_CH_WARNING, "Warning:  %s '%.255s' value for free row '%.255s' ignored.\n",
                   "RANGES", set, row);
        break;
      }
      if (s == 'R') return mps_error(r->env, KLVERR_RIM_ROW_REPEATS, "RANGES", set, row);
      r->rng[i] = s == 'G' ? (v < 0 ? -v : v) : s == 'L' ? (v < 0 ? v : -v) : v;
      r->sense[i] = 'R';
      r->nranges++;
    }
  }
}

// ---------------------------------------------------------------------------
// Completion

int complete(mps_reader *r, rw_problem_data *rd) {
  klvenv *env = r->env;
  r->matbeg[r->ncols] = r->nnz;
  // 1. Entries of each column by row; repeated rows fail the read.
  int64_t repeats = 0;
  for (int j = 0; j < r->ncols; j++) {
    int64_t b = r->matbeg[j], e = r->matbeg[j + 1];
    if (e - b > 1) mps_sort_int_pairs(e - b, r->matind + b, (uint64_t *)(r->matval + b), r->clock);
    for (int64_t k = b + 1; k < e; k++)
      if (r->matind[k] == r->matind[k - 1]) {
        mps_error(env, KLVERR_COL_ROW_REPEATS, nameset_get(r->colnames, j),
                  nameset_get(r->rownames, r->matind[k]));
        repeats++;
      }
  }
  if (repeats) return -KLVERR_COL_ROW_REPEATS;
  // 2. Quadratic constraints, user cuts, lazy constraints and indicators.
  int st = mps_complete_special_rows(r, rd);
  if (st) return st;
  // 3. A blank RHS name.
  if (!r->rhsname || !r->rhsname[0]) {
    if (mps_find_col(r, "rhs") >= 0) {
      mps_printf(env, MPS_CH_WARNING,
                 "Warning:  Blank RHS name unchanged.  Column with name 'rhs' already exists.\n");
      st = set_text(r, &r->rhsname, "");
    } else {
      mps_printf(env, MPS_CH_WARNING, "Warning:  Blank RHS name changed to 'rhs'.\n");
      st = set_text(r, &r->rhsname, "rhs");
    }
    if (st) return st;
  }
  // 5. Repeated column names are reported; both columns stay.
  int64_t colrep = 0;
  for (int j = 0; j < r->ncols; j++) {
    const char *name = nameset_get(r->colnames, j);
    if (mps_find_col(r, name) != j) {
      if (colrep < MPS_WARN_LIMIT) mps_error(env, KLVERR_COL_REPEATS, name);
      colrep++;
    }
  }
  if (colrep > MPS_WARN_LIMIT)
    mps_error(env, KLVERR_COL_REPEAT_PRINT, (long long)(colrep - MPS_WARN_LIMIT));
  detclock_charge(r->clock, (uint64_t)r->ncols);
  // 6. Spaces.
  if ((int64_t)r->ncols > MPS_MAX_COLS || (int64_t)r->ncols + r->nranges > INT_MAX)
    return KLVERR_TOO_MANY_COLS;
  if (r->nnz > MPS_MAX_NZ - r->nranges) return KLVERR_TOO_MANY_COEFFS;
  int64_t colspace = (int64_t)r->ncols + r->nranges + r->col_hint;
  if (colspace > INT_MAX) colspace = INT_MAX;
  if (colspace < 1) colspace = 1;
  int64_t nzspace = r->nnz + r->nranges;
  nzspace = nzspace > MPS_MAX_NZ - r->nz_hint ? MPS_MAX_NZ : nzspace + r->nz_hint;
  if (nzspace < 1) nzspace = 1;
  // 7. Entries of rows that left, dropped; per-column counts.
  int *matcnt = env_alloc_array<int>(env, colspace);
  if (!matcnt) return KLVERR_NO_MEMORY;
  rd->matcnt = matcnt;
  int64_t out = 0;
  for (int j = 0; j < r->ncols; j++) {
    int64_t b = r->matbeg[j], e = r->matbeg[j + 1];
    r->matbeg[j] = out;
    for (int64_t k = b; k < e; k++) {
      int i = r->rowmap[r->matind[k]];
      if (i < 0) continue;
      r->matind[out] = i;
      r->matval[out++] = r->matval[k];
    }
    int64_t cnt = out - r->matbeg[j];
    matcnt[j] = (int)cnt;
  }
  detclock_charge(r->clock, (uint64_t)r->nnz);
  r->nnz = out;
  // 8. Rows: names, senses, right-hand sides and ranges through the map.
  int kept = 0;
  for (int i = 0; i < r->nrows; i++)
    if (r->rowmap[i] >= 0) kept++;
  int64_t rowspace = (int64_t)kept + r->row_hint;
  if (rowspace > INT_MAX) rowspace = INT_MAX;
  if (rowspace < 1) rowspace = 1;
  rd->sense = env_alloc_array<char>(env, rowspace);
  rd->rhs = env_alloc_array<double>(env, rowspace);
  rd->rowname = env_calloc_array<char *>(env, rowspace);
  if (r->nranges > 0) rd->rngval = env_calloc_array<double>(env, rowspace);
  if (!rd->sense || !rd->rhs || !rd->rowname || (r->nranges > 0 && !rd->rngval))
    return KLVERR_NO_MEMORY;
  int64_t text = 0;
  for (int i = 0; i < r->nrows; i++)
    if (r->rowmap[i] >= 0) text += (int64_t)std::strlen(nameset_get(r->rownames, i)) + 1;
  rd->rownamestore = env_alloc_array<char>(env, text > 0 ? text : 1);
  if (!rd->rownamestore) return KLVERR_NO_MEMORY;
  int64_t pos = 0;
  for (int i = 0; i < r->nrows; i++) {
    int m = r->rowmap[i];
    if (m < 0) continue;
    rd->sense[m] = r->sense[i];
    rd->rhs[m] = r->rhs[i];
    if (rd->rngval) rd->rngval[m] = r->rng[i];
    const char *name = nameset_get(r->rownames, i);
    size_t n = std::strlen(name) + 1;
    std::memcpy(rd->rownamestore + pos, name, n);
    rd->rowname[m] = rd->rownamestore + pos;
    pos += (int64_t)n;
  }
  detclock_charge(r->clock, (uint64_t)r->nrows + (uint64_t)text);
  rd->nrows = kept;
  rd->rowspace = (int)rowspace;
  rd->rownamespace = text;
  // 9. Columns: arrays of the space, packed names.
  if (!mps_regrow(r, r->obj, colspace) || !mps_regrow(r, r->lb, colspace) ||
      !mps_regrow(r, r->ub, colspace) || !mps_regrow(r, r->ctype, colspace) ||
      !mps_regrow(r, r->matbeg, colspace) || !mps_regrow(r, r->matind, nzspace) ||
      !mps_regrow(r, r->matval, nzspace))
    return KLVERR_NO_MEMORY;
  int64_t ctext = 0;
  for (int j = 0; j < r->ncols; j++) ctext += (int64_t)std::strlen(nameset_get(r->colnames, j)) + 1;
  rd->colname = env_calloc_array<char *>(env, colspace);
  rd->colnamestore = env_alloc_array<char>(env, ctext > 0 ? ctext : 1);
  if (!rd->colname || !rd->colnamestore) return KLVERR_NO_MEMORY;
  pos = 0;
  for (int j = 0; j < r->ncols; j++) {
    const char *name = nameset_get(r->colnames, j);
    size_t n = std::strlen(name) + 1;
    std::memcpy(rd->colnamestore + pos, name, n);
    rd->colname[j] = rd->colnamestore + pos;
    pos += (int64_t)n;
  }
  detclock_charge(r->clock, (uint64_t)ctext);
  rd->colnamespace = ctext;
  // 10. Indicator columns become binary.
  if (rd->indicators && rd->indicators->rows > 0) {
    st = mps_fix_indicator_vars(env, rd->colname, rd->indicators->indvar, rd->indicators->rows,
                                    r->ctype, r->lb, r->ub);
    if (st) return st;
  }
  // 11. Empty numeric fields.
  if (r->empty_field)
    mps_printf(env, MPS_CH_WARNING, "Warning:  Empty numeric fields read as zeros.\n");

  // Hand everything over.
  rd->ncols = r->ncols;
  rd->colspace = (int)colspace;
  rd->nzspace = nzspace;
  rd->objsense = r->objsense;
  rd->objconst = r->objconst;
  auto hand = [](auto *&to, auto *&from) {
    to = from;
    from = nullptr;
  };
  hand(rd->obj, r->obj);
  hand(rd->lb, r->lb);
  hand(rd->ub, r->ub);
  hand(rd->ctype, r->ctype);
  hand(rd->matbeg, r->matbeg);
  hand(rd->matind, r->matind);
  hand(rd->matval, r->matval);
  hand(rd->probname, r->probname);
  hand(rd->objname, r->objname);
  hand(rd->rhsname, r->rhsname);
  hand(rd->rngname, r->rngname);
  hand(rd->bndname, r->bndname);
  if (r->nsos > 0) {
    rd->numsos = r->nsos;
    rd->numsosnz = r->nsosnz;
    hand(rd->sostype, r->sostype);
    hand(rd->sosbeg, r->sosbeg);
    hand(rd->sosind, r->sosind);
    hand(rd->soswt, r->soswt);
    hand(rd->sosname, r->sosnames);
  }
  if (r->npwl > 0) {
    rd->npwl = r->npwl;
    hand(rd->pwl, r->pwl);
    r->npwl = 0;
  }
  if (r->qc && r->qc->count > 0) hand(rd->qcons, r->qc);
  return 0;
}

// One reading of the file in one layout.
int read_once(mps_reader *r, rw_problem_data *rd) {
  klvenv *env = r->env;
  r->line = (char *)env_alloc(env, MPS_LINE_BUFSIZE);
  if (!r->line) return KLVERR_NO_MEMORY;
  r->line[0] = '\0';
  // Initial capacities.
  int64_t rowcap = param_int(env, KLV_PARAM_ROWREADLIM);
  int64_t colcap = param_int(env, KLV_PARAM_COLREADLIM);
  int64_t nzcap = param_long(env, KLV_PARAM_NZREADLIM);
  if (nzcap < 2) nzcap = 1;
  if (rowcap < r->row_hint) rowcap = r->row_hint;
  if (colcap < r->col_hint) colcap = r->col_hint;
  if (nzcap < r->nz_hint) nzcap = r->nz_hint;
  if (rowcap < 1) rowcap = 1;
  if (colcap < 1) colcap = 1;
  if (rowcap > MPS_MAX_ELEMENTS || colcap > MPS_MAX_ELEMENTS || nzcap > MPS_MAX_ELEMENTS)
    return KLVERR_LIMITS_TOO_BIG;
  // The first blocks stay small whatever the limits ask for: the arrays grow
  // with what the file holds, so a small file costs little.
  rowcap = std::min<int64_t>(rowcap, 4096);
  colcap = std::min<int64_t>(colcap, 4096);
  nzcap = std::min<int64_t>(nzcap, 16384);
  int st = 0;
  r->sense = env_alloc_array<char>(env, rowcap);
  r->obj = env_alloc_array<double>(env, colcap);
  r->lb = env_alloc_array<double>(env, colcap);
  r->ub = env_alloc_array<double>(env, colcap);
  r->ctype = env_alloc_array<char>(env, colcap);
  r->matbeg = env_alloc_array<int64_t>(env, colcap + 1);
  r->matind = env_alloc_array<int>(env, nzcap);
  r->matval = env_alloc_array<double>(env, nzcap);
  if (!r->sense || !r->obj || !r->lb || !r->ub || !r->ctype || !r->matbeg || !r->matind ||
      !r->matval)
    return KLVERR_NO_MEMORY;
  r->rowcap = (int)rowcap;
  r->colcap = (int)colcap;
  r->nzcap = nzcap;
  r->rownames = nameset_create(r->a, (int)rowcap, 17 * rowcap, 'c', 0, &st);
  if (!r->rownames) return st ? st : KLVERR_NO_MEMORY;
  nameset_set_name_increment(r->rownames, 30000);
  nameset_set_text_increment(r->rownames, 510000);
  nameset_set_growth_mode(r->rownames, 0);
  r->colnames = nameset_create(r->a, (int)colcap, 17 * colcap, 'c', 0, &st);
  if (!r->colnames) return st ? st : KLVERR_NO_MEMORY;
  nameset_set_name_increment(r->colnames, 60000);
  nameset_set_text_increment(r->colnames, 1020000);
  nameset_set_growth_mode(r->colnames, 0);

  mps_printf(env, MPS_CH_LOG, "\n");
  if (!mps_next_line(r) && r->rstatus) return r->rstatus;
  if (!mps_header_is(r, "NAME")) return mps_error(env, KLVERR_NO_NAME_SECTION, (long long)r->lineno);
  st = read_headers(r);
  if (st) return st;
  // ROWS, USERCUTS, LAZYCONS.
  st = read_row_lines(r, true);
  if (st) return st;
  r->nrows_rows = r->nrows;
  r->uc_begin = r->uc_end = r->nrows;
  if (mps_header_is(r, "USERCUTS")) {
    st = read_row_lines(r, false);
    if (st) return st;
    r->uc_end = r->nrows;
  }
  r->lc_begin = r->lc_end = r->nrows;
  if (mps_header_is(r, "LAZYCONS")) {
    st = read_row_lines(r, false);
    if (st) return st;
    r->lc_end = r->nrows;
  }
  st = select_objective(r);
  if (!st) st = read_columns(r);
  if (!st) st = read_rhs(r);
  if (!st) st = read_ranges(r);
  if (!st) st = mps_read_bounds(r);
  if (!st && mps_header_is(r, "SOS")) st = mps_read_sos(r);
  while (!st && r->want_quad &&
         (mps_header_is(r, "QMATRIX") || mps_header_is(r, "QCMATRIX") || mps_header_is(r, "QUADOBJ")))
    st = mps_read_quadratic(r);
  if (!st && mps_header_is(r, "INDICATORS")) st = mps_read_indicators(r);
  if (!st && mps_header_is(r, "PWLNAM")) st = mps_read_pwl(r);
  if (st) return st;
  if (r->line[0] == '\0') {
    mps_printf(env, MPS_CH_WARNING, "Warning, line %lld:  'ENDATA' missing.\n", (long long)r->lineno);
  } else if (!mps_header_is(r, "ENDATA")) {
    return mps_error(env, KLVERR_BAD_SECTION_ENDATA, (long long)r->lineno);
  }
  return complete(r, rd);
}

int read_layout(klvenv *env, chan_file *ch, rw_problem_data *rd, int fixed, int64_t *lines) {
  mps_reader *r = (mps_reader *)env_calloc(env, 1, sizeof(mps_reader));
  if (!r) return KLVERR_NO_MEMORY;
  r->env = env;
  r->a = env_allocator(env);
  r->ch = ch;
  r->clock = env_clock(env);
  r->fixed = fixed;
  r->selected_msgs = param_int(env, 1117) == 1;
  mps_init_char_classes(&r->cc);
  r->row_hint = rd->rowspace < 0 ? 0 : rd->rowspace;
  r->col_hint = rd->colspace < 0 ? 0 : rd->colspace;
  r->nz_hint = rd->nzspace < 0 ? 0 : rd->nzspace;
  r->want_quad = rd->qnz >= 0;
  int st = read_once(r, rd);
  *lines = r->lineno;
  if (r->trunc > MPS_WARN_LIMIT)
    mps_printf(env, MPS_CH_WARNING, "%lld truncation warning messages not printed.\n",
               (long long)(r->trunc - MPS_WARN_LIMIT));
  free_state(r);
  env_free(env, r);
  if (st) rw_problem_data_release(env, rd);
  return st;
}

// Failures that a reading in the other layout could mend.
bool layout_failure(int st) {
  return st < 0 && st != -KLVERR_LINE_TOO_LONG && st != -KLVERR_NO_NAME_SECTION;
}

}  // namespace

int mps_read_problem(klvenv *env, const char *filename, chan_file *ch, rw_problem_data *rd,
                     int layout) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!filename || !ch || !rd) return KLVERR_NULL_POINTER;
  if (rd->qnz < 0) return KLVERR_BAD_ARGUMENT;
  // The capacity hints, kept for a second reading.
  rw_problem_data hints = *rd;
  auto restore_hints = [&]() {
    rw_problem_data_release(env, rd);
    rd->rowspace = hints.rowspace;
    rd->colspace = hints.colspace;
    rd->nzspace = hints.nzspace;
    rd->colnamespace = hints.colnamespace;
    rd->rownamespace = hints.rownamespace;
    rd->qnz = hints.qnz;
  };
  int64_t lines = 0;
  if (layout != MPS_LAYOUT_AUTO) return read_layout(env, ch, rd, layout == MPS_LAYOUT_FIXED, &lines);

  mps_deferral free_msgs;
  mps_defer_begin(&free_msgs, env);
  int st = read_layout(env, ch, rd, 0, &lines);
  if (st == 0 || !layout_failure(st) || chan_rewind(ch) != 0) {
    mps_defer_end(&free_msgs, true);
    return st;
  }
  restore_hints();
  mps_deferral fixed_msgs;
  mps_defer_begin(&fixed_msgs, env);
  int64_t fixed_lines = 0;
  int fst = read_layout(env, ch, rd, 1, &fixed_lines);
  if (fst == 0 || fixed_lines > lines) {
    mps_defer_end(&free_msgs, false);
    mps_defer_end(&fixed_msgs, true);
    return fst;
  }
  mps_defer_end(&fixed_msgs, false);
  mps_defer_end(&free_msgs, true);
  return st;
}
