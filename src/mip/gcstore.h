// The general-constraint store of a problem's data (constraints of kinds 6 to
// 26 with their names, by kind) and the older indicator list.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct nameset;

struct gc_kind_slot {
  int64_t count;
  void **records;  // owned records of this kind
  nameset *names;  // owned
};

struct gc_store {
  int nkinds;
  gc_kind_slot *slots;  // owned, nkinds entries
};

struct gc_indicator_list {
  int count;
  void *records;  // owned
  nameset *names; // owned
};

void gc_store_free(klvenv *env, gc_store **holder);
void gc_indicators_free(klvenv *env, gc_indicator_list **holder);
int64_t gc_num_constraints(klvenv *env, const klvlp *lp);
// Number of objects of a kind: 1 and 2 columns, 3 rows, 4 quadratic
// constraints, 5 SOS, 6 and up the count kept per kind in the store.
int64_t gc_count_by_kind(klvenv *env, const klvlp *lp, const gc_store *store, int kind);
