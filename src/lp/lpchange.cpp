// Kinds of change and discarding of derived data.  Every modification of a
// problem, and every solver run that replaces derived data, names its kind of
// change; each kind runs a fixed sequence of discard steps.
#include <cstdint>

#include "barrier/barrier.h"
#include "env/detclock.h"
#include "env/mem.h"
#include "env/params.h"
#include "factor/lu.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "mip/benders.h"
#include "mip/mipext.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/disabled.h"
#include "simplex/dual.h"
#include "simplex/pivot.h"
#include "simplex/price.h"
#include "tools/refiner.h"
#include "util/check.h"
#include "util/startcopy.h"

namespace {

// Discard steps.
enum step : uint8_t {
  END,
  DR,  // disabled rows forget their saved state
  FX,  // fixed sub-problem freed
  MC,  // MIP working copy freed
  ST,  // solution status cleared
  RR,  // pricing row copy reset (and the node-LP marker)
  RI,  // pricing row copy invalidated
  RF,  // pricing row copy freed
  CU,  // simplex state's current flag cleared
  SA,  // simplex state's solution marked absent
  DW,  // dual record's work flag cleared
  DN,  // dual norms invalidated
  DA,  // dual auxiliary record freed
  DF,  // dual record freed
  BK,  // bound kinds of the work record invalidated
  WA,  // second validity flag of the work record cleared
  WF,  // simplex work record freed
  PP,  // primal pricing record freed
  LF,  // LU factor freed
  LI,  // LU factor emptied
  SS,  // simplex state freed
  PV,  // pivot array freed
  AA,  // auxiliary arrays freed
  RB,  // conflict refiner block freed
  PR,  // presolve record freed unless kept
  BA,  // barrier state freed
  MS,  // MIP search freed
  P1,  // solution pool hears level 1
  P2,  // level 2
  P3,  // level 3
  MR,  // MIP extension releases shared search data
  QS,  // QP sub-problem freed
  QF,  // QP factor parts freed
  QT,  // QP sub-problem told of a new start
  QM,  // QP sub-problem's scaling mark cleared
  SF,  // sifting record freed
  BE,  // Benders record freed
  SC,  // structure class cleared
  IM,  // index maps freed
  WS,  // warm start freed
  SE,  // start_extra freed
  DS,  // scaling dropped
  PF,  // solution-pool filters freed
  PC,  // solution-pool filter entries cleared
  PX,  // solution pool freed
  MX,  // MIP extension's search, working and fixing records freed
  AD,  // everything derived, with FX
  AD0, // everything derived, without FX
};

constexpr step K_NONE[] = {END};
constexpr step K1[] = {FX, PR, BA, MS, P1, MR, SC, END};
constexpr step K2[] = {FX, LF, SS, PR, BA, MS, P1, MR, SC, END};
constexpr step K3[] = {DR, FX, MC, ST, RR, CU, DW, BK, WA, AA, RB, PR,
                       BA, MS, P1, MR, QS, SF, BE, SC, IM, END};
constexpr step K4[] = {FX, MC, ST, SF, RI, CU, DW, WA, AA, RB, PR, BA, MS, P1, MR, QM, BE, IM, END};
constexpr step K5[] = {MC, ST, SF, RI, CU, DW, BK, WA, AA, RB, PR, BA, MS, P1, MR, QS, IM, END};
constexpr step K6[] = {DR, FX, MC, ST, RR, AA, RB, PR, BA, MS, P1, MR, QS, SF, BE, SC, IM, END};
constexpr step K7[] = {AD, SC, P1, IM, END};
constexpr step K8[] = {DR, FX, MC, ST, AA, RB, PR, BA, MS, P1, MR, QS, SF, BE, SC, IM, END};
constexpr step K12[] = {FX, MC, ST, CU, DW, PR, BA, MS, P1, QS, QF, BE, SF, END};
constexpr step K13[] = {FX, MC, SF, ST, CU, DW, PR, BA, MS, P1, QS, QF, BE, IM, END};
constexpr step K14[] = {FX, MC, SF, ST, CU, DW, PR, BA, MS, P2, MR, QS, BE, IM, SF, END};
constexpr step K16[] = {FX, MC, ST, SF, CU, DW, PR, BA, MS, P2, MR, QS, BE, IM, END};
constexpr step K17[] = {AD, WS, SE, DS, SC, PF, PX, IM, END};
constexpr step K18[] = {DA, DR, AD, SC, P1, IM, END};
constexpr step K24[] = {FX, MC, END};
constexpr step K25[] = {AD, QF, SC, P1, IM, END};
constexpr step K28[] = {AD, SC, P1, IM, END};
constexpr step K29[] = {DR, FX, MC, SA, ST, RR, PP, DF, WF, AA, RB, PR,
                        BA, MS, P3, MR, QS, SF, BE, SC, IM, END};
constexpr step K30[] = {DR, FX, MC, ST, RR, PP, DF, WF, LF, SS, AA, RB,
                        PR, BA, MS, P3, MR, QS, SF, BE, SC, IM, END};
constexpr step K32[] = {DR, FX, MC, ST, RR, PP, DF, WF, LF, SS, AA, RB,
                        PR, BA, MS, P1, MR, QS, SF, BE, SC, IM, END};
constexpr step K35[] = {DR, FX, MC, ST, RR, PP, DF, WF, LF, SS, AA, RB,
                        PR, BA, MS, P1, MR, QS, SC, BE, IM, END};
constexpr step K36[] = {ST, RR, CU, DF, BA, SF, BE, END};
constexpr step K37[] = {ST, CU, DF, BA, SF, BE, END};
constexpr step K38[] = {ST, PP, BA, SF, BE, END};
constexpr step K40[] = {ST, PP, DF, WF, LF, SS, RF, SF, BE, END};
constexpr step K41[] = {ST, PP, DF, WF, LF, SS, RF, BA, SF, BE, END};
constexpr step K42[] = {MC, ST, RI, CU, DW, DN, LI, SA, BA, PR, MS, P1, QT, SF, END};
constexpr step K44[] = {ST, RI, CU, DW, DN, LI, SA, BA, QT, SF, END};
constexpr step K45[] = {DN, END};
constexpr step K46[] = {ST, DW, DN, PP, LF, SS, RF, BA, BE, END};
constexpr step K52[] = {RI, CU, DW, BK, WA, DN, LI, SA, SF, END};
constexpr step K53[] = {MC, ST, PR, MS, MR, SF, END};
constexpr step K54[] = {PV, RI, CU, DW, DN, SF, END};
constexpr step K55[] = {CU, DW, SF, END};
constexpr step K57[] = {AD, WS, PF, PX, END};
constexpr step K58[] = {PP, DF, WF, LF, RF, END};
constexpr step K62[] = {ST, SF, BE, END};
constexpr step K63[] = {AD, WS, SC, P1, IM, END};
constexpr step K64[] = {ST, END};
constexpr step K65[] = {ST, PP, DF, BA, WF, LF, SS, RF, SF, END};
constexpr step K66[] = {MX, AD0, WS, QT, SC, DS, QF, PC, PX, END};
constexpr step K67[] = {DR, AD, SC, P1, END};

// Steps per kind, 1..68; a kind that runs the steps of another points at them.
constexpr const step *KIND_STEPS[LPCHG_COUNT + 1] = {
    nullptr,
    K1,      // 1 NZSPACE
    K2,      // 2 COLSPACE
    K3,      // 3 ROBUST
    K4,      // 4 BOUNDS
    K5,      // 5 NODEBOUNDS
    K6,      // 6 COEF
    K7,      // 7 CTYPE
    K8,      // 8 RHS
    K7,      // 9 CTYPEINIT
    K8,      // 10 SPARE10
    K7,      // 11 SPECIAL
    K12,     // 12 OBJSEN
    K13,     // 13 OBJOFFSET
    K14,     // 14 SPARE14
    K_NONE,  // 15 SPARE15
    K16,     // 16 OBJ
    K17,     // 17 COPY
    K18,     // 18 ADDROWS
    K18,     // 19 SPARE19
    K18,     // 20 DELROWS
    K_NONE,  // 21 SPARE21
    K_NONE,  // 22 SPARE22
    K18,     // 23 DELSETROWS
    K24,     // 24 NAMES
    K25,     // 25 QUAD
    K25,     // 26 SPARE26
    K25,     // 27 QPCOEF
    K28,     // 28 PROBTYPE
    K29,     // 29 ADDCOLS
    K30,     // 30 FLUSHCOLS
    K30,     // 31 SPARE31
    K32,     // 32 DELCOLS
    K32,     // 33 DELSETCOLS
    K32,     // 34 SENSE
    K35,     // 35 COEFLIST
    K36,     // 36 SPARE36
    K37,     // 37 PRIMOPT
    K38,     // 38 PIVOT
    K38,     // 39 DUALOPT
    K40,     // 40 BARSOLN
    K41,     // 41 NETSOLN
    K42,     // 42 MIPTEMP
    K42,     // 43 START
    K44,     // 44 UNCRUSHSTART
    K45,     // 45 DNORMS
    K46,     // 46 STRONGBR
    K41,     // 47 PRIMSOLVE
    K_NONE,  // 48 SPARE48
    K41,     // 49 DUALSOLVE
    K41,     // 50 CROSSOVER
    K41,     // 51 NETOPT
    K52,     // 52 SCALING
    K53,     // 53 MIPOPT
    K54,     // 54 PIVOTS
    K55,     // 55 PERTURB
    K55,     // 56 FACTOR
    K57,     // 57 OPTSTART
    K58,     // 58 OPTEND
    K3,      // 59 RNGVAL
    K_NONE,  // 60 SPARE60
    K7,      // 61 PROBTYPE2
    K62,     // 62 QPOPT
    K63,     // 63 QCONSTR
    K64,     // 64 SPARE64
    K65,     // 65 BENDERSSOLVE
    K66,     // 66 NOSTART
    K67,     // 67 DISABLE
    K67,     // 68 DISABLEVAL
};

void run_step(klvenv *env, klvlp *lp, step s) {
  // Steps that free memory need a usable environment; flag steps do not.
  bool env_ok = env_is_valid(env);
  switch (s) {
    case END: break;
    case DR: if (env_ok) splx_disabled_rows_drop_saved(env, lp); break;
    case FX: if (env_ok) lp_discard_fixed_problem(env, lp); break;
    case MC: if (env_ok) lp_discard_mip_copy(env, lp); break;
    case ST: lp_clear_status(lp); break;
    case RR: if (env_ok) price_reset_row_matrix(env, lp); break;
    case RI: if (env_ok) price_invalidate_row_matrix(env, lp); break;
    case RF: if (env_ok) price_free_row_matrix(env, lp); break;
    case CU: lp_clear_splx_current(lp); break;
    case SA: lp_mark_soln_absent(lp); break;
    case DW: dual_clear_work_flag(lp); break;
    case DN: dual_invalidate_norms(lp); break;
    case DA: if (env_ok) dual_free_aux_record(env, lp); break;
    case DF: if (env_ok) dual_free_work(env, lp); break;
    case BK: lp_invalidate_bound_kinds(lp); break;
    case WA: lp_invalidate_splx_work_aux(lp); break;
    case WF: if (env_ok) lp_discard_splx_work(env, lp); break;
    case PP: if (env_ok) price_free_primal(env, lp); break;
    case LF: if (env_ok) lu_free_factor_by_layout(env, lp); break;
    case LI: if (env_ok) lu_invalidate_factor_by_layout(env, lp); break;
    case SS: if (env_ok) lp_discard_splx_state(env, lp); break;
    case PV: if (env_ok) pivot_free_aux(env, lp); break;
    case AA: if (env_ok) lp_discard_aux_arrays(env, lp); break;
    case RB: if (env_ok) refiner_free_block(env, &lp->refiner_block); break;
    case PR: if (env_ok) pre_free_record(env, lp); break;
    case BA: if (env_ok) barrier_free_state(env, lp); break;
    case MS: if (env_ok) mip_search_discard(env, lp); break;
    case P1: solpool_note_change(env, lp, 1); break;
    case P2: solpool_note_change(env, lp, 2); break;
    case P3: solpool_note_change(env, lp, 3); break;
    case MR: if (env_ok) mip_release_shared(env, lp->mip); break;
    case QS: if (env_ok) qp_free_subproblem(env, lp); break;
    case QF: if (env_ok) qp_free_factor(env, lp); break;
    case QT: qp_subproblem_note_start(env, lp); break;
    case QM: qp_subproblem_mark(lp); break;
    case SF: if (env_ok) sift_free_work(env, lp); break;
    case BE: if (env_ok) benders_record_free(env, &lp->benders); break;
    case SC: lp_clear_structure_class(lp); break;
    case IM: if (env_ok) lp_discard_index_maps(env, lp); break;
    case WS: if (env_ok) lp_discard_warmstart(env, lp); break;
    case SE: if (env_ok) lp_discard_start_extra(env, lp); break;
    case DS: if (env_ok) lp_drop_scaling(env, lp); break;
    case PF: if (env_ok) solpool_free_filters(env, lp); break;
    case PC: if (env_ok) solpool_filters_clear(env, lp); break;
    case PX: if (env_ok) solpool_free(env, lp); break;
    case MX: if (env_ok) mip_ext_free_parts(env, lp, MIP_KEEP_ORDER | MIP_KEEP_STARTS); break;
    case AD: lp_discard_all_derived(env, lp, 1); break;
    case AD0: lp_discard_all_derived(env, lp, 0); break;
  }
}

}  // namespace

void lp_discard_derived(klvenv *env, klvlp *lp, int kind) {
  if (kind < 1 || kind > LPCHG_COUNT) return;
  while (lp) {
    for (const step *s = KIND_STEPS[kind]; *s != END; s++) run_step(env, lp, *s);
    // Dropping unused start information goes down the chain of fixed problems.
    if (kind != LPCHG_NOSTART) break;
    lp = lp->fixed_lp;
  }
}

void lp_discard_all_derived(klvenv *env, klvlp *lp, int with_fixed) {
  if (!lp) return;
  static constexpr step FULL[] = {MC, ST, PP, DF, WF, LF, SS, RF, AA,
                                  RB, PR, BA, MS, MR, QS, SF, BE};
  if (with_fixed) run_step(env, lp, FX);
  for (step s : FULL) run_step(env, lp, s);
}

void lp_discard_fixed_problem(klvenv *env, klvlp *lp) {
  if (!lp || !lp->fixed_lp || !env_is_valid(env)) return;
  klvlp *fixed = lp->fixed_lp;
  if (lp_is_valid(lp) && !lp->warmstart && lp_is_valid(fixed) && fixed->warmstart &&
      (!lp->mip || !lp->mip->search))
    basis_copy_start_from(env, fixed, lp);
  if (lp_is_valid(lp) && lp_is_valid(fixed) && lp->gcb && fixed->gcb && lp->gcb != fixed->gcb)
    *lp->gcb = *fixed->gcb;
  lp_free(env, &lp->fixed_lp);
}

void lp_discard_mip_copy(klvenv *env, klvlp *lp) {
  if (lp && lp->mip_copy && env_is_valid(env)) lp_free(env, &lp->mip_copy);
}

void lp_discard_node_qcp(klvenv *env, klvlp *lp) {
  if (lp && lp->node_qcp) lp_free(env, &lp->node_qcp);
}

void lp_discard_indef_qp(klvenv *env, klvlp *lp) {
  if (lp && lp->indef_qp) lp_free(env, &lp->indef_qp);
}

void lp_discard_index_maps(klvenv *env, klvlp *lp) {
  if (!lp || !lp->data) return;
  env_free_and_null(env, lp->data->orig_row);
  env_free_and_null(env, lp->data->orig_col);
}

void lp_discard_aux_arrays(klvenv *env, klvlp *lp) {
  if (!lp || !lp->aux_arrays) return;
  for (void *&a : lp->aux_arrays->arrays) env_free_and_null(env, a);
  env_free_and_null(env, lp->aux_arrays);
}

void lp_discard_start_extra(klvenv *env, klvlp *lp) {
  if (!lp || !lp->start_extra) return;
  env_free_and_null(env, lp->start_extra->values);
  env_free_and_null(env, lp->start_extra);
}

void lp_discard_col_ends(klvenv *env, klvlp *lp) {
  if (lp && lp->data) env_free_and_null(env, lp->data->matend);
}

void lp_discard_presolve_and_warmstart(klvenv *env, klvlp *lp) {
  pre_free_record(env, lp);
  lp_discard_warmstart(env, lp);
}

void lp_discard_sub_records(klvenv *env, klvlp *lp) {
  if (!lp) return;
  sift_free_work(env, lp);
  barrier_free_state(env, lp);
  if (env_is_valid(env)) {
    lp_discard_fixed_problem(env, lp);
    lp_discard_mip_copy(env, lp);
  }
  pre_free_record(env, lp);
}

void lp_discard_unused_start(klvenv *env, klvlp *lp) {
  if (!lp || !env_is_valid(env)) return;
  int advind = param_int(env, 1001);
  int keep;
  if (advind == 0)
    keep = MIP_KEEP_ORDER;
  else if (advind == 2 && lp_is_mip_type(lp))
    keep = MIP_KEEP_ORDER | MIP_KEEP_STARTS;
  else
    return;
  detclock_pause_scope pause(env);
  lp_discard_derived(env, lp, LPCHG_NOSTART);
  mip_ext_free_parts(env, lp, keep);
}

void lp_clear_structure_class(klvlp *lp) {
  if (lp && lp->data) lp->data->struct_class = -1;
}

void lp_clear_status(klvlp *lp) {
  if (lp_is_valid(lp)) lp->solstat = 0;
}
