// Perturbation and shifting records and the progress (stall) record of the
// simplex codes.
#include "simplex/perturb.h"

#include "env/env.h"
#include "env/params.h"
#include "lp/lp.h"
#include "simplex/splx.h"

void splx_perturb_init(splx_perturb *rec, klvenv *env) {
  rec->perturbed = 0;
  rec->n_perturb = 0;
  rec->shift_enabled = 1;
  rec->n_shifts = 0;
  rec->shift_limit = SPLX_BL;
  rec->magnitude = param_dbl(env, KLV_PARAM_EPPER);
  rec->saved_objective = 0;
}

void splx_perturb_set_shifting(splx_perturb *rec, int value) {
  rec->shift_enabled = (uint32_t)value;
  rec->n_shifts = 0;
  rec->shift_limit = 0;
}

void splx_progress_init(splx_progress *rec, klvenv *env, klvlp *lp, int method) {
  const int m = lp->data->nrows;
  const int perlim = param_int(env, KLV_PARAM_PERLIM);
  int allowance;
  if (perlim > 0) {
    allowance = perlim;
  } else if (method == 2) {
    allowance = lp->data->ncols >= 1000 ? 100 : 50;
  } else if (method == 1) {
    static const int limits[] = {1000, 5000, 7500, 10000, 15000, 20000, 30000, 40000};
    static const int values[] = {400, 500, 600, 700, 900, 1100, 1600, 2100, 2600};
    int k = 0;
    while (k < 8 && m >= limits[k]) k++;
    allowance = values[k];
  } else {
    allowance = m >= 1000 ? 100 : 50;
  }
  rec->allowance = allowance;
  rec->period = m <= 4999 ? 501 : m <= 9999 ? 1000 : m <= 49999 ? 2000 : m <= 99999 ? 10000 : 20000;
  rec->best = 0;
  rec->last_check = 0;
  rec->reset_iter = 0;
  rec->mode = 0;
  rec->rate = 1e-6;
}
