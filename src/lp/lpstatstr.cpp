// Texts of the solution status codes: a long form for the API and a short
// form of at most 27 characters for narrow log columns.
#include <cstring>

#include "lp/lpquery.h"

namespace {

struct stat_row {
  int code;
  const char *text;
  const char *short_text;
};

// One row per status code; the row with code 0 ends the table.
constexpr stat_row lp_stat_table[] = {
    {1, "optimal", "optimal"},
    {2, "unbounded", "unbounded"},
    {3, "infeasible", "infeasible"},
    {4, "unbounded or infeasible", "unbd or infeasible"},
    {5, "optimal with unscaled infeasibilities", "opt/unscaled inf."},
    {6, "non-optimal", "non-optimal"},
    {10, "iteration limit exceeded", "iter lim exceeded"},
    {11, "time limit exceeded", "time lim exceeded"},
    {12, "objective limit exceeded", "obj limit exceeded"},
    {13, "user aborted", "user aborted"},
    {14, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
    {15, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
    {16, "feasible relaxed number of infeasibilities", "feas num of infeas"},
    {17, "optimal relaxed number of infeasibilities", "opt num of infeas"},
    {18, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
    {19, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
    {20, "optimal face unbounded", "opt face unbounded"},
    {21, "primal objective limit exceeded", "prim olim exceeded"},
    {22, "dual objective limit exceeded", "dual olim exceeded"},
    {23, "feasible solution", "feasible solution"},
    {24, "satisfies first-order optimality conditions", "first order"},
    {25, "deterministic time limit exceeded", "dettilim exceeded"},
    {30, "conflict feasible", "conflict feasible"},
    {31, "minimal conflict", "minimal conflict"},
    {32, "non-minimal conflict", "non-min conflict"},
    {33, "conflict time limit exceeded", "conf timelim exc."},
    {34, "conflict iteration limit exceeded", "conf iterlim exc."},
    {35, "conflict node limit exceeded", "conf nodelim exc."},
    {36, "conflict objective limit exceeded", "conf objlim exc."},
    {37, "conflict memory limit exceeded", "conf memlim exc."},
    {38, "conflict user abort", "conf user abort"},
    {39, "conflict deterministic time limit exceeded", "conf dettilim exc."},
    {40, "master problem in Benders is unbounded", "master problem unbounded"},
    {41, "master did not converge", "no convergence"},
    {101, "integer optimal solution", "int optimal sol."},
    {102, "integer optimal, tolerance", "int optimal (tol)"},
    {103, "integer infeasible", "integer infeasible"},
    {104, "solution limit exceeded", "sol limit exceeded"},
    {105, "node limit exceeded", "node lim exc, feas"},
    {106, "node limit exceeded, no integer solution", "node lim, no sol"},
    {107, "time limit exceeded", "time lim exc, feas"},
    {108, "time limit exceeded, no integer solution", "time lim, no sol"},
    {109, "error termination", "error, feasible"},
    {110, "error termination, no integer solution", "error, no solution"},
    {111, "memory limit exceeded", "memory lim, feas"},
    {112, "memory limit exceeded, no integer solution", "memory lim, no sol"},
    {113, "aborted", "aborted, feasible"},
    {114, "aborted, no integer solution", "aborted, no sol"},
    {115, "integer optimal with unscaled infeasibilities", "opt, unscaled inf"},
    {116, "error termination", "error, feas, tree"},
    {117, "error termination, no integer solution, no tree", "error, no sol,tree"},
    {118, "integer unbounded", "integer unbounded"},
    {119, "integer infeasible or unbounded", "int inf or unbound"},
    {120, "feasible relaxed sum of infeasibilities", "feas sum of infeas"},
    {121, "optimal relaxed sum of infeasibilities", "opt sum of infeas"},
    {122, "feasible relaxed number of infeasibilities", "feas num of infeas"},
    {123, "optimal relaxed number of infeasibilities", "opt num of infeas"},
    {124, "feasible relaxed sum of squared infeasibilities", "feas sum of sqrinf"},
    {125, "optimal relaxed sum of squared infeasibilities", "opt sum of sqrinf"},
    {126, "feasopt aborted", "feasopt aborted"},
    {127, "integer feasible solution", "integer feasible"},
    {128, "populate solution limit exceeded", "populate sol limit exceeded"},
    {129, "all reachable solutions enumerated, integer optimal", "enum completed"},
    {130, "all reachable solutions enumerated, pool tolerance", "enum (tol) compltd"},
    {131, "deterministic time limit exceeded", "dettilim exc, feas"},
    {132, "deterministic time limit exceeded, no integer solution", "dettilim, no sol"},
    {133, "constructed relaxation is unbounded", "relaxation unbounded"},
    {134, "master problem in Benders is unbounded", "master problem unbounded"},
    {203, "iteration limit exceeded", "iter lim exc, feas"},
    {204, "iteration limit exceeded, no integer solution", "iter limit, no sol"},
    {0, nullptr, nullptr},
};

const stat_row *find_row(int code) {
  for (const stat_row *r = lp_stat_table; r->code != 0; r++)
    if (r->code == code) return r;
  return nullptr;
}

}  // namespace

char *lp_stat_string(int code, char *buffer) {
  const stat_row *r = find_row(code);
  strcpy(buffer, r ? r->text : "Unknown status value");
  return r ? buffer : nullptr;
}

char *lp_stat_string_short(int code, char *buffer) {
  const stat_row *r = find_row(code);
  strcpy(buffer, r ? r->short_text : "Unknown stat value");
  return r ? buffer : nullptr;
}
