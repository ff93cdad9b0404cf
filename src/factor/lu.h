// The LU factor object of a problem's basis.  It exists in four compiled
// layouts (double or extended values, 64-bit or 32-bit offsets); every layout
// begins with the two layout flags, so the owner can tell the layout before it
// knows anything else, and every operation exists once per layout (suffixes
// none, _ddim, _qnnz, _qdim).
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

struct lu_factor {
  int is_extended;      // 1: extended values
  int is_offset32;      // 1: 32-bit offsets
  int has_factor;       // non-zero while the object holds a usable factorization
  int kept_has_factor;  // copy of has_factor kept by the simplex
  int dim;              // rows when created or last reset
  void *work_block;     // owned: every m-sized array of the factor
  // Owned entry stores of the factorization (null until a factorization).
  void *row_file_index;
  void *row_file_value;
  void *l_row_index;
  void *l_row_value;
  void *l_row_begin;
  void *l_row_end;
  void *u_col_index;
  void *u_col_value;
  void *l_moved_index;
  void *l_moved_value;
  void *eta_index;  // the eta file's arrays
  void *eta_value;
  void *eta_begin;
  int64_t eta_count;
  int update_count;  // updates since the last factorization
};

// Free the problem's factor of the respective layout and null the pointer.
void lu_free_factor(klvenv *env, klvlp *lp);
void lu_free_factor_ddim(klvenv *env, klvlp *lp);
void lu_free_factor_qnnz(klvenv *env, klvlp *lp);
void lu_free_factor_qdim(klvenv *env, klvlp *lp);
// Mark the factor as holding no factorization, keeping the object and its
// main arrays (eta file emptied).
void lu_invalidate_factor(klvenv *env, klvlp *lp);
void lu_invalidate_factor_ddim(klvenv *env, klvlp *lp);
void lu_invalidate_factor_qnnz(klvenv *env, klvlp *lp);
void lu_invalidate_factor_qdim(klvenv *env, klvlp *lp);

// The layout's free and invalidate operation, chosen by the two flags.
void lu_free_factor_by_layout(klvenv *env, klvlp *lp);
void lu_invalidate_factor_by_layout(klvenv *env, klvlp *lp);
