// Perturbed problem writers: SAV files of a problem with randomly relaxed
// bounds (primal) or a randomly perturbed objective (dual).  The random
// generator restarts from its seed, so a problem, an epsilon and a seed
// always give the same file; the problem and the generator's state are as
// before the call.
#include "formats/perturbwrite.h"

#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "formats/savfile.h"
#include "lp/lp.h"
#include "util/check.h"
#include "util/random_scope.h"

namespace {

void perturb_primal(klvenv *env, lp_data *d, double eps) {
  const int n = d->ncols;
  for (int j = 0; j < n; j++) {
    double l = d->lb[j], u = d->ub[j];
    if (std::fabs(u - l) < 1e-10) continue;
    double shift = 0;
    if (l > -LP_INFBOUND) {
      shift = eps * random_next(env);
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
        int i = d->matind[k];
        if (i >= 0 && i < d->nrows) d->rhs[i] += d->matval[k] * shift;
      }
    }
    if (u < LP_INFBOUND) d->ub[j] = u + shift + eps * random_next(env);
  }
  detclock_charge(env_clock(env), 2 * (uint64_t)n);
}

int perturb_dual(klvenv *env, lp_data *d, double eps) {
  const int n = d->ncols, m = d->nrows;
  const double sigma = d->objsen;
  for (int j = 0; j < n; j++) {
    double e = d->lb[j] > -LP_INFBOUND ? eps * random_next(env) : 0;
    double f = d->ub[j] < LP_INFBOUND ? eps * random_next(env) : 0;
    d->obj[j] += sigma * (e - f);
  }
  double *y = env_calloc_array<double>(env, m > 0 ? m : 1);
  if (!y) return KLVERR_NO_MEMORY;
  // Range columns of the working form, each with its one entry in its row.
  for (int k = n; k < d->ncols_rng && k < d->colspace; k++) {
    double g = d->lb[k] > -LP_INFBOUND ? eps * random_next(env) : 0;
    double h = d->ub[k] < LP_INFBOUND ? eps * random_next(env) : 0;
    if (d->matcnt[k] > 0) {
      int64_t p = d->matbeg[k];
      int i = d->matind[p];
      if (i >= 0 && i < m) y[i] = d->matval[p] * sigma * (g - h);
    }
  }
  if (d->slacks_valid && d->slack_row && d->slack_val) {
    for (int s = 0; s < d->ncols_slk - d->ncols_rng; s++) {
      int i = d->slack_row[s];
      double u = random_next(env);
      if (i >= 0 && i < m) y[i] = u * eps * sigma * d->slack_val[s];
    }
  }
  for (int j = 0; j < n; j++) {
    double sum = 0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) {
      int i = d->matind[k];
      if (i >= 0 && i < m) sum += y[i] * d->matval[k];
    }
    d->obj[j] -= sum;
  }
  env_free(env, y);
  detclock_charge(env_clock(env), 3 * (uint64_t)n + (uint64_t)m);
  return 0;
}

int perturb_write(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev, double eps,
                  bool dual) {
  random_seed_scope random_scope(env);
  int st = problem_check(env, lp);
  bool scaled_here = false;
  double *copy1 = nullptr, *copy2 = nullptr;
  if (!st) {
    lp_data *d = lp->data;
    if (!lp_has_semicont(env, lp)) {
      scaled_here = !lp_is_scaled(lp);
      lp_scale(env, lp, param_int(env, KLV_PARAM_SCAIND));
      scaled_here = scaled_here && lp_is_scaled(lp);
    }
    const int n = d->ncols, m = d->nrows;
    if (dual) {
      copy1 = env_alloc_array<double>(env, n > 0 ? n : 1);
      if (!copy1) st = KLVERR_NO_MEMORY;
      else if (n > 0) std::memcpy(copy1, d->obj, sizeof(double) * (size_t)n);
    } else {
      copy1 = env_alloc_array<double>(env, m > 0 ? m : 1);
      copy2 = env_alloc_array<double>(env, n > 0 ? n : 1);
      if (!copy1 || !copy2) {
        st = KLVERR_NO_MEMORY;
      } else {
        if (m > 0) std::memcpy(copy1, d->rhs, sizeof(double) * (size_t)m);
        if (n > 0) std::memcpy(copy2, d->ub, sizeof(double) * (size_t)n);
      }
    }
    if (!st) {
      if (dual) st = perturb_dual(env, d, eps);
      else perturb_primal(env, d, eps);
      if (!st)
        st = dev ? sav_write_problem_dev(env, lp, filename, dev) : sav_write_problem(env, lp, filename);
      if (dual) {
        if (n > 0) std::memcpy(d->obj, copy1, sizeof(double) * (size_t)n);
      } else {
        if (m > 0) std::memcpy(d->rhs, copy1, sizeof(double) * (size_t)m);
        if (n > 0) std::memcpy(d->ub, copy2, sizeof(double) * (size_t)n);
      }
    }
  }
  env_free_and_null(env, copy1);
  env_free_and_null(env, copy2);
  if (scaled_here) {
    int ust = lp_unscale_prob(env, lp);
    if (!st) st = ust;
  }
  return st;
}

}  // namespace

int perturb_write_primal(klvenv *env, klvlp *lp, const char *filename, double eps) {
  return perturb_write(env, lp, filename, nullptr, eps, false);
}

int perturb_write_primal_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, double eps) {
  if (!dev) return KLVERR_NULL_POINTER;
  return perturb_write(env, lp, name, dev, eps, false);
}

int perturb_write_dual(klvenv *env, klvlp *lp, const char *filename, double eps) {
  return perturb_write(env, lp, filename, nullptr, eps, true);
}

int perturb_write_dual_dev(klvenv *env, klvlp *lp, const char *name, KLVIODEVICE *dev, double eps) {
  if (!dev) return KLVERR_NULL_POINTER;
  return perturb_write(env, lp, name, dev, eps, true);
}
