// Writers of XML solution files: one solution, every pool member, or a given
// vector of column values.
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/params.h"
#include "formats/anno.h"
#include "formats/xmlsol.h"
#include "formats/xmlwrite.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/quality.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "util/check.h"

// Services of the MIP, solution-pool, quadratic-constraint, indicator and
// presolve code that may not be linked in yet: a solution that needs one of
// them answers 1811.
#pragma weak solpool_num_solns
#pragma weak solpool_get_x
#pragma weak solpool_soln_name
#pragma weak solpool_get_objval
#pragma weak mip_get_node_count
#pragma weak mip_get_itcnt
#pragma weak lp_slack_from_x
#pragma weak qcp_get_slacks
#pragma weak qcp_slacks_from_x
#pragma weak gc_get_indicator_slacks
#pragma weak lp_objective_of_x
#pragma weak mip_has_incumbent

namespace {

constexpr double TINY = 2.220446049250313e-16;  // 2^-52

struct facts {
  int type = 0, status = 0, method = -1, pfeas = 0, dfeas = 0;
  double objective = 0;
  bool present = false;
};

int write_level(klvenv *env, int zero_means) {
  int level = param_int(env, KLV_PARAM_WRITELEVEL);
  return level == 0 ? zero_means : level;
}

int pool_count(klvenv *env, klvlp *lp) {
  return solpool_num_solns ? solpool_num_solns(env, lp, nullptr) : 0;
}

// Owned arrays of one section, freed on every path.
struct block {
  klvenv *env;
  void *p = nullptr;
  explicit block(klvenv *e) : env(e) {}
  ~block() { env_free_and_null(env, p); }
  template <class T> T *alloc(int64_t n) {
    p = env_alloc_array<T>(env, n > 0 ? n : 1);
    return static_cast<T *>(p);
  }
};

int solution_facts(klvenv *env, klvlp *lp, int index, const double *x, facts *f) {
  const bool mip = lp_is_mip_type(lp);
  if (x) {
    if (mip) {
      if (!lp_objective_of_x) return KLVERR_UNSUPPORTED_OPERATION;
      f->type = KLV_PRIMAL_SOLN;
      f->status = KLVMIP_FEASIBLE;
      f->method = KLV_ALG_MIP;
      f->objective = lp_objective_of_x(lp, x, env_clock(env));
      f->present = true;
    }
    return 0;
  }
  if (index < 0) {
    if (int st = lp_solninfo(env, lp, &f->method, &f->type, &f->pfeas, &f->dfeas)) return st;
    if (int st = lp_solution(env, lp, &f->status, &f->objective, nullptr, nullptr, nullptr,
                             nullptr))
      return st;
    f->present = f->type != 0;
    return 0;
  }
  if (!solpool_get_objval) return KLVERR_UNSUPPORTED_OPERATION;
  f->type = KLV_PRIMAL_SOLN;
  f->status = KLVMIP_FEASIBLE;
  f->method = KLV_ALG_MIP;
  f->present = true;
  return solpool_get_objval(env, lp, index, &f->objective);
}

const char *type_text(int type) {
  switch (type) {
    case KLV_BASIC_SOLN: return "basic";
    case KLV_NONBASIC_SOLN: return "nonbasic";
    case KLV_PRIMAL_SOLN: return "primal";
    default: return "unknown";
  }
}

const char *method_text(int method) {
  switch (method) {
    case KLV_ALG_PRIMAL: return "primal";
    case KLV_ALG_DUAL: return "dual";
    case KLV_ALG_BARRIER: return "barrier";
    case KLV_ALG_MIP: return "mip";
    default: return "unknown";
  }
}

int write_header(klvenv *env, klvlp *lp, int level, int index, const facts &f, xml_writer *w) {
  const bool mip = lp_is_mip_type(lp);
  xml_writer_begin(w, "header");
  xml_writer_text_attr(w, "problemName", lp->data->name ? lp->data->name : "", true);
  if (mip && f.present) {
    char buffer[64] = "";
    const int pool_index = index < 0 ? -1 : index;
    const char *name = nullptr;
    if (solpool_soln_name) name = solpool_soln_name(lp, pool_index, buffer);
    else if (pool_index < 0) name = "incumbent";
    if (!name) return KLVERR_UNSUPPORTED_OPERATION;
    xml_writer_text_attr(w, "solutionName", name, true);
    xml_writer_long_attr(w, "solutionIndex", pool_index, true);
  }
  if (f.present) xml_writer_double_attr(w, "objectiveValue", f.objective, true);
  xml_writer_long_attr(w, "solutionTypeValue", f.type, true);
  xml_writer_text_attr(w, "solutionTypeString", type_text(f.type), true);
  xml_writer_long_attr(w, "solutionStatusValue", f.status, true);
  char stat[64] = "";
  lp_stat_string(f.status, stat);
  xml_writer_text_attr(w, "solutionStatusString", stat, true);
  xml_writer_text_attr(w, "solutionMethodString", method_text(f.method), true);
  xml_writer_long_attr(w, "primalFeasible", f.pfeas, true);
  xml_writer_long_attr(w, "dualFeasible", f.dfeas, true);
  if (mip && index == XMLSOL_CURRENT && f.present) {
    if (!mip_get_node_count || !mip_get_itcnt) return KLVERR_UNSUPPORTED_OPERATION;
    xml_writer_long_attr(w, "MIPNodes", mip_get_node_count(env, lp), true);
    xml_writer_long_attr(w, "MIPIterations", mip_get_itcnt(env, lp), true);
  }
  if (!mip && f.present) {
    int st = 0;
    if (f.method == KLV_ALG_PRIMAL || f.method == KLV_ALG_DUAL)
      xml_writer_long_attr(w, "simplexIterations", lp_get_itcnt(env, lp, &st), true);
    int64_t bar = lp_get_baritcnt(env, lp, &st);
    if (bar != 0 || f.method == KLV_ALG_BARRIER)
      xml_writer_long_attr(w, "barrierIterations", bar, true);
  }
  xml_writer_long_attr(w, "writeLevel", level, true);
  return xml_writer_end_start(w, 0);
}

struct measure {
  const char *name;
  int code;   // quality code, or 0 for a parameter
  int param;  // parameter number when code is 0
};

int write_quality(klvenv *env, klvlp *lp, const facts &f, const double *x, xml_writer *w) {
  static const measure mip_head[] = {{"epInt", 0, KLV_PARAM_EPINT},
                                     {"epRHS", 0, KLV_PARAM_EPRHS},
                                     {"maxIntInfeas", KLV_MAX_INT_INFEAS, 0}};
  static const measure common[] = {{"maxPrimalInfeas", KLV_MAX_PRIMAL_INFEAS, 0},
                                   {"maxX", KLV_MAX_X, 0},
                                   {"maxSlack", KLV_MAX_SLACK, 0}};
  static const measure common_qc[] = {{"maxQCSlackInfeas", KLV_MAX_QCSLACK_INFEAS, 0},
                                      {"maxQCSlack", KLV_MAX_QCSLACK, 0}};
  static const measure simplex[] = {{"epRHS", 0, KLV_PARAM_EPRHS},
                                    {"epOpt", 0, KLV_PARAM_EPOPT},
                                    {"maxPrimalInfeas", KLV_MAX_PRIMAL_INFEAS, 0},
                                    {"maxDualInfeas", KLV_MAX_DUAL_INFEAS, 0},
                                    {"maxPrimalResidual", KLV_MAX_PRIMAL_RESIDUAL, 0},
                                    {"maxDualResidual", KLV_MAX_DUAL_RESIDUAL, 0},
                                    {"maxX", KLV_MAX_X, 0},
                                    {"maxPi", KLV_MAX_PI, 0},
                                    {"maxSlack", KLV_MAX_SLACK, 0},
                                    {"maxRedCost", KLV_MAX_RED_COST, 0},
                                    {"kappa", KLV_KAPPA, 0}};
  static const measure barrier_qc[] = {{"barEpComp", 0, KLV_PARAM_BAREPCOMP},
                                       {"maxPrimalInfeas", KLV_MAX_PRIMAL_INFEAS, 0},
                                       {"maxPrimalResidual", KLV_MAX_PRIMAL_RESIDUAL, 0},
                                       {"maxX", KLV_MAX_X, 0},
                                       {"maxSlack", KLV_MAX_SLACK, 0},
                                       {"barQCPEpComp", 0, KLV_PARAM_BARQCPEPCOMP},
                                       {"maxQCPrimalResidual", KLV_MAX_QCPRIMAL_RESIDUAL, 0},
                                       {"maxQCSlackInfeas", KLV_MAX_QCSLACK_INFEAS, 0},
                                       {"maxQCSlack", KLV_MAX_QCSLACK, 0}};
  static const measure barrier[] = {{"barEpComp", 0, KLV_PARAM_BAREPCOMP},
                                    {"maxPrimalInfeas", KLV_MAX_PRIMAL_INFEAS, 0},
                                    {"maxPrimalResidual", KLV_MAX_PRIMAL_RESIDUAL, 0},
                                    {"maxX", KLV_MAX_X, 0},
                                    {"maxSlack", KLV_MAX_SLACK, 0},
                                    {"maxCompSlack", KLV_MAX_COMP_SLACK, 0},
                                    {"objGap", KLV_OBJ_GAP, 0},
                                    {"maxDualInfeas", KLV_MAX_DUAL_INFEAS, 0},
                                    {"maxDualResidual", KLV_MAX_DUAL_RESIDUAL, 0},
                                    {"maxPi", KLV_MAX_PI, 0},
                                    {"maxRedCost", KLV_MAX_RED_COST, 0}};
  struct list {
    const measure *m;
    int n;
  } lists[3] = {};
  int nlists = 0;
  const bool mip = lp_is_mip_type(lp);
  const bool qc = qcp_num_constraints(env, lp) > 0;
  if (mip || x) {
    if (mip) lists[nlists++] = {mip_head, 3};
    lists[nlists++] = {common, 3};
    if (qc) lists[nlists++] = {common_qc, 2};
  } else if (f.method == KLV_ALG_PRIMAL || f.method == KLV_ALG_DUAL) {
    lists[nlists++] = {simplex, 11};
  } else if (f.method == KLV_ALG_BARRIER) {
    lists[nlists++] = qc ? list{barrier_qc, 9} : list{barrier, 11};
  }
  xml_writer_begin(w, "quality");
  for (int l = 0; l < nlists; l++) {
    for (int i = 0; i < lists[l].n; i++) {
      const measure &m = lists[l].m[i];
      double v = 0;
      int st = m.code ? lp_get_dbl_quality(env, lp, &v, m.code, x)
                      : param_get_dbl(env, m.param, &v);
      if (st == KLVERR_NO_LU_FACTOR) continue;
      if (st) {
        xml_writer_end_start(w, 0);
        return st;
      }
      xml_writer_double_attr(w, m.name, v, true);
    }
  }
  return xml_writer_end_start(w, 0);
}

const char *status_text(int s) {
  switch (s) {
    case KLV_AT_LOWER: return "LL";
    case KLV_BASIC: return "BS";
    case KLV_AT_UPPER: return "UL";
    case KLV_FREE_SUPER: return "SB";
    default: return nullptr;
  }
}

int write_linear(klvenv *env, klvlp *lp, int level, const facts &f, const double *x,
                 xml_writer *w) {
  const int m = lp_get_numrows(env, lp);
  const bool duals = f.type == KLV_BASIC_SOLN || f.type == KLV_NONBASIC_SOLN;
  if (m <= 0 || !(level == 1 || (level == 3 && duals))) return 0;
  block bs(env), bp(env), bst(env), bcs(env);
  double *slack = bs.alloc<double>(m);
  double *pi = duals ? bp.alloc<double>(m) : nullptr;
  int *rstat = f.type == KLV_BASIC_SOLN ? bst.alloc<int>(m) : nullptr;
  int *cstat = rstat ? bcs.alloc<int>(lp_get_numcols(env, lp)) : nullptr;
  if (!slack || (duals && !pi) || (f.type == KLV_BASIC_SOLN && (!rstat || !cstat)))
    return KLVERR_NO_MEMORY;
  int st = 0;
  if (x) st = lp_slack_from_x ? lp_slack_from_x(env, lp, x, slack, 0) : KLVERR_UNSUPPORTED_OPERATION;
  else st = lp_get_slack(env, lp, slack, 0, m - 1);
  if (!st && pi) st = lp_get_pi(env, lp, pi, 0, m - 1);
  if (!st && rstat) st = lp_get_base(env, lp, cstat, rstat);
  if (st) return st;
  const bool names = anno_object_has_names(lp, ANNO_ROWS);
  xml_writer_begin(w, "linearConstraints");
  xml_writer_end_start(w, 1);
  for (int i = 0; i < m; i++) {
    if (level == 3 && !(std::fabs(pi[i]) >= TINY)) continue;
    xml_writer_begin(w, "constraint");
    if (names) {
      const char *name = anno_object_name(lp, ANNO_ROWS, i);
      xml_writer_text_attr(w, "name", name ? name : "", false);
    }
    xml_writer_long_attr(w, "index", i, false);
    if (rstat && status_text(rstat[i])) xml_writer_text_attr(w, "status", status_text(rstat[i]), false);
    xml_writer_double_attr(w, "slack", slack[i], false);
    if (pi) xml_writer_double_attr(w, "dual", pi[i], false);
    xml_writer_end_start(w, 0);
  }
  return xml_writer_end(w, "linearConstraints");
}

// The quadratic (kind 5) or indicator (kind 4) constraints with their slacks.
int write_other(klvenv *env, klvlp *lp, int level, const facts &f, const double *x, int kind,
                xml_writer *w) {
  const int n = anno_object_count(env, lp, kind);
  const bool duals = f.type == KLV_BASIC_SOLN || f.type == KLV_NONBASIC_SOLN;
  if (n <= 0) return 0;
  if (kind == ANNO_QCONSTRS ? !(level == 1 || (level == 3 && duals)) : level != 1) return 0;
  block bs(env);
  double *slack = bs.alloc<double>(n);
  if (!slack) return KLVERR_NO_MEMORY;
  int st;
  if (kind == ANNO_QCONSTRS) {
    if (x) st = qcp_slacks_from_x ? qcp_slacks_from_x(env, lp, x, slack) : KLVERR_UNSUPPORTED_OPERATION;
    else st = qcp_get_slacks ? qcp_get_slacks(env, lp, slack, 0, n - 1) : KLVERR_UNSUPPORTED_OPERATION;
  } else {
    st = gc_get_indicator_slacks ? gc_get_indicator_slacks(env, lp, x, slack, 0, n - 1)
                                 : KLVERR_UNSUPPORTED_OPERATION;
  }
  if (st) return st;
  const char *element = kind == ANNO_QCONSTRS ? "quadraticConstraints" : "indicatorConstraints";
  const bool names = anno_object_has_names(lp, kind);
  xml_writer_begin(w, element);
  xml_writer_end_start(w, 1);
  for (int i = 0; i < n; i++) {
    xml_writer_begin(w, "constraint");
    if (names) {
      const char *name = anno_object_name(lp, kind, i);
      xml_writer_text_attr(w, "name", name ? name : "", false);
    }
    xml_writer_long_attr(w, "index", i, false);
    xml_writer_double_attr(w, "slack", slack[i], false);
    xml_writer_end_start(w, 0);
  }
  return xml_writer_end(w, element);
}

}  // namespace

// Column types with the continuous members of special ordered sets marked
// as discrete ('S'); null without column types.  Shared with the MIP-start
// writer.
char *xmlsol_discrete_types(klvenv *env, klvlp *lp, int n, int *status) {
  *status = 0;
  const lp_data *d = lp->data;
  if (!d->ctype || n <= 0) return nullptr;
  char *t = env_alloc_array<char>(env, n);
  if (!t) {
    *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  const int stored = d->ncols < n ? d->ncols : n;
  std::memcpy(t, d->ctype, (size_t)stored);
  std::memset(t + stored, 'C', (size_t)(n - stored));
  if (const sos_store *s = d->sos) {
    const int64_t nz = s->count > 0 && s->begins ? s->begins[s->count] : 0;
    for (int64_t k = 0; s->members && k < nz; k++) {
      const int j = s->members[k];
      if (j >= 0 && j < n && t[j] == 'C') t[j] = 'S';
    }
  }
  detclock_charge(env_clock(env), (uint64_t)n / 4);
  return t;
}

namespace {

int write_variables(klvenv *env, klvlp *lp, int level, const facts &f, const double *x,
                    xml_writer *w) {
  const int n = lp_get_numcols(env, lp);
  const bool types = lp->data->ctype != nullptr;
  if (n <= 0 || !(level == 1 || level == 3 || types)) return 0;
  const bool duals = f.type == KLV_BASIC_SOLN || f.type == KLV_NONBASIC_SOLN;
  block bx(env), bd(env), bst(env), brs(env), bt(env);
  const double *val = x;
  if (!val) {
    double *own = bx.alloc<double>(n);
    if (!own) return KLVERR_NO_MEMORY;
    if (int st = lp_get_x(env, lp, own, 0, n - 1)) return st;
    val = own;
  }
  double *dj = duals ? bd.alloc<double>(n) : nullptr;
  int *cstat = f.type == KLV_BASIC_SOLN ? bst.alloc<int>(n) : nullptr;
  int *rstat = cstat ? brs.alloc<int>(lp_get_numrows(env, lp)) : nullptr;
  if ((duals && !dj) || (f.type == KLV_BASIC_SOLN && (!cstat || !rstat))) return KLVERR_NO_MEMORY;
  int st = 0;
  if (dj) st = lp_get_dj(env, lp, dj, 0, n - 1);
  if (!st && cstat) st = lp_get_base(env, lp, cstat, rstat);
  if (st) return st;
  const char *ctype = nullptr;
  if (level == 2 || level == 4) {
    ctype = xmlsol_discrete_types(env, lp, n, &st);
    if (st) return st;
    bt.p = const_cast<char *>(ctype);
  }
  const bool names = anno_object_has_names(lp, ANNO_COLUMNS);
  xml_writer_begin(w, "variables");
  xml_writer_end_start(w, 1);
  for (int j = 0; j < n; j++) {
    if ((level == 3 || level == 4) && !(std::fabs(val[j]) > TINY)) continue;
    if ((level == 2 || level == 4) && (!ctype || ctype[j] == 'C')) continue;
    xml_writer_begin(w, "variable");
    if (names) {
      const char *name = anno_object_name(lp, ANNO_COLUMNS, j);
      xml_writer_text_attr(w, "name", name ? name : "", false);
    }
    xml_writer_long_attr(w, "index", j, false);
    if (cstat && status_text(cstat[j])) xml_writer_text_attr(w, "status", status_text(cstat[j]), false);
    xml_writer_double_attr(w, "value", val[j], false);
    if (dj) xml_writer_double_attr(w, "reducedCost", dj[j], false);
    xml_writer_end_start(w, 0);
  }
  return xml_writer_end(w, "variables");
}

// One KALVOSolution at the writer's current level.
int write_solution(klvenv *env, klvlp *lp, int index, const double *x, xml_writer *w) {
  const int level = write_level(env, 1);
  xml_writer_begin(w, "KALVOSolution");
  xml_writer_text_attr(w, "version", "1.2", false);
  xml_writer_end_start(w, 1);
  facts f;
  if (int st = solution_facts(env, lp, index, x, &f)) return st;
  if (int st = write_header(env, lp, level, index, f, w)) return st;
  block bx(env);
  if (!x && index >= 0) {
    const int n = lp_get_numcols(env, lp);
    double *own = bx.alloc<double>(n);
    if (!own) return KLVERR_NO_MEMORY;
    if (!solpool_get_x) return KLVERR_UNSUPPORTED_OPERATION;
    if (n > 0)
      if (int st = solpool_get_x(env, lp, index, own, 0, n - 1)) return st;
    x = own;
  }
  if (int st = write_quality(env, lp, f, x, w)) return st;
  if (int st = write_linear(env, lp, level, f, x, w)) return st;
  if (int st = write_other(env, lp, level, f, x, ANNO_QCONSTRS, w)) return st;
  if (int st = write_other(env, lp, level, f, x, ANNO_INDICATORS, w)) return st;
  if (int st = write_variables(env, lp, level, f, x, w)) return st;
  return xml_writer_end(w, "KALVOSolution");
}

// The checks before a file is created: the problem, a solution to write and
// the pool index.
int check_solution(klvenv *env, klvlp *lp, int index, const double *x) {
  if (int st = problem_check(env, lp)) return st;
  if (!x && !lp_has_soln(lp) && !(mip_has_incumbent && mip_has_incumbent(lp)))
    return KLVERR_NO_SOLN;
  if (index >= 0 && index >= pool_count(env, lp)) return KLVERR_INDEX_RANGE;
  return 0;
}

int write_one(klvenv *env, klvlp *lp, int index, const char *filename, KLVIODEVICE *device,
              const double *x) {
  if (int st = check_solution(env, lp, index, x)) return st;
  int st = 0;
  xml_writer *w = xml_writer_open(env, filename, device, &st);
  if (!w) return st;
  st = write_solution(env, lp, index, x, w);
  return xml_writer_close(env, st, &w);
}

int write_all(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *device) {
  if (int st = check_solution(env, lp, XMLSOL_CURRENT, nullptr)) return st;
  const int n = pool_count(env, lp);
  int st = 0;
  xml_writer *w = xml_writer_open(env, filename, device, &st);
  if (!w) return st;
  xml_writer_begin(w, "KALVOSolutions");
  xml_writer_text_attr(w, "version", "1.2", false);
  xml_writer_end_start(w, 1);
  for (int i = -1; !st && i < n; i++) st = write_solution(env, lp, i, nullptr, w);
  if (!st) st = xml_writer_end(w, "KALVOSolutions");
  return xml_writer_close(env, st, &w);
}

}  // namespace

int xmlsol_write_file(klvenv *env, klvlp *lp, int index, const char *filename) {
  return write_one(env, lp, index, filename, nullptr, nullptr);
}

int xmlsol_write_dev(klvenv *env, klvlp *lp, int index, const char *filename,
                     KLVIODEVICE *device) {
  if (!device) return KLVERR_NULL_POINTER;
  return write_one(env, lp, index, filename, device, nullptr);
}

int xmlsol_write_pool_all(klvenv *env, klvlp *lp, const char *filename) {
  return write_all(env, lp, filename, nullptr);
}

int xmlsol_write_pool_all_dev(klvenv *env, klvlp *lp, const char *filename,
                              KLVIODEVICE *device) {
  if (!device) return KLVERR_NULL_POINTER;
  return write_all(env, lp, filename, device);
}

int xmlsol_write_x(klvenv *env, klvlp *lp, const char *filename, const double *x) {
  return write_one(env, lp, XMLSOL_GIVEN, filename, nullptr, x);
}

// ---------------------------------------------------------------- MIP starts

namespace {

int write_start(klvenv *env, klvlp *lp, int k, xml_writer *w) {
  const int level = write_level(env, 2);
  const int n = lp_get_numcols(env, lp);
  xml_writer_begin(w, "KALVOSolution");
  xml_writer_text_attr(w, "version", "1.2", false);
  xml_writer_end_start(w, 1);
  block bi(env), bv(env), bt(env);
  int *ind = bi.alloc<int>(n);
  double *val = bv.alloc<double>(n);
  if (!ind || !val) return KLVERR_NO_MEMORY;
  const mipstart_store *store = lp->mip ? lp->mip->starts : nullptr;
  char buffer[64] = "";
  const char *name = mipstart_name_or_default(lp, k, buffer);
  int effort = mipstart_effort_level(store, k);
  xml_writer_begin(w, "header");
  xml_writer_text_attr(w, "problemName", lp->data->name ? lp->data->name : "", true);
  xml_writer_text_attr(w, "solutionName", name ? name : "", true);
  xml_writer_long_attr(w, "solutionIndex", k, true);
  xml_writer_long_attr(w, "MIPStartEffortLevel", effort < 0 ? 0 : effort, true);
  xml_writer_long_attr(w, "writeLevel", level, true);
  xml_writer_end_start(w, 0);
  int64_t nz = 0, begin = 0, surplus = 0;
  if (int st = mipstart_get(env, lp, &nz, &begin, ind, val, nullptr, n, &surplus, k, k))
    return st;
  if (nz < 0 || nz > n) return KLVERR_INDEX_RANGE;
  if (n > 0) {
    int st = 0;
    const char *ctype = nullptr;
    if (level == 2 || level == 4) {
      ctype = xmlsol_discrete_types(env, lp, n, &st);
      if (st) return st;
      bt.p = const_cast<char *>(ctype);
    }
    const bool names = anno_object_has_names(lp, ANNO_COLUMNS);
    xml_writer_begin(w, "variables");
    xml_writer_end_start(w, 1);
    for (int64_t e = 0; e < nz; e++) {
      const int j = ind[e];
      if (j < 0 || j >= n) continue;
      if ((level == 3 || level == 4) && !(std::fabs(val[e]) > TINY)) continue;
      if ((level == 2 || level == 4) && (!ctype || ctype[j] == 'C')) continue;
      xml_writer_begin(w, "variable");
      if (names) {
        const char *cname = anno_object_name(lp, ANNO_COLUMNS, j);
        xml_writer_text_attr(w, "name", cname ? cname : "", false);
      }
      xml_writer_long_attr(w, "index", j, false);
      xml_writer_double_attr(w, "value", val[e], false);
      xml_writer_end_start(w, 0);
    }
    xml_writer_end(w, "variables");
  }
  return xml_writer_end(w, "KALVOSolution");
}

int write_starts(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *device, int begin,
                 int end) {
  if (int st = problem_check(env, lp)) return st;
  const mipstart_store *store = lp->mip ? lp->mip->starts : nullptr;
  if (!store) return KLVERR_NO_MIPSTART;
  if (!range_check(env, "KLVwritemipstarts", begin, end, 0, mipstart_store_count(store)))
    return KLVERR_INDEX_RANGE;
  int st = 0;
  xml_writer *w = xml_writer_open(env, filename, device, &st);
  if (!w) return st;
  xml_writer_begin(w, "KALVOSolutions");
  xml_writer_text_attr(w, "version", "1.2", false);
  xml_writer_end_start(w, 1);
  for (int k = begin; !st && k <= end; k++) st = write_start(env, lp, k, w);
  if (!st) st = xml_writer_end(w, "KALVOSolutions");
  return xml_writer_close(env, st, &w);
}

}  // namespace

int xmlmst_write_file(klvenv *env, klvlp *lp, const char *filename, int begin, int end) {
  return write_starts(env, lp, filename, nullptr, begin, end);
}

int xmlmst_write_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *device,
                     int begin, int end) {
  if (!device) return KLVERR_NULL_POINTER;
  return write_starts(env, lp, filename, device, begin, end);
}
