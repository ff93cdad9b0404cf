// The dual simplex engine.
//
// Working form: min c^T x subject to A x = b, l <= x <= u over every
// variable of the simplex view (structural and range columns, slacks,
// artificials).  A basis holds one variable per row; nonbasic variables sit
// at a bound (free ones at zero).  The dual simplex keeps the basis dual
// feasible and removes primal infeasibilities:
//   pricing   by the rule of the dual pricing indicator, through the pricing
//             parts of the problem's dual record (simplex/dualprice.h): the
//             largest infeasibility, or infeasibility^2 / w_r with w_r the
//             dual steepest-edge, devex-style or full-space weight (updated
//             after every pivot, switched automatically under rule 0), the
//             candidate heap above 200 rows;
//   row       rho_r = e_r^T B^-1 by a sparse BTRAN; the pivot row alpha_r over
//             the nonbasic variables through the row-wise copy of the matrix
//             when rho_r is sparse, else column by column;
//   ratio     the bound-flipping ratio test (phase 2 through the shared
//             dual test of simplex/ratio.h): breakpoints are passed in Harris
//             groups while the dual objective still improves, the boxed
//             variables passed flip bounds; a candidate with a reduced cost of
//             the wrong sign gets its cost shifted;
//   update    the weights by the update of Forrest and Goldfarb; the basis
//             change itself (flips, statuses, header, x_B by FTRANs, the
//             factor by a Forrest-Tomlin update or a refactorization) by the
//             shared basis update (simplex/update.h) on the engine's working
//             bounds and costs; the reduced costs move along the pivot row.
// Dual infeasible starts run the box-method phase 1 first: the auxiliary
// problem with bounds [-1,1], [0,1], [-1,0] or [0,0] and b = 0 is solved by
// the same iteration; a zero optimum leaves a dual feasible basis.  The
// phase is the dual record's: dual_choose_phase decides it at every pass
// start (after the bound flips a new basis leaves pending), at the end of
// the phase 1, at a fall-back from the phase 2 and after a repaired basis,
// and the phase 1 starts from the record's phase-1 values and right-hand
// side.
// Stalling runs perturb the working costs; perturbation and shifts are
// removed at the end and the run continues from the basis until it is
// optimal for the true costs.
#include "simplex/dualsolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "env/callbacks.h"
#include "env/clock.h"
#include "env/detclock.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/params.h"
#include "factor/lu.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/basis.h"
#include "simplex/crossover.h"
#include "simplex/disabled.h"
#include "simplex/dopivot.h"
#include "simplex/dual.h"
#include "simplex/dualend.h"
#include "simplex/dualprice.h"
#include "simplex/dynrows.h"
#include "simplex/ratio.h"
#include "simplex/splx.h"
#include "simplex/update.h"
#include "util/sort.h"
#include "util/startcopy.h"
#include "env/nameset.h"
#include "util/check.h"
#include "util/lputil.h"
#include "util/svec.h"

namespace {

constexpr double INF = 1e20;
constexpr int AT_LOWER = 0, BASIC = 1, AT_UPPER = 2, FREE_NB = 3;

// Owned arrays of one run, freed on every path.
struct arena {
  klvenv *env;
  void *items[64];
  int count = 0;
  explicit arena(klvenv *e) : env(e) {}
  ~arena() {
    for (int k = 0; k < count; k++) env_free(env, items[k]);
  }
  template <class T> T *get(int64_t n, bool zero = true) {
    if (count >= 64) return nullptr;
    T *p = zero ? env_calloc_array<T>(env, n > 0 ? n : 1) : env_alloc_array<T>(env, n > 0 ? n : 1);
    if (p) items[count++] = p;
    return p;
  }
};

struct vec_owner {
  klvenv *env;
  svec_indexed *iv[4] = {};
  svec_packed *pv[4] = {};
  int ni = 0, np = 0;
  explicit vec_owner(klvenv *e) : env(e) {}
  ~vec_owner() {
    for (int k = 0; k < ni; k++) svec_indexed_free(env, iv[k]);
    for (int k = 0; k < np; k++) svec_packed_free(env, pv[k]);
  }
  bool add(svec_indexed *v, int n) {
    if (svec_indexed_alloc(env, v, n > 0 ? n : 1)) return false;
    iv[ni++] = v;
    return true;
  }
  bool add(svec_packed *v, int n) {
    if (svec_packed_alloc(env, v, n > 0 ? n : 1)) return false;
    pv[np++] = v;
    return true;
  }
};

enum class outcome { optimal, infeasible, dual_infeasible, limit, error, refactor, primal_cleanup };

struct engine {
  klvenv *env;
  klvlp *lp;
  lp_data *d;
  splx_state *s;
  detclock *clock;
  int m = 0, n = 0, nmat = 0;
  // Per variable.
  double *lo = nullptr, *up = nullptr;  // working bounds (box bounds in phase 1)
  double *cost = nullptr;               // working costs (shifted or perturbed)
  double *cost0 = nullptr;              // true costs of the minimisation form
  double *value = nullptr;              // value of each nonbasic variable
  double *dj = nullptr;                 // reduced costs (0 for basic variables)
  double *ptolv = nullptr;              // primal tolerance per variable (solver scale)
  double *dtolv = nullptr;              // dual tolerance per variable (solver scale)
  int *pos = nullptr;                   // basis position or -1
  int *status = nullptr;                // the state's status array
  double *prow = nullptr;               // pivot row entries (dense over variables)
  int *prow_list = nullptr;
  int prow_len = 0;
  char *prow_mark = nullptr;
  // Per row / position.
  int *head = nullptr;
  double *xB = nullptr;
  double *weight = nullptr;  // pricing weights by position (the steepest part's; null under full pricing)
  dual_work *dw = nullptr;   // the problem's dual record
  double *wvar = nullptr;    // weights by variable across a factorization (zero between uses)
  int *old_head = nullptr;   // header before the factor code ran
  double *rhs = nullptr;     // right-hand side of the working problem
  double *work = nullptr;    // row-sized scratch, zero between uses
  double *rho_dense = nullptr;
  // Row-wise copy of the matrix columns.
  // Each row's entries of nonbasic columns come first, up to rnb_end[i];
  // rk is the column-wise entry of a row position, cpos the row position of
  // a column-wise entry, so that a basis change moves only its two columns.
  int64_t *rbeg = nullptr;
  int64_t *rnb_end = nullptr;
  int *rcol = nullptr;
  double *rval = nullptr;
  int64_t *rk = nullptr;
  int64_t *cpos = nullptr;
  // Ratio test.
  int *cand = nullptr;
  int ncand = 0;
  int *flips = nullptr;
  int nflips = 0;
  ratio_work *rw = nullptr;   // the shared phase-2 test (the dual record's)
  svec_indexed salpha{};      // its pivot row, signed by bound status
  int64_t shared_shifts = 0;  // cost shifts made by the shared test
  // Vectors.
  svec_packed rho{}, colv{};
  svec_indexed alpha{}, tau{}, flipx{};
  // Tolerances and counters.
  double ptol = 1e-6, dtol = 1e-6;  // the pivot tolerance is the work record's
  int phase = 2;
  int64_t iter = 0, itlim = 0, phase1_iters = 0;
  // A refactorization made inside the factor update of a basis change
  // (the update's own rules): the run follows it once the pivot is complete.
  bool in_basis_change = false;
  int inner_factor = -1;  // -1 none, else the factorization's status
  double objlim = 1e75;       // objective limit in the minimisation form
  double sense_offset = 0.0;  // objective offset in the minimisation form
  int updates = 0;
  int shifts = 0, perturbations = 0, refactors = 0;
  bool perturbed = false;
  double perturb_mag = 1e-6;
  bool display = false;
  int display_level = 0;
  int64_t log_refactors = 0;  // factorization count at the last log line
  int log_phase = 0;          // phase at the last log line
  int last_in = -1, last_out = -1;  // variables of the last basis change
  // Stall control and the perturbation record.
  splx_progress progress{};
  splx_perturb pert{};
  int singular_fixes = 0;
  int *reject = nullptr;  // per position: iteration until which the row is skipped
  // Start from start values without basis statuses (dual superbasis and, with
  // primal start values too, the dual crossover); the stop status of a
  // crossover that ended on a stop request.
  bool from_start = false;
  int xover_stop = 0;
  // Choices of the clean-up after the perturbation removal (-1: the primal
  // was chosen once, no further choice).
  int cleanup_decisions = 0;
  clock_timer timer{};  // progress lines of a long run
  int64_t basis_every = 0;  // hidden parameter 1004: a basis file every so many iterations
  bool early_objlim = false;  // hidden parameter 1017 above 2: stop before a pivot past the limit
  // The last pivot attempt as the candidate loop of the iteration judges it:
  // the entering variable (-1 none), its pivot magnitude |alpha_q| in the
  // pivot row, that magnitude relative to the largest |alpha| the ratio test
  // saw, and the dual step.
  int try_q = -1;
  double try_p = 0, try_rho = 0, try_step = -1e75;
  bool want_rho = false;  // the accepted pivot's relative size is wanted too

  double lower(int j) const { return lo[j]; }
  double upper(int j) const { return up[j]; }
  bool boxed(int j) const { return lo[j] > -INF && up[j] < INF; }
  int logical_row(int j) const { return d->slack_row[j - nmat]; }
  double logical_coef(int j) const { return d->slack_val[j - nmat]; }

  // y^T a_j.
  double col_dot(int j, const double *y) const {
    if (j >= nmat) return y[logical_row(j)] * logical_coef(j);
    double t = 0;
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) t += d->matval[k] * y[d->matind[k]];
    return t;
  }
  // y += x * a_j.
  void col_axpy(int j, double x, double *y) const {
    if (j >= nmat) {
      y[logical_row(j)] += x * logical_coef(j);
      return;
    }
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) y[d->matind[k]] += x * d->matval[k];
  }
};

// ---------------------------------------------------------------- set-up

// Bounds and costs of the original problem in minimisation form.
void load_true_bounds(engine &E) {
  const lp_data *d = E.d;
  const double sense = d->objsen == -1 ? -1.0 : 1.0;
  for (int j = 0; j < E.n; j++) {
    if (j < E.nmat) {
      E.lo[j] = d->lb[j] <= -INF ? -INF : d->lb[j];
      E.up[j] = d->ub[j] >= INF ? INF : d->ub[j];
      E.cost0[j] = sense * d->obj[j];
    } else {
      E.lo[j] = 0;
      E.up[j] = j < d->ncols_slk ? INF : 0;
      E.cost0[j] = 0;
    }
  }
}

// Box bounds of the auxiliary problem of the dual phase 1.
void load_box_bounds(engine &E) {
  load_true_bounds(E);
  for (int j = 0; j < E.n; j++) {
    const bool fl = E.lo[j] > -INF, fu = E.up[j] < INF;
    if (fl && fu) {
      E.lo[j] = E.up[j] = 0;
    } else if (fl) {
      E.lo[j] = 0, E.up[j] = 1;
    } else if (fu) {
      E.lo[j] = -1, E.up[j] = 0;
    } else {
      E.lo[j] = -1, E.up[j] = 1;
    }
  }
}

// Fills the row-wise copy from the active entries of the matrix columns
// (every entry in the nonbasic part of its row until the partition).
void fill_rowwise(engine &E) {
  const lp_data *d = E.d;
  const int m = E.m;
  for (int i = 0; i <= m; i++) E.rbeg[i] = 0;
  int64_t nz = 0;
  for (int j = 0; j < E.nmat; j++)
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) {
      E.rbeg[d->matind[k] + 1]++;
      nz++;
    }
  for (int i = 0; i < m; i++) E.rbeg[i + 1] += E.rbeg[i];
  int64_t *fill = E.rnb_end;  // ends at rbeg[i + 1]: the whole row nonbasic
  for (int i = 0; i < m; i++) fill[i] = E.rbeg[i];
  for (int j = 0; j < E.nmat; j++)
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; k++) {
      int64_t p = fill[d->matind[k]]++;
      E.rcol[p] = j;
      E.rval[p] = d->matval[k];
      E.rk[p] = k;
      E.cpos[k] = p;
    }
  detclock_charge(E.clock, 3 * (uint64_t)nz + 2 * (uint64_t)m);
}

// The copy has room for every entry of the columns, also for the entries of
// rows held out when the run starts (rows may come back during the run).
int build_rowwise(engine &E, arena &A) {
  const lp_data *d = E.d;
  const int m = E.m;
  int64_t *active = nullptr, *full = nullptr;
  splx_disabled_col_ends(E.lp, &active, &full);
  int64_t nz = 0, span = 0;
  for (int j = 0; j < E.nmat; j++) {
    const int64_t end = std::max(d->matbeg[j] + d->matcnt[j], full ? full[j] : 0);
    nz += end - d->matbeg[j];
    span = std::max(span, end);
  }
  E.rbeg = A.get<int64_t>(m + 1);
  E.rcol = A.get<int>(nz, false);
  E.rval = A.get<double>(nz, false);
  E.rk = A.get<int64_t>(nz, false);
  E.cpos = A.get<int64_t>(span, false);
  E.rnb_end = A.get<int64_t>(m, false);
  if (!E.rbeg || !E.rcol || !E.rval || !E.rk || !E.cpos || !E.rnb_end) return KLVERR_NO_MEMORY;
  fill_rowwise(E);
  return 0;
}

// Slack basis: the slack of an 'L' or 'G' row, the range column of an 'R'
// row, a new artificial for an 'E' row (or any row left uncovered).
int slack_basis(engine &E) {
  lp_data *d = E.d;
  const int m = E.m;
  int *unit = E.pos;  // scratch: row -> unit variable
  for (int i = 0; i < m; i++) unit[i] = -1;
  for (int j = d->ncols; j < d->ncols_rng; j++)
    if (d->matcnt[j] == 1) unit[d->matind[d->matbeg[j]]] = j;
  for (int j = d->ncols_rng; j < d->ncols_work; j++) {
    int r = d->slack_row[j - d->ncols_rng];
    if (r >= 0 && r < m && (unit[r] < 0 || j < d->ncols_slk)) unit[r] = j;
  }
  for (int i = 0; i < m; i++) {
    if (unit[i] >= 0) continue;
    int a = splx_add_artificial(E.lp, i);
    if (a < 0) return KLVERR_NO_MEMORY;
    unit[i] = a;
  }
  for (int i = 0; i < m; i++) E.head[i] = unit[i];
  return 0;
}

// Starting basis from the problem (the kept basis of an earlier run or the
// caller's statuses).  Artificial variables named by a kept header were
// removed with the rest of the working form and come back in order.  Any
// header that is not a set of distinct variables falls back (result 9001).
int install_start(engine &E, int advance) {
  lp_data *d = E.d;
  const int m = E.m;
  basis_install_start(E.env, E.lp, E.status, E.head, advance);
  if (E.from_start && lp_has_primal_start(E.lp) && lp_has_dual_start(E.lp) &&
      !lp_has_basis(E.lp)) {
    // A primal-dual start: the dual crossover takes the dual superbasis to
    // a basis; the reduced costs its basic variables keep stay as cost
    // shifts in the dual superbasic set.  A failed crossover falls back to
    // the slack basis.
    int stopped = 0;
    const int st = crossover_dual(E.env, E.lp, &stopped);
    if (stopped) {
      E.xover_stop = E.lp->solstat ? E.lp->solstat : KLV_STAT_ABORT_USER;
      return 9001;
    }
    if (st) {
      splx_indexset_clear(&E.s->dsuper, E.clock);
      return 9001;
    }
  }
  const int slk = d->ncols_slk, cap = d->ncols_rng + std::max(d->rowspace, m);
  int *rows = E.reject;  // scratch, cleared below
  int nart = 0;
  for (int i = 0; i < m; i++) {
    const int h = E.head[i];
    if (h < 0 || h >= cap) return 9001;
    rows[i] = -1;
    if (h >= slk) {
      const int r = d->slack_row[h - d->ncols_rng];
      if (r < 0 || r >= m) return 9001;
      rows[i] = r;
      nart++;
    }
  }
  if (nart > 0) {
    d->ncols_work = slk;
    for (int i = 0; i < m; i++) {
      if (rows[i] < 0) continue;
      const int a = splx_add_artificial(E.lp, rows[i]);
      if (a < 0) return 9001;
      E.head[i] = a;
    }
  }
  for (int i = 0; i < m; i++) rows[i] = 0;
  char *seen = E.prow_mark;  // scratch, zero between uses
  bool distinct = true;
  for (int i = 0; i < m && distinct; i++) {
    if (seen[E.head[i]]) distinct = false;
    seen[E.head[i]] = 1;
  }
  for (int i = 0; i < m; i++) seen[E.head[i]] = 0;
  if (!distinct) {
    splx_remove_artificials(E.lp);
    return 9001;
  }
  // Nonbasic statuses within range; basic ones are set from the header.
  for (int j = 0; j < d->ncols_work; j++)
    if (E.status[j] < AT_LOWER || E.status[j] > FREE_NB) E.status[j] = AT_LOWER;
  detclock_charge(E.clock, 4 * (uint64_t)m + (uint64_t)d->ncols_work);
  return 0;
}

// Number of a basic variable in the stored-norm convention (a structural
// column, or -row-1 for a slack); other variables have none (INT32_MIN).
int stored_norm_id(const engine &E, int j) {
  if (j < E.d->ncols) return j;
  if (j >= E.nmat && j < E.d->ncols_slk) return -E.logical_row(j) - 1;
  return INT32_MIN;
}

// Keeps the final weights on the problem for the next run's warm start.
void store_norms(engine &E) {
  if (!E.weight) return;
  int *heads = E.prow_list;  // scratch
  double *norms = E.rho_dense;  // scratch over rows, zero between uses
  int k = 0;
  for (int i = 0; i < E.m; i++) {
    const int id = stored_norm_id(E, E.head[i]);
    if (id == INT32_MIN) continue;
    heads[k] = id;
    norms[k++] = E.weight[i];
  }
  if (basis_copy_dnorms(E.env, E.lp, norms, heads, k) != 0) dual_kill_norms(E.env, E.lp);
  for (int i = 0; i < k; i++) norms[i] = 0;
  detclock_charge(E.clock, 3 * (uint64_t)E.m);
}

// Exchanges two positions of the row-wise copy.
void row_swap(engine &E, int64_t a, int64_t b) {
  if (a == b) return;
  std::swap(E.rcol[a], E.rcol[b]);
  std::swap(E.rval[a], E.rval[b]);
  std::swap(E.rk[a], E.rk[b]);
  E.cpos[E.rk[a]] = a;
  E.cpos[E.rk[b]] = b;
}

// Column j became basic: its entries leave the nonbasic part of their rows.
void row_copy_enter_basis(engine &E, int j) {
  if (j >= E.nmat) return;
  for (int64_t k = E.d->matbeg[j], e = k + E.d->matcnt[j]; k < e; k++) {
    const int i = E.d->matind[k];
    row_swap(E, E.cpos[k], --E.rnb_end[i]);
  }
  detclock_charge(E.clock, 4 * (uint64_t)E.d->matcnt[j]);
}

// Column j became nonbasic: its entries join the nonbasic part.
void row_copy_leave_basis(engine &E, int j) {
  if (j >= E.nmat) return;
  for (int64_t k = E.d->matbeg[j], e = k + E.d->matcnt[j]; k < e; k++) {
    const int i = E.d->matind[k];
    row_swap(E, E.cpos[k], E.rnb_end[i]++);
  }
  detclock_charge(E.clock, 4 * (uint64_t)E.d->matcnt[j]);
}

// Every row split anew by the positions.
void row_copy_partition(engine &E) {
  if (!E.rnb_end) return;
  for (int i = 0; i < E.m; i++) {
    int64_t lo = E.rbeg[i], hi = E.rbeg[i + 1];
    while (lo < hi) {
      if (E.pos[E.rcol[lo]] < 0) {
        lo++;
      } else {
        row_swap(E, lo, --hi);
      }
    }
    E.rnb_end[i] = lo;
  }
  detclock_charge(E.clock, 2 * (uint64_t)E.rbeg[E.m] + (uint64_t)E.m);
}

// Positions and statuses from the header; nonbasic variables at a bound
// chosen by the sign of their reduced cost later.
void index_basis(engine &E) {
  for (int j = 0; j < E.n; j++) E.pos[j] = -1;
  for (int i = 0; i < E.m; i++) {
    E.pos[E.head[i]] = i;
    E.status[E.head[i]] = BASIC;
  }
  for (int j = 0; j < E.n; j++)
    if (E.pos[j] < 0 && E.status[j] == BASIC) E.status[j] = AT_LOWER;
  row_copy_partition(E);
}

// Value of a nonbasic variable from its status and the working bounds.
void place_nonbasic(engine &E, int j) {
  if (E.pos[j] >= 0) return;
  const double l = E.lo[j], u = E.up[j];
  int st = E.status[j];
  if (st == AT_UPPER && u >= INF) st = l > -INF ? AT_LOWER : FREE_NB;
  if (st == AT_LOWER && l <= -INF) st = u < INF ? AT_UPPER : FREE_NB;
  if (st == FREE_NB && (l > -INF || u < INF)) st = l > -INF ? AT_LOWER : AT_UPPER;
  E.status[j] = st;
  E.value[j] = st == AT_LOWER ? l : st == AT_UPPER ? u : 0.0;
}

// Tolerances per variable: the user's tolerances hold for the user's values,
// so a variable whose values grow when the scaling is undone gets a tighter
// tolerance in the solver's scale (never below 1e-9 of the user's one).
void set_tolerances(engine &E) {
  const lp_data *d = E.d;
  const double *cs = lp_is_scaled(E.lp) ? d->colscale_act : nullptr;
  const double *rs = lp_is_scaled(E.lp) ? d->rowscale_act : nullptr;
  const int cap = E.nmat + std::max(d->rowspace, E.m);
  for (int j = 0; j < cap; j++) {
    // x_user = x / c for matrix columns, slack_user = slack * r for logicals;
    // d_user = d * c for matrix columns, d / r for logicals.
    double px = 1.0, dx = 1.0;
    if (j < E.nmat) {
      if (cs && cs[j] > 0) px = 1.0 / cs[j], dx = cs[j];
    } else if (rs && j - E.nmat < d->rowspace && j < d->ncols_work) {
      const int r = d->slack_row[j - E.nmat];
      if (r >= 0 && r < E.m && rs[r] > 0) px = rs[r], dx = 1.0 / rs[r];
    }
    E.ptolv[j] = E.ptol / std::min(std::max(px, 1.0), 1e3);
    E.dtolv[j] = E.dtol / std::min(std::max(dx, 1.0), 1e3);
  }
}

// ---------------------------------------------------------------- factor and recomputation

// Weights kept by variable while the factor code may order the basis
// positions anew (a factorization, or an update that refactors).
void stash_weights(engine &E) {
  for (int i = 0; i < E.m; i++) {
    E.old_head[i] = E.head[i];
    E.wvar[E.head[i]] = E.weight ? E.weight[i] : 1.0;
  }
}

// After the factor code ran: positions, statuses and weights follow a
// header that changed (st is its status, 0 or a repaired singularity).
void follow_header(engine &E, int st) {
  bool moved = st == LUSTAT_REPAIRED || E.d->ncols_work != E.n;
  for (int i = 0; i < E.m && !moved; i++)
    if (E.head[i] != E.old_head[i]) moved = true;
  if (moved) {
    E.n = E.d->ncols_work;
    index_basis(E);
    for (int j = 0; j < E.n; j++) place_nonbasic(E, j);
    for (int i = 0; i < E.m; i++) {
      const double w = E.wvar[E.head[i]];
      if (E.weight) E.weight[i] = st == LUSTAT_REPAIRED ? std::max(w, 1.0) : (w > 0 ? w : 1.0);
      // Rejections end with the new header; rows whose duals a repair fixed
      // keep their mark until the end-of-run check frees them.
      if (E.dw->dual_marks[i] == SPLX_MARK_REJECTED) E.dw->dual_marks[i] = 0;
    }
    E.dw->rejected_count = 0;
  }
  for (int i = 0; i < E.m; i++) E.wvar[E.old_head[i]] = 0;
  detclock_charge(E.clock, 4 * (uint64_t)E.m);
}

void compute_duals(engine &E);
void compute_infeas(engine &E);

// The run's side of a factorization (see dual_engine_factor_end).
int factor_followed(engine &E, int st) {
  E.refactors++;
  E.updates = 0;
  if (st != 0 && st != LUSTAT_REPAIRED) {
    for (int i = 0; i < E.m; i++) E.wvar[E.old_head[i]] = 0;
    return st;
  }
  follow_header(E, st);
  E.s->duals_stale = 0;
  compute_duals(E);
  if (st == LUSTAT_REPAIRED) {
    E.singular_fixes++;
    compute_infeas(E);
    E.progress.mode = 0;
  }
  return 0;
}

// A fresh factor of the basis through the dual's refactorization, with the
// duals and reduced costs of the working costs.
int factor(engine &E) { return dual_refactor(E.env, E.lp); }

// x_B := B^-1 (b - N x_N); the basic right-hand side b - N x_N stays in the
// work record (the residual-based tolerance adjustment reads it).
void compute_xb(engine &E) {
  double *keep = E.lp->splx_work->rhs_work;
  double *r = keep ? keep : E.work;
  for (int i = 0; i < E.m; i++) r[i] = E.phase == 1 ? 0.0 : E.rhs[i];
  for (int j = 0; j < E.n; j++)
    if (E.pos[j] < 0 && E.value[j] != 0) E.col_axpy(j, -E.value[j], r);
  lu_ftran_dense(E.lp->factor, E.xB, r, E.clock);
  if (!keep)
    for (int i = 0; i < E.m; i++) r[i] = 0;
  detclock_charge(E.clock, 2 * (uint64_t)E.n + 2 * (uint64_t)E.m);
}

void compute_duals(engine &E) {
  double *cb = E.work;
  for (int i = 0; i < E.m; i++) cb[i] = E.cost[E.head[i]];
  lu_btran_dense(E.lp->factor, E.s->y, cb, E.clock);
  for (int i = 0; i < E.m; i++) cb[i] = 0;
  for (int j = 0; j < E.n; j++) E.dj[j] = E.pos[j] >= 0 ? 0.0 : E.cost[j] - E.col_dot(j, E.s->y);
  detclock_charge(E.clock, 3 * (uint64_t)E.n + 2 * (uint64_t)E.m);
}

double infeasibility(const engine &E, int i) {
  const int j = E.head[i];
  const double x = E.xB[i];
  if (x < E.lo[j] - E.ptolv[j]) return E.lo[j] - x;
  if (x > E.up[j] + E.ptolv[j]) return x - E.up[j];
  return 0;
}

// The working bounds of the basic variables for the pricing, which then
// recomputes every infeasibility at its next choice.
void set_basic_bounds(engine &E, int i) {
  E.s->basic_lb[i] = E.lo[E.head[i]];
  E.s->basic_ub[i] = E.up[E.head[i]];
}

// Basis change at position r: q enters with value xq, p leaves to the bound
// on the side `dir` (its lower bound when fixed). The row takes part in a
// pivot, so its mark goes.
void exchange_basis(engine &E, int r, int p, int q, int dir, double bound, double xq) {
  int &mark = E.dw->dual_marks[r];
  if (mark == SPLX_MARK_REJECTED && E.dw->rejected_count > 0) E.dw->rejected_count--;
  mark = 0;
  E.head[r] = q;
  E.pos[q] = r;
  E.pos[p] = -1;
  row_copy_enter_basis(E, q);
  row_copy_leave_basis(E, p);
  E.status[q] = BASIC;
  E.status[p] = (dir < 0 || E.lo[p] == E.up[p]) ? AT_LOWER : AT_UPPER;
  E.value[p] = bound;
  E.value[q] = 0;
  E.xB[r] = xq;
  set_basic_bounds(E, r);
}

// The dual step t of entering q; a negative one (a wrong-signed reduced cost)
// becomes 0, with the cost of q shifted so that its reduced cost is zero.
double step_or_shift(engine &E, int q, double t) {
  if (!(t < 0)) return t;
  E.cost[q] -= E.dj[q];
  E.dj[q] = 0;
  E.shifts++;
  return 0;
}

void compute_infeas(engine &E) {
  for (int i = 0; i < E.m; i++) set_basic_bounds(E, i);
  dual_price_invalidate(E.dw);
  detclock_charge(E.clock, 2 * (uint64_t)E.m);
}

bool primal_feasible(const engine &E) {
  for (int i = 0; i < E.m; i++)
    if (infeasibility(E, i) > 0) return false;
  return true;
}

// Dual infeasibility of nonbasic j in its status (positive when infeasible).
double dual_violation(const engine &E, int j) {
  const double dj = E.dj[j];
  switch (E.status[j]) {
    case AT_LOWER: return E.lo[j] < E.up[j] ? -dj : 0.0;
    case AT_UPPER: return dj;
    case FREE_NB: return std::fabs(dj);
    default: return 0.0;
  }
}

// Makes every nonbasic variable dual feasible: boxed ones move to the bound
// their reduced cost asks for (unless flip_boxed is false: x_B stays as it
// is), the others get their cost shifted.  Returns the number of flips (x_B
// must then be recomputed).
int restore_dual_feasibility(engine &E, bool allow_shift, double *max_violation,
                             bool flip_boxed = true) {
  int flipped = 0;
  double worst = 0;
  for (int j = 0; j < E.n; j++) {
    if (E.pos[j] >= 0) continue;
    const double v = dual_violation(E, j);
    if (v <= E.dtolv[j]) continue;
    if (flip_boxed && E.boxed(j) && E.lo[j] < E.up[j]) {
      E.status[j] = E.dj[j] >= 0 ? AT_LOWER : AT_UPPER;
      E.value[j] = E.status[j] == AT_LOWER ? E.lo[j] : E.up[j];
      flipped++;
    } else if (allow_shift) {
      E.cost[j] -= E.dj[j];
      E.dj[j] = 0;
      E.shifts++;
    } else {
      worst = std::max(worst, v);
    }
  }
  if (max_violation) *max_violation = worst;
  return flipped;
}

// Fresh factor, x_B, duals and infeasibilities.
int recompute_all(engine &E, bool allow_shift) {
  if (int st = factor(E)) return st;
  restore_dual_feasibility(E, allow_shift, nullptr);
  compute_xb(E);
  compute_infeas(E);
  return 0;
}

// Rows left the problem or came back while the run goes on (dynamic rows):
// the row-wise copy and the right-hand side follow the matrix, positions and
// statuses follow a header the factor code may have repaired.  Rows that
// came back make the factor, the duals and the values afresh.  Rows that
// left had their logicals basic, now at 0 in an empty row: the other basic
// values stay, and the refactorization that took them out makes the factor
// and the duals (factor_follows).
int rows_changed(engine &E, bool factor_follows) {
  fill_rowwise(E);
  for (int i = 0; i < E.m; i++) E.rhs[i] = E.d->rhs[i];
  E.n = E.d->ncols_work;
  index_basis(E);
  for (int j = 0; j < E.n; j++) place_nonbasic(E, j);
  if (factor_follows) {
    compute_infeas(E);
    return 0;
  }
  return recompute_all(E, true);
}

double objective(const engine &E, const double *c) {
  double z = 0;
  for (int j = 0; j < E.n; j++)
    if (E.pos[j] < 0) z += c[j] * E.value[j];
  for (int i = 0; i < E.m; i++) z += c[E.head[i]] * E.xB[i];
  return z;
}

// ---------------------------------------------------------------- pricing

// The leaving row by the pricing rule of the run; rows rejected since the
// last factorization are passed over, and readmitted once nothing else is
// left.
int choose_row(engine &E, int *err) {
  int row = -1, col = -1;
  E.s->itcnt = E.iter;
  if ((*err = dual_price_choose_row(E.env, E.lp, &row, &col))) return -1;
  if (row < 0 && E.dw->rejected_count > 0) {
    splx_readmit_rejected(E.lp, E.clock);
    if ((*err = dual_price_choose_row(E.env, E.lp, &row, &col))) return -1;
  }
  return row;
}

// ---------------------------------------------------------------- pivot row

void pivot_row(engine &E) {
  for (int k = 0; k < E.prow_len; k++) {
    int j = E.prow_list[k];
    E.prow[j] = 0;
    E.prow_mark[j] = 0;
  }
  E.prow_len = 0;
  const svec_packed &rho = E.rho;
  for (int k = 0; k < rho.len; k++) E.rho_dense[rho.ind[k]] = rho.val[k];
  uint64_t units = 2 * (uint64_t)rho.len;
  auto touch = [&E](int j) {
    if (!E.prow_mark[j]) {
      E.prow_mark[j] = 1;
      E.prow_list[E.prow_len++] = j;
    }
  };
  // Row-wise through the nonbasic part of the rows where rho is nonzero
  // while rho is sparse; column by column otherwise.
  if (rho.len < E.m / 10) {
    for (int k = 0; k < rho.len; k++) {
      const int i = rho.ind[k];
      const double r = rho.val[k];
      for (int64_t p = E.rbeg[i], e = E.rnb_end[i]; p < e; p++) {
        const int j = E.rcol[p];
        touch(j);
        E.prow[j] += r * E.rval[p];
      }
      units += 2 * (uint64_t)(E.rnb_end[i] - E.rbeg[i]);
    }
  } else {
    for (int j = 0; j < E.nmat; j++) {
      if (E.pos[j] >= 0) continue;
      double t = 0;
      for (int64_t p = E.d->matbeg[j], e = p + E.d->matcnt[j]; p < e; p++)
        t += E.d->matval[p] * E.rho_dense[E.d->matind[p]];
      units += (uint64_t)E.d->matcnt[j] + 1;
      if (t != 0) {
        touch(j);
        E.prow[j] = t;
      }
    }
  }
  for (int j = E.nmat; j < E.n; j++) {
    if (E.pos[j] >= 0) continue;
    const double r = E.rho_dense[E.logical_row(j)];
    if (r != 0) {
      touch(j);
      E.prow[j] = r * E.logical_coef(j);
    }
  }
  units += (uint64_t)(E.n - E.nmat);
  for (int k = 0; k < rho.len; k++) E.rho_dense[rho.ind[k]] = 0;
  detclock_charge(E.clock, units);
}

// ---------------------------------------------------------------- ratio test

// Entries of the pivot row below this size are no candidates of the ratio
// tests: the work record's pivot tolerance, at most 1e-7.  A larger working
// tolerance refuses the pivot after the test (the iteration then tries
// another row) rather than hiding entries that may enter.
double ratio_pivot_tol(const engine &E) { return std::min(E.lp->splx_work->pivot_tol, 1e-7); }

// Bound-flipping ratio test with Harris groups.  dir is the sign of the
// primal infeasibility of the leaving row (+1 above its upper bound, -1
// below its lower bound), slope its size.  Returns the entering variable,
// -1 when the dual is unbounded along the row, and fills the flip list.
int ratio_test(engine &E, int dir, double slope, double *step) {
  E.ncand = 0;
  E.nflips = 0;
  for (int k = 0; k < E.prow_len; k++) {
    const int j = E.prow_list[k];
    if (E.pos[j] >= 0 || E.lo[j] == E.up[j]) continue;
    const double a = dir * E.prow[j];
    if (std::fabs(a) < ratio_pivot_tol(E)) continue;
    const int st = E.status[j];
    if ((st == AT_LOWER && a > 0) || (st == AT_UPPER && a < 0) || st == FREE_NB) E.cand[E.ncand++] = j;
  }
  detclock_charge(E.clock, 2 * (uint64_t)E.prow_len);
  int q = -1;
  int remaining = E.ncand;
  while (remaining > 0) {
    // Harris bound of the remaining candidates.
    double bound = INF;
    for (int k = 0; k < remaining; k++) {
      const int j = E.cand[k];
      const double a = dir * E.prow[j];
      const double r = a > 0 ? (E.dj[j] + E.dtolv[j]) / a : (E.dj[j] - E.dtolv[j]) / a;
      if (r < bound) bound = r;
    }
    // The group of breakpoints within the bound; its largest pivot.
    double best = 0, drop = 0;
    int bestk = -1, group_end = 0;
    for (int k = 0; k < remaining; k++) {
      const int j = E.cand[k];
      const double a = dir * E.prow[j];
      const double r = E.dj[j] / a;
      if (r > bound) continue;
      std::swap(E.cand[k], E.cand[group_end]);
      if (std::fabs(a) > best) {
        best = std::fabs(a);
        bestk = group_end;
      }
      group_end++;
      const double range = E.up[j] - E.lo[j];
      drop += range >= INF ? INF : range * std::fabs(a);
    }
    detclock_charge(E.clock, 4 * (uint64_t)remaining);
    if (bestk < 0) break;
    const bool last = group_end == remaining;
    if (drop < INF && slope - drop > (last ? E.ptol : 0.0)) {
      // The dual objective still improves past the whole group: flip it.
      slope -= drop;
      for (int k = 0; k < group_end; k++) E.flips[E.nflips++] = E.cand[k];
      for (int k = group_end; k < remaining; k++) E.cand[k - group_end] = E.cand[k];
      remaining -= group_end;
      continue;
    }
    q = E.cand[bestk];
    break;
  }
  if (q < 0) return -1;
  const double a = dir * E.prow[q];
  *step = step_or_shift(E, q, E.dj[q] / a);
  return q;
}

// The phase-2 test through the shared dual ratio test.  The pivot row goes
// over as alpha_j = -sigma_j alpha_rj and the reduced costs as sigma_j d_j
// (sigma_j = -1 at an upper bound, else 1) over the nonbasic variables that
// can move; artificials and fixed variables stay out.  Costs the test shifts
// through the dual record's perturbation record are taken over as the
// engine's working costs; a breakpoint refused only because its step is
// negative enters with its cost shifted to a zero reduced cost, as in the
// engine's own test.  Returns the entering variable, -1 when the dual is
// unbounded along the row, -2 for a pivot that is too small.
int shared_ratio_test(engine &E, int dir, double slope, double *step) {
  E.nflips = 0;
  svec_indexed &a = E.salpha;
  double *sd = E.s->d;
  const int nvars = E.d->ncols_slk;
  int len = 0;
  bool has_free = false;
  for (int k = 0; k < E.prow_len; k++) {
    const int j = E.prow_list[k];
    if (E.pos[j] >= 0 || E.lo[j] == E.up[j] || j >= nvars || E.prow[j] == 0) continue;
    const double sigma = E.status[j] == AT_UPPER ? -1.0 : 1.0;
    a.val[j] = -sigma * E.prow[j];
    a.ind[len++] = j;
    sd[j] = sigma * E.dj[j];
    if (E.status[j] == FREE_NB) has_free = true;
  }
  a.nnz = len;
  detclock_charge(E.clock, 3 * (uint64_t)E.prow_len);
  ratio_work *rw = E.rw;
  rw->feas_tol = E.dtol;
  rw->scale_tol = E.dtol;
  rw->pivot_tol = ratio_pivot_tol(E);
  rw->perturb = &E.dw->perturb;
  E.dw->dual_tol = E.dtol;
  rw->flip_enabled = E.dw->long_step_mode != 0;
  E.s->itcnt = E.iter;
  // Free nonbasic columns may enter in either direction: the test reads
  // that from the bound-kind flags of the work record, set for the call.
  splx_work *w = E.lp->splx_work;
  const int saved_ok = w->bound_kinds_ok, saved_nfree = w->free_count;
  if (has_free) {
    w->bound_kinds_ok = 1;
    if (w->free_count <= 0) w->free_count = 1;
  }
  const int st = ratio_dual(E.env, rw, E.lp, dir < 0 ? 'I' : 'D', nullptr, &a, SPLX_NOSTEP, slope, E.clock);
  w->bound_kinds_ok = saved_ok;
  w->free_count = saved_nfree;
  const int q = rw->result_index;
  const double aq = q >= 0 ? std::fabs(a.val[q]) : 0.0;
  // Costs the test shifted (it moves the signed reduced cost it was given)
  // become the engine's working costs; the signed costs handed over are the
  // engine's own: nothing of them stays behind in the state.
  for (int k = 0; k < len; k++) {
    const int j = a.ind[k];
    const double sigma = E.status[j] == AT_UPPER ? -1.0 : 1.0;
    const double moved = sigma * sd[j] - E.dj[j];
    if (moved != 0) {
      E.cost[j] += moved;
      E.dj[j] += moved;
      E.shifts++;
      E.shared_shifts++;
    }
    a.val[j] = 0;
    sd[j] = 0;
  }
  a.nnz = 0;
  if (st == 2 || (st == 0 && q < 0)) return -1;
  if (q < 0 || (st != 0 && st != SPLX_UNSTABLE)) return -2;
  const double T = rw->max_alpha > aq ? rw->max_alpha : aq;
  if (st == SPLX_UNSTABLE && (aq < rw->pivot_tol || aq < rw->pivot_tol * T)) return -2;
  // Refused for its objective change or step only: enters, with its cost
  // shifted to a zero reduced cost when the step is negative.
  E.nflips = ratio_flip_columns(rw, E.flips, E.clock);
  *step = step_or_shift(E, q, rw->step);
  return q;
}

// ---------------------------------------------------------------- perturbation

void perturb_costs(engine &E) {
  E.perturbations++;
  E.perturb_mag = splx_perturb_next(&E.pert, 1000.0, nullptr, nullptr);
  double cmax = 0;
  for (int j = 0; j < E.nmat; j++) cmax = std::max(cmax, std::fabs(E.cost0[j]));
  const double base = E.perturb_mag * std::max(1.0, std::min(cmax, 1e3));
  for (int j = 0; j < E.n; j++) {
    const double u1 = random_next(E.env), u2 = random_next(E.env);
    if (E.pos[j] >= 0 || E.lo[j] == E.up[j]) continue;
    const double f = (u1 + 0.01 * u2) * base * (1.0 + std::fabs(E.cost0[j]));
    if (E.status[j] == AT_UPPER)
      E.cost[j] -= f;
    else if (E.status[j] == AT_LOWER)
      E.cost[j] += f;
  }
  E.perturbed = true;
  if (E.display)
    msg_printf(E.env, E.env->chan_results,
               E.perturbations == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
}

// ---------------------------------------------------------------- log

// Name of variable j for the detailed log: a structural column by its name,
// any other variable by its row's name and a suffix.
void log_var_name(const lp_data *d, int j, char *out, size_t size, const char **suffix) {
  char buffer[64];
  *suffix = "";
  if (j < d->ncols) {
    char **names = d->colnames ? nameset_names(d->colnames) : nullptr;
    snprintf(out, size, "%s", util_colname_or_default(names, d->ncols, j, buffer));
    return;
  }
  int row = -1;
  if (j < d->ncols_rng) {
    row = d->matcnt[j] > 0 ? d->matind[d->matbeg[j]] : -1;
    *suffix = " range";
  } else {
    row = d->slack_row[j - d->ncols_rng];
    *suffix = j < d->ncols_slk ? " slack" : " artif";
  }
  char **names = d->rownames ? nameset_names(d->rownames) : nullptr;
  snprintf(out, size, "%s", util_rowname_or_default(names, d->nrows, row, buffer));
}

// Writes text right-aligned into line[at .. at+width), cut at the field's end
// when longer (then it begins at the field's first column).
void put_field(char *line, int at, int width, const char *text) {
  const int len = (int)std::strlen(text);
  const int start = len >= width ? at : at + width - len;
  for (int k = 0; k < len && start + k < at + width; k++) line[start + k] = text[k];
}

// One iteration log line: the short line (detail false) or the detailed
// line with the variables that moved.  k is the iteration count, mode the
// dual mode (1 phase 1), v the value shown, in and out the entering and
// leaving variables (-1 none); flip marks a bound flip without a leaving row,
// after which the entering variable is shown with the bound it went to.
void emit_log(klvenv *env, const klvlp *lp, int64_t kk, int mode, double v, bool detail, int in,
              int out, bool flip) {
  const long long k = (long long)kk;
  const bool scaled = lp_is_scaled(lp);
  const lp_data *d = lp->data;
  if (!detail) {
    if (k <= 1) msg_iteration_log_header(env);
    if (mode == 1)
      msg_printf(env, env->chan_results,
                 scaled ? "Iteration: %5lld   Scaled dual infeas = %20.6f\n"
                        : "Iteration: %5lld   Dual infeasibility = %20.6f\n",
                 k, v);
    else
      msg_printf(env, env->chan_results, "Iteration: %5lld   Dual objective     = %20.6f\n", k, v);
    msg_flush(env->chan_results);
    return;
  }
  if (k <= 1)
    msg_printf(env, env->chan_results, "%s",
               "\nIteration      Dual Objective     "
               "       In Variable           Out Variable\n");
  char line[128];
  std::memset(line, ' ', sizeof line);
  char head[32];
  snprintf(head, sizeof head, mode == 1 ? (scaled ? "%6lld sI" : "%6lld  I") : "%6lld   ", k);
  std::memcpy(line, head, std::min<size_t>(std::strlen(head), 9));
  char num[48];
  snprintf(num, sizeof num, std::fabs(v) < 1e11 ? "%20.6f" : "%20.6e", v);
  std::memcpy(line + 9, num, std::min<size_t>(std::strlen(num), 20));
  int end = 29;
  char name[300];
  const char *suffix = "";
  const char *tail = "\n";
  if (in >= 0) {
    log_var_name(d, in, name, sizeof name, &suffix);
    const bool alone = flip || out < 0;
    if (*suffix) {
      put_field(line, 29, 17, name);
      // Beside a leaving variable every logical is a slack.
      const char *s2 = alone ? suffix : (in >= d->ncols_rng ? " slack" : " range");
      std::memcpy(line + 46, s2, 6);
    } else {
      put_field(line, 29, 23, name);
    }
    end = 52;
    if (alone) {
      const int st = lp->splx && in < d->ncols_work ? lp->splx->cstatus[in] : -1;
      if (st == AT_UPPER)
        tail = "    goes to upper bound\n";
      else if (st == AT_LOWER)
        tail = "    goes to lower bound\n";
      else if (st == BASIC)
        tail = "      leaves superbasis\n";
    } else {
      log_var_name(d, out, name, sizeof name, &suffix);
      if (*suffix) {
        put_field(line, 52, 17, name);
        std::memcpy(line + 69, suffix, 6);
      } else {
        put_field(line, 52, 23, name);
      }
      end = 75;
    }
  }
  snprintf(line + end, sizeof line - (size_t)end, "%s", tail);
  msg_printf(env, env->chan_results, "%s", line);
}

// Iteration log.  Display 1: one line after every factorization or change of
// phase; display 2: a line per iteration with the variables that moved.  The
// clock is paused: logging costs no ticks.
void log_line(engine &E, bool force) {
  if (!E.display) return;
  const bool detail = E.display_level >= 2;
  if (!detail && !force && E.refactors == E.log_refactors && E.phase == E.log_phase) return;
  E.log_refactors = E.refactors;
  E.log_phase = E.phase;
  detclock_pause_scope pause(E.env);
  const double sense = E.d->objsen == -1 ? -1.0 : 1.0;
  // Phase 1: the auxiliary objective (nonbasic variables at their box
  // values, b = 0) is minus the sum of the dual infeasibilities.
  const double v = E.phase == 1 ? std::max(0.0, -objective(E, E.cost))
                                : sense * objective(E, E.cost) + E.lp->splx_work->objective_offset;
  emit_log(E.env, E.lp, E.iter, E.phase, v, detail, E.last_in, E.last_out, false);
}

// ---------------------------------------------------------------- one iteration

enum class step_result { done, optimal, unbounded, retry, rejected, error, objlim };

// |alpha_q| relative to the largest |alpha_j| of the variables the ratio
// test could take from the pivot row (before the basis change).
double pivot_size_relative(const engine &E, int q) {
  double big = 0;
  for (int k = 0; k < E.prow_len; k++) {
    const int j = E.prow_list[k];
    if (E.pos[j] >= 0 || E.lo[j] == E.up[j]) continue;
    big = std::max(big, std::fabs(E.prow[j]));
  }
  detclock_charge(E.clock, (uint64_t)E.prow_len);
  const double a = std::fabs(E.prow[q]);
  return big > 0 ? std::min(1.0, a / big) : 1.0;
}

// The basis change of a dual pivot at position r: q enters, the variable at
// r leaves to the bound on the side dir (its lower one when it is fixed),
// the listed flips change bound, through the shared basis update.  For the
// call the engine lends its working bounds, costs and reduced costs (the
// dual record's engine view), and its entering column and row of the
// inverse as the work record's FTRAN vector and the dual record's BTRAN row
// (the vector records are exchanged, not copied), so that the factor update
// and the pricing bias see the pivot as after any other.  The weights are
// kept by variable for a factor that orders the positions anew, as after
// the basis change; the caller settles them.  t is the dual step and delta
// the infeasibility of the leaving row (the objective change t * delta).
// When the factor update refactorizes instead (its own rules decide), the
// run's side of that factorization waits for the caller (inner_factor).
// Returns the update's status.
int basis_change(engine &E, int r, int q, int dir, double t, double delta,
                 const svec_indexed &prow) {
  splx_work *w = E.lp->splx_work;
  dual_work *dw = E.dw;
  const int p = E.head[r];
  const int leave_status = (dir < 0 || E.lo[p] == E.up[p]) ? AT_LOWER : AT_UPPER;
  stash_weights(E);
  E.old_head[r] = q;
  E.wvar[q] = E.wvar[p];
  E.wvar[p] = 0;
  const svec_packed flips{E.nflips, E.flips, nullptr};
  const double obj_change = t * delta;
  // The work record names this pivot only while the update runs; the names
  // it held before come back afterwards.
  const int saved_pos = w->leaving_pos, saved_enter = w->enter, saved_leave = w->leave;
  dw->engine_view = dual_engine_view{E.lo, E.up, E.cost, E.dj, q};
  std::swap(w->work_vec, E.alpha);
  std::swap(dw->btran_row, E.rho);
  E.inner_factor = -1;
  E.in_basis_change = true;
  const int st = splx_basis_update(E.env, E.lp, r, leave_status, q, E.nflips > 0 ? &flips : nullptr,
                                   &obj_change, &w->work_vec, &dw->btran_row, &prow);
  E.in_basis_change = false;
  std::swap(dw->btran_row, E.rho);
  std::swap(w->work_vec, E.alpha);
  dw->engine_view = dual_engine_view{nullptr, nullptr, nullptr, nullptr, -1};
  w->leaving_pos = saved_pos;
  w->enter = saved_enter;
  w->leave = saved_leave;
  return st;
}

// The factor's stability test of the pending pivot (q entering at position
// r, pivot element alpha).  The work record names the pivot while the test
// runs and is put back afterwards, as around the update; the row eta and
// spike the test builds are kept for that update.  False when the update
// would be unstable.
bool factor_update_stable(engine &E, int r, int q, double alpha) {
  splx_work *w = E.lp->splx_work;
  const int saved_pos = w->leaving_pos, saved_enter = w->enter;
  w->leaving_pos = r;
  w->enter = q;
  svec_packed col{0, nullptr, nullptr};
  lp_column_view(E.lp, q, &col);
  int st = 0;
  lu_check_update(E.lp, r, &col, std::fabs(alpha), 0, &st, E.clock);
  w->leaving_pos = saved_pos;
  w->enter = saved_enter;
  return st == 0;
}

// One dual pivot on the leaving row at basis position r: the row of the
// inverse, the pivot row, the ratio test, the entering column, the flips and
// the update of values, reduced costs, weights and factor.  force accepts a
// pivot that the stability test would refuse (a zero pivot becomes 1e-13);
// *step_out (when given) receives the dual step.
step_result pivot_on_row(engine &E, int r, bool force, int *err, double *step_out) {
  const int p = E.head[r];
  const double x = E.xB[r];
  const int dir = x < E.lo[p] ? -1 : 1;
  const double bound = dir < 0 ? E.lo[p] : E.up[p];
  lu_btran_unit(E.lp->factor, &E.rho, r, E.clock);
  pivot_row(E);
  double t = 0;
  // Phase 2 uses the shared dual test; the box-method phase 1 its own.  A
  // row the shared test refuses (a pivot too small) or finds unbounded goes
  // through the engine's own test as well, whose absolute pivot threshold
  // decides: a row is never given up on the stricter relative test alone.
  int q = -2;
  if (E.phase == 2 && E.s->psuper.size == 0) q = shared_ratio_test(E, dir, std::fabs(x - bound), &t);
  if (q < 0) q = ratio_test(E, dir, std::fabs(x - bound), &t);
  dual_price_steep *steep = E.dw->steep_pricing;
  if (steep && dual_use_counting_btran(E.lp)) {
    // Work samples of the automatic choice between the weight rules.
    steep->btran_samples++;
    steep->btran_work += E.rho.len;
    steep->ratio_samples++;
    steep->ratio_test_work += E.prow_len;
    steep->row_nnz += E.prow_len;
  }
  E.try_q = q >= 0 ? q : -1;
  E.try_step = q >= 0 ? t : -1e75;
  E.try_p = q >= 0 ? std::fabs(E.prow[q]) : 0.0;
  E.try_rho = 0;
  if (q < 0) {
    // No entering candidate: the dual is unbounded along this row.  The
    // iteration verifies that conclusion on a fresh factor; in the phase 1
    // a factor with updates is renewed before the row is priced again.
    if (E.phase == 1 && E.updates > 0) return step_result::retry;
    E.s->ray = p;  // the row of the infeasibility proof
    return step_result::unbounded;
  }
  if (E.early_objlim && E.phase == 2 && !E.perturbed && E.shifts == 0 && E.shared_shifts == 0 &&
      E.objlim < 1e75) {
    // The dual objective is concave along the step and still rising at its
    // end: the slope left after the flips times the step bounds the gain
    // from below.  A pivot that takes it past the limit is not made.
    double slope = std::fabs(x - bound);
    for (int k = 0; k < E.nflips; k++) {
      const int j = E.flips[k];
      slope -= (E.up[j] - E.lo[j]) * std::fabs(E.prow[j]);
    }
    const double z = objective(E, E.cost) + E.sense_offset + std::max(0.0, t * std::max(0.0, slope));
    if (z > E.objlim) {
      E.nflips = 0;
      E.s->objective[0] = (E.d->objsen == -1 ? -1.0 : 1.0) * z;
      return step_result::objlim;
    }
  }
  const double alpha_row = E.prow[q];
  // The pivot row as the weight updates read it (values by variable).
  const svec_indexed prow_view{E.n, E.prow_len, E.prow_list, E.prow};
  // Entering column (spike kept for the update), with the update vector of
  // the weights when the rule needs one.
  dual_price_ftran(E.dw, &E.alpha, E.lp, q, steep ? &E.rho : nullptr, &prow_view, E.clock);
  if (step_out) *step_out = t;
  double alpha_col = E.alpha.val[r];
  if (force && alpha_col == 0) {
    // A forced pivot on an exact zero: a tiny pivot keeps the update going.
    if (E.alpha.nnz >= 0) E.alpha.ind[E.alpha.nnz++] = r;
    alpha_col = E.alpha.val[r] = 1e-13;
  }
  bool refuse = false, drift = false;
  if (!force) {
    // Row and column values that disagree on an updated factor show drift:
    // the factor is renewed and the row priced again.  A pivot below the
    // work record's pivot tolerance or a disagreement on a fresh factor is
    // refused; the iteration marks the row and tries another.
    const bool disagree = std::fabs(alpha_col - alpha_row) > 1e-7 * (1.0 + std::fabs(alpha_col));
    drift = disagree && E.updates > 0;
    refuse = !drift && (disagree || std::fabs(alpha_col) < E.lp->splx_work->pivot_tol);
    if (!drift && !refuse) refuse = !factor_update_stable(E, r, q, alpha_col);
  }
  if (refuse || drift) {
    E.try_rho = pivot_size_relative(E, q);
    svec_indexed_clear(&E.alpha, E.clock);
    if (steep && !steep->tau_clean) {
      std::memset(steep->tau, 0, sizeof(double) * (size_t)E.m);
      steep->tau_clean = 1;
    }
    E.nflips = 0;
    return drift ? step_result::retry : step_result::rejected;
  }
  if (E.want_rho) E.try_rho = pivot_size_relative(E, q);
  // Weights (before the basis change: the leaving variable heads row r).
  dual_price_update_norms(E.dw, q, &E.alpha, r, &E.rho, &prow_view, E.lp, E.clock);
  // The basis change: flips, statuses, header, basic costs and bounds, x_B
  // with the pricing's infeasibilities, the factor and the counters, by the
  // shared update on the engine's working data.
  const int64_t before = E.lp->splx_work->factor_count;
  int st = basis_change(E, r, q, dir, t, std::fabs(x - bound), prow_view);
  svec_indexed_clear(&E.alpha, E.clock);
  if (st != 0 && st != LUSTAT_REPAIRED) {
    for (int i = 0; i < E.m; i++) E.wvar[E.old_head[i]] = 0;
    dual_price_invalidate(E.dw);
    *err = st;
    return step_result::error;
  }
  E.last_in = q;
  E.last_out = p;
  E.pos[q] = r;
  E.pos[p] = -1;
  row_copy_enter_basis(E, q);
  row_copy_leave_basis(E, p);
  E.value[p] = bound;
  E.value[q] = 0;
  for (int k = 0; k < E.nflips; k++) {
    const int j = E.flips[k];
    E.value[j] = E.status[j] == AT_UPPER ? E.up[j] : E.lo[j];
  }
  // Reduced costs along the pivot row.
  if (t != 0) {
    for (int k = 0; k < E.prow_len; k++) {
      const int j = E.prow_list[k];
      if (E.pos[j] < 0) E.dj[j] -= t * dir * E.prow[j];
    }
  }
  E.dj[q] = 0;
  E.dj[p] = -dir * t;
  detclock_charge(E.clock, 3 * (uint64_t)E.prow_len + 2 * (uint64_t)E.nflips);
  E.iter++;
  if (E.phase == 1) E.phase1_iters++;
  E.updates++;
  const bool refactored = st == LUSTAT_REPAIRED || E.inner_factor >= 0 ||
                          E.lp->splx_work->factor_count != before;
  if (refactored) {
    // The factor was made afresh inside the update (a repaired basis may
    // hold another header): the engine's positions, weights, values and
    // costs follow it.
    if (E.inner_factor == LUSTAT_REPAIRED) st = LUSTAT_REPAIRED;
    E.inner_factor = -1;
    factor_followed(E, st);
    restore_dual_feasibility(E, true, nullptr);
    compute_xb(E);
    compute_infeas(E);
    // Dynamic rows leave after every refactorization; this one waited for
    // the pivot to complete.  Rows that left were followed (row-wise copy,
    // positions): the smaller matrix gets its factor and values.
    E.s->itcnt = E.iter;
    int gone = 0;
    st = dynrows_remove_after_update(E.env, E.lp, &gone);
    if (st == 0 && gone > 0) st = recompute_all(E, true);
  } else {
    for (int i = 0; i < E.m; i++) E.wvar[E.old_head[i]] = 0;
  }
  if (st) {
    dual_price_invalidate(E.dw);
    *err = st;
    return step_result::error;
  }
  // Dynamic rows look at the rows after every basis change.
  E.s->itcnt = E.iter;
  if ((*err = dynrows_basis_changed(E.env, E.lp)) != 0) return step_result::error;
  return step_result::done;
}

// ---------------------------------------------------------------- phase loop

// Stall control: the dual objective must rise; a stalling run is perturbed,
// a run stalling although perturbed gets a tighter Harris tolerance and its
// dual infeasibilities shifted away.
double stall_measure(void *ctx) {
  const engine &E = *static_cast<const engine *>(ctx);
  return objective(E, E.cost);
}

void stall_control(engine &E) {
  const splx_measure m{&stall_measure, &E, 1};
  E.pert.perturbed = E.perturbed ? 1 : 0;
  const int action = splx_progress_next(&E.progress, &E.pert, E.iter, E.phase, &m);
  if (action == SPLX_STALL_NONE) return;
  if (action == SPLX_STALL_PERTURB) {
    perturb_costs(E);
  } else {
    if (E.dtol > 1e-13) splx_tol_tighten(&E.dtol);
    set_tolerances(E);
  }
  compute_duals(E);
  restore_dual_feasibility(E, true, nullptr);
  compute_xb(E);
  compute_infeas(E);
  splx_progress_after_action(&E.progress, &E.pert, action, E.iter, E.phase, &m);
}

// ---------------------------------------------------------------- pivot batches

// Right after a fresh factorization one pass ranks every infeasible basis
// position, and a batch of exact dual pivots is made against that same
// factorization without updating it.  The exchange at position r changes
// the rows of the inverse only at the positions where its entering column
// is nonzero; those positions are marked and passed over for the rest of
// the batch, so the row of the inverse, the pivot row, the pivot element and
// the basic value of every unmarked position are those of the current
// basis.  Values at marked positions are left as they come: one
// refactorization ends the batch and recomputes x_B, the duals and the
// infeasibilities.

// Nonzeros of the column of variable j.
int column_count(const engine &E, int j) { return j < E.nmat ? E.d->matcnt[j] : 1; }

// The column of variable j as a packed vector.
void column_packed(const engine &E, int j, svec_packed *v) {
  if (j >= E.nmat) {
    v->ind[0] = E.logical_row(j);
    v->val[0] = E.logical_coef(j);
    v->len = 1;
    return;
  }
  int len = 0;
  for (int64_t k = E.d->matbeg[j], e = k + E.d->matcnt[j]; k < e; k++) {
    v->ind[len] = E.d->matind[k];
    v->val[len++] = E.d->matval[k];
  }
  v->len = len;
}

// Calls f(i, a_i) for every nonzero position of an indexed vector.
template <class F>
uint64_t for_each_nonzero(const svec_indexed &v, int m, F f) {
  if (v.nnz >= 0) {
    for (int k = 0; k < v.nnz; k++) f(v.ind[k], v.val[v.ind[k]]);
    return (uint64_t)v.nnz;
  }
  for (int i = 0; i < m; i++)
    if (v.val[i] != 0) f(i, v.val[i]);
  return (uint64_t)m;
}

// The optimize callback of the dual simplex (where-from 2), called inside
// the API call guard with the iteration count of the run on the state; true
// when it asks to stop.
bool callback_asks_stop(engine &E) {
  void *cb_fn = nullptr, *cb_handle = nullptr;
  env_get_lp_callback(E.env, &cb_fn, &cb_handle);
  if (!cb_fn) return false;
  E.s->itcnt = E.iter;
  env_api_guard_scope guard(E.env);
  auto cb = reinterpret_cast<KLVLEGACYCALLBACKFUNC *>(cb_fn);
  return cb(E.env, E.lp, KLV_CALLBACK_DUAL, cb_handle) != 0;
}

// The batch stop test: the LP callback (when the count grew since last;
// *user_stop is set when it asks to stop), the iteration limit and a
// terminate request.
bool batch_stop(engine &E, int64_t last, bool *user_stop) {
  E.s->itcnt = E.iter;
  if (last < E.iter && callback_asks_stop(E)) {
    *user_stop = true;
    return true;
  }
  if (E.iter >= E.itlim) return true;
  return env_check_terminate(E.env) != 0;
}

// Owned arrays of one batch.
struct batch_arrays {
  klvenv *env;
  int *ints = nullptr;     // candidates (m), marks (m)
  double *keys = nullptr;  // sort keys (m); freed right after the sort
  explicit batch_arrays(klvenv *e) : env(e) {}
  ~batch_arrays() {
    env_free_and_null(env, ints);
    env_free_and_null(env, keys);
  }
  batch_arrays(const batch_arrays &) = delete;
  batch_arrays &operator=(const batch_arrays &) = delete;
};

// One dual batch; *repeat becomes 1 when another batch should follow.
// Returns 0, a stop status of the deterministic time limit (25 or 9034) or
// the status of a failing factorization.
int dopivot_dual_batch(engine &E, int *repeat, bool *user_stop) {
  *repeat = 0;
  const int m = E.m;
  batch_arrays store(E.env);
  store.ints = env_alloc_array<int>(E.env, 2 * (int64_t)m + 1);
  store.keys = env_alloc_array<double>(E.env, (int64_t)m + 1);
  if (!store.ints || !store.keys) return KLVERR_NO_MEMORY;
  int *cand = store.ints;
  int *marks = cand + m;
  double *keys = store.keys;
  const double *weight = E.weight;
  const double tol = E.ptol;
  const int *dmarks = E.dw->dual_marks;
  int ncand = 0;
  for (int r = 0; r < m; r++) {
    keys[r] = 0;
    const double f = infeasibility(E, r);
    if (!(f > tol) || (dmarks && dmarks[r] != 0)) continue;
    const double c = (double)column_count(E, E.head[r]);
    cand[ncand++] = r;
    keys[r] = weight && weight[r] > 0 ? c * f * f / weight[r] : c * f;
  }
  uint64_t units = 3 * (uint64_t)m;
  sort_idx_by_double_asc(ncand, keys, cand, E.clock);
  env_free_and_null(E.env, store.keys);
  if (ncand < DOPIVOT_MIN_CANDIDATES) {
    detclock_charge(E.clock, units);
    return 0;
  }
  for (int r = 0; r < m; r++) marks[r] = 0;
  units += (uint64_t)m;

  const bool limit_on = E.phase == 2 && E.objlim < 1e75;
  // The dual objective grows by at least the step times the infeasibility
  // left after the flips; the estimate below never understates it, so the
  // objective limit may end a batch early but the driver decides.
  double z = limit_on ? objective(E, E.cost) + E.sense_offset : 0.0;
  int64_t last = E.iter;
  int k = 0;
  bool completed = true;
  for (int c = 0; c < ncand; c++) {
    if (batch_stop(E, last, user_stop)) {
      completed = false;
      break;
    }
    last = E.iter;
    if (limit_on && z > E.objlim) {
      completed = false;
      break;
    }
    const int r = cand[c];
    if (marks[r] || splx_indexset_find(&E.s->dsuper, r) >= 0) continue;
    const int p = E.head[r];
    const double x = E.xB[r];
    const double f = infeasibility(E, r);
    if (!(f > tol)) continue;
    const int dir = x < E.lo[p] ? -1 : 1;
    const double bound = dir < 0 ? E.lo[p] : E.up[p];
    lu_btran_unit(E.lp->factor, &E.rho, r, E.clock);
    pivot_row(E);
    // The shared ratio tests: phase 1 on the boxes of the auxiliary problem
    // (no flips while the entry holds the long-step switch off), phase 2
    // with bound flipping.  A start with primal superbasic variables keeps
    // the engine's own test.  A row a test refuses (no entering variable:
    // the dual may be unbounded along it, or an unstable pivot) is passed
    // over; the driver's own iteration decides on it.
    double t = 0;
    int q = -2;
    if (E.phase == 1) {
      const dopivot_dual_row prow{E.prow_list, E.prow_len, E.prow, E.dj, E.status, E.lo, E.up};
      E.nflips = 0;
      if (dopivot_dual_phase1_ratio(E.env, E.lp, E.rw, &E.salpha, prow, dir, std::fabs(x - bound),
                                    E.dtol, E.clock, &q, &t) != 0)
        continue;
      t = step_or_shift(E, q, t);
    } else if (E.s->psuper.size == 0) {
      q = shared_ratio_test(E, dir, std::fabs(x - bound), &t);
    } else {
      q = ratio_test(E, dir, std::fabs(x - bound), &t);
    }
    if (q < 0 || t < 0 || column_count(E, q) > m) continue;
    const double alpha_row = E.prow[q];
    column_packed(E, q, &E.colv);
    lu_ftran_sparse(E.lp->factor, &E.alpha, &E.colv, E.clock);
    const double alpha_col = E.alpha.val[r];
    if (std::fabs(alpha_col) < 1e-8 ||
        std::fabs(alpha_col - alpha_row) > 1e-7 * (1.0 + std::fabs(alpha_col))) {
      svec_indexed_clear(&E.alpha, E.clock);
      continue;
    }
    units += for_each_nonzero(E.alpha, m, [&](int i, double) { marks[i] = 1; });
    marks[r] = 1;
    // Bound flips: x_B moves by B^-1 times the change of the flipped columns.
    if (E.nflips > 0) {
      double *w = E.work;
      for (int f2 = 0; f2 < E.nflips; f2++) {
        const int j = E.flips[f2];
        const double delta = E.status[j] == AT_LOWER ? E.up[j] - E.lo[j] : E.lo[j] - E.up[j];
        E.col_axpy(j, delta, w);
        if (E.status[j] == AT_LOWER) {
          E.status[j] = AT_UPPER;
          E.value[j] = E.up[j];
        } else {
          E.status[j] = AT_LOWER;
          E.value[j] = E.lo[j];
        }
      }
      int len = 0;
      for (int i = 0; i < m; i++)
        if (w[i] != 0) {
          E.colv.ind[len] = i;
          E.colv.val[len++] = w[i];
          w[i] = 0;
        }
      E.colv.len = len;
      lu_ftran_sparse(E.lp->factor, &E.flipx, &E.colv, E.clock);
      units += for_each_nonzero(E.flipx, m, [&](int i, double a) { E.xB[i] -= a; }) + (uint64_t)m;
      svec_indexed_clear(&E.flipx, E.clock);
    }
    // Reduced costs along the pivot row.
    if (t != 0)
      for (int k2 = 0; k2 < E.prow_len; k2++) {
        const int j = E.prow_list[k2];
        if (E.pos[j] < 0) E.dj[j] -= t * dir * E.prow[j];
      }
    E.dj[q] = 0;
    E.dj[p] = -dir * t;
    // Primal step (every position it moves is marked).
    const double theta = (E.xB[r] - bound) / alpha_col;
    units += for_each_nonzero(E.alpha, m, [&](int i, double a) {
      if (i != r) E.xB[i] -= theta * a;
    });
    // Weight of the pivot row: row r of the new inverse is rho / alpha_rq.
    if (E.weight) {
      double norm = 0;
      for (int k2 = 0; k2 < E.rho.len; k2++) norm += E.rho.val[k2] * E.rho.val[k2];
      E.weight[r] = std::max(norm / (alpha_col * alpha_col), 1e-6);
      units += (uint64_t)E.rho.len;
    }
    if (limit_on) z += t * std::fabs(x - bound);
    exchange_basis(E, r, p, q, dir, bound, E.value[q] + theta);
    svec_indexed_clear(&E.alpha, E.clock);
    units += 3 * (uint64_t)E.prow_len + 8;
    if (k % DOPIVOT_LOG_EVERY == 0) {
      E.iter++;
      if (E.phase == 1) E.phase1_iters++;
      E.s->itcnt = E.iter;
      E.last_in = q;
      E.last_out = p;
      if (E.display_level >= 2) log_line(E, false);
    }
    k++;
  }
  detclock_charge(E.clock, units);
  const int limit_status = env_check_tick_limit(E.env);
  if (k == 0) return limit_status;
  if (limit_status == 0 && completed && k >= DOPIVOT_REPEAT_PIVOTS) *repeat = 1;
  // One refactorization; values, duals and infeasibilities afresh.
  if (int st = factor(E)) return st;
  restore_dual_feasibility(E, true, nullptr);
  compute_xb(E);
  compute_infeas(E);
  if (E.display_level == 1) log_line(E, false);
  if (E.display && timer_ticks_due(E.env, &E.timer, -1.0)) {
    detclock_pause_scope pause(E.env);
    timer_log_elapsed(E.env, E.env->chan_results, "Elapsed time = ", &E.timer, E.iter,
                      "iterations");
  }
  return limit_status;
}

// The dual entry: declines unless the pricing rule and the shape of the
// problem suit batches, then runs batches while they stay productive.
// Dynamic rows are held while the batches run, and the weights they leave
// are estimates.
int dual_batches(engine &E, bool *user_stop) {
  const int rule = E.dw->rule;
  E.s->itcnt = E.iter;
  if (rule == 0 && !dual_bulk_due(E.lp)) return 0;
  int nz_status = 0;
  const int64_t nz = lp_get_numnz(E.env, E.lp, &nz_status);
  if (nz_status) return 0;
  const int64_t m = lp_get_numrows(E.env, E.lp), n = lp_get_numcols(E.env, E.lp);
  if (!dopivot_dual_size_ok(m, n, nz)) return 0;
  if (rule != 0 && rule != 1 && rule != 4 && rule != 5) return 0;
  const int64_t start = E.iter;
  // The long-step switch of the dual record's ratio record is off while a
  // phase-1 batch runs and back on afterwards when it was on at entry.
  const bool switch_on = E.rw && E.rw->flip_enabled != 0;
  if (int st = dual_dynrows_suspend(E.env, E.lp)) return st;
  int repeat = 0;
  do {
    E.lp->splx_work->pivot_batch_phase = E.phase;
    if (E.phase == 1 && E.rw) E.rw->flip_enabled = 0;
    const int st = dopivot_dual_batch(E, &repeat, user_stop);
    if (switch_on) E.rw->flip_enabled = 1;
    if (st) {
      dual_dynrows_setup(E.env, E.lp);
      return st;
    }
  } while (repeat);
  if (E.iter > start) dual_norms_clear_mark(E.lp);
  return dual_dynrows_setup(E.env, E.lp);
}

void choose_phase(engine &E, int keep);
void leave_phase1(engine &E);

outcome run_phase(engine &E, int *err, int *stop) {
  int retries = 0;
  int repairs = E.singular_fixes;
  for (;;) {
    // A clean-up run for the primal simplex stops when the phase 1 is
    // entered (the primal takes the basis as it is).
    if (E.phase == 1 && E.dw->cleanup_run) {
      leave_phase1(E);
      *stop = 0;
      return outcome::limit;
    }
    if (E.singular_fixes != repairs) {
      // A repaired basis: the phase is chosen again on its duals.
      repairs = E.singular_fixes;
      choose_phase(E, 1);
    }
    if (E.iter >= E.itlim) {
      *stop = KLV_STAT_ABORT_IT_LIM;
      return outcome::limit;
    }
    if (int t = env_check_terminate(E.env)) {
      if (t == 9034 || t == LIMITS_STAT_TIME_LIM || t == LIMITS_STAT_USER_ABORT ||
          t == LIMITS_STAT_DETTIME_LIM) {
        *stop = t == 9034 ? KLV_STAT_ABORT_USER : t;
        return outcome::limit;
      }
    }
    if (E.updates == 0 && E.iter < E.itlim && E.lp->splx_work->pivot_batch_phase < E.phase) {
      // Pivot batches right after a factorization, once per phase.
      const int level = splx_param_int(E.env, 1054);
      if (level >= 3 || (level >= 2 && dynrows_is_active(E.lp))) {
        E.lp->splx_work->pivot_batch_phase = E.phase;
        const int bst = dopivot_dual(E.env, E.lp, &E.timer);
        if (bst == KLV_STAT_ABORT_USER || bst == LIMITS_STAT_DETTIME_LIM ||
            bst == LIMITS_STAT_TIME_LIM || bst == KLV_STAT_ABORT_IT_LIM) {
          *stop = bst;
          return outcome::limit;
        }
        if (bst) {
          *err = bst;
          return outcome::error;
        }
        continue;
      }
    }
    // One iteration through the named entries: pricing or a conclusion,
    // then the candidate loop with its pivot.  A conclusion comes back as
    // the problem's status, which the run takes over (it stores its own at
    // the end); a turn without a pivot counts as a refusal.
    step_result r;
    {
      const int64_t iter_before = E.iter;
      const int code = dual_iterate(E.env, E.lp);
      const int stat = E.lp->solstat;
      E.lp->solstat = 0;
      if (code == SPLX_UNSTABLE) {
        r = step_result::retry;
      } else if (code) {
        *err = code;
        r = step_result::error;
      } else if (stat == KLV_STAT_OPTIMAL) {
        r = step_result::optimal;
      } else if (stat == KLV_STAT_INFEASIBLE) {
        r = step_result::unbounded;
      } else if (stat == KLV_STAT_UNBOUNDED) {
        return outcome::dual_infeasible;
      } else if (stat == KLV_STAT_ABORT_OBJ_LIM) {
        r = step_result::objlim;
      } else {
        r = E.iter > iter_before ? step_result::done : step_result::retry;
      }
    }
    switch (r) {
      case step_result::done:
        retries = 0;
        log_line(E, false);
        if (E.display && timer_ticks_due(E.env, &E.timer, -1.0)) {
          detclock_pause_scope pause(E.env);
          timer_log_elapsed(E.env, E.env->chan_results, "Elapsed time = ", &E.timer, E.iter,
                            "iterations");
        }
        if (E.basis_every > 0 && E.iter % E.basis_every == 0) {
          // The periodic basis file of a long run; a failure to write it does
          // not stop the run.
          detclock_pause_scope pause(E.env);
          (void)splx_write_basis_file(E.env, E.lp, 'x');
        }
        if (E.phase == 2 && E.objlim < 1e75) {
          // The dual objective of a dual feasible basis bounds the optimum:
          // past the objective limit the run stops.  Perturbed or shifted
          // costs move it slightly: the limit is relaxed by the feasibility
          // tolerance meanwhile.
          double lim = E.objlim;
          if (E.perturbed || E.shifts > 0) lim += (std::fabs(lim) + 1.0) * E.ptol;
          if (objective(E, E.cost) + E.sense_offset > lim) {
            *stop = KLV_STAT_ABORT_OBJ_LIM;
            return outcome::limit;
          }
        }
        if (E.phase == 2 && E.perturbations < 3) stall_control(E);
        if (E.dw->rule == 6 && E.iter >= 100) {
          // Full pricing hands over to steepest edge (unit weights), or
          // stays for the rest of the run when its part cannot be built.
          dual_try_steepest_edge(E.env, E.lp);
          E.weight = E.dw->steep_pricing ? E.dw->steep_pricing->norms : nullptr;
          dual_price_invalidate(E.dw);
        }
        if (E.dw->rule == 0 && E.lp->splx_work->factor_count != E.dw->factor_count_switch) {
          // After each factorization the automatic rule weighs the cost of
          // exact steepest edge against devex-style weights.
          E.dw->factor_count_switch = E.lp->splx_work->factor_count;
          dual_norms_auto_switch(E.env, E.lp);
        }
        // The optimize callback once per iteration.
        if (callback_asks_stop(E)) {
          *stop = KLV_STAT_ABORT_USER;
          return outcome::limit;
        }
        break;
      case step_result::optimal: return outcome::optimal;
      case step_result::objlim:
        *stop = KLV_STAT_ABORT_OBJ_LIM;
        return outcome::limit;
      case step_result::unbounded: return outcome::infeasible;
      case step_result::rejected:
      case step_result::retry: {
        if (r == step_result::retry || retries >= 5)
          if ((*err = recompute_all(E, true))) return outcome::error;
        if (++retries <= 5) break;
        // Refused pivots do not prove anything: on the fresh factor the
        // leaving row of the pricing is pivoted whatever its pivot size.
        const int row = choose_row(E, err);
        if (*err) return outcome::error;
        if (row < 0) return outcome::optimal;
        const step_result f = pivot_on_row(E, row, true, err, nullptr);
        if (f == step_result::error) return outcome::error;
        if (f == step_result::unbounded) return outcome::infeasible;
        if (f == step_result::objlim) {
          *stop = KLV_STAT_ABORT_OBJ_LIM;
          return outcome::limit;
        }
        retries = 0;
        break;
      }
      case step_result::error: return outcome::error;
    }
  }
}

// The primal feasibility tolerance of the phase about to run.
void use_feas_tol(engine &E, double tol) {
  if (!(tol > 0) || tol == E.ptol) return;
  E.ptol = tol;
  set_tolerances(E);
}

// Status of nonbasic j for its true bounds.  In the phase 1 the engine's
// statuses are those of the auxiliary box; a boxed variable then stands at
// the bound its reduced cost asks for (it can always take it).
int true_status(const engine &E, int j) {
  if (E.phase != 1) return E.status[j];
  double l = 0, u = 0;
  if (j < E.nmat) {
    l = E.d->lb[j], u = E.d->ub[j];
  } else if (j < E.d->ncols_slk) {
    u = INF;
  }
  const bool fl = l > -INF, fu = u < INF;
  if (fl && fu) return E.dj[j] >= 0 || l == u ? AT_LOWER : AT_UPPER;
  return fl ? AT_LOWER : fu ? AT_UPPER : FREE_NB;
}

// The state sees the run's basis as the record's routines read it:
// statuses for the true bounds, reduced costs signed by them (a negative one
// is dual infeasible) and the basic costs the duals come from.
void publish_duals(engine &E) {
  splx_state *s = E.s;
  for (int j = 0; j < E.n; j++) {
    if (E.pos[j] >= 0) {
      s->d[j] = 0;
      continue;
    }
    const int st = true_status(E, j);
    E.status[j] = st;
    s->d[j] = st == AT_UPPER ? -E.dj[j] : E.dj[j];
  }
  for (int i = 0; i < E.m; i++) s->cB[i] = E.cost[E.head[i]];
  s->duals_stale = 0;
  detclock_charge(E.clock, 2 * (uint64_t)E.n + (uint64_t)E.m);
}

// The run takes over the phase the dual record holds: in the phase 1 the
// auxiliary box bounds with every nonbasic variable at its phase-1 value
// (-1, 0 or +1; a box is widened where a value lies outside it) and x_B from
// the phase-1 right-hand side (rhs_ready: the work record holds it already);
// in the phase 2 the true bounds and x_B from them.
void take_phase(engine &E, bool rhs_ready) {
  dual_work *dw = E.dw;
  splx_work *w = E.lp->splx_work;
  if (dw->dual_tol > 0 && dw->dual_tol != E.dtol) {
    E.dtol = dw->dual_tol;
    set_tolerances(E);
  }
  if (dw->dual_mode == 1) {
    E.phase = 1;
    load_box_bounds(E);
    const int nv = E.d->ncols_slk;
    for (int j = 0; j < E.n; j++) {
      if (E.pos[j] >= 0) continue;
      const double a = j < nv ? dw->aux_value[j] : 0.0;
      E.lo[j] = std::min(E.lo[j], a);
      E.up[j] = std::max(E.up[j], a);
      E.status[j] = a == E.up[j] && a > E.lo[j] ? AT_UPPER : AT_LOWER;
      E.value[j] = a;
    }
    detclock_charge(E.clock, 2 * (uint64_t)E.n);
    use_feas_tol(E, dw->feas_tol_p1);
    if (w->rhs_work) {
      if (!rhs_ready) dual_compute_basic_rhs(E.lp, w->rhs_work, E.clock);
      lu_ftran_dense(E.lp->factor, E.xB, w->rhs_work, E.clock);
    } else {
      compute_xb(E);
    }
  } else {
    E.phase = 2;
    load_true_bounds(E);
    for (int j = 0; j < E.n; j++) place_nonbasic(E, j);
    use_feas_tol(E, dw->feas_tol);
    compute_xb(E);
  }
  compute_infeas(E);
  E.progress.mode = 0;  // the stall control starts afresh
}

// The phase through dual_choose_phase on the published reduced costs, with
// the optimality tolerance (keep = 0: a fall-back from the phase 2 tightens
// the dual tolerance first).
void choose_phase(engine &E, int keep) {
  publish_duals(E);
  dual_choose_phase(E.env, E.lp, keep, E.dw->opt_tol);
  take_phase(E, true);
}

// The run stops in the phase 1: the statuses, values and x_B of the true
// bounds come back (the mode stays the record's).
void leave_phase1(engine &E) {
  if (E.phase != 1) return;
  publish_duals(E);
  E.phase = 2;
  load_true_bounds(E);
  for (int j = 0; j < E.n; j++) place_nonbasic(E, j);
  compute_xb(E);
  compute_infeas(E);
}

// Every nonbasic variable dual feasible within the optimality tolerance
// (boxed ones in the phase 1 at the bound their reduced cost asks for).
bool dual_feasible_now(engine &E) {
  publish_duals(E);
  const bool ok = dual_is_dual_feasible(E.lp, E.clock, E.dw->opt_tol) != 0;
  if (E.phase == 1) {
    // Back to the box statuses of the phase-1 values.
    for (int j = 0; j < E.n; j++)
      if (E.pos[j] < 0) E.status[j] = E.value[j] == E.up[j] && E.up[j] > E.lo[j] ? AT_UPPER : AT_LOWER;
  }
  return ok;
}

// Bound flips a new basis left pending (the basis construction asks for
// them): every boxed matrix column that is dual infeasible beyond the
// optimality tolerance moves to its other bound.  Once per basis.
void pending_flips(engine &E) {
  splx_work *w = E.lp->splx_work;
  if (!w->flip_pending) return;
  w->flip_pending = 0;
  const int *marks = w->colmarks && w->ncolmarks >= E.nmat ? w->colmarks : nullptr;
  const double tol = E.dw->opt_tol;
  for (int j = 0; j < E.nmat; j++) {
    if (E.pos[j] >= 0 || (marks && marks[j] == SPLX_MARK_FIXED) || E.status[j] == FREE_NB ||
        !E.boxed(j) || !(E.lo[j] < E.up[j]))
      continue;
    const double sj = E.status[j] == AT_UPPER ? -E.dj[j] : E.dj[j];
    if (!(sj < -tol)) continue;
    E.status[j] = E.status[j] == AT_LOWER ? AT_UPPER : AT_LOWER;
    E.value[j] = E.status[j] == AT_LOWER ? E.lo[j] : E.up[j];
  }
  detclock_charge(E.clock, 3 * (uint64_t)E.nmat);
}

// Who cleans up after the perturbation removal (true: the primal simplex),
// by the choice of dual_cleanup_choose (hidden parameter 1096) over counts
// of the engine's working arrays: true costs, duals of a fresh factor, fixed
// columns by their working bounds.  Not offered to a clean-up run for the
// primal, to a start from a dual superbasis, or inside a pass of dynamic rows
// with rows out.
bool primal_cleans_up(engine &E) {
  if (E.from_start || E.dw->cleanup_run) return false;
  const dual_dynrows *dr = E.dw->dynrows;
  if (dr && (dr->busy != 0 || dr->pass_open) && dr->disabled > 0) return false;
  const int choice = splx_param_int(E.env, 1096);
  dual_cleanup_counts c{};
  if (choice == 0 && E.cleanup_decisions >= 0) {
    const double opt_tol = param_dbl(E.env, KLV_PARAM_EPOPT);
    for (int j = 0; j < E.n; j++) {
      if (E.pos[j] >= 0 || j >= E.d->ncols_slk) continue;
      if (j < E.nmat && E.lo[j] == E.up[j]) {
        c.fixed++;
        continue;
      }
      const double sj = E.status[j] == AT_UPPER ? -E.dj[j] : E.dj[j];
      if (E.status[j] == FREE_NB && j < E.nmat) {
        if (std::fabs(sj) > opt_tol)
          c.dual_infeasible++;
        else
          c.zero_cost++;
      } else if (sj < -opt_tol) {
        c.dual_infeasible++;
      } else if (sj <= opt_tol) {
        c.zero_cost++;
      }
    }
    for (int i = 0; i < E.m; i++) {
      const int j = E.head[i];
      if (E.xB[i] >= E.up[j] - E.ptol || E.xB[i] <= E.lo[j] + E.ptol) c.degenerate++;
    }
    c.rows = E.m;
    c.variables = E.d->ncols_slk;
    detclock_charge(E.clock, 3 * (uint64_t)E.n + 3 * (uint64_t)E.m);
  }
  return dual_cleanup_choose(choice, &c, &E.cleanup_decisions) == 1;
}

// The conclusion of the phase 1 (no leaving row of the auxiliary problem
// left): the phase is chosen again on fresh duals.  Still the phase 1: the
// auxiliary problem could not remove the dual infeasibilities; when the
// costs were shifted or perturbed that is tried once more with the true
// costs.  Returns true when the phase 2 follows.
bool conclude_phase1(engine &E) {
  compute_duals(E);
  choose_phase(E, 0);
  if (E.phase == 1 && (E.perturbed || E.shifts > 0)) {
    for (int j = 0; j < E.n; j++) E.cost[j] = E.cost0[j];
    E.perturbed = false;
    E.shifts = 0;
    compute_duals(E);
    choose_phase(E, 0);
  }
  if (E.phase == 1) {
    leave_phase1(E);
    return false;
  }
  // Full pricing may hand over to steepest edge when the phase 2 starts.
  if (E.dw->rule == 6) {
    dual_try_steepest_edge(E.env, E.lp);
    E.weight = E.dw->steep_pricing ? E.dw->steep_pricing->norms : nullptr;
    dual_price_invalidate(E.dw);
  }
  return true;
}

outcome solve_loop(engine &E, int *err, int *stop) {
  for (int round = 0; round < 8; round++) {
    // Pass start: duals of the working costs, statuses for the true bounds,
    // the bound flips a new basis left pending, then the phase.
    compute_duals(E);
    if (E.phase == 1) publish_duals(E);
    E.phase = 2;
    load_true_bounds(E);
    for (int j = 0; j < E.n; j++) place_nonbasic(E, j);
    pending_flips(E);
    choose_phase(E, 1);
    outcome o;
    for (;;) {
      o = run_phase(E, err, stop);
      if (E.phase == 2) break;
      if (o != outcome::optimal && o != outcome::infeasible) return o;
      if (!conclude_phase1(E)) return outcome::dual_infeasible;
    }
    if (o != outcome::optimal) return o;
    // Remove perturbation and shifts; optimal when the true costs keep the
    // basis dual feasible.
    bool changed = false;
    for (int j = 0; j < E.n; j++)
      if (E.cost[j] != E.cost0[j]) {
        changed = true;
        E.cost[j] = E.cost0[j];
      }
    if (!changed) {
      // Values from a fresh factor: the run ends only when they confirm
      // primal feasibility.
      if (E.updates == 0) return outcome::optimal;
      if ((*err = factor(E))) return outcome::error;
      compute_xb(E);
      compute_infeas(E);
      if (primal_feasible(E)) return outcome::optimal;
      continue;
    }
    if (E.display)
      msg_printf(E.env, E.env->chan_results,
                 E.perturbed ? "Removing perturbation.\n" : "Removing shift (%lld).\n",
                 (long long)E.shifts);
    E.perturbed = false;
    if ((*err = factor(E))) return outcome::error;
    if (primal_cleans_up(E)) {
      compute_xb(E);
      return outcome::primal_cleanup;
    }
    double worst = 0;
    int flipped = restore_dual_feasibility(E, false, &worst);
    compute_xb(E);
    compute_infeas(E);
    const bool primal_ok = primal_feasible(E);
    if (worst <= E.dtol && flipped == 0 && primal_ok) return outcome::optimal;
    E.perturbations = std::max(E.perturbations, 3);  // no more perturbation
  }
  return outcome::optimal;
}

// ---------------------------------------------------------------- fixed rows

// End-of-run check of the rows whose duals a basis repair fixed (their
// pricing passed them over).  Returns true when the rows were freed and the
// run must go on; *num_best is set when violations remain after that.
bool fixed_rows_free_again(engine &E, int *attempts, bool *num_best) {
  dual_work *dw = E.dw;
  dw->feas_tol = E.ptol;
  dw->dual_mode = 2;
  E.lp->solstat = KLV_STAT_OPTIMAL;
  const int more = dual_check_fixed_rows(E.env, E.lp, attempts, nullptr);
  *num_best = E.lp->solstat == KLV_STAT_NUM_BEST;
  E.lp->solstat = 0;
  if (more) dual_price_invalidate(dw);
  return more != 0;
}

// An optimum reached after a conclusion loosened the feasibility or the
// optimality tolerance is redone once with the user's tolerances
// (dual_tighten_and_restart); true when the run must go on.
bool tighten_tolerances(engine &E, int *count) {
  dual_work *dw = E.dw;
  dw->feas_tol = E.ptol;
  E.lp->solstat = KLV_STAT_OPTIMAL;
  const int again = dual_tighten_and_restart(E.env, E.lp, count, 0);
  E.lp->solstat = 0;
  if (!again) return false;
  E.ptol = dw->feas_tol;
  E.dtol = dw->dual_tol;
  set_tolerances(E);
  dual_price_invalidate(dw);
  return true;
}

// ---------------------------------------------------------------- solution

void store_solution(engine &E, int stat, bool pfeas, bool dfeas) {
  splx_state *s = E.s;
  const double sense = E.d->objsen == -1 ? -1.0 : 1.0;
  compute_duals(E);
  for (int j = 0; j < E.n; j++) s->d[j] = E.status[j] == AT_UPPER ? -E.dj[j] : E.dj[j];
  double z = 0;
  for (int j = 0; j < E.d->ncols; j++) {
    const double xj = E.pos[j] >= 0 ? E.xB[E.pos[j]] : E.value[j];
    z += E.d->obj[j] * xj;
  }
  (void)sense;
  s->objective[0] = z + E.lp->splx_work->objective_offset;
  for (int i = 0; i < E.m; i++) s->cB[i] = E.cost0[E.head[i]];
  for (int j = 0; j < E.n; j++)
    if (E.pos[j] < 0 && E.status[j] == FREE_NB && E.value[j] != 0) E.status[j] = AT_LOWER;
  s->pfeas = pfeas ? 1 : 0;
  s->dfeas = dfeas ? 1 : 0;
  s->itcnt = E.iter;
  s->phase1cnt = E.phase1_iters;
  s->current = 1;
  s->soln_present = 1;
  E.lp->solstat = stat;
}

// The fixed columns of a run stand at zero (splx_shift_fixed_columns) from
// the set-up to the end of the run; the problem's bounds, right-hand side
// and objective constant come back on every exit.  A copy of the bounds
// kept by an operation around the run (the pivot set-up) is left alone.
struct fixed_shift_scope {
  klvenv *env;
  klvlp *lp;
  bool shifted = false;
  fixed_shift_scope(klvenv *e, klvlp *l) : env(e), lp(l) {}
  ~fixed_shift_scope() { restore(); }
  fixed_shift_scope(const fixed_shift_scope &) = delete;
  fixed_shift_scope &operator=(const fixed_shift_scope &) = delete;
  int shift(bool wanted) {
    splx_work *w = lp->splx_work;
    lp_data *d = lp->data;
    if (!wanted || w->bounds_saved) {
      w->objective_offset = d->objoffset;
      if (lp->dual_work) lp->dual_work->obj_offset = w->objective_offset;
      return 0;
    }
    w->fixed_shifted = 0;
    const int st = splx_shift_fixed_columns(env, lp, d->lb, d->ub, d->rhs, d->objoffset);
    shifted = st == 0 && w->fixed_count > 0;
    return st;
  }
  void restore() {
    if (shifted) splx_restore_saved_bounds(lp, splx_param_int(env, 1017), env_clock(env));
    shifted = false;
    // The bounds are the caller's again; a later run shifts afresh.
    if (lp->splx_work) lp->splx_work->fixed_shifted = 0;
  }
};

}  // namespace

int dual_engine_solve(klvenv *env, klvlp *lp, dual_run_result *out) {
  if (!env || !lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  detclock *clock = env_clock(env);
  lp_data *d = lp->data;
  int st = 0;
  if ((st = lp_normalize_columns(env, lp))) return st;
  bool ranged = false;
  for (int i = 0; i < d->nrows; i++)
    if (d->sense[i] == 'R') ranged = true;
  if (ranged && d->ncols_rng == d->ncols && (st = lp_build_range_cols(env, lp))) return st;
  if ((st = lp_normalize_columns(env, lp))) return st;
  if (!d->slacks_valid && (st = lp_build_slack_list(env, lp))) return st;
  // A start is taken from the problem when KLV_PARAM_ADVIND asks for it and
  // the problem holds one: the basis of an earlier simplex run (kept across
  // bound and objective changes) or a basis given by the caller.
  const int advance = param_int(env, KLV_PARAM_ADVIND);
  const bool warm = advance != 0 && (lp_has_simplex_soln(lp) || lp_has_basis(lp));
  splx_remove_artificials(lp);
  if ((st = lp_new_splx_state(env, lp, SPLX_METHOD_DUAL))) return st;
  // The status is this run's to set: one left by an earlier run (the passes
  // of dynamic rows call the engine one after another) would read as this
  // run's conclusion to the iteration entries and the crossover stop.
  lp->solstat = 0;
  const int m = d->nrows;
  if ((st = lp_init_splx_work(env, lp, m, param_dbl(env, KLV_PARAM_EPMRK)))) return st;
  lp->splx_work->markowitz = param_dbl(env, KLV_PARAM_EPMRK);
  dopivot_reset(env, lp);
  lp->splx_work->sing_limit = param_int(env, KLV_PARAM_SINGLIM);
  lp->splx_work->sing_repairs = 0;
  // Repairs beyond this level fix the duals of the repaired rows (mark 32,
  // passed over by the pricing); the end-of-run check uses the same level.
  lp->splx_work->sing_fix_after = dual_fixing_level(m, param_int(env, KLV_PARAM_SINGLIM));
  // The run counts its iterations from zero, whatever the last run left.
  lp_restart_splx_count(lp, 0);

  // The problem's dual record with the pricing part of the rule.
  // The rule of the run: the parameter, or a caller's override of it (the
  // internal rule 6 is beyond the parameter's range).
  const int rule = splx_param_int(env, KLV_PARAM_DPRIIND);
  // Rules 0 to 5 of KLV_PARAM_DPRIIND, or the internal rule 6: full
  // pricing that switches to steepest edge from the 100th iteration on.
  if (rule < 0 || rule > 6) return KLVERR_PRIIND;
  const int cleanup = lp->dual_work ? lp->dual_work->cleanup_run : 0;
  if ((st = dual_work_prepare(env, lp))) return st;
  dual_work *dw = lp->dual_work;
  dw->cleanup_run = cleanup;
  dw->start_installed = 0;
  // Bound kinds, and the fixed columns moved to zero for the run: their
  // bounds, the right-hand side they take part in and the objective
  // constant come back at every exit (the basic values of fixed columns
  // are corrected then).  Contradictory bounds make the problem infeasible.
  fixed_shift_scope fixed(env, lp);
  st = splx_classify_bounds(env, lp, lp->splx_work->colmarks);
  if (st == SPLX_CONTRADICTORY) {
    lp->solstat = KLV_STAT_INFEASIBLE;
    lp->splx->pfeas = lp->splx->dfeas = 0;
    lp_mark_soln_absent(lp);
    if (out) {
      *out = dual_run_result{};
      out->status = KLV_STAT_INFEASIBLE;
    }
    return 0;
  }
  if (st) return st;
  const bool from_values = advance != 0 && !warm && !cleanup && lp_has_dual_start(lp);
  if ((st = fixed.shift(!from_values))) return st;
  dw->rule = rule;
  dw->dual_mode = 2;
  st = rule == 1 || rule == 6 ? dual_price_full_setup(env, lp) : dual_price_steep_setup(env, lp);
  if (st) return st;
  // The weights kept by position belong to the basis of the last run: a
  // new run starts from the norms stored by variable, or computes them.
  dual_norms_invalidate(lp);
  // The engine lends its per-variable tolerances for the length of the run.
  struct lend_guard {
    dual_work *dw;
    void *outer;
    ~lend_guard() {
      dw->var_tol = nullptr;
      dw->engine = outer;
    }
  } lend{dw, dw->engine};

  engine E;
  E.dw = dw;
  dw->engine = &E;
  E.env = env;
  E.lp = lp;
  E.d = d;
  E.s = lp->splx;
  E.clock = clock;
  E.m = m;
  E.nmat = d->ncols_rng;
  arena A(env);
  vec_owner V(env);
  // Every variable the slack list can hold (slacks and artificials).
  const int64_t cap = (int64_t)d->ncols_rng + std::max(d->rowspace, m) + 1;
  E.lo = A.get<double>(cap);
  E.up = A.get<double>(cap);
  E.cost = A.get<double>(cap);
  E.cost0 = A.get<double>(cap);
  E.value = A.get<double>(cap);
  E.dj = A.get<double>(cap);
  E.ptolv = A.get<double>(cap);
  E.dtolv = A.get<double>(cap);
  E.pos = A.get<int>(cap);
  E.prow = A.get<double>(cap);
  E.prow_list = A.get<int>(cap);
  E.prow_mark = A.get<char>(cap);
  E.cand = A.get<int>(cap);
  E.flips = A.get<int>(cap);
  E.wvar = A.get<double>(cap);
  E.old_head = A.get<int>(m);
  E.rhs = A.get<double>(m);
  E.work = A.get<double>(m);
  E.rho_dense = A.get<double>(m);
  E.reject = A.get<int>(m);
  if (!E.ptolv || !E.dtolv || !E.lo || !E.up || !E.cost || !E.cost0 || !E.value || !E.dj || !E.pos || !E.prow ||
      !E.prow_list || !E.prow_mark || !E.cand || !E.flips || !E.wvar || !E.old_head || !E.rhs ||
      !E.work || !E.rho_dense || !E.reject)
    return KLVERR_NO_MEMORY;
  if (!V.add(&E.rho, m) || !V.add(&E.colv, m) || !V.add(&E.alpha, m) || !V.add(&E.flipx, m))
    return KLVERR_NO_MEMORY;
  E.salpha.dim = (int)cap;
  E.salpha.nnz = 0;
  E.salpha.ind = A.get<int>(cap);
  E.salpha.val = A.get<double>(cap);
  if (!E.salpha.ind || !E.salpha.val) return KLVERR_NO_MEMORY;
  E.rw = dw->ratio;
  if (!E.rw || !E.s->d) return KLVERR_NO_MEMORY;
  if ((st = build_rowwise(E, A))) return st;
  E.head = E.s->head;
  E.xB = E.s->xB;
  E.status = E.s->cstatus;
  E.from_start = from_values;
  if (!((warm || E.from_start) && install_start(E, advance) == 0)) {
    if (E.xover_stop) {
      // The crossover ended on a stop request: no solution, its status.
      lp->solstat = E.xover_stop;
      lp_mark_soln_absent(lp);
      if (out) {
        *out = dual_run_result{};
        out->status = E.xover_stop;
      }
      return 0;
    }
    if (E.from_start) splx_indexset_clear(&E.s->dsuper, clock);
    if ((st = slack_basis(E))) return st;
    E.n = d->ncols_work;
    for (int j = 0; j < E.n; j++) E.status[j] = AT_LOWER;
  }
  E.n = d->ncols_work;
  index_basis(E);
  dw->start_installed = 1;
  // A new basis: its dual infeasible boxed columns move to their other
  // bound at the first pass.
  lp->splx_work->flip_pending = 1;
  for (int i = 0; i < m; i++) E.rhs[i] = d->rhs[i];
  E.weight = dw->steep_pricing ? dw->steep_pricing->norms : nullptr;
  load_true_bounds(E);
  for (int j = 0; j < E.n; j++) {
    E.cost[j] = E.cost0[j];
    place_nonbasic(E, j);
  }
  if (E.from_start) {
    // Cost shifts of the dual superbasic set: the basic variable at position
    // p keeps the reduced cost t, so its working cost is c - t.  The run
    // removes the shifts at its end like its own.
    splx_indexset &ds = E.s->dsuper;
    for (int k = 0; k < ds.size; k++) {
      const int p = ds.items[k];
      if (p < 0 || p >= m || E.head[p] < 0 || E.head[p] >= E.n) continue;
      E.cost[E.head[p]] -= ds.values[k];
      E.shifts++;
    }
    splx_indexset_clear(&ds, clock);
  }
  E.ptol = param_dbl(env, KLV_PARAM_EPRHS);
  E.dtol = 0.1 * param_dbl(env, KLV_PARAM_EPOPT);
  set_tolerances(E);
  dw->var_tol = E.ptolv;
  dw->feas_tol = E.ptol;
  dw->feas_tol_p1 = E.ptol;
  dw->opt_tol = param_dbl(env, KLV_PARAM_EPOPT);
  dw->dual_tol_base = dw->dual_tol = E.dtol;
  dw->advanced_start = warm;
  // The shared ratio record comes set up from the record's preparation
  // (preference weights, the long-step choice, the perturbation record);
  // the engine's working tolerances go in before each test.
  E.rw->feas_tol = E.dtol;
  E.rw->scale_tol = E.dtol;
  E.rw->pivot_tol = lp->splx_work->pivot_tol;
  // Every basic variable beyond its tolerance may leave (the threshold is
  // raised only by the primal's updates).
  lp->splx_work->infeas_thresh = 0;
  // Tolerance changes at conclusions and phase fall-backs count per run.
  lp->splx_work->conclude_count = 0;
  lp->splx_work->last_fallback = 0;
  E.itlim = param_long(env, KLV_PARAM_ITLIM);
  // Objective limit: an upper limit of a minimisation, a lower limit of a
  // maximisation (as its negative in the minimisation form).
  E.objlim = d->objsen == -1 ? -param_dbl(env, KLV_PARAM_OBJLLIM) : param_dbl(env, KLV_PARAM_OBJULIM);
  E.sense_offset = (d->objsen == -1 ? -1.0 : 1.0) * lp->splx_work->objective_offset;
  E.display_level = param_int(env, KLV_PARAM_SIMDISPLAY);
  E.display = E.display_level != 0;
  E.basis_every = param_long(env, 1004);
  E.early_objlim = splx_param_int(env, 1017) > 2 && splx_tolerances_at_user_level(env, lp) != 0;
  timer_init(&E.timer);
  timer_start(env, &E.timer);
  E.perturb_mag = param_dbl(env, KLV_PARAM_EPPER);
  splx_perturb_init(&E.pert, env);
  splx_progress_init(&E.progress, env, lp, 2);
  // Runs repeat exactly: the generator restarts from its seed and the
  // caller's state comes back at the end.
  const uint64_t saved_random = env->random_state;
  env->random_state = env->random_seed;
  if ((st = factor(E))) {
    env->random_state = saved_random;
    return st;
  }
  {
    int terminated = 0;
    dual_norms_init(env, lp, &terminated, warm ? 1 : 0);
    // An interrupted computation leaves unit weights where none was made.
    if (E.weight)
      for (int i = 0; i < m; i++)
        if (!(E.weight[i] > 0)) E.weight[i] = 1.0;
  }
  if (param_int(env, KLV_PARAM_PERIND) == 1) perturb_costs(E);

  const double saved_obj_adjust = lp->splx_work->obj_adjust;
  int err = 0, stop = 0;
  int fixed_attempts = 0;
  bool num_best = false;
  outcome o = solve_loop(E, &err, &stop);
  int tightenings = 0;
  while (o == outcome::optimal && (tighten_tolerances(E, &tightenings) ||
                                   fixed_rows_free_again(E, &fixed_attempts, &num_best)))
    o = solve_loop(E, &err, &stop);
  env->random_state = saved_random;
  // Shifts of the shared test moved the record's working costs and the
  // objective adjustment too; the run removed them from its own costs, so
  // the next preparation loads the working costs afresh from the objective.
  if (E.shared_shifts > 0) {
    dual_invalidate_signed_djs(lp);
    dw->perturb.n_shifts = 0;
    lp->splx_work->obj_adjust = saved_obj_adjust;
  }
  if (o == outcome::error) return err;
  int stat = KLV_STAT_OPTIMAL;
  bool pfeas = true, dfeas = true;
  switch (o) {
    case outcome::optimal:
      if (num_best) stat = KLV_STAT_NUM_BEST;
      break;
    case outcome::infeasible:
      stat = KLV_STAT_INFEASIBLE;
      pfeas = false;
      break;
    case outcome::dual_infeasible:
      stat = KLV_STAT_INForUNBD;
      dfeas = false;
      pfeas = false;
      break;
    case outcome::limit:
      stat = stop;
      pfeas = false;
      dfeas = E.phase == 2;
      leave_phase1(E);
      break;
    case outcome::primal_cleanup:
      // The basis goes to the primal simplex (the driver runs it).
      stat = 0;
      pfeas = false;
      dfeas = false;
      break;
    default: break;
  }
  if (E.display && o == outcome::optimal) log_line(E, true);
  store_solution(E, stat, pfeas, dfeas);
  fixed.restore();
  store_norms(E);
  if ((st = splx_build_solution(env, lp, E.weight))) return st;
  if (out) {
    out->iterations = E.iter;
    out->phase1_iters = E.phase1_iters;
    out->status = stat;
    out->shifts = E.shifts;
    out->perturbations = E.perturbations;
    out->refactors = E.refactors;
    out->primal_cleanup = o == outcome::primal_cleanup ? 1 : 0;
  }
  return 0;
}

// The iteration log lines over the problem's records: the objective slot of
// the simplex state (in phase 1 a negative slot is replaced by the sum of the
// dual infeasibilities), the work record's entering variable and leaving
// position (-1 after a bound flip).
namespace {
double logged_value(klvenv *env, klvlp *lp, int mode) {
  double v = lp->splx->objective[0];
  if (mode == 1 && v < 0 && lp->dual_work) v = dual_objective_value(lp, 1, 1, env_clock(env));
  return v;
}
}  // namespace

void dual_log_line(klvenv *env, klvlp *lp) {
  if (!env || !lp_is_valid(lp) || !lp->splx) return;
  detclock_pause_scope pause(env);
  const int mode = lp->dual_work ? lp->dual_work->dual_mode : 2;
  emit_log(env, lp, lp->splx->itcnt, mode, logged_value(env, lp, mode), false, -1, -1, false);
}

void dual_log_detail(klvenv *env, klvlp *lp) {
  if (!env || !lp_is_valid(lp) || !lp->splx) return;
  detclock_pause_scope pause(env);
  const int mode = lp->dual_work ? lp->dual_work->dual_mode : 2;
  const splx_work *w = lp->splx_work;
  const int n = lp->data->ncols_work;
  int in = w ? w->enter : -1;
  if (in >= n) in = -1;
  const int pos = w ? w->leaving_pos : -1;
  int out = lp->splx->leave;
  if (out >= n) out = -1;
  emit_log(env, lp, lp->splx->itcnt, mode, logged_value(env, lp, mode), true, in, out, pos < 0);
}

// ---------------------------------------------------------------- iteration entries

namespace {

engine *running_engine(klvenv *env, klvlp *lp) {
  if (!env || !lp_is_valid(lp) || !lp->dual_work) return nullptr;
  engine *E = static_cast<engine *>(lp->dual_work->engine);
  return E && E->lp == lp ? E : nullptr;
}

// Codes of a pivot: 0 done (or a conclusion stored), 9003 refused (price
// again), or the error.
int pivot_code(engine &E, step_result r, int err) {
  E.s->itcnt = E.iter;  // the state's count follows the run's
  switch (r) {
    case step_result::done: return 0;
    case step_result::objlim:
      E.lp->solstat = KLV_STAT_ABORT_OBJ_LIM;
      return 0;
    case step_result::unbounded:
      // No entering variable: the row proves the problem infeasible.
      E.lp->solstat = KLV_STAT_INFEASIBLE;
      E.s->pfeas = 0;
      E.s->dfeas = 1;
      return 0;
    case step_result::error: return err;
    default: return SPLX_UNSTABLE;
  }
}

// Infeasibility of the basic variable at position r against its working
// bounds (positive when it must move; may be 0 or negative otherwise).
double row_delta(const engine &E, int r) {
  const int j = E.head[r];
  const double x = E.xB[r];
  return x < E.lo[j] ? E.lo[j] - x : x - E.up[j];
}

// Fresh basic values: a refactorization with duals and values when the
// factor holds updates, else the values alone.
int refresh_values(engine &E) {
  if (E.updates > 0) return recompute_all(E, true);
  compute_xb(E);
  compute_infeas(E);
  return 0;
}

// The candidate loop of one iteration: the leaving rows of the pricing are
// tried in turn; a refused one is marked rejected (33) and the best refused
// candidate is remembered, while the pivot tolerance halves.  When the best
// candidate is acceptable after all, or the candidates run out, the
// numerical-trouble step raises the Markowitz threshold, refactors when that
// is advised (9003: price again) or forces the pivot on the best candidate.
// An infeasibility conclusion of the phase 2 is verified on fresh values.
int choose_and_pivot(engine &E, int row) {
  dual_work *dw = E.dw;
  splx_work *w = E.lp->splx_work;
  splx_perturb &pert = dw->perturb;
  const int rejected_at_entry = dw->rejected_count;
  const int64_t shift_limit_at_entry = pert.shift_limit;
  const int given = row;
  int k = 0;
  int best_row = -1;
  double best_rho = -1.0, best_p = -1.0, best_s = -1e75;
  double accepted_rho = 1e75;
  int last_row = -1;
  double last_delta = 0;
  int code = 0;
  bool lifted = false;
  step_result res = step_result::rejected;
  int err = 0;
  for (;;) {
    while (row >= 0) {
      const double delta = row_delta(E, row);
      double p = 0, rho = 0, st = -1e75;
      int q = -1;
      if (delta > w->infeas_thresh) {
        E.want_rho = k > 0;
        last_row = row;
        last_delta = delta;
        res = pivot_on_row(E, row, false, &err, nullptr);
        if (res == step_result::retry) {
          // Drift of an updated factor (or no entering variable in the
          // phase 1 on one): fresh values, then a new pricing.
          if ((code = refresh_values(E))) return code;
          return SPLX_UNSTABLE;
        }
        if (res != step_result::rejected) {
          code = pivot_code(E, res, err);
          accepted_rho = E.try_q >= 0 ? E.try_rho : 1e75;
          goto finish;
        }
        p = E.try_p;
        rho = E.try_rho;
        st = E.try_step;
        q = E.try_q;
      }
      // Reject the row for the rest of this factorization.
      dw->rejected_count++;
      dw->dual_marks[row] = SPLX_MARK_REJECTED;
      if (dw->rejected_list && k < dw->rejected_capacity) dw->rejected_list[k] = row;
      k++;
      if (best_row < 0) {
        if (q >= 0) best_row = row, best_rho = rho, best_p = p, best_s = st;
      } else if (rho > 2.0 * best_rho || (rho >= 0.99 * best_rho && p > 2.0 * best_p) ||
                 (rho >= 0.99 * best_rho && p >= 0.99 * best_p && st > best_s)) {
        best_row = row, best_rho = rho, best_p = p, best_s = st;
      }
      if (w->pivot_tol > 1e-9) w->pivot_tol *= 0.5;
      if (best_row >= 0 && best_p >= w->pivot_tol && best_rho >= w->pivot_tol) goto trouble;
      int col = -1;
      row = -1;
      if ((code = dual_price_choose_row(E.env, E.lp, &row, &col))) return code;
      if (dw->rejected_count < k) k = dw->rejected_count;  // the pricing re-admitted rows
    }
    // No candidate left.
    if (rejected_at_entry > 0) {
      // Rejections of earlier iterations come back; this call's stay.
      splx_readmit_rejected(E.lp, E.clock);
      const int kept = std::min(k, dw->rejected_capacity);
      for (int t = 0; t < kept && dw->rejected_list; t++)
        dw->dual_marks[dw->rejected_list[t]] = SPLX_MARK_REJECTED;
      dw->rejected_count = kept;
    } else if (!lifted && pert.shift_enabled == 1 && pert.n_shifts >= pert.shift_limit) {
      // Out of candidates with the shifts used up: the rows come back and
      // the ratio tests may shift again.
      lifted = true;
      const int kept = std::min(k, dw->rejected_capacity);
      for (int t = 0; t < kept && dw->rejected_list; t++) dw->dual_marks[dw->rejected_list[t]] = 0;
      dw->rejected_count = std::max(0, dw->rejected_count - kept);
      pert.shift_limit = 9223372036800000000LL;
    }
    break;
  }
trouble:
  detclock_charge(E.clock, 3 * (uint64_t)(k + 1));
  if (w->markowitz < 0.1) {
    const double old = w->markowitz;
    lu_raise_markowitz(&w->markowitz);
    if (w->markowitz - old > 0.01) {
      if (E.display) {
        detclock_pause_scope pause(E.env);
        msg_printf(E.env, E.env->chan_warning, "Markowitz threshold set to %g\n", w->markowitz);
      }
      price_bias_fallback_mode(&dw->bias);
    }
  }
  {
    // The factor's advice, randomised from the environment's generator
    // (which the driver resets at each run, so runs repeat).
    const bool advised = lu_refactor_advised(E.env, E.lp) != 0;
    if (advised || (best_row < 0 && w->infeas_thresh > E.ptol)) {
      if ((code = refresh_values(E))) return code;
      w->infeas_thresh = 0;
      return SPLX_UNSTABLE;
    }
  }
  if (E.phase == 2 && E.iter > w->last_fallback && !dual_feasible_now(E)) {
    // Trouble on a basis that drifted out of dual feasibility: every dual
    // infeasible cost is shifted and the phase chosen again (a fall-back
    // to the phase 1 tightens the dual tolerance first); after a fall-back
    // the rows are priced again.
    restore_dual_feasibility(E, true, nullptr, false);
    detclock_charge(E.clock, 3 * (uint64_t)E.n);
    choose_phase(E, 0);
    if (E.phase == 1) {
      w->last_fallback = E.iter;
      return SPLX_UNSTABLE;
    }
  }
  // Forced pivot.
  last_row = best_row >= 0 ? best_row : given;
  if (last_row < 0) return SPLX_UNSTABLE;
  last_delta = row_delta(E, last_row);
  E.want_rho = true;
  res = pivot_on_row(E, last_row, true, &err, nullptr);
  code = pivot_code(E, res, err);
  accepted_rho = best_row >= 0 ? best_rho : E.try_rho;
finish:
  if (code == 0 && res == step_result::done) E.s->leave = E.last_out;
  pert.shift_limit = shift_limit_at_entry;
  if (k > 0) w->pivot_tol = std::max(1e-9, std::min(1e-7, accepted_rho));
  if (code == 0 && E.lp->solstat == KLV_STAT_INFEASIBLE && E.phase == 2 && E.updates > 0) {
    // The row proves infeasibility only on a fresh factor (on one the
    // conclusion stands as found): refactor, choose the phase again (a
    // fall-back prices anew), and pivot the row again while it is still
    // infeasible.
    const bool stands = splx_param_int(E.env, 1017) != 0 && w->infeas_thresh <= E.ptol &&
                        last_delta >= 0.0005;
    if (!stands && last_row >= 0) {
      E.lp->solstat = 0;
      E.s->pfeas = E.s->dfeas = 0;
      if ((code = refresh_values(E))) return code;
      choose_phase(E, 0);
      if (E.phase == 1) return SPLX_UNSTABLE;
      if (row_delta(E, last_row) > 0.9999999999 * E.ptolv[E.head[last_row]]) {
        E.want_rho = false;
        res = pivot_on_row(E, last_row, false, &err, nullptr);
        if (res == step_result::done) E.s->leave = E.last_out;
        return pivot_code(E, res, err);
      }
      return SPLX_UNSTABLE;
    }
  }
  return code;
}


// The optimality tolerance at a phase-2 conclusion whose fresh reduced costs
// are dual infeasible by more than it (worst: the largest violation): unless
// the costs are perturbed or a singular basis was repaired, the tolerance
// follows the residual of the dual equations; after the second such step a
// residual that does not raise it relaxes it.  A raised tolerance widens the
// dual (Harris) tolerance in proportion and, with the fresh values, the
// feasibility tolerance follows the residual of the primal equations.
// Returns true when the optimality tolerance moved.
bool loosen_opt_tol(engine &E, double worst) {
  dual_work *dw = E.dw;
  splx_work *w = E.lp->splx_work;
  if (E.perturbed || dw->perturb.perturbed || w->sing_repairs > 0 || !(worst > dw->opt_tol))
    return false;
  // The basic costs the residual is measured against (y came from them).
  for (int i = 0; i < E.m; i++) E.s->cB[i] = E.cost[E.head[i]];
  const double old = dw->opt_tol;
  splx_adjust_opt_tol(E.lp, &dw->opt_tol, E.clock);
  w->conclude_count++;
  if (w->conclude_count > 2 && dw->opt_tol <= old + 1e-10) {
    dw->opt_tol = old;
    splx_tol_relax(&dw->opt_tol);
  }
  if (!(dw->opt_tol > old)) return false;
  if (old > 0) E.dtol *= dw->opt_tol / old;
  dw->dual_tol = E.dtol;
  price_candheap_invalidate(&dw->candidates);
  compute_xb(E);
  splx_adjust_feas_tol(E.lp, &E.ptol, E.clock);
  set_tolerances(E);
  dw->feas_tol = E.ptol;
  return true;
}

// The tolerance steps of a phase-1 conclusion (the auxiliary problem has no
// leaving row left).  The conclusion stands when the reduced costs are dual
// feasible for the true bounds within the optimality tolerance, or within
// it once it followed the residual of the dual equations.  Otherwise the
// dual tolerance is tightened (the optimality tolerance relaxed once the
// dual one is at 1e-13), the phase-1 values are classified again under
// it, and from their right-hand side, with the phase-1 feasibility tolerance following
// their residual, the rows are priced again.  Returns 0 with *row the new
// leaving row (or -1: the conclusion stands), or an error code.
int phase1_conclusion_steps(engine &E, int *row) {
  dual_work *dw = E.dw;
  *row = -1;
  if (dual_feasible_now(E)) return 0;
  splx_adjust_opt_tol(E.lp, &dw->opt_tol, E.clock);
  if (dual_feasible_now(E)) return 0;
  if (E.dtol > 1e-13) {
    splx_tol_tighten(&E.dtol);
  } else {
    splx_tol_relax(&dw->opt_tol);
  }
  dw->dual_tol = E.dtol;
  // The phase-1 values of every variable again under the new tolerance,
  // and x_B from their right-hand side.
  publish_duals(E);
  const int nv = E.d->ncols_slk;
  for (int j = 0; j < nv; j++) dual_aux_classify(E.lp, j, dw->dual_tol);
  detclock_charge(E.clock, (uint64_t)nv);
  dw->dual_mode = 1;
  take_phase(E, false);
  splx_adjust_feas_tol(E.lp, &dw->feas_tol_p1, E.clock);
  E.ptol = std::max(E.ptol, dw->feas_tol_p1);
  set_tolerances(E);
  compute_infeas(E);
  int err = 0;
  *row = choose_row(E, &err);
  return err;
}

// The refactor step of a phase-2 conclusion: on a factor with updates the
// values are recomputed from a fresh one (costs that lost their dual
// feasibility on the way are shifted), rejected rows come back, and the
// rows are priced again.  A candidate found then shows drift of the updated
// values: the feasibility tolerance follows the residual of the fresh
// values, and after the second such conclusion it is relaxed when the
// residual does not raise it.  The step is held under hidden parameter 1017
// while the tolerances are at the user's level and no row is rejected.
// Returns 0 (with *row the new candidate or -1) or an error code.
int recheck_conclusion(engine &E, int *row) {
  dual_work *dw = E.dw;
  splx_work *w = E.lp->splx_work;
  *row = -1;
  const bool readmit = dw->rejected_count > 0;
  if (!readmit && splx_param_int(E.env, 1017) != 0 &&
      splx_tolerances_at_user_level(E.env, E.lp))
    return 0;
  if (E.updates == 0 && !readmit) return 0;
  if (E.updates > 0) {
    // Fresh factor, duals and values; boxed variables that lost their dual
    // feasibility flip.  Other violations beyond the optimality tolerance
    // (costs neither perturbed nor shifted by a repair) loosen it and the
    // phase is chosen again; otherwise they are shifted.
    if (int st = factor(E)) return st;
    double worst = 0;
    restore_dual_feasibility(E, false, &worst);
    if (worst > dw->opt_tol && !(E.perturbed || dw->perturb.perturbed || w->sing_repairs > 0)) {
      // The optimality tolerance follows the residual, and the phase is
      // chosen again on it (a fall-back tightens the dual tolerance).
      loosen_opt_tol(E, worst);
      choose_phase(E, 0);
    } else {
      if (worst > 0) restore_dual_feasibility(E, true, nullptr, false);
      compute_xb(E);
      compute_infeas(E);
    }
  }
  if (readmit) splx_readmit_rejected(E.lp, E.clock);
  int err = 0;
  *row = choose_row(E, &err);
  if (err || *row < 0 || E.phase == 1) return err;
  const double old = E.ptol;
  w->conclude_count++;
  splx_adjust_feas_tol(E.lp, &E.ptol, E.clock);
  if (w->conclude_count > 2 && E.ptol <= old + 1e-10) {
    E.ptol = old;
    splx_tol_relax(&E.ptol);
  }
  if (E.ptol != old) {
    set_tolerances(E);
    dw->feas_tol = E.ptol;
    compute_infeas(E);
  }
  return 0;
}

}  // namespace

int dual_price_or_conclude(klvenv *env, klvlp *lp, int *row, int *col) {
  if (row) *row = -1;
  if (col) *col = -1;
  engine *E = running_engine(env, lp);
  if (!E) return KLVERR_UNSUPPORTED_OPERATION;
  int err = 0;
  int r = choose_row(*E, &err);
  if (err) return err;
  if (r < 0 && E->phase == 2 && (err = recheck_conclusion(*E, &r))) return err;
  if (r < 0 && E->phase == 1 && (err = phase1_conclusion_steps(*E, &r))) return err;
  if (r < 0 && E->phase == 1) {
    // The auxiliary problem is solved: the phase is chosen again.  Still
    // the phase 1: the dual infeasibilities stay (dual infeasible after the
    // phase 1); the phase 2 prices its first row.
    if (!conclude_phase1(*E)) {
      lp->solstat = KLV_STAT_UNBOUNDED;
      E->s->pfeas = E->s->dfeas = 0;
      return 0;
    }
    r = choose_row(*E, &err);
    if (err) return err;
  }
  if (r >= 0) {
    if (row) *row = r;
    return 0;
  }
  // No leaving row: the basis is optimal.
  lp->solstat = KLV_STAT_OPTIMAL;
  E->s->pfeas = E->s->dfeas = 1;
  return 0;
}

int dual_choose_and_pivot(klvenv *env, klvlp *lp, int row, int col) {
  (void)col;  // the engine's pricing names rows only
  engine *E = running_engine(env, lp);
  if (!E) return KLVERR_UNSUPPORTED_OPERATION;
  if (row < -1 || row >= E->m) return KLVERR_BAD_ARGUMENT;
  return choose_and_pivot(*E, row);
}

int dual_iterate_row(klvenv *env, klvlp *lp, int row, int force, int dir, double *step,
                     double delta) {
  (void)dir;
  (void)delta;
  engine *E = running_engine(env, lp);
  if (!E) return KLVERR_UNSUPPORTED_OPERATION;
  if (row < 0 || row >= E->m) return KLVERR_BAD_ARGUMENT;
  int err = 0;
  double t = 0;
  const step_result r = pivot_on_row(*E, row, force != 0, &err, &t);
  if (step) *step = t;
  return pivot_code(*E, r, err);
}

int dopivot_dual(klvenv *env, klvlp *lp, clock_timer *timer) {
  (void)timer;  // the run's own timer paces its lines
  engine *E = running_engine(env, lp);
  if (!E) return KLVERR_UNSUPPORTED_OPERATION;
  const int factors = E->refactors;
  bool user_stop = false;
  int st = dual_batches(*E, &user_stop);
  if (st == 9034 || (st == 0 && user_stop)) st = KLV_STAT_ABORT_USER;
  if (E->refactors > factors) {
    // The factorizations of the pass are not logged as the run's own.
    E->log_refactors = E->refactors;
    E->log_phase = E->phase;
  }
  E->s->itcnt = E->iter;
  return st;
}

int dual_engine_rows_changed(klvenv *env, klvlp *lp, bool factor_follows) {
  engine *E = running_engine(env, lp);
  if (!E) return KLVERR_UNSUPPORTED_OPERATION;
  return rows_changed(*E, factor_follows);
}

int dual_engine_phase(const klvlp *lp) {
  if (!lp_is_valid(lp) || !lp->dual_work) return 0;
  const engine *E = static_cast<const engine *>(lp->dual_work->engine);
  return E && E->lp == lp ? E->phase : 0;
}

double dual_engine_cost(const klvlp *lp, int j) {
  if (!lp_is_valid(lp) || !lp->dual_work) return 0.0;
  const engine *E = static_cast<const engine *>(lp->dual_work->engine);
  return E && E->lp == lp && j >= 0 && j < E->n ? E->cost[j] : 0.0;
}

bool dual_engine_factor_begin(klvenv *env, klvlp *lp) {
  engine *E = running_engine(env, lp);
  if (!E) return false;
  // Inside a basis change the weights were kept by variable before the
  // header changed.
  if (!E->in_basis_change) stash_weights(*E);
  return true;
}

int dual_engine_factor_end(klvenv *env, klvlp *lp, int st) {
  engine *E = running_engine(env, lp);
  if (!E) return st == LUSTAT_REPAIRED ? 0 : st;
  if (E->in_basis_change) {
    // The pivot completes first (positions, values, the row-wise copy);
    // the caller then follows the factorization.
    if (st != 0 && st != LUSTAT_REPAIRED) return st;
    E->inner_factor = st;
    return 0;
  }
  return factor_followed(*E, st);
}

int dual_iterate(klvenv *env, klvlp *lp) {
  // A refused pivot leads to a new pricing.  Every 9003 of the candidate
  // loop comes after a refactorization or a phase decision, so the chain
  // ends; the bound is a guard only (the driver then refactors itself).
  for (int tries = 0;; tries++) {
    int row = -1, col = -1;
    if (int st = dual_price_or_conclude(env, lp, &row, &col)) return st;
    if (lp->solstat != 0) return 0;
    const int st = dual_choose_and_pivot(env, lp, row, col);
    if (st != SPLX_UNSTABLE || tries >= 20) return st;
  }
}
