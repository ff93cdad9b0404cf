// Release of the presolve record and of the attached-record list.
#include "presolve/presolve.h"

#include "env/detclock.h"
#include "env/mem.h"
#include "lp/lp.h"

void pre_free_record(klvenv *env, klvlp *lp) {
  if (!lp || !lp->presolve) return;
  pre_record *r = lp->presolve;
  if (r->state == PRE_STATE_KEEP) return;
  if (r->presolved) lp_free(env, &r->presolved);
  env_free_and_null(env, r->col_map);
  env_free_and_null(env, r->col_map2);
  env_free_and_null(env, r->col_back);
  env_free_and_null(env, r->col_bytes);
  env_free_and_null(env, r->col_state);
  env_free_and_null(env, r->row_map);
  env_free_and_null(env, lp->presolve);
}

void pre_free_attachments(klvenv *env, klvlp *lp) {
  if (!lp) return;
  uint64_t n = 0;
  for (lp_attach_node *node = lp->attach_head; node;) {
    lp_attach_node *next = node->next;
    if (node->ops && node->ops->free) node->ops->free(env, node->payload);
    env_free(env, node);
    node = next;
    n++;
  }
  lp->attach_head = lp->attach_tail = nullptr;
  detclock_charge(env_clock(env), n);
}
