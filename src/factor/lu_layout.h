// Layout traits and the typed part of the LU factor object.
//
// A layout trait fixes the value type, the offset type and the few constants
// that differ between the four compiled layouts; every routine of the engine
// is a template over the trait.  `lu_dispatch` turns a common-part pointer
// into the typed object of its layout and calls a generic function with it;
// it is the only place where the flags are read, and a caller that may see
// the layout change (a refactorization after 9023) dispatches again.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "env/detclock.h"
#include "factor/lu.h"
#include "kalvo.h"

#if defined(__FAST_MATH__)
#error "the factor code must be compiled without fast-math"
#endif

static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) == 16,
              "the extended layouts need the x87 80-bit type in 16-byte slots");

// Layout traits.
struct lu_d_nnz {
  using value = double;
  using offset = int64_t;
  static constexpr int extended = 0, offset32 = 0;
  static constexpr int64_t layout_max = 1152921504599999999LL;   // counts and capacities saturate here
  static constexpr int64_t offset_max = INT64_MAX;               // a size beyond this is 9023
  static constexpr double drop = 1e-13;                          // drop tolerance of the solves
  static constexpr double drop2 = 1e-7;                          // second vectors of paired solves
  static constexpr double c_threshold = 9.223372036854776e18;    // entry estimate arithmetic
  static constexpr int64_t c_saturation = INT64_MAX;
  static constexpr double limit_threshold = 1.1529215046e18;     // eta entry limit
  static constexpr int64_t hint_cap = INT64_MAX;
  static constexpr double grow_step_cap = 7.094901566811365e18;   // 1.3 x capacity fits below this
  static constexpr bool ftran_rows_double = false;  // L pass of the dense FTRAN keeps rows in doubles
  static constexpr double inverse_limit = 1e10;  // inverse growth a rank analysis accepts
};
struct lu_d_dim {
  using value = double;
  using offset = int32_t;
  static constexpr int extended = 0, offset32 = 1;
  static constexpr int64_t layout_max = 2147483647;
  static constexpr int64_t offset_max = 2147483647;
  static constexpr double drop = 1e-13;
  static constexpr double drop2 = 1e-7;
  static constexpr double c_threshold = 2147483647.0;
  static constexpr int64_t c_saturation = 2147483647;
  static constexpr double limit_threshold = 2147483647.0;
  static constexpr int64_t hint_cap = 2147483647;
  static constexpr double grow_step_cap = 1651910497.0;
  static constexpr bool ftran_rows_double = false;
  static constexpr double inverse_limit = 1e10;
};
struct lu_q_nnz {
  using value = long double;
  using offset = int64_t;
  static constexpr int extended = 1, offset32 = 0;
  static constexpr int64_t layout_max = 1152921504599999999LL;
  static constexpr int64_t offset_max = INT64_MAX;
  static constexpr double drop = 1e-18;
  static constexpr double drop2 = 1e-12;
  static constexpr double c_threshold = 9.223372036854776e18;
  static constexpr int64_t c_saturation = INT64_MAX;
  static constexpr double limit_threshold = 1.1529215046e18;
  static constexpr int64_t hint_cap = INT64_MAX;
  static constexpr double grow_step_cap = 7.094901566811365e18;   // 1.3 x capacity fits below this
  static constexpr bool ftran_rows_double = true;
  static constexpr double inverse_limit = 1e13;
};
struct lu_q_dim {
  using value = long double;
  using offset = int32_t;
  static constexpr int extended = 1, offset32 = 1;
  static constexpr int64_t layout_max = 2147483647;
  static constexpr int64_t offset_max = 2147483647;
  static constexpr double drop = 1e-18;
  static constexpr double drop2 = 1e-12;
  static constexpr double c_threshold = 2147483647.0;
  static constexpr int64_t c_saturation = 2147483647;
  static constexpr double limit_threshold = 2147483647.0;
  static constexpr int64_t hint_cap = 2147483647;
  static constexpr double grow_step_cap = 1651910497.0;
  static constexpr bool ftran_rows_double = true;
  static constexpr double inverse_limit = 1e13;
};

// A packed vector over the factor's own buffers, in the layout's value type
// (for double layouts it has the layout of svec_packed).
template <class V> struct lu_pvec {
  int len;
  int *ind;
  V *val;
};

// Eta file: the row etas of the updates since the last factorization.
template <class L> struct lu_etafile_t {
  using V = typename L::value;
  using O = typename L::offset;
  int *eta_pos;  // capacity + 1
  O *eta_beg;    // capacity + 1
  int *eta_ind;  // entry_capacity
  V *eta_val;    // entry_capacity
  int last_len;
  int last_added;
  int count;
  int capacity;  // -1: eta_pos and eta_beg absent
  int auto_interval;
  int dim;
  int *first_reader;  // dim
  int unstable;
  O entry_capacity;
  O entry_limit;
};

// The typed part of the factor object.
template <class L> struct lu_factor_t : lu_factor {
  using layout_type = L;
  using V = typename L::value;
  using O = typename L::offset;
  // Value and offset arrays of m entries carved from work_block.
  V *pivot_inv;
  V *work_dense;
  V *work_sparse;
  V *work_rows;
  V *work_aux1;
  V *work_aux2;
  V *work_aux3;
  lu_pvec<V> kept_row;
  lu_pvec<V> spike;
  O *l_col_begin;
  O *l_col_end;
  O *u_row_begin;
  O *u_row_end;
  O *u_col_begin;
  O *u_col_end;
  // L entries: references into the shared store or the moved arrays.
  int *l_index;
  V *l_value;
  // Owned arrays.
  O *l_row_begin;  // m
  O *l_row_end;    // m
  int *l_row_index;
  V *l_row_value;
  int *u_col_index;
  V *u_col_value;
  int *row_file_index;  // row_file_capacity + 1
  V *row_file_value;    // row_file_capacity
  int *l_moved_index;
  V *l_moved_value;
  O l_moved_len;  // entries of the moved arrays
  lu_etafile_t<L> eta_file;
  // Sizes and statistics.
  O basis_nnz;
  O lu_nnz;
  O u_col_extra;
  O u_col_capacity;
  O u_col_request;
  O u_col_used;
  O l_top;
  O row_file_used;
  O row_file_capacity;
  O l_row_capacity;
  O cur_basis_nnz;
  O l_nnz;
};

// Runs fn(typed object) for the object's layout.
template <class F> decltype(auto) lu_dispatch(lu_factor *f, F &&fn) {
  if (f->is_extended) {
    if (f->is_offset32) return fn(static_cast<lu_factor_t<lu_q_dim> *>(f));
    return fn(static_cast<lu_factor_t<lu_q_nnz> *>(f));
  }
  if (f->is_offset32) return fn(static_cast<lu_factor_t<lu_d_dim> *>(f));
  return fn(static_cast<lu_factor_t<lu_d_nnz> *>(f));
}
// Runs fn(trait tag) for a pair of flags (no object needed).
template <class F> decltype(auto) lu_dispatch_flags(int extended, int offset32, F &&fn) {
  if (extended) {
    if (offset32) return fn(lu_q_dim{});
    return fn(lu_q_nnz{});
  }
  if (offset32) return fn(lu_d_dim{});
  return fn(lu_d_nnz{});
}

namespace lu_detail {

inline double vabs(double x) { return std::fabs(x); }
inline long double vabs(long double x) { return std::fabs(x); }

inline uint64_t nonneg(int64_t v) { return v > 0 ? (uint64_t)v : 0; }

// floor(c * nnz * k / max(n, 1)) as work units.
inline uint64_t est(double c, double nnz, double k, int n) {
  double v = c * nnz * k / (double)(n > 0 ? n : 1);
  return v > 0 ? (uint64_t)v : 0;
}

template <class L> inline int64_t eta_entries(const lu_factor_t<L> &f) {
  const auto &e = f.eta_file;
  return (e.count > 0 && e.eta_beg) ? (int64_t)e.eta_beg[e.count] : 0;
}
// nnz(L) and the estimate of nnz(U) used by the work accounting of the solves.
template <class L> inline double nnz_l(const lu_factor_t<L> &f) { return (double)f.l_nnz; }
template <class L> inline double nnz_u(const lu_factor_t<L> &f) {
  if (f.dim < 1) return 0.0;
  return f.total_nnz - (double)f.l_nnz - (double)eta_entries(f);
}

// Largest offset of a layout.  The 32-bit layouts may be given a smaller
// ceiling (lu_set_offset32_limit) so that their switch to 64-bit offsets can
// be exercised without files of 2^31 entries.
inline int64_t &offset32_limit() {
  static int64_t limit = 2147483647;
  return limit;
}
template <class L> inline int64_t omax() {
  if constexpr (L::offset32) return offset32_limit() < L::offset_max ? offset32_limit() : L::offset_max;
  return L::offset_max;
}

// Size checks of a layout: a count that must fit the offset type.
template <class L> inline bool fits(int64_t v) { return v >= 0 && v <= omax<L>(); }

// New capacity of a file that must take `need` more slots: 1.3 times the
// old one while that stays representable, else the old one, plus the need;
// -1 when the result passes the layout's offsets.
template <class L> inline int64_t grown_capacity(int64_t cap, int64_t need) {
  double step = (double)cap <= L::grow_step_cap ? 1.3 * (double)cap : (double)cap;
  double n = std::floor(step) + (double)need;
  if (n > (double)(omax<L>() - 1)) return -1;
  return (int64_t)n;
}

}  // namespace lu_detail

// Admission of columns into a running selecting factorization: the rule of
// the small-entry threshold, the rounding of the solve's products and the
// work units each layout charges for it.
struct lu_admit_figures {
  bool halving;             // threshold u/2, halved for each column tested (else u/2 throughout)
  bool round_products;      // each product l*x is rounded to a double before it is added
  unsigned masked_scan;     // per matrix entry scanned under a row mask
  unsigned gathered;        // per entry gathered into the work vector
  unsigned heap_step;       // per step taken from the heap
  unsigned l_entry;         // per L entry applied
  unsigned drained;         // per heap item dropped at the switch to the ordered sweep
  unsigned swept_step;      // per step of the ordered sweep
  unsigned tested_row;      // per listed row tested
  unsigned cleared_row;     // per listed row cleared
  unsigned staged_entry;    // per entry put into the staging store
  unsigned moved_back;      // per candidate left for a later call
  unsigned counted_entry;   // per staged entry counted when the columns come in
  unsigned col_slot;        // per slot of the new column lists
  unsigned admitted_col;    // per column that comes in
  unsigned appended_col;    // per column appended to the work set
  // Row-to-step map of one admission call.
  unsigned map_row;         // per row cleared
  unsigned map_step;        // per pivot step mapped
  // Placement relayout of the row part for the staged entries.
  unsigned relayout_copied;   // per word of the used part copied aside
  unsigned relayout_written;  // per header or entry written back
  unsigned relayout_row;      // per row visited
  unsigned relayout_hole;     // per slot kept free for a staged entry
};
// Row repair search of a running selecting factorization (rows of L^-1
// times the columns not yet offered): the work units each layout charges.
// A figure a layout does not charge is 0.
struct lu_search_figures {
  unsigned map_row;         // per row of the search's own row-to-step map cleared
  unsigned map_step;        // per pivot step mapped
  unsigned lrows_step;      // per step, in each pass over the new L columns
  unsigned lrows_entry;     // per L entry, in each pass
  unsigned lrows_row;       // per row when the row-wise L copy is rebuilt
  unsigned lrows_moved;     // per entry copied or moved in that copy
  unsigned counted_row;     // per open row counted
  unsigned heap_step;       // per step taken from the heap
  unsigned l_entry;         // per entry of the row-wise L copy applied
  unsigned product_entry;   // per column entry accumulated into the products
  unsigned cleared_row;     // per listed row of L^-1 cleared
  unsigned examined_col;    // per listed column examined
  unsigned selected_col;    // per column selected
  unsigned selected_entry;  // per problem entry of a selected column
  unsigned returned_col;    // per column moved or returned to a list
};
template <class L> struct lu_admit_rules;
template <> struct lu_admit_rules<lu_d_nnz> {
  static constexpr lu_admit_figures fig{true, false, 5, 5, 5, 6, 3, 5, 4, 2, 2, 2, 3, 6, 4, 2,
                                        2, 4, 4, 4, 2, 1};
  // The search's own step map is charged like the admission's map.
  static constexpr lu_search_figures search{2, 4, 2, 4, 4, 3, 1, 5, 4, 3, 3, 4, 4, 3, 2};
  // Clearing the per-row arrays of the row-wise L copy.
  static constexpr uint64_t lrows_setup(int m) { return (uint64_t)m + 2 * (uint64_t)(m / 2); }
  // The gathering of short columns charges its marks (half a unit per
  // structural column and one per column of the set) besides its scan.
  static constexpr bool gather_marks = true;
};
template <> struct lu_admit_rules<lu_d_dim> {
  static constexpr lu_admit_figures fig{true, false, 5, 5, 5, 6, 3, 5, 4, 2, 2, 2, 3, 6, 4, 2,
                                        2, 4, 4, 4, 2, 1};
  static constexpr lu_search_figures search{2, 4, 2, 4, 4, 3, 1, 5, 4, 3, 3, 4, 4, 3, 2};
  static constexpr uint64_t lrows_setup(int m) { return 3 * (uint64_t)(m / 2); }
  static constexpr bool gather_marks = true;
};
// The extended layouts charge only the figures their own descriptions give:
// the solve through the row-wise L copy, the products and the column scan
// (and, with 32-bit offsets, the listed rows).
template <> struct lu_admit_rules<lu_q_nnz> {
  static constexpr lu_admit_figures fig{false, true, 0, 5, 5, 6, 0, 0, 4, 2, 0, 0, 3, 6, 4, 0,
                                        0, 0, 0, 0, 0, 0};
  static constexpr lu_search_figures search{0, 0, 0, 0, 0, 0, 0, 5, 4, 3, 0, 4, 0, 0, 0};
  static constexpr uint64_t lrows_setup(int m) { return (uint64_t)m + 2 * (uint64_t)(m / 2); }
  // Its gathering charges only the scan (one per column, two per entry).
  static constexpr bool gather_marks = false;
};
template <> struct lu_admit_rules<lu_q_dim> {
  static constexpr lu_admit_figures fig{true, true, 5, 5, 5, 6, 3, 5, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0};
  static constexpr lu_search_figures search{0, 0, 0, 0, 0, 0, 0, 5, 4, 3, 3, 4, 0, 0, 0};
  static constexpr uint64_t lrows_setup(int m) { return 3 * (uint64_t)(m / 2); }
  static constexpr bool gather_marks = true;
};
// Transformed entries of magnitude at or above this bound make a column's
// growth too large for admission (outside lenient admission).
inline constexpr double lu_admit_growth_cap = 1e12;
