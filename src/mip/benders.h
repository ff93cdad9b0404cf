// The Benders record of a problem.
#pragma once

struct klvenv;
struct klvlp;

enum : int { BENDERS_OWNS_PARTITION = 1, BENDERS_OWNS_SUBPROBLEMS = 2 };

struct benders_record {
  int flags;   // what the record owns
  int active;  // 0 while a user partition is still to be used
  int *partition;  // owned when BENDERS_OWNS_PARTITION
  int npartition;
  void *subproblems;  // owned when BENDERS_OWNS_SUBPROBLEMS
};

void benders_record_free(klvenv *env, benders_record **holder);
int benders_has_user_partition(const klvlp *lp);
// Builds the automatic Benders partition of a problem as the long annotation
// "klvBendersPartition" (one value per column); 2004 for a problem that does
// not suit the decomposition, 2000 without integer or without continuous
// columns (after a warning).
int benders_auto_partition(klvenv *env, klvlp *lp);
