// Argument and data checks: validators for the arrays that API operations
// store into a problem (index ranges, ascending begin arrays, sense, bound,
// type and status letters, NaN and infinite values, duplicates).
//
// Conventions shared by every check:
// - the arrays belong to the caller and are never changed;
// - a null array, or nothing to look at, passes (0);
// - a failure with a message prints the code's line on the environment's error
//   channel at once, with the position of the offending entry as argument, and
//   returns the code negated (already reported);
// - KLVERR_INDEX_RANGE (1200, begins outside 0..nnz or an index of an unknown
//   kind) and KLVERR_DUP_ENTRY (1222) are returned positive without a message;
// - when the scratch copy of a duplicate test cannot be allocated, that test is
//   skipped and passes.
//
// The data checks are run by their callers only when KLV_PARAM_DATACHECK is
// non-zero (check_data_enabled); index ranges that decide where memory is read
// or written are checked by the callers whatever that parameter says.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// Letters naming what the entries of an index array refer to.
enum : int {
  CHECK_KIND_COL = 'c',   // columns: 1201
  CHECK_KIND_ROW = 'r',   // rows: 1203
  CHECK_KIND_NODE = 'n',  // network nodes: 1230
  CHECK_KIND_ARC = 'a',   // network arcs: 1231
  CHECK_KIND_MIPSTART = 'm',  // any other letter: 1200 without a message
};

// Largest begin or end position admitted in the begin/count form.
constexpr int64_t CHECK_MAX_POSITION = 9223372036800000000LL;

// Non-zero when the data-check parameter asks for the data checks.
bool check_data_enabled(const klvenv *env);

// Prints the out-of-range message of an index kind with the entry's position
// and returns the code negated; 1200 (positive, silent) for an unknown kind.
int check_index_failure(klvenv *env, int kind, int64_t position);

// ---------------------------------------------------------------- simple checks
// The first failing entry ends the scan; its position is the message argument.

// Accepts everything (stands in where a check of this shape is wanted but none applies).
int check_array_noop(klvenv *env, int64_t n, const void *array);
// 1 and -1; otherwise KLVERR_BAD_ARGUMENT (1003) without a message.
int check_objsen(int objsen);
// No NaN: "%s" with the 1225 text, -1225.
int check_doubles_nan(klvenv *env, int64_t n, const double *values);
// Every value finite: 1233 with "\"inf\"" or "\"-inf\"", -1233.
int check_finite_values(klvenv *env, int64_t n, const double *values);
// The whole array for NaN first, then the whole array for infinity.
int check_doubles_finite(klvenv *env, int64_t n, const double *values);
// 'L', 'U', 'B' (1229).
int check_bound_types(klvenv *env, int64_t n, const char *kinds);
// 'B', 'C', 'I', 'N', 'S' (3021).
int check_ctypes(klvenv *env, int64_t n, const char *types);
// 'E', 'G', 'L', 'R' (1215).
int check_senses(klvenv *env, int64_t n, const char *senses);
// An 'R' sense only when a range-value array is given: "%s" with the 1003 text.
int check_range_values_given(klvenv *env, int64_t n, const char *senses, const double *ranges);
// '1', '2' (3009).
int check_sos_types(klvenv *env, int64_t n, const char *types);
// >= 0 (3006).
int check_priorities(klvenv *env, int64_t n, const int *priorities);
// -1, 0, 1 (3007).
int check_directions(klvenv *env, int64_t n, const int *directions);
// 0..3: at lower, basic, at upper, free (1253).
int check_basis_status(klvenv *env, int64_t n, const int *statuses);

// ---------------------------------------------------------------- index checks

// Every index within 0..n-1.
int check_index_range(klvenv *env, int kind, int64_t n, int64_t count, const int *indices);
// The same range test, then no index twice (1222).
int check_index_list(klvenv *env, int kind, int64_t n, int64_t count, const int *indices);
// Every entry strictly between low and high.  For kind 'c' a negative entry
// stands for a row (row i written as -i-1): an out-of-range negative entry
// gets the row message, a non-negative one the column message.
int check_index_between(klvenv *env, int kind, int64_t low, int64_t high, int64_t count,
                        const int *indices);

// ---------------------------------------------------------------- matrix checks

// Begin form: vector k occupies positions begin[k] .. begin[k+1]-1, the last
// one up to nnz-1.
int check_sparse_matrix(klvenv *env, int kind, int64_t dimension, int64_t count, int64_t nnz,
                        const int64_t *begin, const int *index, const double *value);
// The same without the duplicate test (MIP starts may repeat a column).
int check_sparse_matrix_dupok(klvenv *env, int kind, int64_t dimension, int64_t count,
                              int64_t nnz, const int64_t *begin, const int *index,
                              const double *value);
// Begin/count form: vector k occupies positions begin[k] .. begin[k]+cnt[k]-1.
int check_sparse_matrix_cnt(klvenv *env, int kind, int64_t dimension, int64_t count,
                            const int64_t *begin, const int *cnt, const int *index,
                            const double *value);
// The structure alone, with the codes and messages above: begins ascending and
// inside the entries (counts within the dimension and not overlapping in the
// begin/count form), indices inside the dimension.  It decides where entries
// may be read and stored, so callers run it whatever the data-check parameter
// says; values and repeats are left to the full checks.
int check_sparse_matrix_structure(klvenv *env, int kind, int64_t dimension, int64_t count,
                                  int64_t nnz, const int64_t *begin, const int *index);
int check_sparse_matrix_cnt_structure(klvenv *env, int kind, int64_t dimension, int64_t count,
                                      const int64_t *begin, const int *cnt, const int *index);

// ---------------------------------------------------------------- group check

// Groups of the conflict refiner and the feasibility relaxation: group i has
// the members begin[i] .. begin[i+1]-1 (the last one up to total-1); a member
// is an object of kind kinds[i] (1..9) or a row without a kind array, and its
// index must name an object of the problem.  No object may belong to two
// groups.
int check_groups(klvenv *env, klvlp *lp, int64_t count, int64_t total, const int64_t *begin,
                 const int *indices, const char *kinds);
