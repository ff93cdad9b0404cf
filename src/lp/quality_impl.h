// Helpers shared by the quality measure files: triple bookkeeping, owned
// scratch arrays, the problem data in the user's units, and the solution
// reads of the two reading modes.
#pragma once
#include <cmath>
#include <cstdint>

#include "env/mem.h"
#include "lp/lp.h"
#include "lp/quality.h"

namespace quality {

constexpr double INF = LP_INFBOUND;

inline bool finite_lb(double l) { return l > -INF; }
inline bool finite_ub(double u) { return u < INF; }

// The value counts toward the sum when above 0 and replaces the maximum when
// strictly greater (first item wins ties).
inline void take(qtriple &t, double v, int index) {
  if (v > 0.0) t.sum += v;
  if (v > t.max) {
    t.max = v;
    t.index = index;
  }
}

// An owned scratch array from the environment's allocator.
template <class T> struct scratch {
  klvenv *env;
  T *p = nullptr;
  explicit scratch(klvenv *e) : env(e) {}
  ~scratch() { env_free_and_null(env, p); }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  // Allocates n entries (at least one byte); false when memory is short.
  bool alloc(int64_t n) {
    env_free_and_null(env, p);
    p = env_alloc_array<T>(env, n < 0 ? -1 : n);
    return p != nullptr;
  }
  bool calloc(int64_t n) {
    env_free_and_null(env, p);
    p = env_calloc_array<T>(env, n < 0 ? -1 : n);
    return p != nullptr;
  }
  T &operator[](int64_t i) { return p[i]; }
  const T &operator[](int64_t i) const { return p[i]; }
};

// The problem's stored data read in the user's units: a scaled problem keeps
// matrix a/(r c), rhs b/r, objective c_j/c, bounds times c and Q entries
// q/(c_j c_k); these accessors put the active factors back (powers of two, so
// the values are exact) without touching the stored arrays.  Range values
// are never scaled.
struct user_view {
  const lp_data *d;
  const double *r;  // null when the problem is not scaled
  const double *c;

  explicit user_view(const klvlp *lp)
      : d(lp->data),
        r(lp_is_scaled(lp) ? lp->data->rowscale_act : nullptr),
        c(lp_is_scaled(lp) ? lp->data->colscale_act : nullptr) {}
  bool scaled() const { return r != nullptr; }
  double row_factor(int i) const { return r ? r[i] : 1.0; }
  double col_factor(int j) const { return c ? c[j] : 1.0; }
  double a(int64_t k, int j) const {
    double v = d->matval[k];
    return r ? v * r[d->matind[k]] * c[j] : v;
  }
  double rhs(int i) const { return r ? d->rhs[i] * r[i] : d->rhs[i]; }
  double obj(int j) const { return c ? d->obj[j] * c[j] : d->obj[j]; }
  // Infinite bounds stay as stored.
  double lb(int j) const {
    double v = d->lb[j];
    return (c && finite_lb(v)) ? v / c[j] : v;
  }
  double ub(int j) const {
    double v = d->ub[j];
    return (c && finite_ub(v)) ? v / c[j] : v;
  }
  double rng(int i) const { return d->rngval ? d->rngval[i] : 0.0; }
  char sense(int i) const { return d->sense[i]; }
  // Entries of column j: matbeg[j] .. matbeg[j] + matcnt[j] - 1.
  int64_t beg(int j) const { return d->matbeg[j]; }
  int64_t end(int j) const { return d->matbeg[j] + d->matcnt[j]; }
};

// Quadratic objective in the user's units: (Qx)_j and x'Qx.  Nothing without
// quadratic objective data.
bool has_quadratic(const klvlp *lp);
double quad_column_product(const klvlp *lp, const user_view &v, int j, const double *x);
double quad_form(const klvlp *lp, const user_view &v, const double *x, detclock *clock);

// Reads the present solution over all rows and columns in the chosen mode.
// Each output optional.
int read_solution(klvenv *env, klvlp *lp, quality_read mode, double *x, double *pi,
                  double *slack, double *dj);

// Sense factor of the dual measures: 1 for a simplex solution that is not
// feasible for its own method (its duals are read without the objective
// sense), else the objective sense.
int dual_sense(const klvlp *lp);

// The QP auxiliary problem whose scaled values replace the scaled measures of
// a QP simplex solution, or null.
klvlp *scaled_aux_problem(const klvlp *lp);

// Common admission of the dual measures: 1017 for a MIP, 1232 without duals,
// 1031 with quadratic constraints.
int dual_admission(const klvlp *lp);

// Row of the single entry of range column k (ncols <= k < ncols_rng), or -1.
int range_column_row(const lp_data *d, int k);

// Form of the report and of the metrics, first test that holds: a MIP; no
// solution; a feasibility-relaxation solution (with `benders_primal` also a
// problem carrying a Benders partition still to be used); a simplex or QP
// simplex solution; a quadratic-constraint problem; any other solution.
enum class form { mip, none, primal_only, simplex, qcp, interior };
form quality_form(const klvlp *lp, bool benders_primal);

// The values of the mixed-integer section of the report and the metrics, for
// the incumbent (soln negative) or a pool member.
struct quality_mip_values {
  double objective = 0.0;
  qtriple x, resid, qc_resid, bound, integrality, row, qc_slack, indicator;
  int kind = 0;  // 2 quadratic-constraint type, 1 quadratic objective, 0 linear
  bool indicators = false;
};
int quality_mip_compute(klvenv *env, klvlp *lp, int soln, quality_mip_values *v);

}  // namespace quality
