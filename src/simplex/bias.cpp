// Pricing bias weights and their state machine.
#include "simplex/bias.h"

#include <algorithm>
#include <cstring>

#include "env/mem.h"
#include "factor/lu.h"
#include "simplex/dual.h"
#include "simplex/splx.h"
#include "util/svec.h"

namespace {

void unit_weights(price_bias_record *b) {
  for (int i = 0; i < b->count; i++) b->weights[i] = 1.0;
}

bool weights_on(int mode) { return mode != 0 && mode != 3 && mode != 4; }

double bias_base(const price_bias_record *, const klvlp *lp) {
  const splx_work *w = lp->splx_work;
  const lp_data *d = lp->data;
  const int ns = d->ncols;
  if (w && w->active_nonzeros > 0 && w->fixed_count < ns) {
    const int64_t ntotal = d->ncols_slk;
    return (double)(w->active_nonzeros + ns - ntotal) * 0.5 / (double)(ns - w->fixed_count);
  }
  return 1.0;
}

int column_count(const lp_data *d, int j) {
  if (j < 0) return 0;
  return j < d->ncols_rng ? d->matcnt[j] : 1;
}

}  // namespace

int64_t price_bias_size(int n) {
  if (n < 0) return -1;
  uint64_t total = 48;
  if (!mem_size_add(&total, {{8, n}, {8, n}, {8, n}})) return -1;
  return (int64_t)total;
}

void price_bias_init(price_bias_record *b, void *block, int n, int m, int n_s, int off,
                     detclock *clock) {
  if (block) {
    char *p = (char *)block + 48;
    b->weights = (double *)p;
    p += mem_round16(8 * (uint64_t)(n > 0 ? n : 0));
    b->estimates = (double *)p;
    p += mem_round16(8 * (uint64_t)(n > 0 ? n : 0));
    b->counts = (double *)p;
  }
  b->count = n;
  b->base = -1;
  b->cap = 0.2 * m;
  if (off)
    b->mode = 4;
  else
    b->mode = (double)m * (double)n_s < 3e7 ? 3 : 0;
  unit_weights(b);
  detclock_charge(clock, (uint64_t)(n > 0 ? n : 0));
}

void price_bias_init_dual(price_bias_record *b, klvlp *lp, detclock *clock) {
  if (b->mode == 3 || b->mode == 4 || !lp->factor || !lp->splx) return;
  const lp_data *d = lp->data;
  const int m = d->nrows;
  // A record sized for another row count (rows added since it was set up)
  // keeps its weights until its owner sets it up again.
  if (b->count != m || m > lp->factor->dim || !b->weights) return;
  b->base = bias_base(b, lp);
  for (int i = 0; i < m; i++) b->estimates[i] = 1.0;
  if (m > 0) lu_count_paths(lp->factor, b->estimates, b->estimates, clock);
  b->cap = 0.2 * m;
  if (m == 0) {
    b->mode = (b->mode == 5 || b->mode == 6) ? 6 : 1;
    return;
  }
  int D = 0;
  for (int i = 0; i < m; i++) {
    if (b->estimates[i] > 100) D++;
    b->estimates[i] = std::min(b->cap, b->estimates[i]);
  }
  if (b->mode == 5 || b->mode == 6 || D <= b->cap) {
    const int *head = lp->splx->head;
    for (int i = 0; i < m; i++) {
      b->counts[i] = column_count(d, head[i]);
      b->weights[i] = (b->counts[i] + b->base) / (b->estimates[i] + 100);
    }
    b->mode = (b->mode == 5 || b->mode == 6) ? 6 : 1;
  } else {
    if (b->mode != 0 && b->mode != 3) unit_weights(b);
    b->mode = 3;
  }
  detclock_charge(clock, 4 * (uint64_t)m);
}

void price_bias_init_primal(price_bias_record *b, klvlp *lp, detclock *clock) {
  if (b->mode == 4 || !lp->factor) return;
  if ((double)lu_get_lu_nnz(lp->factor) > 1.1 * (double)lu_get_basis_nnz(lp->factor)) {
    if (b->mode == 1 || b->mode == 2) unit_weights(b);
    b->mode = 3;
    return;
  }
  if (b->mode == 2 || b->mode == 3) return;
  const lp_data *d = lp->data;
  b->base = bias_base(b, lp);
  for (int j = 0; j < b->count; j++) {
    if (j < d->ncols)
      b->weights[j] = d->matcnt[j] > 0 ? 1.0 / (d->matcnt[j] + b->base) : 1.0;
    else
      b->weights[j] = 1.0 / (b->base + 1);
  }
  b->mode = 2;
  detclock_charge(clock, 2 * (uint64_t)(b->count > 0 ? b->count : 0));
}

void price_bias_update(price_bias_record *b, klvlp *lp, detclock *clock) {
  if (b->mode != 1 && b->mode != 6) return;
  const splx_work *w = lp->splx_work;
  const dual_work *dw = lp->dual_work;
  const splx_state *s = lp->splx;
  if (!w || !dw || !s || !s->head) return;
  const int r = w->leaving_pos, q = w->enter;
  // The simplex work record names the pivot just made: position r now holds
  // the entering variable q.  Anything else (a flip, a record another run
  // left behind) is no pivot of this factor and changes nothing.
  if (r < 0 || r >= b->count || q < 0 || s->head[r] != q) return;
  price_bias_update_pivot(b, lp, r, q, &w->work_vec, dw->btran_row.len, clock);
}

void price_bias_update_pivot(price_bias_record *b, const klvlp *lp, int r, int q,
                             const svec_indexed *alpha, int rho_count, detclock *clock) {
  if (b->mode != 1 && b->mode != 6) return;
  if (r < 0 || r >= b->count) return;
  const int n = b->count;
  b->counts[r] = column_count(lp->data, q);
  const double dcount = rho_count > 0 ? rho_count : 0;
  if (alpha && alpha->nnz >= 0 && alpha->ind) {
    uint64_t units = 0;
    for (int64_t k = 0; k < alpha->nnz; k++) {
      const int i = alpha->ind[k];
      if (i < 0 || i >= n) continue;
      b->estimates[i] = std::min(b->cap, b->estimates[i] + dcount);
    }
    b->estimates[r] = dcount;
    for (int64_t k = 0; k < alpha->nnz; k++) {
      const int i = alpha->ind[k];
      if (i < 0 || i >= n) continue;
      b->weights[i] = (b->base + b->counts[i]) / (b->estimates[i] + 100);
    }
    b->weights[r] = (b->base + b->counts[r]) / (b->estimates[r] + 100);
    units += 6 * (uint64_t)alpha->nnz;
    detclock_charge(clock, units);
  } else {
    b->estimates[r] = dcount;
  }
}

void price_bias_fallback_mode(price_bias_record *b) {
  if (b->mode == 1)
    b->mode = 6;
  else if (b->mode == 2)
    b->mode = 7;
  else if (b->mode != 4)
    b->mode = 5;
}

void price_bias_change_mode(price_bias_record *b, int mode, detclock *clock) {
  if ((mode == 0 || mode == 3 || mode == 4) && b->mode != mode) unit_weights(b);
  b->mode = mode;
  detclock_charge(clock, 1);
}

void price_bias_set_mode(price_bias_record *b, int mode, detclock *clock) {
  if (mode == 0 || mode == 3 || mode == 4) {
    if (weights_on(b->mode)) unit_weights(b);
    b->mode = mode;
  } else if (mode == 1 || mode == 2) {
    if (b->mode == mode) return;
    if (weights_on(b->mode)) unit_weights(b);
    b->mode = 0;
  } else if (mode >= 5 && mode <= 7) {
    if (b->mode != mode) price_bias_fallback_mode(b);
  }
  detclock_charge(clock, 1);
}

int price_bias_save(klvenv *env, price_bias_record *b, price_bias_saved *saved) {
  saved->mode = b->mode;
  saved->weights = nullptr;
  if (b->mode == 1 || b->mode == 2 || b->mode == 6 || b->mode == 7) {
    if (b->count < 0) return KLVERR_NO_MEMORY;
    saved->weights = env_alloc_array<double>(env, b->count > 0 ? b->count : 1);
    if (!saved->weights) return KLVERR_NO_MEMORY;
    std::memcpy(saved->weights, b->weights, sizeof(double) * (size_t)b->count);
    unit_weights(b);
  }
  b->mode = 4;
  return 0;
}

void price_bias_restore(klvenv *env, price_bias_record *b, price_bias_saved *saved) {
  if (b) {
    b->mode = saved->mode;
    if ((saved->mode == 1 || saved->mode == 2 || saved->mode == 6 || saved->mode == 7) &&
        saved->weights)
      std::memcpy(b->weights, saved->weights, sizeof(double) * (size_t)b->count);
  }
  env_free_and_null(env, saved->weights);
  saved->mode = 3;
}
