// Release of the MIP data a problem holds and small operations on it.
#include <pthread.h>

#include "env/detclock.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/benders.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"

namespace {
void order_free(klvenv *env, mip_order **holder) {
  if (!*holder) return;
  env_free_and_null(env, (*holder)->indices);
  env_free_and_null(env, (*holder)->priorities);
  env_free_and_null(env, (*holder)->directions);
  env_free_and_null(env, *holder);
}
// The MIP start store frees itself (src/mip/mipstart.cpp).
void starts_free(klvenv *env, mipstart_store **holder) { mipstart_store_free(env, holder); }
void search_free(klvenv *env, mip_search **holder) {
  if (!*holder) return;
  env_free_and_null(env, (*holder)->incumbent);
  env_free_and_null(env, (*holder)->tree);
  env_free_and_null(env, *holder);
}
}  // namespace

void mip_release_shared(klvenv *env, mip_ext *ext) {
  if (!ext) return;
  if (ext->shared) {
    mip_shared *sh = ext->shared;
    pthread_mutex_lock(&sh->mutex);
    int left = --sh->users;
    pthread_mutex_unlock(&sh->mutex);
    if (left <= 0) {
      pthread_mutex_destroy(&sh->mutex);
      env_free(env, sh);
    }
  } else {
    env_free_and_null(env, ext->own_list);
  }
  ext->shared = nullptr;
  ext->own_list = nullptr;
}

void mip_search_discard(klvenv *env, klvlp *lp) {
  if (lp && lp->mip) search_free(env, &lp->mip->search);
}

void mip_ext_free_parts(klvenv *env, klvlp *lp, int flags) {
  if (!lp || !lp->mip) return;
  mip_ext *m = lp->mip;
  search_free(env, &m->search);
  env_free_and_null(env, m->work);
  env_free_and_null(env, m->fixlist);
  if (!(flags & MIP_KEEP_ORDER)) order_free(env, &m->order);
  if (!(flags & MIP_KEEP_STARTS)) starts_free(env, &m->starts);
}

void mip_ext_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->mip) return;
  mip_ext_free_parts(env, lp, 0);
  mip_release_shared(env, lp->mip);
  env_free_and_null(env, lp->mip);
}

void mip_stats_free(klvenv *env, klvlp *lp) {
  if (lp) env_free_and_null(env, lp->mip_stats);
}

void mip_free_node_link(klvenv *env, klvlp *lp) {
  if (!lp || !lp->node_link) return;
  env_free_and_null(env, lp->node_link->priv);
  env_free_and_null(env, lp->node_link);
}

void cut_list_free(klvenv *env, cut_list **holder) {
  if (!holder || !*holder) return;
  cut_list *c = *holder;
  env_free_and_null(env, c->rhs);
  env_free_and_null(env, c->sense);
  env_free_and_null(env, c->begins);
  env_free_and_null(env, c->indices);
  env_free_and_null(env, c->values);
  nameset_free(env_allocator(env), &c->names);
  env_free_and_null(env, *holder);
}

void sos_store_free(klvenv *env, sos_store **holder) {
  if (!holder || !*holder) return;
  sos_store *s = *holder;
  env_free_and_null(env, s->types);
  env_free_and_null(env, s->begins);
  env_free_and_null(env, s->members);
  env_free_and_null(env, s->weights);
  nameset_free(env_allocator(env), &s->names);
  env_free_and_null(env, *holder);
}

void mip_free_problem_data(klvenv *env, klvlp *lp) {
  if (!lp || !lp->data) return;
  lp_data *d = lp->data;
  sos_store_free(env, &d->sos);
  gc_store_free(env, &d->gc_store);
  gc_indicators_free(env, &d->indicators);
  cut_list_free(env, &d->usercuts);
  cut_list_free(env, &d->lazycons);
  env_free_and_null(env, d->ctype);
  d->nint = 0;
}

int mip_set_ctype_array(klvenv *env, klvlp *lp, char **ctype) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!ctype || !*ctype) return KLVERR_NULL_POINTER;
  lp_data *d = lp->data;
  env_free_and_null(env, d->ctype);
  d->ctype = *ctype;
  *ctype = nullptr;
  int nint = 0;
  for (int j = 0; j < d->ncols; j++)
    if (d->ctype[j] != 'C') nint++;
  for (int j = d->ncols; j < d->ncols_rng; j++) d->ctype[j] = 'C';
  d->nint = nint;
  detclock_charge(env_clock(env), (uint64_t)d->ncols_rng);
  lp_discard_derived(env, lp, LPCHG_CTYPEINIT);
  lp_type_after_ctypes(lp);
  return 0;
}

// ---------------------------------------------------------------- solution pool

void solpool_note_change(klvenv *env, klvlp *lp, int level) {
  (void)env;
  if (!lp || lp->root_lp != lp || !lp->pool || !lp->pool->enabled) return;
  solpool_store *p = lp->pool;
  if (level > p->mod_level) p->mod_level = level;
  if (level > 0) p->usable = 0;
}

void solpool_free(klvenv *env, klvlp *lp) {
  if (!lp || !lp->pool) return;
  env_free_and_null(env, lp->pool->members);
  env_free_and_null(env, lp->pool);
}

void solpool_free_filters(klvenv *env, klvlp *lp) {
  if (!lp || !lp->pool_filters) return;
  env_free_and_null(env, lp->pool_filters->entries);
  nameset_free(env_allocator(env), &lp->pool_filters->names);
  env_free_and_null(env, lp->pool_filters);
}

void solpool_filters_clear(klvenv *env, klvlp *lp) {
  if (!lp || !lp->pool_filters) return;
  env_free_and_null(env, lp->pool_filters->entries);
  lp->pool_filters->count = 0;
}

// ---------------------------------------------------------------- general constraints

void gc_store_free(klvenv *env, gc_store **holder) {
  if (!holder || !*holder) return;
  gc_store *s = *holder;
  for (int k = 0; s->slots && k < s->nslots; k++) {
    gc_kind_slot &slot = s->slots[k];
    for (int i = 0; slot.entries && i < slot.count; i++) {
      if (!slot.entries[i]) continue;
      env_free_and_null(env, slot.entries[i]->object);
      env_free_and_null(env, slot.entries[i]);
    }
    env_free_and_null(env, slot.entries);
    nameset_free(env_allocator(env), &slot.names);
  }
  env_free_and_null(env, s->slots);
  env_free_and_null(env, s->colmap);
  env_free_and_null(env, s->refcount);
  env_free_and_null(env, *holder);
}

void gc_indicators_free(klvenv *env, gc_indicator_list **holder) {
  if (!holder || !*holder) return;
  env_free_and_null(env, (*holder)->records);
  nameset_free(env_allocator(env), &(*holder)->names);
  env_free_and_null(env, *holder);
}

int64_t gc_num_constraints(klvenv *, const klvlp *lp) {
  if (!lp || !lp->data || !lp->data->gc_store) return 0;
  const gc_store *s = lp->data->gc_store;
  int64_t n = 0;
  for (int k = 0; s->slots && k < s->nslots; k++) n += s->slots[k].count;
  return n;
}

// ---------------------------------------------------------------- Benders

void benders_record_free(klvenv *env, benders_record **holder) {
  if (!holder || !*holder) return;
  benders_record *b = *holder;
  if (b->flags & BENDERS_OWNS_PARTITION) env_free_and_null(env, b->partition);
  if (b->flags & BENDERS_OWNS_SUBPROBLEMS) env_free_and_null(env, b->subproblems);
  env_free_and_null(env, *holder);
}

int benders_has_user_partition(const klvlp *lp) {
  return (lp && lp->benders && lp->benders->active == 0) ? 1 : 0;
}
