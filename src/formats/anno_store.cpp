// Release of an annotation store.
#include "formats/anno.h"

#include "env/mem.h"
#include "env/nameset.h"

void anno_store_free(klvenv *env, anno_store **holder) {
  if (!holder || !*holder) return;
  anno_store *s = *holder;
  for (int i = 0; s->entries && i < s->count; i++) {
    anno_entry &e = s->entries[i];
    env_free_and_null(env, e.name);
    env_free_and_null(env, e.defval);
    for (void *&v : e.values) env_free_and_null(env, v);
  }
  env_free_and_null(env, s->entries);
  nameset_free(env_allocator(env), &s->names);
  env_free_and_null(env, *holder);
}
