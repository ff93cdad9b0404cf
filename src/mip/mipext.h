// MIP data a problem holds: the MIP extension with its search record, the
// solution pool and its filters, branch-and-bound statistics, the node-LP
// link, user cuts and lazy constraints, and special ordered sets.
#pragma once
#include <pthread.h>

#include <cstdint>

struct klvenv;
struct klvlp;
struct nameset;

struct mip_search {
  int status;
  void *incumbent;  // owned
  void *tree;       // owned
};

struct mip_order {
  int count;
  int *indices;     // owned
  int *priorities;  // owned, optional
  int *directions;  // owned, optional
};

struct mipstart_store {
  int count;
  int64_t *begins;  // owned
  int *indices;     // owned
  double *values;   // owned
  int *efforts;     // owned
  nameset *names;   // owned
};

// Search data shared between the threads of one search.
struct mip_shared {
  pthread_mutex_t mutex;
  int users;
};

struct mip_ext {
  mip_search *search;  // first word
  void *work;          // owned working record
  void *fixlist;       // owned fixing-list record
  mip_order *order;
  mipstart_store *starts;
  int nthreads;
  mip_shared *shared;  // shared search data, or null
  void *own_list;      // owned list used when nothing is shared
  void *symmetry;      // shared symmetry link (not owned)
};

// Flags of mip_ext_free_parts.
enum : int { MIP_KEEP_ORDER = 1, MIP_KEEP_STARTS = 2 };

struct mip_bb_stats {
  int64_t counters[8];
  double bounds[2];
};

struct lp_nodelp_link {
  int ncols;
  int marker;  // -1 after the pricing row copy was reset
  void *priv;  // owned
  void *shared;
};

struct solpool_store {
  int enabled;
  int usable;     // 0 once a positive modification level was recorded
  int mod_level;  // highest modification level recorded
  int count;
  void *members;  // owned
};

struct solpool_filterset {
  int count;
  void *entries;  // owned
  nameset *names; // owned
};

struct cut_list {
  int count;
  int64_t nnz;
  double *rhs;
  char *sense;
  int64_t *begins;
  int *indices;
  double *values;
  nameset *names;
};

struct sos_store {
  int count;
  char *types;
  int64_t *begins;
  int *members;
  double *weights;
  nameset *names;
};

void mip_ext_free(klvenv *env, klvlp *lp);
void mip_ext_free_parts(klvenv *env, klvlp *lp, int flags);
void mip_search_discard(klvenv *env, klvlp *lp);
void mip_release_shared(klvenv *env, mip_ext *ext);
void mip_stats_free(klvenv *env, klvlp *lp);
void mip_free_node_link(klvenv *env, klvlp *lp);
// Frees the SOS, general constraints, indicators, user cuts, lazy constraints
// and column types held in the problem data; the count of non-continuous
// columns becomes 0.
void mip_free_problem_data(klvenv *env, klvlp *lp);
void cut_list_free(klvenv *env, cut_list **holder);
void sos_store_free(klvenv *env, sos_store **holder);
// Takes the column-type array over, counts its non-continuous entries, writes
// 'C' for the range columns, signals LPCHG_CTYPEINIT and sets the problem type.
int mip_set_ctype_array(klvenv *env, klvlp *lp, char **ctype);

// Solution pool.
void solpool_note_change(klvenv *env, klvlp *lp, int level);
void solpool_free(klvenv *env, klvlp *lp);
void solpool_free_filters(klvenv *env, klvlp *lp);
void solpool_filters_clear(klvenv *env, klvlp *lp);
