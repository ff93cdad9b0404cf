// The BOUNDS section of the MPS reader: bound types, the rules for negative
// and zero upper bounds and semi-continuous lower bounds, and the final
// types of integer columns.
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/mpsread_int.h"
#include "kalvo.h"
#include "util/sort.h"

namespace {

enum : unsigned char { HAS_LO = 1, HAS_UP = 2 };

struct bound_work {
  double *lb;
  double *ub;
  unsigned char *flags;
  int *mark;     // number of the set that last touched the column, -1 for none
  int *touched;  // columns touched in the current set
  int ntouched;
  int *semi;     // columns of type 'S' after the first set
  int nsemi;
  int *order;    // columns tested after a later set
};

void free_work(klvenv *env, bound_work *w) {
  env_free_and_null(env, w->lb);
  env_free_and_null(env, w->ub);
  env_free_and_null(env, w->flags);
  env_free_and_null(env, w->mark);
  env_free_and_null(env, w->touched);
  env_free_and_null(env, w->semi);
  env_free_and_null(env, w->order);
}

struct warn_counter {
  int64_t n = 0;
  bool take() { return n++ < MPS_WARN_LIMIT; }
  void summary(klvenv *env, const char *fmt) {
    if (n > MPS_WARN_LIMIT) mps_printf(env, MPS_CH_WARNING, fmt, (long long)(n - MPS_WARN_LIMIT));
  }
};

// The checks after a set for one column (temporaries of the set).
void check_column(mps_reader *r, bound_work *w, int j, const char *set, warn_counter *c) {
  const char *name = nameset_get(r->colnames, j);
  double &l = w->lb[j];
  double u = w->ub[j];
  unsigned char f = w->flags[j];
  if (l <= -1e20 && !(f & HAS_UP)) {
    if (c[0].take())
      mps_printf(r->env, MPS_CH_WARNING, "Warning:  Column '%s' in bound '%s' is Free.\n", name, set);
  } else if (u <= 0 && !(f & HAS_LO)) {
    if (u < 0) {
      l = -1e20;
      if (c[1].take())
        mps_printf(r->env, MPS_CH_WARNING,
                   "Warning:  Lower bound on column '%s' in bound '%s'\n"
                   "          changed to minus infinity.\n",
                   name, set);
    } else if (c[2].take()) {
      mps_printf(r->env, MPS_CH_WARNING, "Warning:  Column '%s' in bound '%s' is Fixed.\n", name, set);
    }
  }
  if (r->ctype[j] == 'S' && !(f & HAS_LO) && std::fabs(u) > 1e-10) {
    l = 1;
    if (c[3].take())
      mps_printf(r->env, MPS_CH_WARNING,
                 "Warning:  Lower bound of 1.0 assumed for semi-continuous column \n"
                 "          '%s' in bound '%s'\n",
                 name, set);
  }
}

// End of a set: checks, and for the first set the final bounds and types.
int finish_set(mps_reader *r, bound_work *w, const char *set, bool first) {
  warn_counter c[5];
  if (first) {
    for (int j = 0; j < r->ncols; j++) check_column(r, w, j, set, c);
    detclock_charge(r->clock, (uint64_t)r->ncols);
  } else {
    // Only touched columns and semi-continuous ones can draw a message.
    int n = 0;
    for (int k = 0; k < w->ntouched; k++) w->order[n++] = w->touched[k];
    for (int k = 0; k < w->nsemi; k++) w->order[n++] = w->semi[k];
    sort_int_asc(n, w->order, r->clock);
    int last = -1;
    for (int k = 0; k < n; k++) {
      if (w->order[k] == last) continue;
      last = w->order[k];
      check_column(r, w, last, set, c);
    }
  }
  c[0].summary(r->env, "%lld Column-free warnings not printed.\n");
  c[1].summary(r->env, "%lld Minus-infinity warnings not printed.\n");
  c[2].summary(r->env, "%lld Column-fixed warnings not printed.\n");
  c[3].summary(r->env, "%lld semi-continuous bound warnings not printed.\n");
  if (first) {
    warn_counter nonint;
    auto integral_check = [&](double v, const char *name) {
      double f = v - std::floor(v + 1e-10);
      if (f > 1e-10 && f < 0.9999999999 && nonint.take())
        mps_printf(r->env, MPS_CH_WARNING,
                   "Warning:  Non-integral bound value %g for integer column '%.255s'.\n", v, name);
    };
    for (int j = 0; j < r->ncols; j++) {
      r->lb[j] = w->lb[j];
      r->ub[j] = w->ub[j];
      char &t = r->ctype[j];
      if (t == 'C' || t == 'S') continue;
      const char *name = nameset_get(r->colnames, j);
      unsigned char f = w->flags[j];
      if (f & HAS_UP) {
        integral_check(r->ub[j], name);
        if (t != 'N') {
          if (std::fabs(r->ub[j] - 1) > 1e-10) t = 'I';
          else if (r->lb[j] == 0) t = 'B';
        }
      }
      if (f & HAS_LO) {
        integral_check(r->lb[j], name);
        if (t != 'N' && (r->lb[j] != 0 || std::fabs(r->ub[j] - 1) > 1e-10)) t = 'I';
      }
      if (t == 'B') r->ub[j] = 1;
    }
    detclock_charge(r->clock, 2 * (uint64_t)r->ncols);
    nonint.summary(r->env, "%lld Bound-integrality warnings not printed.\n");
    // Semi-continuous columns are checked after every later set.
    for (int j = 0; j < r->ncols; j++)
      if (r->ctype[j] == 'S') w->semi[w->nsemi++] = j;
  }
  // Temporaries back to their defaults for the next set.
  if (first) {
    for (int j = 0; j < r->ncols; j++) {
      w->lb[j] = 0;
      w->ub[j] = 1e20;
      w->flags[j] = 0;
    }
  } else {
    for (int k = 0; k < w->ntouched; k++) {
      int j = w->touched[k];
      w->lb[j] = 0;
      w->ub[j] = 1e20;
      w->flags[j] = 0;
    }
  }
  w->ntouched = 0;
  return 0;
}

}  // namespace

int mps_read_bounds(mps_reader *r) {
  klvenv *env = r->env;
  for (int j = 0; j < r->ncols; j++)
    if (r->ctype[j] == 'B') r->ub[j] = 1;
  if (!mps_header_is(r, "BOUNDS")) {
    static const char *const after[] = {"QMATRIX", "QCMATRIX", "QUADOBJ", "PWLNAM", "PWLCONSTRAINTS",
                                         "SOS", "INDICATORS", "ENDATA"};
    for (const char *kw : after)
      if (mps_header_is(r, kw)) return 0;
    return mps_error(env, KLVERR_BAD_SECTION_QMATRIX, (long long)r->lineno);
  }
  bound_work w{};
  int64_t n = r->ncols > 0 ? r->ncols : 1;
  w.lb = env_alloc_array<double>(env, n);
  w.ub = env_alloc_array<double>(env, n);
  w.flags = env_calloc_array<unsigned char>(env, n);
  w.mark = env_alloc_array<int>(env, n);
  w.touched = env_alloc_array<int>(env, n);
  w.semi = env_alloc_array<int>(env, n);
  w.order = env_alloc_array<int>(env, 2 * n);
  if (!w.lb || !w.ub || !w.flags || !w.mark || !w.touched || !w.semi || !w.order) {
    free_work(env, &w);
    return KLVERR_NO_MEMORY;
  }
  for (int j = 0; j < r->ncols; j++) {
    w.lb[j] = 0;
    w.ub[j] = 1e20;
    w.mark[j] = -1;
  }
  char type[MPS_CODE_MAX + 1], *set = r->t1, *col = r->t2, *num = r->f1;
  char current[MPS_NAME_MAX + 1] = "";
  int nsets = 0;
  int st = 0;
  for (;;) {
    if (!mps_next_line(r)) {
      st = r->rstatus;
      break;
    }
    if (mps_is_header(r)) break;
    if (r->fixed) {
      char code[MPS_NAME_MAX + 1];
      st = mps_fixed_field(r, 1, code);
      if (!st) st = mps_fixed_field(r, 2, set);
      if (!st) st = mps_fixed_field(r, 3, col);
      if (!st) st = mps_fixed_field(r, 4, num);
      if (st) break;
      type[0] = code[0];
      type[1] = code[0] ? code[1] : '\0';
      type[2] = '\0';
    } else {
      const char *p = mps_scan_code(env, r->line, type, &r->cc, r->lineno, &r->trunc);
      p = mps_tok_name(r, p, set);
      p = mps_tok_name(r, p, col);
      mps_tok_number(r, p, num);
    }
    for (char *q = type; *q; q++)
      if (*q >= 'a' && *q <= 'z') *q = (char)(*q - 'a' + 'A');
    // A new set begins with a new name.
    if (nsets == 0 || std::strcmp(set, current) != 0) {
      if (nsets > 0) {
        st = finish_set(r, &w, current, nsets == 1);
        if (st) break;
        if (std::strcmp(set, r->bndname) == 0) {
          st = mps_error(env, KLVERR_RIM_REPEATS, (long long)r->lineno, "BOUNDS", set);
          break;
        }
      } else {
        env_free_and_null(env, r->bndname);
        size_t len = std::strlen(set);
        r->bndname = (char *)env_alloc(env, len + 1);
        if (!r->bndname) {
          st = KLVERR_NO_MEMORY;
          break;
        }
        std::memcpy(r->bndname, set, len + 1);
        if (r->selected_msgs)
          mps_printf(env, MPS_CH_RESULTS, "Selected %-10s name:  %.255s\n", "bound", set);
      }
      std::snprintf(current, sizeof current, "%s", set);
      nsets++;
    }
    bool first = nsets == 1;
    if (col[0] == '$') continue;
    double v = 0;
    st = mps_parse_double(env, num, &r->cc, r->lineno, &v);
    if (st) break;
    if (!type[0]) {
      st = mps_error(env, KLVERR_NO_BOUND_TYPE, (long long)r->lineno);
      break;
    }
    int j = mps_find_col(r, col);
    if (j < 0) {
      st = mps_report_error(env, KLVERR_COL_UNKNOWN, col, r->lineno);
      break;
    }
    if (w.mark[j] != nsets) {
      w.mark[j] = nsets;
      w.touched[w.ntouched++] = j;
    }
    unsigned char &f = w.flags[j];
    char &t = r->ctype[j];
    int fail = 0;
    bool empty_counts = true;
    if (!std::strcmp(type, "UP")) {
      if (f & HAS_UP) fail = KLVERR_UP_BOUND_REPEATS;
      else w.ub[j] = v, f |= HAS_UP;
    } else if (!std::strcmp(type, "LO")) {
      if (f & HAS_LO) fail = KLVERR_LO_BOUND_REPEATS;
      else w.lb[j] = v, f |= HAS_LO;
    } else if (!std::strcmp(type, "UI")) {
      if (f & HAS_UP) fail = KLVERR_UP_BOUND_REPEATS;
      else {
        w.ub[j] = v, f |= HAS_UP;
        if (first) t = 'I';
      }
    } else if (!std::strcmp(type, "LI")) {
      if (f & HAS_LO) fail = KLVERR_LO_BOUND_REPEATS;
      else {
        w.lb[j] = v, f |= HAS_LO;
        if (first) t = t == 'S' ? 'N' : 'I';
      }
    } else if (!std::strcmp(type, "FX")) {
      if (f) fail = KLVERR_EXTRA_FX_BOUND;
      else w.lb[j] = w.ub[j] = v, f = HAS_LO | HAS_UP;
    } else if (!std::strcmp(type, "FR")) {
      empty_counts = false;
      if (f) fail = KLVERR_EXTRA_FR_BOUND;
      else w.lb[j] = -1e20, w.ub[j] = 1e20, f = HAS_LO | HAS_UP;
    } else if (!std::strcmp(type, "MI")) {
      empty_counts = false;
      if (f & HAS_LO) fail = KLVERR_LO_BOUND_REPEATS;
      else w.lb[j] = -1e20, f |= HAS_LO;
    } else if (!std::strcmp(type, "PL")) {
      empty_counts = false;
      if (f & HAS_UP) fail = KLVERR_UP_BOUND_REPEATS;
      else w.ub[j] = 1e20, f |= HAS_UP;
    } else if (!std::strcmp(type, "BV")) {
      empty_counts = false;
      if (f) fail = KLVERR_EXTRA_BV_BOUND;
      else {
        w.lb[j] = 0, w.ub[j] = 1, f = HAS_LO | HAS_UP;
        if (first) t = 'B';
      }
    } else if (!std::strcmp(type, "SC")) {
      if (f & HAS_UP) fail = KLVERR_UP_BOUND_REPEATS;
      else {
        w.ub[j] = v, f |= HAS_UP;
        if (first) t = (t == 'I' || t == 'B') ? 'N' : 'S';
      }
    } else {
      st = mps_error(env, KLVERR_BAD_BOUND_TYPE, (long long)r->lineno, type);
      break;
    }
    if (fail) {
      st = mps_report_error(env, fail, nullptr, r->lineno);
      break;
    }
    if (empty_counts && !num[0]) r->empty_field = 1;
  }
  if (!st && nsets > 0) st = finish_set(r, &w, current, nsets == 1);
  free_work(env, &w);
  if (st) return st;
  if (nsets > 1)
    mps_printf(env, MPS_CH_WARNING,
               "Warning:  More than one bound set specified. Only the first set is used.\n");
  if (mps_header_is(r, "RANGES"))
    return mps_error(env, KLVERR_RANGE_SECTION_ORDER, (long long)r->lineno);
  return 0;
}
