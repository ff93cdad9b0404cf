// Quality of a solution: the measure routines (primal, dual, barrier,
// quadratic-constraint and indicator measures, condition numbers), the
// double- and integer-valued quality getters, the normalized residuals, the
// infeasibility listings, the printed quality report and the quality metrics.
//
// Conventions of the measure routines:
// - they take the environment and the problem first and return 0 or an error
//   status; results go through output pointers, each of which may be null;
// - most measures are triples (sum, largest value, index of the item holding
//   the largest value): sum and maximum start at 0, the index at -1, and an
//   item replaces the maximum only when it is strictly greater, so the first
//   item wins ties and the index stays -1 when no item is above 0;
// - solution values are the user's (unscaled) values of the present solution,
//   the incumbent for a MIP; "scaled" outputs apply the problem's active
//   factors (x*c, d/c, slack/r, pi*r) and equal the unscaled ones for a
//   problem that is not scaled;
// - no routine changes the problem: where a measure needs the data in the
//   user's units it reads the stored values through the active factors.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// Sum, largest value and the index of the first item that holds it.
struct qtriple {
  double sum = 0.0;
  double max = 0.0;
  int index = -1;
};

// The four triples of a primal or dual part: the size of the values, the
// same scaled, the infeasibility, the same scaled.
struct quality_part {
  qtriple value;
  qtriple value_scaled;
  qtriple infeas;
  qtriple infeas_scaled;
};

// Unscaled and scaled triple of a residual.
struct quality_residual {
  qtriple unscaled;
  qtriple scaled;
};

// Complementary slackness of a barrier solution.  The overall index is a
// structural column j as j and a row i as -i-1 (-1 when no term is above 0).
struct quality_comp {
  double sum = 0.0;
  double max = 0.0;
  int index = -1;
  double col_sum = 0.0;
  double col_max = 0.0;
  double row_sum = 0.0;
  double row_max = 0.0;
};

// How the measure routines read the present solution.  QREAD_PLAIN reads with
// lp_read_solution (the caller has checked that a solution exists);
// QREAD_CHECKED reads through lp_solution over all rows and columns, which
// also refuses a missing solution (1217) or missing duals (1232, 1017).  The
// quality metrics use the checked reads.
enum quality_read : int { QREAD_PLAIN = 0, QREAD_CHECKED = 1 };

// ---------------------------------------------------------------- primal measures

// x: null for the present solution, else one value per structural column.
int quality_column_primal(klvenv *env, klvlp *lp, const double *x, quality_part *out);
int quality_row_primal(klvenv *env, klvlp *lp, const double *x, quality_part *out);
// Residual b - s - Ax of the rows.
int quality_primal_residual(klvenv *env, klvlp *lp, const double *x, quality_residual *out,
                            quality_read mode = QREAD_PLAIN);
// Integrality infeasibility min(f, 1-f) over the columns of type 'B', 'I', 'N'
// (3003 for a problem that is not mixed-integer).
int quality_int_infeas(klvenv *env, klvlp *lp, const double *x, qtriple *out);
// The QP auxiliary problem of a QP simplex solution: scaled values and scaled
// bound infeasibilities of its columns first..last (indices relative to first).
int quality_aux_primal(klvenv *env, klvlp *aux, int first, int last, qtriple *value,
                       qtriple *infeas);
// Scaled residual of the auxiliary rows first..last over its columns 0..last_col.
int quality_aux_residual(klvenv *env, klvlp *aux, int first, int last, int last_col,
                         qtriple *out, quality_read mode = QREAD_PLAIN);

// ---------------------------------------------------------------- dual measures

int quality_row_dual(klvenv *env, klvlp *lp, quality_part *out, quality_read mode = QREAD_PLAIN);
int quality_column_dual(klvenv *env, klvlp *lp, quality_part *out,
                        quality_read mode = QREAD_PLAIN);
// Index: structural column j as j, a row (slack or range column) as -i-1.
int quality_dual_residual(klvenv *env, klvlp *lp, quality_residual *out,
                          quality_read mode = QREAD_PLAIN);
int quality_aux_dual(klvenv *env, klvlp *aux, int first, int last, int offset, qtriple *value,
                     qtriple *infeas);

// ---------------------------------------------------------------- barrier, QC, indicators

int quality_comp_slack(klvenv *env, klvlp *lp, quality_comp *out,
                       quality_read mode = QREAD_PLAIN);
// Primal objective, dual objective and their difference (constant term left out).
int quality_objectives(klvenv *env, klvlp *lp, double *gap, double *primal, double *dual,
                       quality_read mode = QREAD_PLAIN);
int quality_qc_residual(klvenv *env, klvlp *lp, const double *x, qtriple *out,
                        quality_read mode = QREAD_PLAIN);
int quality_qc_slack(klvenv *env, klvlp *lp, const double *x, qtriple *abs_slack,
                     qtriple *infeas);
int quality_indicator_slack(klvenv *env, klvlp *lp, const double *x, qtriple *out,
                            quality_read mode = QREAD_PLAIN);

// ---------------------------------------------------------------- condition numbers

// Limit passed to the condition estimator by the quality queries.
constexpr double QUALITY_KAPPA_LIMIT = 1e37;
// Estimated condition number of the present basis; *kappa is -1 on failure.
int lp_get_kappa(klvenv *env, klvlp *lp, double *kappa);
// Exact infinity-norm condition number (one solve per row); -1 on failure.
int lp_get_exact_kappa(klvenv *env, klvlp *lp, double *kappa);

// ---------------------------------------------------------------- getters

// The quality codes are the public KLV_ quality constants (KLV_MAX_PRIMAL_INFEAS
// 1 to KLV_KAPPA_ATTENTION 57; 20 and 22 are no codes).

// One double-valued measure of the present solution, or of the primal vector
// x (one value per structural column) for the measures that take one.
int lp_get_dbl_quality(klvenv *env, klvlp *lp, double *out, int code, const double *x);
// The index (column j, row -i-1) where a largest-value measure is attained:
// lp_get_int_quality, declared with the other getters in lp/lpquery.h.

// ---------------------------------------------------------------- normalized residuals

// Largest normalized primal and dual residual of a barrier solution; a part
// is computed only when its output is given, and every given output is
// written on every return (0 when not computed).
int quality_normalized_residuals(klvenv *env, klvlp *lp, double *primal_out, double *dual_out,
                                 quality_read mode = QREAD_PLAIN);

// ---------------------------------------------------------------- listings

// Item-by-item listings on the log channel of the violations above 1e-10.
int quality_list_primal_infeas(klvenv *env, klvlp *lp, quality_read mode = QREAD_PLAIN);
int quality_list_simplex_infeas(klvenv *env, klvlp *lp, quality_read mode = QREAD_PLAIN);

// ---------------------------------------------------------------- report and metrics

// The printed quality report (results channel) of a resolved, up-to-date
// problem; soln matters for a MIP only (negative: incumbent, else a pool
// member).  Errors are returned unreported.
int quality_report(klvenv *env, klvlp *lp, int soln);
int quality_report_mip(klvenv *env, klvlp *lp, int soln);

// Number of entries of the two arrays of the quality metrics.
constexpr int QUALITY_METRICS_DBL = 26;
constexpr int QUALITY_METRICS_INT = 10;
// The numbers of the report in arrays; the caller has cleared the arrays.
int quality_metrics(klvenv *env, klvlp *lp, int soln, double *metrics, int *info);
int quality_metrics_mip(klvenv *env, klvlp *lp, int soln, double *metrics, int *info);
