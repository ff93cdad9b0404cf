// Item-by-item listings of the violations of a solution on the log channel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "lp/quality_impl.h"

using namespace quality;

namespace {

constexpr double LIST_TOL = 1e-10;
constexpr int LABEL_WIDTH = 22;
constexpr size_t LINE_BYTES = 1024;

// Composes and prints the lines of one listing; one heading per group.
struct lister {
  klvenv *env;
  bool scaled;
  scratch<char> line;
  int printed = 0;  // lines of the current group
  explicit lister(klvenv *e, bool sc) : env(e), scaled(sc), line(e) {}

  void group() { printed = 0; }
  void print(const char *heading_plain, const char *heading_scaled, const char *label,
             const char *name, double amount, double scaled_amount) {
    if (printed++ == 0)
      msg_printf(env, env->chan_log, "%s", scaled ? heading_scaled : heading_plain);
    char text[LABEL_WIDTH + 1];
    // Labels are cut to their column width on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
    std::snprintf(text, sizeof text, "%s%s", label, name);
#pragma GCC diagnostic pop
    int len = (int)std::strlen(text);
    int pos = std::snprintf(line.p, LINE_BYTES, "%s%*s=", text, LABEL_WIDTH - len, "");
    if (pos < 0 || (size_t)pos >= LINE_BYTES) return;
    if (scaled)
      std::snprintf(line.p + pos, LINE_BYTES - pos, "%12.5e  (%12.5e)\n", amount, scaled_amount);
    else
      std::snprintf(line.p + pos, LINE_BYTES - pos, "%12.5e\n", amount);
    msg_printf(env, env->chan_log, "%s", line.p);
  }
};

const char *const BOUND_PLAIN = "Bound infeasibilities:\n";
const char *const BOUND_SCALED = "Bound infeasibilities--unscaled (scaled):\n";
const char *const RC_PLAIN = "Reduced-cost infeasibilities:\n";
const char *const RC_SCALED = "Reduced-cost infeasibilities--unscaled (scaled):\n";

struct name_buffer {
  char text[NAMESET_DEFAULT_NAME_SIZE > 32 ? NAMESET_DEFAULT_NAME_SIZE : 32];
};

const char *column_name(const lp_data *d, int j, name_buffer &b) {
  if (d->colnames && j < nameset_count(d->colnames)) return nameset_get(d->colnames, j);
  std::snprintf(b.text, sizeof b.text, "x%lld", (long long)j + 1);
  return b.text;
}
const char *row_name(const lp_data *d, int i, name_buffer &b) {
  if (d->rownames && i < nameset_count(d->rownames)) return nameset_get(d->rownames, i);
  std::snprintf(b.text, sizeof b.text, "c%lld", (long long)i + 1);
  return b.text;
}
const char *row_label(char sense) {
  return sense == 'E' ? "artif " : sense == 'R' ? "range " : "slack ";
}

// Amount by which row i with slack s is infeasible; false when not listed.
bool row_amount(const user_view &v, int i, double s, double *amount) {
  switch (v.sense(i)) {
    case 'E':
      *amount = std::fabs(s);
      break;
    case 'G':
      *amount = s;
      break;
    case 'L':
      *amount = -s;
      break;
    case 'R': {
      double rho = v.rng(i);
      if (rho * s < 0.0)
        *amount = std::fabs(s);
      else if (std::fabs(s) > std::fabs(rho) && std::fabs(rho) < INF)
        *amount = std::fabs(s - rho);
      else
        return false;
      break;
    }
    default:
      return false;
  }
  return *amount > LIST_TOL;
}

void list_column_bound(lister &out, const user_view &v, int j, double xj) {
  double a = xj - v.ub(j), b = v.lb(j) - xj;
  if (!(a > LIST_TOL || b > LIST_TOL)) return;
  double amount = std::max(b, a);
  name_buffer nb;
  out.print(BOUND_PLAIN, BOUND_SCALED, "", column_name(v.d, j, nb), amount,
            amount * v.col_factor(j));
}

void list_rows(lister &out, const user_view &v, const double *s) {
  name_buffer nb;
  for (int i = 0; i < v.d->nrows; i++) {
    double amount;
    if (!row_amount(v, i, s[i], &amount)) continue;
    out.print(BOUND_PLAIN, BOUND_SCALED, row_label(v.sense(i)), row_name(v.d, i, nb), amount,
              amount / v.row_factor(i));
  }
}

}  // namespace

int quality_list_primal_infeas(klvenv *env, klvlp *lp, quality_read mode) {
  const lp_data *d = lp->data;
  int n = d->ncols, m = d->nrows;
  scratch<double> x(env), s(env);
  if (!x.alloc(n) || !s.alloc(m)) return KLVERR_NO_MEMORY;
  int st = read_solution(env, lp, mode, x.p, nullptr, s.p, nullptr);
  if (st) return st;
  user_view v(lp);
  lister out(env, v.scaled());
  if (!out.line.alloc(LINE_BYTES)) return KLVERR_NO_MEMORY;
  for (int j = 0; j < n; j++) list_column_bound(out, v, j, x[j]);
  list_rows(out, v, s.p);
  detclock_charge(env_clock(env), 4 * (uint64_t)std::max(n, 0) + 4 * (uint64_t)std::max(m, 0));
  return 0;
}

int quality_list_simplex_infeas(klvenv *env, klvlp *lp, quality_read mode) {
  const lp_data *d = lp->data;
  int n = d->ncols, m = d->nrows;
  scratch<double> x(env), dj(env), pi(env), s(env);
  if (!x.alloc(n) || !dj.alloc(n) || !pi.alloc(m) || !s.alloc(m)) return KLVERR_NO_MEMORY;
  int st = read_solution(env, lp, mode, x.p, pi.p, s.p, dj.p);
  if (st) return st;
  const splx_state *state = lp->splx;
  if (!state || !state->cstatus) return KLVERR_NULL_POINTER;
  const int *cstatus = state->cstatus;
  user_view v(lp);
  lister out(env, v.scaled());
  if (!out.line.alloc(LINE_BYTES)) return KLVERR_NO_MEMORY;
  detclock *clock = env_clock(env);

  // Bound group: basic columns and all rows; not for a dual simplex solution
  // that is not dual feasible.
  if (!(lp_soln_is_dual_simplex(lp) && !lp_soln_is_dual_feasible(lp))) {
    for (int j = 0; j < n; j++)
      if (cstatus[j] == 1) list_column_bound(out, v, j, x[j]);
    list_rows(out, v, s.p);
    detclock_charge(clock, 3 * (uint64_t)std::max(n, 0) + 3 * (uint64_t)std::max(m, 0));
  }

  // Reduced-cost group: nonbasic columns that are not fixed, then the duals
  // of the inequality rows.
  out.group();
  const double sigma = dual_sense(lp);
  name_buffer nb;
  for (int j = 0; j < n; j++) {
    int status = cstatus[j];
    if (status == 1 || d->ub[j] - d->lb[j] < 1e-10) continue;
    double sd = sigma * dj[j];
    double amount = status == 0 ? -sd : status == 2 ? sd : std::fabs(sd);
    if (amount > LIST_TOL)
      out.print(RC_PLAIN, RC_SCALED, "", column_name(d, j, nb), amount, amount / v.col_factor(j));
  }
  scratch<char> at_upper(env);
  if (!at_upper.calloc(m)) return KLVERR_NO_MEMORY;
  for (int k = d->ncols; k < d->ncols_rng; k++) {
    int i = range_column_row(d, k);
    if (i >= 0 && cstatus[k] == 2) at_upper[i] = 1;
  }
  for (int i = 0; i < m; i++) {
    char sense = d->sense[i];
    if (sense == 'E') continue;
    bool as_l = sense == 'L' || (sense == 'R' && at_upper[i]);
    double amount = as_l ? sigma * pi[i] : -sigma * pi[i];
    if (amount > LIST_TOL)
      out.print(RC_PLAIN, RC_SCALED, row_label(sense), row_name(d, i, nb), amount,
                amount * v.row_factor(i));
  }
  detclock_charge(clock, 5 * (uint64_t)std::max(n, 0) + 2 * (uint64_t)std::max(m, 0) +
                             2 * (uint64_t)(d->ncols_rng - d->ncols) +
                             3 * (uint64_t)std::max(m, 0));
  return 0;
}
