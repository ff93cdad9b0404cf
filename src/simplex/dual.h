// Records of the dual simplex and of sifting that a problem keeps between runs.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// Dual steepest-edge norms of the dual record.
struct dual_norm_record {
  int valid;  // non-zero while the norms belong to the current basis
  int recheck;
  double *norm;    // per basis position (owned)
  double *second;  // per basis position (owned)
};

struct dual_work {
  int dual_mode;       // 0 undecided, 1 phase 1, 2 phase 2
  int work_flag;       // cleared when the data it was built for change
  int pricing_stored;  // non-zero while stored pricing information is kept
  dual_norm_record *dual_norms;  // owned
  void *aux;                     // owned auxiliary record
  int *dual_marks;               // owned, per basis position
};

// Sifting record with its working sub-problem.
struct sift_work {
  klvlp *sub;       // working sub-problem (on the environment's object list)
  int *col_map;     // owned
  double *weights;  // owned
};

void dual_free_work(klvenv *env, klvlp *lp);
void dual_clear_work_flag(klvlp *lp);
void dual_invalidate_norms(klvlp *lp);
void dual_free_aux_record(klvenv *env, klvlp *lp);
void sift_free_work(klvenv *env, klvlp *lp);
