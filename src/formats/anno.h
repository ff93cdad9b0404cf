// Annotations of a problem: named attributes with one value per object (the
// objective, columns, rows, SOS, indicator constraints, quadratic
// constraints) and a default for every object without a value of its own.
// A problem holds one store of 64-bit integer ("long") annotations and one
// of double annotations; both are null until their first annotation.
//
// Values are held densely per object kind: the value of object i is element
// i of the kind's value array while i < count, else the default.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

enum anno_object_kind : int {
  ANNO_OBJECTIVE = 0,
  ANNO_COLUMNS = 1,
  ANNO_ROWS = 2,
  ANNO_SOS = 3,
  ANNO_INDICATORS = 4,
  ANNO_QCONSTRS = 5,
};
constexpr int ANNO_NKINDS = 6;

enum anno_value_type : int { ANNO_LONG = 1, ANNO_DOUBLE = 2 };

union anno_value {
  int64_t l;
  double d;
};

struct anno_object_values {
  int capacity;
  int count;  // objects 0 .. count-1 hold a stored value
  anno_value *values;  // owned; null while nothing was stored
};

struct anno_entry {
  char *name;  // owned, NUL-terminated UTF-8
  int type;    // anno_value_type
  anno_value defval;
  anno_object_values objs[ANNO_NKINDS];
};

struct anno_store {
  int capacity;
  int count;
  anno_entry *entries;  // owned, in creation order; index = position
};

// ---------------------------------------------------------------- objects

// Number of objects of a kind in the problem (pending rows and columns
// included); -1 for a kind outside 0..5.
int anno_object_count(klvenv *env, const klvlp *lp, int kind);
// Whether the problem keeps names for the objects of a kind.
bool anno_object_has_names(const klvlp *lp, int kind);
// Name of object i of a kind, or null when it has none.
const char *anno_object_name(const klvlp *lp, int kind, int64_t i);

// ---------------------------------------------------------------- store

// Appends an annotation (1222 for a duplicate name while the data check is
// on, 1001).  A null name is stored empty.
int anno_store_add(klvenv *env, anno_store *store, const char *name, int type, anno_value defval);
void anno_store_free(klvenv *env, anno_store **holder);
// Deletes annotations begin..end of a store (indices checked by the caller).
void anno_store_delete(klvenv *env, anno_store *store, int begin, int end);
// Index of the most recent annotation of that name, or -1.
int anno_store_find(const anno_store *store, const char *name);

// ---------------------------------------------------------------- cores
// The API wrappers check the environment, the problem, the indices and the
// arguments before calling these.

int anno_new_long(klvenv *env, klvlp *lp, const char *name, int64_t defval);
int anno_new_dbl(klvenv *env, klvlp *lp, const char *name, double defval);
int anno_del_long(klvenv *env, klvlp *lp, int index);
int anno_del_dbl(klvenv *env, klvlp *lp, int index);
int anno_del_long_range(klvenv *env, klvlp *lp, int begin, int end);
int anno_del_dbl_range(klvenv *env, klvlp *lp, int begin, int end);
// 0 and the index, or 1210 and -1 (index may be null).
int anno_find_long(klvenv *env, const klvlp *lp, const char *name, int *index);
int anno_find_dbl(klvenv *env, const klvlp *lp, const char *name, int *index);
int anno_get_long_default(klvenv *env, const klvlp *lp, int index, int64_t *defval);
int anno_get_dbl_default(klvenv *env, const klvlp *lp, int index, double *defval);
int anno_num_long(klvenv *env, const klvlp *lp);
int anno_num_dbl(klvenv *env, const klvlp *lp);
// The stored name (UTF-8) of an annotation, or null for an index outside
// the store.
const char *anno_long_name(const klvlp *lp, int index);
const char *anno_dbl_name(const klvlp *lp, int index);
// Sets values of objects indices[0..count-1]: every index is checked first
// (1200, nothing changed); gaps below the largest index take the default.
int anno_set_long_values(klvenv *env, klvlp *lp, int index, int kind, int count,
                         const int *indices, const int64_t *values);
int anno_set_dbl_values(klvenv *env, klvlp *lp, int index, int kind, int count,
                        const int *indices, const double *values);
// Values of objects begin..end; the range is checked against the object
// count with the messages of 1205 and 1206 under the operation's name.
int anno_get_long_values(klvenv *env, const klvlp *lp, int index, int kind, int64_t *out,
                         int begin, int end);
int anno_get_dbl_values(klvenv *env, const klvlp *lp, int index, int kind, double *out,
                        int begin, int end);

// ---------------------------------------------------------------- compaction
// After objects begin..end (inclusive) of a kind were deleted from the
// problem: later stored values move down.  A null store is ignored.
void anno_delete_range(anno_store *store, int kind, int begin, int end);
// After a set deletion: map[i] is -1 for a deleted object, its new index
// otherwise; kept values stay in order.  A null store is ignored.
void anno_delete_marked(anno_store *store, int kind, const int *map);

// ---------------------------------------------------------------- files

// Writes every annotation of the problem as an annotation document.  On any
// failure the file is removed.
int anno_write_file(klvenv *env, klvlp *lp, const char *filename);
// Writes the automatic Benders partition (the problem's own annotations are
// left as they were).
int anno_write_benders_file(klvenv *env, klvlp *lp, const char *filename);
// Replaces the problem's annotations by those of a document (a file, or a
// buffer of length bytes).  A read that fails leaves the problem's
// annotations as they were before the call.
int anno_read_copy_file(klvenv *env, klvlp *lp, const char *filename);
int anno_read_copy_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length);
