// Release and small maintenance of the quadratic records of a problem.
#include "qp/qp.h"

#include "env/detclock.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"

namespace {
void qmatrix_free(klvenv *env, qp_qmatrix *q) {
  env_free_and_null(env, q->quad_cols);
  env_free_and_null(env, q->diag);
  env_free_and_null(env, q->beg);
  env_free_and_null(env, q->cnt);
  env_free_and_null(env, q->ind);
  env_free_and_null(env, q->val);
  q->nquad = 0;
  q->colspace = 0;
  q->nzspace = 0;
}
}  // namespace

void qp_free_subproblem(klvenv *env, klvlp *lp) {
  if (lp && lp->qp && lp->qp->sub) lp_free(env, &lp->qp->sub);
}

void qp_free_factor(klvenv *env, klvlp *lp) {
  if (!lp || !lp->qp) return;
  for (void *&part : lp->qp->factor_parts) env_free_and_null(env, part);
}

void qp_free_data(klvenv *env, klvlp *lp) {
  if (!lp || !lp->qp) return;
  qp_free_factor(env, lp);
  qp_free_subproblem(env, lp);
  qmatrix_free(env, &lp->qp->q);
  env_free_and_null(env, lp->qp);
}

void qp_free_objscale(klvenv *env, klvlp *lp) {
  if (lp) env_free_and_null(env, lp->objscale);
}

void qp_subproblem_note_start(klvenv *env, klvlp *lp) {
  if (lp && lp->qp && lp->qp->sub) lp_discard_derived(env, lp->qp->sub, LPCHG_START);
}

void qp_subproblem_mark(klvlp *lp) {
  if (lp && lp->qp && lp->qp->sub && lp->qp->sub->objscale) lp->qp->sub->objscale->mark = 0;
}

void qp_free_splx_work(klvenv *env, klvlp *lp) {
  if (!lp || !lp->qp_splx_work) return;
  for (void *&a : lp->qp_splx_work->arrays) env_free_and_null(env, a);
  env_free_and_null(env, lp->qp_splx_work);
}

void qp_add_cols(klvlp *lp, int new_ncols) {
  if (!lp || !lp->qp || !lp->data) return;
  qp_qmatrix &q = lp->qp->q;
  int from = lp->data->ncols;
  if (new_ncols > q.colspace) new_ncols = q.colspace;
  // A separable Q only extends its diagonal.
  if (!q.beg || !q.cnt) {
    for (int j = from; q.diag && j < new_ncols; j++) q.diag[j] = 0.0;
    return;
  }
  int64_t end = from > 0 ? q.beg[from - 1] + q.cnt[from - 1] : 0;
  for (int j = from; j < new_ncols; j++) {
    q.beg[j] = end;
    q.cnt[j] = 0;
    if (q.diag) q.diag[j] = 0.0;
  }
}

int qp_grow_columns(klvenv *env, klvlp *lp, int new_colspace) {
  if (!lp || !lp->qp) return 0;
  qp_qmatrix &q = lp->qp->q;
  if (new_colspace <= q.colspace) return 0;
  if (q.beg) {
    auto *p = (int64_t *)env_realloc(env, q.beg, (size_t)new_colspace * sizeof(int64_t));
    if (!p) return KLVERR_NO_MEMORY;
    q.beg = p;
  }
  if (q.cnt) {
    auto *p = (int *)env_realloc(env, q.cnt, (size_t)new_colspace * sizeof(int));
    if (!p) return KLVERR_NO_MEMORY;
    q.cnt = p;
  }
  if (q.diag) {
    auto *p = (double *)env_realloc(env, q.diag, (size_t)new_colspace * sizeof(double));
    if (!p) return KLVERR_NO_MEMORY;
    q.diag = p;
  }
  if (q.quad_cols) {
    auto *p = (int *)env_realloc(env, q.quad_cols, (size_t)new_colspace * sizeof(int));
    if (!p) return KLVERR_NO_MEMORY;
    q.quad_cols = p;
  }
  q.colspace = new_colspace;
  return 0;
}

void qp_unscale_q(klvlp *lp, const double *colscale, detclock *clock) {
  if (!lp || !lp->qp || !colscale || !lp->data) return;
  qp_qmatrix &q = lp->qp->q;
  int n = lp->data->ncols < q.colspace ? lp->data->ncols : q.colspace;
  uint64_t work = 0;
  if (q.beg && q.cnt && q.ind && q.val) {
    for (int j = 0; j < n; j++) {
      for (int64_t k = q.beg[j]; k < q.beg[j] + q.cnt[j]; k++) {
        int i = q.ind[k];
        if (i >= 0 && i < lp->data->ncols) q.val[k] *= colscale[j] * colscale[i];
      }
      work += (uint64_t)q.cnt[j] + 1;
    }
  }
  if (q.diag)
    for (int j = 0; j < n; j++) q.diag[j] *= colscale[j] * colscale[j];
  if (clock) detclock_charge(clock, work + (uint64_t)n);
}

void qcp_free_problem_constraints(klvenv *env, klvlp *lp) {
  if (!lp || !lp->qcp) return;
  qcp_store *s = lp->qcp;
  for (int i = 0; s->constraints && i < s->count; i++) env_free_and_null(env, s->constraints[i]);
  env_free_and_null(env, s->constraints);
  env_free_and_null(env, s->cones);
  nameset_free(env_allocator(env), &s->names);
  env_free_and_null(env, lp->qcp);
}

int qcp_num_constraints(klvenv *, const klvlp *lp) {
  return (lp && lp->qcp) ? lp->qcp->count : 0;
}

void miqp_free_kkt(klvenv *env, klvlp *lp) {
  if (!lp || !lp->kkt) return;
  if (lp->kkt->kkt) lp_free(env, &lp->kkt->kkt);
  env_free_and_null(env, lp->kkt->index1);
  env_free_and_null(env, lp->kkt->index2);
  env_free_and_null(env, lp->kkt);
}
