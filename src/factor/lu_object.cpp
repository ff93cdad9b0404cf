// Release and invalidation of a problem's LU factor object.
#include "factor/lu.h"

#include "env/mem.h"
#include "lp/lp.h"

namespace {

void free_eta_file(klvenv *env, lu_factor *f) {
  env_free_and_null(env, f->eta_index);
  env_free_and_null(env, f->eta_value);
  env_free_and_null(env, f->eta_begin);
  f->eta_count = 0;
}

void free_factor(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor) return;
  lu_factor *f = lp->factor;
  free_eta_file(env, f);
  env_free_and_null(env, f->work_block);
  env_free_and_null(env, f->row_file_index);
  env_free_and_null(env, f->row_file_value);
  env_free_and_null(env, f->l_row_index);
  env_free_and_null(env, f->l_row_value);
  env_free_and_null(env, f->l_row_begin);
  env_free_and_null(env, f->l_row_end);
  env_free_and_null(env, f->u_col_index);
  env_free_and_null(env, f->u_col_value);
  env_free_and_null(env, f->l_moved_index);
  env_free_and_null(env, f->l_moved_value);
  env_free_and_null(env, lp->factor);
}

void invalidate_factor(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor) return;
  lu_factor *f = lp->factor;
  f->has_factor = 0;
  f->kept_has_factor = 0;
  f->update_count = 0;
  // The update arrays go; the eta file is emptied.
  env_free_and_null(env, f->l_moved_index);
  env_free_and_null(env, f->l_moved_value);
  f->eta_count = 0;
}

}  // namespace

void lu_free_factor(klvenv *env, klvlp *lp) { free_factor(env, lp); }
void lu_free_factor_ddim(klvenv *env, klvlp *lp) { free_factor(env, lp); }
void lu_free_factor_qnnz(klvenv *env, klvlp *lp) { free_factor(env, lp); }
void lu_free_factor_qdim(klvenv *env, klvlp *lp) { free_factor(env, lp); }
void lu_invalidate_factor(klvenv *env, klvlp *lp) { invalidate_factor(env, lp); }
void lu_invalidate_factor_ddim(klvenv *env, klvlp *lp) { invalidate_factor(env, lp); }
void lu_invalidate_factor_qnnz(klvenv *env, klvlp *lp) { invalidate_factor(env, lp); }
void lu_invalidate_factor_qdim(klvenv *env, klvlp *lp) { invalidate_factor(env, lp); }

void lu_free_factor_by_layout(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor) return;
  const lu_factor *f = lp->factor;
  if (f->is_extended)
    f->is_offset32 ? lu_free_factor_qdim(env, lp) : lu_free_factor_qnnz(env, lp);
  else
    f->is_offset32 ? lu_free_factor_ddim(env, lp) : lu_free_factor(env, lp);
}

void lu_invalidate_factor_by_layout(klvenv *env, klvlp *lp) {
  if (!lp || !lp->factor) return;
  const lu_factor *f = lp->factor;
  if (f->is_extended)
    f->is_offset32 ? lu_invalidate_factor_qdim(env, lp) : lu_invalidate_factor_qnnz(env, lp);
  else
    f->is_offset32 ? lu_invalidate_factor_ddim(env, lp) : lu_invalidate_factor(env, lp);
}
