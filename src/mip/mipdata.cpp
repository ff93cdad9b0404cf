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
  gc_indlist_free(env, &d->indicators);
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

// ---------------------------------------------------------------- older indicator list

void gc_indlist_free(klvenv *env, gc_indicator_list **holder) {
  if (!holder || !*holder) return;
  gc_indicator_list *l = *holder;
  env_free_and_null(env, l->sense);
  env_free_and_null(env, l->rhs);
  env_free_and_null(env, l->indcol);
  env_free_and_null(env, l->boundcol);
  env_free_and_null(env, l->linkrow);
  env_free_and_null(env, l->entry_state);
  env_free_and_null(env, l->applied);
  env_free_and_null(env, l->byind_begin);
  env_free_and_null(env, l->byind_list);
  env_free_and_null(env, l->bybound_begin);
  env_free_and_null(env, l->bybound_list);
  env_free_and_null(env, l->viol_scale);
  nameset_free(env_allocator(env), &l->names);
  env_free_and_null(env, *holder);
}

int gc_indlist_create(klvenv *env, int capacity, gc_indicator_list **out) {
  if (!out) return KLVERR_NULL_POINTER;
  *out = nullptr;
  if (capacity < 0) return KLVERR_BAD_ARGUMENT;
  auto *l = env_calloc_array<gc_indicator_list>(env, 1);
  if (!l) return KLVERR_NO_MEMORY;
  const int64_t n = capacity > 0 ? capacity : 1;
  l->sense = env_alloc_array<char>(env, n);
  l->rhs = env_alloc_array<double>(env, n);
  l->indcol = env_alloc_array<int>(env, n);
  l->boundcol = env_alloc_array<int>(env, n);
  l->entry_state = env_alloc_array<int>(env, n);
  l->linkrow = env_alloc_array<int>(env, n);
  if (!l->sense || !l->rhs || !l->indcol || !l->boundcol || !l->entry_state || !l->linkrow) {
    gc_indlist_free(env, &l);
    return KLVERR_NO_MEMORY;
  }
  l->capacity = capacity;
  l->from_user = 1;
  *out = l;
  return 0;
}

int gc_indlist_append(klvenv *env, gc_indicator_list *list, int indcol, int boundcol,
                      int complemented, char sense, double rhs, int linkrow, const char *name) {
  if (!list) return KLVERR_NULL_POINTER;
  if (sense != 'L' && sense != 'E' && sense != 'G') return KLVERR_BAD_ARGUMENT;
  const int k = list->count;
  if (k >= list->capacity) return GC_INDLIST_FULL;
  list->sense[k] = sense;
  list->rhs[k] = rhs;
  list->indcol[k] = indcol;
  list->boundcol[k] = boundcol;
  list->linkrow[k] = linkrow;
  list->entry_state[k] = complemented ? -1 : 1;
  list->count = k + 1;
  const bool named = name && name[0];
  if (!named && !list->names) return 0;
  mem_allocator *a = env_allocator(env);
  int st = 0;
  if (!list->names) {
    list->names = nameset_create(a, k > 0 ? k : 1, 17 * (int64_t)(k > 0 ? k : 1), 'i', 0, &st);
    if (!list->names) return st ? st : KLVERR_NO_MEMORY;
    nameset_set_growth_mode(list->names, 1);
    if (k > 0 && (st = nameset_add(a, list->names, k, nullptr)) != 0) {
      nameset_free(a, &list->names);
      return st;
    }
  }
  const char *one[] = {named ? name : nullptr};
  return nameset_add(a, list->names, 1, one);
}

void gc_indlist_del_rows(gc_indicator_list *list, int begin, int end) {
  if (!list || !list->linkrow || end < begin) return;
  const int n = list->count < list->capacity ? list->count : list->capacity;
  for (int k = 0; k < n; k++) {
    int &r = list->linkrow[k];
    if (r > end) r -= end - begin + 1;
    else if (r >= begin) r = -1;
  }
}

void gc_indlist_del_setrows(gc_indicator_list *list, const int *status) {
  if (!list || !list->linkrow || !status) return;
  const int n = list->count < list->capacity ? list->count : list->capacity;
  for (int k = 0; k < n; k++)
    if (list->linkrow[k] >= 0) list->linkrow[k] = status[list->linkrow[k]];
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
