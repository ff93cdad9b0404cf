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
