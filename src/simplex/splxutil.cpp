// Simplex utilities: run settings, the bound classification and the shift of
// fixed columns, logical variables of rows, the basic right-hand side and the
// primal objective of a basic solution, and the basis files written during
// long runs.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/basisfile.h"
#include "lp/lp.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "util/chanfile.h"

// ---------------------------------------------------------------- run settings

namespace {
thread_local splx_settings_scope *settings_top = nullptr;
}

splx_settings_scope::splx_settings_scope(klvenv *e) : env(e), count(0), prev(settings_top) {
  settings_top = this;
}

splx_settings_scope::~splx_settings_scope() { settings_top = prev; }

void splx_settings_scope::set(int num, int v) {
  for (int k = 0; k < count; k++)
    if (number[k] == num) {
      value[k] = v;
      return;
    }
  if (count < 8) {
    number[count] = num;
    value[count] = v;
    count++;
  }
}

int splx_param_int(klvenv *env, int num) {
  for (splx_settings_scope *s = settings_top; s; s = s->prev) {
    if (s->env != env) continue;
    for (int k = 0; k < s->count; k++)
      if (s->number[k] == num) return s->value[k];
  }
  return param_int(env, num);
}

// ---------------------------------------------------------------- columns

double splx_col_dot(const klvlp *lp, int j, const double *y) {
  const lp_data *d = lp->data;
  if (j < d->ncols_rng) {
    double s = 0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) s += y[d->matind[k]] * d->matval[k];
    return s;
  }
  return y[d->slack_row[j - d->ncols_rng]] * d->slack_val[j - d->ncols_rng];
}

// ---------------------------------------------------------------- bounds

int splx_classify_bounds(klvenv *env, klvlp *lp, int *marks) {
  splx_work *w = lp->splx_work;
  if (!w) return KLVERR_NO_PROBLEM;
  if (w->bound_kinds_ok) return 0;
  lp_data *d = lp->data;
  const int nvars = d->ncols_slk, nmat = d->ncols_rng;
  for (int j = 0; j < nvars; j++) marks[j] = 0;
  int64_t nz = nvars - nmat;
  int nfree = 0, fixed_count = 0, st = 0;
  bool warned = false;
  for (int j = 0; j < nmat; j++) {
    const double l = d->lb[j], u = d->ub[j];
    nz += d->matcnt[j];
    if (l <= -SPLX_INF && u >= SPLX_INF) {
      nfree++;
    } else if (u < SPLX_INF && u - l < 1e-10) {
      if (u - l < -1e-10) {
        st = SPLX_CONTRADICTORY;
        if (!warned && lp->probtype != LPTYPE_NODELP && lp->probtype != LPTYPE_NODEQP &&
            lp->probtype != LPTYPE_NODEQCP) {
          char buf[64];
          const char *name;
          if (j < d->ncols) {
            name = nameset_get_or_default(d->colnames, j, buf);
          } else {
            int r = d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : 0;
            name = nameset_get_or_default(d->rownames, r, buf);
          }
          msg_printf(env, env->chan_warning, "Warning:  Bounds on '%s' contradictory.\n", name);
        }
        warned = true;
      } else {
        marks[j] = SPLX_MARK_FIXED;
        fixed_count++;
        nz -= d->matcnt[j];
      }
    }
  }
  w->active_nonzeros = nz;
  w->free_count = nfree;
  w->fixed_count = fixed_count;
  w->bound_kinds_ok = 1;
  w->fixed_shifted = 0;
  detclock_charge(env_clock(env), 3 * (uint64_t)nmat + (uint64_t)nvars);
  return st;
}

int splx_shift_fixed_columns(klvenv *env, klvlp *lp, double *lower, double *upper, double *rhs,
                             double objective_constant) {
  splx_work *w = lp->splx_work;
  lp_data *d = lp->data;
  detclock *clock = env_clock(env);
  w->objective_offset = objective_constant;
  auto set_dual_offset = [&]() {
    if (lp->dual_work) lp->dual_work->obj_offset = w->objective_offset;
  };
  if (w->fixed_count == 0) {
    w->fixed_shifted = 1;
    set_dual_offset();
    return 0;
  }
  const int nf = w->fixed_count, m = d->nrows;
  if (w->saved_capacity < nf || w->saved_capacity > nf + 200) {
    w->fixed_shifted = 0;
    env_free_and_null(env, w->saved_index);
    env_free_and_null(env, w->saved_lower);
    env_free_and_null(env, w->saved_upper);
    env_free_and_null(env, w->saved_rhs);
    int cap = nf > 2147483647 - 100 ? nf : nf + 100;
    w->saved_index = env_alloc_array<int>(env, cap);
    w->saved_lower = env_alloc_array<double>(env, cap);
    w->saved_upper = env_alloc_array<double>(env, cap);
    w->saved_rhs = env_alloc_array<double>(env, m > 0 ? m : 1);
    if (!w->saved_index || !w->saved_lower || !w->saved_upper || !w->saved_rhs) {
      env_free_and_null(env, w->saved_index);
      env_free_and_null(env, w->saved_lower);
      env_free_and_null(env, w->saved_upper);
      env_free_and_null(env, w->saved_rhs);
      w->saved_capacity = 0;
      set_dual_offset();
      return KLVERR_NO_MEMORY;
    }
    w->saved_capacity = cap;
  }
  if (!w->fixed_shifted) {
    int k = 0;
    for (int j = 0; j < d->ncols_rng && k < nf; j++) {
      if (w->colmarks[j] != SPLX_MARK_FIXED) continue;
      w->saved_index[k] = j;
      w->saved_lower[k] = lower[j];
      w->saved_upper[k] = upper[j];
      k++;
    }
    detclock_charge(clock, 2 * (uint64_t)d->ncols_rng);
  }
  std::memcpy(w->saved_rhs, rhs, sizeof(double) * (size_t)m);
  double off = 0;
  for (int k = 0; k < nf; k++) {
    const int j = w->saved_index[k];
    const double t = w->saved_lower[k];
    lower[j] = upper[j] = 0;
    if (t != 0) {
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t p = b; p < e; p++) rhs[d->matind[p]] -= d->matval[p] * t;
      off += d->obj[j] * t;
      detclock_charge(clock, 3 * (uint64_t)(e - b));
    }
  }
  w->objective_offset += off;
  w->fixed_shifted = 1;
  set_dual_offset();
  detclock_charge(clock, (uint64_t)m + 3 * (uint64_t)nf);
  return 0;
}

void splx_restore_saved_bounds(klvlp *lp, int mode, detclock *clock) {
  splx_work *w = lp->splx_work;
  splx_state *s = lp->splx;
  if (!w || !s || w->fixed_count == 0 || !w->saved_index || !w->saved_lower || !w->saved_upper ||
      !w->saved_rhs || !w->fixed_shifted)
    return;
  lp_data *d = lp->data;
  const int nf = w->fixed_count, m = d->nrows;
  for (int k = 0; k < nf; k++) {
    d->lb[w->saved_index[k]] = w->saved_lower[k];
    d->ub[w->saved_index[k]] = w->saved_upper[k];
  }
  std::memcpy(d->rhs, w->saved_rhs, sizeof(double) * (size_t)m);
  bool correct = mode <= 0 || lp->solstat == KLV_STAT_OPTIMAL ||
                 lp->solstat == KLV_STAT_OPTIMAL_INFEAS ||
                 (lp->solstat == KLV_STAT_INFEASIBLE && s->method == 2 && mode < 3);
  // x_B was computed with the fixed columns at zero whatever the run
  // concluded, so a dual run that stops without dual feasibility (a primal
  // clean-up to follow, a limit) gets its basic fixed values back as well.
  if (correct && s->head && s->xB && s->cstatus) {
    bool any = true;
    if (2 * nf < m) {
      any = false;
      for (int k = 0; k < nf && !any; k++) any = s->cstatus[w->saved_index[k]] == 1;
    }
    if (any)
      for (int i = 0; i < m; i++) {
        int j = s->head[i];
        if (j < d->ncols_rng && w->colmarks[j] == SPLX_MARK_FIXED) s->xB[i] += d->lb[j];
      }
    detclock_charge(clock, 2 * (uint64_t)m);
  }
  w->objective_offset = d->objoffset;
  detclock_charge(clock, (uint64_t)m + 2 * (uint64_t)nf);
}

// ---------------------------------------------------------------- logicals

int splx_find_row_logical(const klvlp *lp, int row, detclock *clock) {
  const lp_data *d = lp->data;
  if (row < 0 || row >= d->nrows) return -1;
  uint64_t units = 0;
  int found = -1;
  if (d->sense[row] != 'R') {
    for (int p = 0; p < d->ncols_work - d->ncols_rng; p++, units++)
      if (d->slack_row[p] == row) {
        found = d->ncols_rng + p;
        break;
      }
  }
  if (found < 0)
    for (int j = d->ncols; j < d->ncols_rng; j++, units += 2)
      if (d->matcnt[j] > 0 && d->matind[d->matbeg[j]] == row) {
        found = j;
        break;
      }
  detclock_charge(clock, units);
  return found;
}

int splx_row_logical(klvlp *lp, int row, detclock *clock) {
  if (row < 0 || row >= lp->data->nrows) return -1;
  int j = splx_find_row_logical(lp, row, clock);
  if (j >= 0) return j;
  return splx_add_artificial(lp, row);
}

// ---------------------------------------------------------------- basic right-hand side

void splx_compute_basic_rhs(klvlp *lp, double *rhs, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows, nmat = d->ncols_rng;
  std::memcpy(rhs, d->rhs, sizeof(double) * (size_t)m);
  uint64_t units = (uint64_t)m;
  for (int j = 0; j < nmat; j++) {
    const int st = s->cstatus[j];
    double v;
    if (st == 0)
      v = d->lb[j];
    else if (st == 2)
      v = d->ub[j];
    else
      continue;
    if (v == 0) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t k = b; k < e; k++) rhs[d->matind[k]] -= d->matval[k] * v;
    units += 3 * (uint64_t)(e - b);
  }
  units += (uint64_t)nmat;
  const splx_indexset &ps = s->psuper;
  for (int p = 0; p < ps.size; p++) {
    const int j = ps.items[p];
    const double v = ps.values[p];
    if (s->cstatus[j] != 3 || v == 0) continue;
    if (j < nmat) {
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t k = b; k < e; k++) rhs[d->matind[k]] -= d->matval[k] * v;
      units += 3 * (uint64_t)(e - b);
    } else if (j < d->ncols_work) {
      rhs[d->slack_row[j - nmat]] -= d->slack_val[j - nmat] * v;
    }
  }
  detclock_charge(clock, units);
}

double splx_objective_value(klvlp *lp, int in_solver_scale, int mode, detclock *clock) {
  const lp_data *d = lp->data;
  const splx_state *s = lp->splx;
  const int m = d->nrows, nmat = d->ncols_rng;
  (void)in_solver_scale;
  if (mode == 1) {
    double sum = 0;
    for (int i = 0; i < m; i++) {
      const double x = s->xB[i];
      if (x < s->basic_lb[i])
        sum += s->basic_lb[i] - x;
      else if (x > s->basic_ub[i])
        sum += x - s->basic_ub[i];
    }
    detclock_charge(clock, 3 * (uint64_t)m);
    return sum;
  }
  double z = 0;
  for (int j = 0; j < d->ncols; j++) {
    const int st = s->cstatus[j];
    if (st == 0)
      z += d->obj[j] * d->lb[j];
    else if (st == 2)
      z += d->obj[j] * d->ub[j];
  }
  for (int i = 0; i < m; i++) {
    const int j = s->head[i];
    if (j < d->ncols) z += d->obj[j] * s->xB[i];
  }
  const splx_indexset &ps = s->psuper;
  for (int p = 0; p < ps.size; p++)
    if (ps.items[p] < d->ncols) z += d->obj[ps.items[p]] * ps.values[p];
  (void)nmat;
  detclock_charge(clock, 2 * (uint64_t)d->ncols + 2 * (uint64_t)m);
  const double c0 = lp->splx_work ? lp->splx_work->objective_offset : d->objoffset;
  return z + c0;
}

int splx_perturbation_active(const klvlp *lp) {
  if (lp->dual_work && lp->dual_work->perturb.perturbed) return 1;
  if (const splx_perturb *p = primal_perturb_record(const_cast<klvlp *>(lp)))
    if (p->perturbed) return 1;
  return 0;
}

int splx_tolerances_at_user_level(klvenv *env, klvlp *lp) {
  const splx_work *w = lp->splx_work;
  if (!w) return 1;
  if (w->markowitz > param_dbl(env, KLV_PARAM_EPMRK) + 1e-10) return 0;
  const dual_work *dw = lp->dual_work;
  if (dw && lp->splx && lp->splx->method == 2) {
    if (dw->feas_tol > param_dbl(env, KLV_PARAM_EPRHS)) return 0;
    if (dw->opt_tol > param_dbl(env, KLV_PARAM_EPOPT)) return 0;
  }
  const price_primal_work *pp = lp->price_primal;
  if (pp && pp->ext && lp->splx && lp->splx->method == SPLX_METHOD_PRIMAL) {
    if (pp->ext->feas_tol > param_dbl(env, KLV_PARAM_EPRHS) + 1e-10) return 0;
    if (pp->ext->opt_tol > param_dbl(env, KLV_PARAM_EPOPT) + 1e-10) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- basis files

namespace {

// The last component of a path: what follows its last '/' or '\\'.
const char *last_path_part(const char *name) {
  const char *base = name;
  for (const char *c = name; *c; c++)
    if (*c == '/' || *c == '\\') base = c + 1;
  return base;
}

}  // namespace

// The basis recovery file: the basis of the simplex state (with the values
// of superbasic variables) in the basis file format.  It goes to the working
// directory under the last component of the given name, so that a problem
// named after a path never writes into another directory.
int basis_write_recovery_file(klvenv *env, klvlp *lp, const char *filename) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!filename) return KLVERR_NULL_POINTER;
  if (!lp->splx || !lp->splx->head || !lp->splx->cstatus) return KLVERR_NO_BASIS;
  const char *base = last_path_part(filename);
  if (!base[0]) return KLVERR_NO_FILENAME;
  return basis_file_write_soln(env, lp, base, nullptr);
}

void splx_file_base_name(char *buffer, size_t size, const char *name) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  if (!name) return;
  int64_t n = 0, e = 0;
  chan_compression_from_name(name, &n, &e);
  n = (int64_t)std::strlen(name);
  if (e < 0 || e > n) e = 0;
  const int64_t b = n - e;
  int64_t len = b;
  int64_t p = b;
  for (; p >= 1; p--) {
    const char c = name[p];
    if (c == '.') {
      len = p;
      break;
    }
    if (c == '/' || c == '\\') break;
  }
  if (p < 1 && name[0] == '.') len = 0;
  if (len > (int64_t)size - 1) len = (int64_t)size - 1;
  std::memcpy(buffer, name, (size_t)len);
  buffer[len] = '\0';
}

int splx_write_basis_file(klvenv *env, klvlp *lp, int kind) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  char path[1024];
  // A base name too long for the buffer is cut so that the extension fits.
  splx_file_base_name(path, sizeof path - 4, lp->data->name ? lp->data->name : "");
  const size_t used = std::strlen(path);  // at most sizeof path - 5
  std::memcpy(path + used, ".xxx", 5);
  // Both files go to the working directory: the directory parts of the
  // problem name never choose where they are written.
  const char *base = last_path_part(path);
  if (!base[0]) return KLVERR_NO_FILENAME;
  int st;
  if (kind == 'X') {
    st = basis_write_recovery_file(env, lp, base);
    if (!st) msg_printf(env, env->chan_results, "Basis recovery file written to '%s'.\n", base);
    return st;
  }
  st = basis_file_write_soln(env, lp, base, nullptr);
  if (!st) {
    const bool super = lp->splx && lp->splx->psuper.size > 0;
    msg_printf(env, env->chan_results,
               super ? "Superbasis written to file '%s'.\n" : "Basis written to file '%s'.\n", base);
  }
  return st;
}

int splx_tolerances_met(klvenv *env, klvlp *lp) { return splx_tolerances_at_user_level(env, lp); }
