// The factorization entry of the simplex basis with its repair rounds and
// layout dispatch, the singularity repair, the rank analysis of a column set
// and the rank-based dependency check of equality rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "factor/lu_markowitz.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/bias.h"
#include "simplex/dual.h"
#include "simplex/price.h"
#include "simplex/primal.h"
#include "simplex/splx.h"
#include "util/sort.h"

// ---------------------------------------------------------------- Markowitz wrapper

int lu_factor_markowitz(klvenv *env, klvlp *lp, const int *header, int npos, int **mark_block,
                        int **row_marks, double u, double tol, double growth, int **pos_marks,
                        int analyse_only, const int *row_mask, double *ratio, double *col_file_mul,
                        double *row_file_mul) {
  if (!lp_is_valid(lp) || !lp->factor) return KLVERR_NO_PROBLEM;
  if (npos < 0 || (npos > 0 && !header)) return KLVERR_BAD_ARGUMENT;
  if (lp->factor->dim != lp->data->nrows) return KLVERR_BAD_ARGUMENT;
  return lu_dispatch(lp->factor, [&](auto *f) {
    using L = typename std::remove_pointer_t<decltype(f)>::layout_type;
    lu_mk::factorizer<L> z{};
    z.env = env;
    z.lp = lp;
    z.f = f;
    z.clock = env_clock(env);
    z.d = lp->data;
    z.npos = npos;
    z.header = header;
    z.row_mask = row_mask;
    z.u = u;
    z.tol = tol;
    z.growth = growth;
    z.cfm = col_file_mul;
    z.rfm = row_file_mul;
    return z.run(mark_block, row_marks, pos_marks, analyse_only, ratio);
  });
}

namespace {

int select_search(klvenv *env, klvlp *lp, const int *header, int npos, int **mark_block,
                  int **row_marks, double u, double tol, double growth, int **pos_marks,
                  const int *row_mask, const double *row_prio, const double *var_prio,
                  double *col_file_mul, double *row_file_mul, int64_t tick_limit,
                  lu_select_intake *intake, int wide) {
  if (!lp_is_valid(lp) || !lp->factor) return KLVERR_NO_PROBLEM;
  if (npos < 0 || (npos > 0 && !header)) return KLVERR_BAD_ARGUMENT;
  if (lp->factor->dim != lp->data->nrows) return KLVERR_BAD_ARGUMENT;
  if (intake) {
    if (!intake->header || intake->cap < npos || !intake->used) return KLVERR_BAD_ARGUMENT;
    for (int l = 0; l < 2; l++)
      if (intake->count[l] < 0 || (intake->count[l] > 0 && !intake->list[l]))
        return KLVERR_BAD_ARGUMENT;
    intake->npos = npos;
    intake->admitted = 0;
    intake->restart = 0;
  }
  return lu_dispatch(lp->factor, [&](auto *f) {
    using L = typename std::remove_pointer_t<decltype(f)>::layout_type;
    lu_mk::factorizer<L> z{};
    z.env = env;
    z.lp = lp;
    z.f = f;
    z.clock = env_clock(env);
    z.d = lp->data;
    z.npos = npos;
    z.header = header;
    z.row_mask = row_mask;
    z.u = u;
    z.tol = tol;
    z.growth = growth;
    z.cfm = col_file_mul;
    z.rfm = row_file_mul;
    z.selecting = true;
    z.row_prio = row_prio;
    z.var_prio = var_prio;
    z.tick_limit = tick_limit;
    z.clock_entry = __atomic_load_n(&z.clock->counter, __ATOMIC_RELAXED);
    // Set-up of the selecting search: clearing its three per-row work
    // arrays costs 3 (m / 2) in the extended 32-bit layout, m + 2 (m / 2)
    // in the others.
    const uint64_t hm = (uint64_t)(lp->data->nrows / 2);
    z.units += (L::extended && L::offset32) ? 3 * hm : (uint64_t)lp->data->nrows + 2 * hm;
    z.intake = intake;
    z.wide_set = intake ? intake->wide != 0 : wide != 0;
    return z.run(mark_block, row_marks, pos_marks, 1, nullptr);
  });
}

}  // namespace

int lu_factor_select_analyse(klvenv *env, klvlp *lp, const int *header, int npos,
                             int **mark_block, int **row_marks, double u, double tol,
                             double growth, int **pos_marks, const int *row_mask,
                             const double *row_prio, const double *var_prio,
                             double *col_file_mul, double *row_file_mul, int64_t tick_limit,
                             int wide) {
  return select_search(env, lp, header, npos, mark_block, row_marks, u, tol, growth, pos_marks,
                       row_mask, row_prio, var_prio, col_file_mul, row_file_mul, tick_limit,
                       nullptr, wide);
}

int lu_factor_select_search(klvenv *env, klvlp *lp, int npos, int **mark_block, int **row_marks,
                            double u, double tol, double growth, int **pos_marks,
                            const int *row_mask, const double *row_prio, const double *var_prio,
                            double *col_file_mul, double *row_file_mul, int64_t tick_limit,
                            lu_select_intake *intake) {
  if (!intake) return KLVERR_BAD_ARGUMENT;
  return select_search(env, lp, intake->header, npos, mark_block, row_marks, u, tol, growth,
                       pos_marks, row_mask, row_prio, var_prio, col_file_mul, row_file_mul,
                       tick_limit, intake, 0);
}

// ---------------------------------------------------------------- singularity repair

namespace {

bool display_on(klvenv *env) { return param_int(env, 1019) != 0; }

}  // namespace

int lu_repair_singular_basis(klvenv *env, klvlp *lp, const int *row_marks, const int *pos_marks,
                             int solving) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !lp->splx->cstatus)
    return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  price_primal_work *pp = lp->price_primal;
  dual_work *dw = lp->dual_work;
  const int m = d->nrows;
  const int n = d->ncols;
  const int slack_base = d->ncols_rng;
  const int artif_base = d->ncols_slk;
  const bool D = solving && dw;
  const bool display = display_on(env);
  int *head = s->head;
  uint64_t units = 0;

  // Everything that can fail comes first, so that a failure leaves the basis
  // as it was: the work array, room for the artificials, room in the
  // position set.
  int *prw = env_alloc_array<int>(env, m > 0 ? m : 1);
  if (!prw) return KLVERR_NO_MEMORY;
  {
    int64_t need = 0;
    for (int j = 0; j < m; j++)
      if (pos_marks[j] && head[j] >= artif_base) need++;
    char *has_unit = (char *)env_calloc(env, m > 0 ? (size_t)m : 1, 1);
    if (!has_unit) {
      env_free(env, prw);
      return KLVERR_NO_MEMORY;
    }
    for (int sk = slack_base; sk < artif_base; sk++) {
      int r = d->slack_row[sk - slack_base];
      if (r >= 0 && r < m) has_unit[r] = 1;
    }
    for (int c = n; c < slack_base; c++) {
      int64_t b = d->matbeg[c];
      if (d->matcnt[c] > 0) {
        int r = d->matind[b];
        if (r >= 0 && r < m) has_unit[r] = 1;
      }
    }
    for (int i = 0; i < m; i++)
      if (!row_marks[i] && !has_unit[i]) need++;
    env_free(env, has_unit);
    if ((int64_t)(artif_base - slack_base) + need > d->rowspace) {
      env_free(env, prw);
      return KLVERR_NO_MEMORY;
    }
  }
  if (D && splx_indexset_reserve(env, &s->dsuper, s->dsuper.universe)) {
    env_free(env, prw);
    return KLVERR_NO_MEMORY;
  }

  lp_discard_derived(env, lp, LPCHG_FACTOR);
  const double *lbw = d->lb;
  const double *ubw = d->ub;
  double *N = nullptr;
  if (dw && dw->dual_norms && dw->dual_norms->norm && m > 0 && dw->dual_norms->norm[0] > 0)
    N = dw->dual_norms->norm;
  const bool fix = w && pp && w->sing_repairs > w->sing_fix_after;
  const bool fix_dual = w && dw && w->sing_repairs > w->sing_fix_after;

  for (int j = 0; j < m; j++) {
    prw[j] = 0;
    if (head[j] >= artif_base) prw[j] = d->slack_row[head[j] - slack_base];
  }
  units += 2 * (uint64_t)m;
  splx_remove_artificials(lp);

  int k = 0;
  int64_t S = 0;
  char name[64];
  for (int j = 0; j < m; j++) {
    units += 16;
    int h = head[j];
    bool have = false;
    double kept_value = 0;
    if (D) {
      int p = splx_indexset_find(&s->dsuper, j);
      if (p >= 0) {
        kept_value = s->dsuper.values[p];
        splx_indexset_remove_at(&s->dsuper, p);
        have = true;
      }
    }
    if (pos_marks[j]) {
      if (h >= artif_base) {
        h = splx_add_artificial(lp, prw[j]);  // room was checked above
        s->cstatus[h] = 1;
      }
      head[k] = h;
      if (dw && dw->dual_marks) dw->dual_marks[k] = dw->dual_marks[j];
      if (have) splx_indexset_put(env, &s->dsuper, k, kept_value);
      if (N) N[k] = N[j];
      s->xB[k] = s->xB[j];
      k++;
      continue;
    }
    if (h >= artif_base) continue;  // a dropped artificial
    if (h >= slack_base) {
      if (display) msg_printf(env, env->chan_warning, "Slack removed by singularity.\n");
      s->cstatus[h] = 0;
      continue;
    }
    if (fix) {
      if (h < n) {
        if (display)
          msg_printf(env, env->chan_warning, "Variable '%.255s' fixed because of singularity.\n",
                     nameset_get_or_default(d->colnames, h, name));
        if (w->colmarks) w->colmarks[h] = 32;
      } else if (display && d->matcnt[h] > 0) {
        msg_printf(env, env->chan_warning, "Variable 'range %.255s' caused singularity.\n",
                   nameset_get_or_default(d->rownames, d->matind[d->matbeg[h]], name));
      }
    }
    double x = s->xB[j];
    if (pp && solving && lbw[h] < x && x < ubw[h] && std::fabs(x) < 1e10 &&
        splx_indexset_put(env, &s->psuper, h, x) == 0) {
      S++;
      s->cstatus[h] = 3;
      continue;
    }
    double lo = d->lb[h], up = d->ub[h];
    int st;
    if (lo <= -LP_INFBOUND && up >= LP_INFBOUND)
      st = 3;
    else if (up >= LP_INFBOUND)
      st = 0;
    else if (lo <= -LP_INFBOUND)
      st = 2;
    else if (solving)
      st = (ubw[h] - x > x - lbw[h]) ? 0 : 2;
    else
      st = std::fabs(lbw[h]) > std::fabs(ubw[h]) ? 2 : 0;
    s->cstatus[h] = st;
  }

  for (int i = 0; i < m; i++) prw[i] = row_marks[i] ? 1 : 0;
  units += 2 * (uint64_t)m;
  for (int sk = slack_base; sk < artif_base; sk++) {
    int r = d->slack_row[sk - slack_base];
    if (prw[r] == 0) prw[r] = -(sk + 1);
  }
  units += 3 * (uint64_t)(artif_base - slack_base);

  int64_t R = 0;
  for (int i = 0; i < m; i++) {
    units += 16;
    if (prw[i] == 1) continue;
    if (fix_dual) {
      if (display)
        msg_printf(env, env->chan_warning, "Dual '%.255s' fixed because of singularity.\n",
                   nameset_get_or_default(d->rownames, i, name));
      if (dw->dual_marks) dw->dual_marks[k] = 32;
    }
    s->xB[k] = 0;
    int e = -1;
    if (prw[i] < 0) {
      e = -prw[i] - 1;
    } else {
      for (int c = n; c < slack_base && e < 0; c++) {
        units += 2;
        if (d->matcnt[c] > 0 && d->matind[d->matbeg[c]] == i) e = c;
      }
      for (int c = slack_base; c < d->ncols_work && e < 0; c++) {
        units += 1;
        if (d->slack_row[c - slack_base] == i) e = c;
      }
      if (e < 0) e = splx_add_artificial(lp, i);  // room was checked above
    }
    if (e < artif_base && w && w->col_marks_active && w->colmarks && w->colmarks[e] == 33) {
      w->colmarks[e] = 0;
      R++;
    }
    if (s->cstatus[e] == 3) {
      int p = splx_indexset_find(&s->psuper, e);
      if (p >= 0) {
        s->xB[k] = s->psuper.values[p];
        splx_indexset_remove_at(&s->psuper, p);
      }
    }
    head[k] = e;
    s->cstatus[e] = 1;
    if (D) {
      double v = e < d->ncols_slk ? std::max(0.0, s->d[e])
                                  : -d->slack_val[e - slack_base] * s->y[d->slack_row[e - slack_base]];
      if (std::fabs(v) > 1e-6 && std::fabs(v) < 1e10) {
        splx_indexset_put(env, &s->dsuper, k, v);
        S++;
      }
    }
    if (N) {
      const price_row_matrix *pm = lp->price_rowmat;
      if (dw->dual_mode == 3 && pm && pm->row_begin && pm->row_end && pm->value) {
        double sum = 2.0;
        for (int64_t p = pm->row_begin[i]; p < pm->row_end[i]; p++) {
          sum += pm->value[p] * pm->value[p];
          units += 2;
        }
        N[k] = sum;
      } else {
        N[k] = 1.0;
      }
    }
    k++;
  }
  if (R > 0 && pp && w && w->colmarks)
    units += price_rejected_keep_marked(lp, w->colmarks, std::min(d->ncols_slk, w->ncolmarks));
  // The pricing's row-wise copy of the nonbasic columns no longer matches the
  // statuses; it is rebuilt before its next use.
  price_invalidate_row_matrix(env, lp);
  if (s->head_pos) basis_build_position_map(env, lp);
  detclock_charge(env_clock(env), units);
  if (S > 0 && display)
    msg_printf(env, env->chan_warning, "Added to %lld columns superbasic list.\n", (long long)S);
  env_free(env, prw);
  return 0;
}

// ---------------------------------------------------------------- factorization entry

namespace {

// Reorders the basis header by increasing variable and carries the arrays
// kept by basis position along.
void sort_basis_header(klvenv *env, klvlp *lp) {
  splx_state *s = lp->splx;
  lu_factor *f = lp->factor;
  const int m = lp->data->nrows;
  detclock *clock = env_clock(env);
  lu_dispatch(f, [&](auto *t) {
    int *perm = (int *)(void *)t->work_aux3;
    void *scratch = (void *)t->work_dense;
    for (int i = 0; i < m; i++) perm[i] = i;
    sort_idx_by_int_asc(m, s->head, perm, clock);
    // A permutation pass costs 3 units per position plus a quarter of the
    // bytes it copies: 4 m for int arrays, 5 m for 8-byte values.
    auto permute_int = [&](int *a) {
      int *tmp = (int *)scratch;
      std::memcpy(tmp, a, sizeof(int) * (size_t)m);
      for (int i = 0; i < m; i++) a[i] = tmp[perm[i]];
      detclock_charge(clock, 4 * (uint64_t)m);
    };
    auto permute_dbl = [&](double *a) {
      double *tmp = (double *)scratch;
      std::memcpy(tmp, a, sizeof(double) * (size_t)m);
      for (int i = 0; i < m; i++) a[i] = tmp[perm[i]];
      detclock_charge(clock, 5 * (uint64_t)m);
    };
    permute_int(s->head);
    if (s->head_pos) {
      for (int i = 0; i < m; i++) s->head_pos[s->head[i]] = i;
      detclock_charge(clock, (uint64_t)m);
    }
    if (lp->dual_work && lp->dual_work->dual_norms) {
      dual_norm_record *nr = lp->dual_work->dual_norms;
      if (nr->second) {
        std::memset(nr->second, 0, sizeof(double) * (size_t)m);
        detclock_charge(clock, (uint64_t)m);
      }
      nr->recheck = 1;
      if (nr->norm) permute_dbl(nr->norm);
    }
    if (lp->dual_work && lp->dual_work->dual_marks) permute_int(lp->dual_work->dual_marks);
    if (s->cB) permute_dbl(s->cB);
    if (s->basic_lb) permute_dbl(s->basic_lb);
    if (s->basic_ub) permute_dbl(s->basic_ub);
    if (s->xB) permute_dbl(s->xB);
    detclock_charge(clock, (uint64_t)m);
  });
  f->sorted_at_iter = s->itcnt;
}

void clear_kept(lu_factor *f) {
  lu_dispatch(f, [](auto *t) {
    t->spike.len = 0;
    t->kept_row.len = 0;
    t->kept_row_pos = -1;
  });
}

// Steps 2 to 14 of the entry for the factor's present layout.
int factor_basis_once(klvenv *env, klvlp *lp, double *threshold, int solving, double *ratio_out,
                      double tol, int ext, int off32) {
  lp_data *d = lp->data;
  const double cfm0 = d->cfile_mul, rfm0 = d->rfile_mul;
  double g = 1e60;
  int r = 0;
  bool compressed = false, announce = false;
  int *mark_block = nullptr;
  if (!lp->factor) {
    if (int st = lu_create_factor_layout(env, lp, ext, off32)) return st;
  }
  lu_factor *f = lp->factor;
  splx_state *s = lp->splx;
  splx_work *w = lp->splx_work;
  splx_readmit_rejected(lp, env_clock(env));
  if (w) w->dual_since_factor = w->primal_since_factor = 0.0;
  f->prev_update_count = f->update_count;
  lu_dispatch(f, [](auto *t) { lu_eta::clear(t->eta_file); });
  f->update_count = 0;
  const int m = d->nrows;
  // Hidden parameter 1120 through the solver's overlay: a run that turns the
  // renumbering off for its inner solves does so without touching the
  // caller's parameters.
  if (s && splx_param_int(env, 1120) >= 0 && s->dsuper.size == 0 &&
      (double)(s->itcnt - f->sorted_at_iter) > 0.1 * (double)f->dim + 50)
    sort_basis_header(env, lp);

  int *row_marks = nullptr, *pos_marks = nullptr;
  auto factor = [&]() {
    return lu_factor_markowitz(env, lp, s->head, m, &mark_block, &row_marks, *threshold, tol, g,
                               &pos_marks, 0, nullptr, ratio_out, &d->cfile_mul, &d->rfile_mul);
  };
  int st = factor();
  bool loop_test_end = st == 0;
  bool display = display_on(env);
  while (st != 0) {
    // With 64-bit offsets, files too large for any offset come from the file
    // multipliers alone: they are compressed once, as after a failed
    // allocation, before the factorization gives up.
    if (st == LUSTAT_OFFSET_OVERFLOW && !off32 && !compressed) st = KLVERR_NO_MEMORY;
    if (st == 11 || st == 13 || st == 25 || st == LUSTAT_OFFSET_OVERFLOW || st == 9034 ||
        st == KLVERR_BAD_ARGUMENT || st == KLVERR_NO_PROBLEM)
      break;
    if (st == KLVERR_NO_MEMORY) {
      if (!compressed && d->cfile_mul == cfm0 && d->rfile_mul == rfm0 && d->rfile_mul > 1.1) {
        msg_printf(env, env->chan_warning, "Compressing row and column files.\n");
        d->cfile_mul = d->rfile_mul = 1.1;
        compressed = true;
        f->files_compressed = 1;
      } else {
        break;
      }
    } else if (st == LUSTAT_DENSE_NO_MEMORY) {
      msg_printf(env, env->chan_warning, "Not enough memory for dense factorization.\n");
      f->dense_threshold = 10.0;
    } else if (st == LUSTAT_UNSTABLE) {
      double old = *threshold;
      lu_raise_markowitz(threshold);
      if (s && s->itcnt != 0 && std::fabs(old - *threshold) > 0.01) announce = true;
      if (*threshold == old) g = 0;
    } else {
      if (lp->qp_splx_work) {
        if (w) w->sing_repairs++;
        st = LUSTAT_REPAIRED;
        break;
      }
      if (r == 0 && solving && w) {
        int c = w->sing_repairs;
        w->sing_repairs = c + 1;
        if (c >= w->sing_limit) break;
        double old = *threshold;
        lu_raise_markowitz(threshold);
        if (s && s->itcnt != 0 && std::fabs(old - *threshold) > 0.01) announce = true;
        if (display) msg_printf(env, env->chan_warning, "Repairing basis singularity.\n");
      }
      int rs = lu_repair_singular_basis(env, lp, row_marks, pos_marks, solving);
      if (rs == KLVERR_NO_MEMORY || rs == KLVERR_NO_PROBLEM) {
        st = rs;
        break;
      }
      r++;
    }
    st = factor();
    if (st == 0 || r >= 10) {
      loop_test_end = true;
      if (st != 0) break;
    }
  }
  if (loop_test_end) detclock_charge(env_clock(env), (uint64_t)r);
  if (announce) {
    // A raised threshold changes the factor's shape: the dual pricing's bias
    // weights fall back to the form without the dense-position test.
    if (lp->dual_work) price_bias_fallback_mode(&lp->dual_work->bias);
    if (display)
      msg_printf(env, env->chan_warning, "Markowitz threshold set to %g\n", *threshold);
  }
  env_free_and_null(env, mark_block);
  if (st == 0) {
    if (w) w->factor_count++;
    st = r > 0 ? LUSTAT_REPAIRED : 0;
    // The pricing bias follows the new factor: the primal pricer's when
    // there is one, else the dual's.
    detclock *clock = env_clock(env);
    if (lp->price_primal && lp->price_primal->ext)
      price_bias_init_primal(&lp->price_primal->ext->bias, lp, clock);
    else if (lp->dual_work)
      price_bias_init_dual(&lp->dual_work->bias, lp, clock);
  }
  clear_kept(lp->factor);
  return st;
}

}  // namespace

int lu_factor_basis(klvenv *env, klvlp *lp, double *threshold, int solving, double *ratio_out,
                    double tol) {
  if (!lp_is_valid(lp) || !lp->splx || !lp->splx->head || !threshold) return KLVERR_NO_PROBLEM;
  for (;;) {
    int ext = 0, off32 = 0;
    lu_get_variant_flags(env, lp, &ext, &off32);
    int st = factor_basis_once(env, lp, threshold, solving, ratio_out, tol, ext, off32);
    if (st != LUSTAT_OFFSET_OVERFLOW) return st;
    if (!off32) return KLVERR_NO_MEMORY;
    if (int s2 = lu_switch_to_64bit_offsets(env, lp)) return s2;
  }
}

// ---------------------------------------------------------------- rank analysis

int lu_analyse_rank(klvenv *env, klvlp *lp, int npos, const int *columns, int *pos_marks_out,
                    int *row_marks_out, double threshold, double tol, const int *row_mask) {
  if (!lp_is_valid(lp) || !lp->factor) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  const double cfm0 = d->cfile_mul, rfm0 = d->rfile_mul;
  bool compressed = false;
  int retries = 0;
  int *mark_block = nullptr, *row_marks = nullptr, *pos_marks = nullptr;
  auto factor = [&]() {
    return lu_factor_markowitz(env, lp, columns, npos, &mark_block, &row_marks, threshold, tol,
                               1e60, &pos_marks, 1, row_mask, nullptr, &d->cfile_mul,
                               &d->rfile_mul);
  };
  int st = factor();
  bool singular = false;
  while (st != 0 && retries < 10) {
    if (st == 11 || st == 13 || st == 25 || st == LUSTAT_OFFSET_OVERFLOW || st == 9034 ||
        st == KLVERR_BAD_ARGUMENT) {
      env_free_and_null(env, mark_block);
      return st;
    }
    if (st == KLVERR_SINGULAR) {
      singular = true;
      st = 0;
      break;
    }
    if (st == KLVERR_NO_MEMORY) {
      if (!compressed && d->cfile_mul == cfm0 && d->rfile_mul == rfm0 && d->rfile_mul > 1.1) {
        msg_printf(env, env->chan_warning, "Compressing row and column files.\n");
        d->cfile_mul = d->rfile_mul = 1.1;
        lp->factor->files_compressed = 1;
        compressed = true;
      } else {
        env_free_and_null(env, mark_block);
        return KLVERR_NO_MEMORY;
      }
    } else if (st == LUSTAT_DENSE_NO_MEMORY) {
      msg_printf(env, env->chan_warning, "Not enough memory for dense factorization.\n");
      lp->factor->dense_threshold = 10.0;
    } else {
      // A set the analysis found unstable is chosen again with a larger
      // threshold (the same threshold would give the same set).
      if (st == LUSTAT_UNSTABLE) lu_raise_markowitz(&threshold);
      retries++;
    }
    st = factor();
    if (st == KLVERR_SINGULAR) {
      singular = true;
      st = 0;
    }
  }
  uint64_t units = (uint64_t)retries;
  if (st == 0) {
    if (pos_marks_out) {
      std::memcpy(pos_marks_out, pos_marks, sizeof(int) * (size_t)npos);
      units += 2 * (uint64_t)npos;
    }
    if (row_marks_out) {
      std::memcpy(row_marks_out, row_marks, sizeof(int) * (size_t)d->nrows);
      units += 2 * (uint64_t)d->nrows;
    }
  }
  detclock_charge(env_clock(env), units);
  env_free_and_null(env, mark_block);
  if (st == 0 && singular) return LUSTAT_REPAIRED;
  return st;
}

// ---------------------------------------------------------------- dependency check

int lu_dependency_rank_check(klvenv *env, klvlp *lp, int *count, int *row_flags, double *residual,
                             double tol) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  lp_data *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  lu_factor *own = lu_detach_factor(lp);
  int *list = env_alloc_array<int>(env, n > 0 ? n : 1);
  int *row_marks = env_alloc_array<int>(env, m > 0 ? m : 1);
  double *ranges = nullptr;
  int st = 0;
  if (!list || !row_marks) st = KLVERR_NO_MEMORY;
  int E = 0;
  if (!st) {
    for (int i = 0; i < m; i++) {
      row_flags[i] = d->sense[i] == 'E' ? 1 : 0;
      E += row_flags[i];
    }
    if (m < 1 || E == 0) *count = 0;
  }
  if (!st && m >= 1 && E > 0) {
    st = lu_create_factor_layout(env, lp, own ? own->is_extended : 0, own ? own->is_offset32 : 0);
    if (!st) {
      for (int j = 0; j < n; j++) list[j] = j;
      int as = lu_analyse_rank(env, lp, n, list, nullptr, row_marks, 0.01, tol, row_flags);
      if (as == 0 || as == LUSTAT_REPAIRED) {
        int kdep = 0;
        for (int i = 0; i < m; i++) {
          row_flags[i] = 1 - row_marks[i];
          kdep += row_flags[i];
        }
        *count = kdep;
        if (kdep > 0) {
          for (int i = 0; i < m; i++) residual[i] = d->rhs[i];
          int P = E - kdep;
          int ncr = d->ncols_rng;
          ranges = env_alloc_array<double>(env, ncr > 0 ? ncr : 1);
          if (!ranges) {
            st = KLVERR_NO_MEMORY;
          } else {
            for (int j = 0; j < ncr; j++) ranges[j] = d->ub[j] - d->lb[j];
            double v = 100.0 * param_dbl(env, 1016);
            st = lu_dispatch(lp->factor, [&](auto *f) {
              for (int q = 0; q < P && q < m; q++) {
                double x = residual[f->pivot_row[q]];
                for (int64_t s = (int64_t)f->l_col_begin[q]; s < (int64_t)f->l_col_end[q]; s++)
                  residual[f->l_index[s]] += (double)f->l_value[s] * x;
              }
              for (int i = 0; i < m; i++) {
                if (row_flags[i] != 1 || std::fabs(residual[i]) <= v) continue;
                int64_t b = (int64_t)f->u_row_begin[i];
                int c = f->u_row_count[i];
                for (int t = 0; t < c; t++) {
                  double a = (double)f->row_file_value[b + t];
                  int pos = f->row_file_index[b + t];
                  if (pos < 0 || pos >= n) continue;
                  if (std::fabs(a) > 1e-10 &&
                      std::fabs(residual[i]) / (c + 1) < std::fabs(a) * ranges[list[pos]]) {
                    row_flags[i] = 0;
                    break;
                  }
                }
              }
              uint64_t units = 3 * (uint64_t)ncr + 6 * (uint64_t)P + 2 * (uint64_t)m + 2;
              detclock_charge(env_clock(env), units);
              return 0;
            });
          }
        }
      } else {
        st = as;
      }
      lu_free_factor(env, lp);
    }
  }
  env_free_and_null(env, list);
  env_free_and_null(env, row_marks);
  env_free_and_null(env, ranges);
  if (lp_is_valid(lp)) {
    lu_free_factor(env, lp);
    lp->factor = own;
  } else {
    lu_free_detached(env, &own);
  }
  return st;
}
