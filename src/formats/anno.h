// Annotation stores of a problem (double-valued and integer-valued).
#pragma once
#include <cstdint>

struct klvenv;
struct nameset;

struct anno_entry {
  char *name;       // owned
  void *defval;     // owned: the default value
  int64_t nvalues[4];
  void *values[4];  // owned: values per object type
};

struct anno_store {
  int count;
  int capacity;
  anno_entry *entries;  // owned
  nameset *names;       // owned
};

void anno_store_free(klvenv *env, anno_store **holder);
// Removes the objects begin..end (inclusive) of an object type (1 columns, 2
// rows) from every annotation of the store, later values moving down; a null
// store is ignored.
void anno_delete_range(anno_store *store, int objtype, int begin, int end);
// Removes the objects whose status entry is negative from every annotation of
// the store and compacts the rest; a null store is ignored.
void anno_delete_marked(anno_store *store, int objtype, const int *status);
