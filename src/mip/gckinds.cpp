// Registry of constraint kinds on an environment.
#include "mip/gckinds.h"

#include "env/env.h"
#include "kalvo.h"

// Number of slots of the registry, indexed by constraint type.
static constexpr int GC_KIND_SLOTS = 32;

int gc_register_kinds(klvenv *env) {
  env->gc_kinds = (gc_kind_ops **)env_calloc(env, GC_KIND_SLOTS, sizeof(gc_kind_ops *));
  if (!env->gc_kinds) return KLVERR_NO_MEMORY;
  env->gc_nkinds = GC_KIND_SLOTS;
  return 0;
}

void gc_unregister_kinds(klvenv *env) {
  if (!env->gc_kinds) return;
  for (int i = 0; i < env->gc_nkinds; i++) env_free_and_null(env, env->gc_kinds[i]);
  env_free_and_null(env, env->gc_kinds);
  env->gc_nkinds = 0;
}
