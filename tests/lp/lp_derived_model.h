// A model of the derived data a problem can hold and of what each kind of
// change discards: the table of kinds, an observation of what is left, the
// model steps, and a fixture giving a problem one of every derived record.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../util/lp_fixture.h"
#include "barrier/barrier.h"
#include "env/params.h"
#include "factor/lu.h"
#include "lp/lpstate.h"
#include "lp_test_util.h"
#include "mip/benders.h"
#include "mip/mipext.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "simplex/disabled.h"
#include "simplex/dual.h"
#include "simplex/sift.h"
#include "simplex/price.h"
#include "tools/refiner.h"

namespace lp_derived {

// The table of kinds: steps in order; "=N" runs the steps of kind N.
inline const std::map<int, std::string> TABLE = {
    {1, "FX PR BA MS P1 MR SC"},
    {2, "FX LF SS PR BA MS P1 MR SC"},
    {3, "DR FX MC ST RR CU DW BK WA AA RB PR BA MS P1 MR QS SF BE SC IM"},
    {4, "FX MC ST SF RI CU DW WA AA RB PR BA MS P1 MR QM BE IM"},
    {5, "MC ST SF RI CU DW BK WA AA RB PR BA MS P1 MR QS IM"},
    {6, "DR FX MC ST RR AA RB PR BA MS P1 MR QS SF BE SC IM"},
    {7, "AD SC P1 IM"},
    {8, "DR FX MC ST AA RB PR BA MS P1 MR QS SF BE SC IM"},
    {9, "=7"},
    {10, "=8"},
    {11, "=7"},
    {12, "FX MC ST CU DW PR BA MS P1 QS QF BE SF"},
    {13, "FX MC SF ST CU DW PR BA MS P1 QS QF BE IM"},
    {14, "FX MC SF ST CU DW PR BA MS P2 MR QS BE IM SF"},
    {15, ""},
    {16, "FX MC ST SF CU DW PR BA MS P2 MR QS BE IM"},
    {17, "AD WS SE DS SC PF PX IM"},
    {18, "DA DR AD SC P1 IM"},
    {19, "=18"},
    {20, "=18"},
    {21, ""},
    {22, ""},
    {23, "=18"},
    {24, "FX MC"},
    {25, "AD QF SC P1 IM"},
    {26, "=25"},
    {27, "=25"},
    {28, "AD SC P1 IM"},
    {29, "DR FX MC SA ST RR PP DF WF AA RB PR BA MS P3 MR QS SF BE SC IM"},
    {30, "DR FX MC ST RR PP DF WF LF SS AA RB PR BA MS P3 MR QS SF BE SC IM"},
    {31, "=30"},
    {32, "DR FX MC ST RR PP DF WF LF SS AA RB PR BA MS P1 MR QS SF BE SC IM"},
    {33, "=32"},
    {34, "=32"},
    {35, "DR FX MC ST RR PP DF WF LF SS AA RB PR BA MS P1 MR QS SC BE IM"},
    {36, "ST RR CU DF BA SF BE"},
    {37, "ST CU DF BA SF BE"},
    {38, "ST PP BA SF BE"},
    {39, "=38"},
    {40, "ST PP DF WF LF SS RF SF BE"},
    {41, "ST PP DF WF LF SS RF BA SF BE"},
    {42, "MC ST RI CU DW DN LI SA BA PR MS P1 QT SF"},
    {43, "=42"},
    {44, "ST RI CU DW DN LI SA BA QT SF"},
    {45, "DN"},
    {46, "ST DW DN PP LF SS RF BA BE"},
    {47, "=41"},
    {48, ""},
    {49, "=41"},
    {50, "=41"},
    {51, "=41"},
    {52, "RI CU DW BK WA DN LI SA SF"},
    {53, "MC ST PR MS MR SF"},
    {54, "PV RI CU DW DN SF"},
    {55, "CU DW SF"},
    {56, "=55"},
    {57, "AD WS PF PX"},
    {58, "PP DF WF LF RF"},
    {59, "=3"},
    {60, ""},
    {61, "=7"},
    {62, "ST SF BE"},
    {63, "AD WS SC P1 IM"},
    {64, "ST"},
    {65, "ST PP DF BA WF LF SS RF SF"},
    {66, "MX AD0 WS QT SC DS QF PC PX"},
    {67, "DR AD SC P1"},
    {68, "=67"},
};

inline std::vector<std::string> steps_of(int kind) {
  std::string s = TABLE.at(kind);
  if (!s.empty() && s[0] == '=') return steps_of(std::stoi(s.substr(1)));
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string w; in >> w;) {
    if (w == "AD" || w == "AD0") {
      if (w == "AD") out.push_back("FX");
      for (const char *f : {"MC", "ST", "PP", "DF", "WF", "LF", "SS", "RF", "AA", "RB", "PR",
                            "BA", "MS", "MR", "QS", "SF", "BE"})
        out.push_back(f);
    } else {
      out.push_back(w);
    }
  }
  return out;
}

// What is left of the derived data (-1: the record holding the flag is gone).
struct derived {
  bool fixed, mipcopy, rowmat, splx, pivot, dual, dual_aux, swork, pprimal, factor, auxarrays,
      refiner, presolve, bar, search, mipwork, shared, qpsub, qpfactor, sift, benders, maps, ws,
      extra, scaled, filters, filter_entries, pool, saved_block;
  int solstat, rowmat_valid, marker, current, soln, work_flag, norms_valid, bk, wa, has_factor,
      pool_level, qpsub_current, qpsub_mark, struct_class;
  auto tie() const {
    return std::tie(fixed, mipcopy, rowmat, splx, pivot, dual, dual_aux, swork, pprimal, factor,
                    auxarrays, refiner, presolve, bar, search, mipwork, shared, qpsub, qpfactor,
                    sift, benders, maps, ws, extra, scaled, filters, filter_entries, pool,
                    saved_block, solstat, rowmat_valid, marker, current, soln, work_flag,
                    norms_valid, bk, wa, has_factor, pool_level, qpsub_current, qpsub_mark,
                    struct_class);
  }
  bool operator==(const derived &o) const { return tie() == o.tie(); }
};

inline std::ostream &operator<<(std::ostream &os, const derived &s) {
  return os << "fixed=" << s.fixed << " mipcopy=" << s.mipcopy << " rowmat=" << s.rowmat
            << " splx=" << s.splx << " pivot=" << s.pivot << " dual=" << s.dual
            << " dual_aux=" << s.dual_aux << " swork=" << s.swork << " pprimal=" << s.pprimal
            << " factor=" << s.factor << " aux=" << s.auxarrays << " refiner=" << s.refiner
            << " presolve=" << s.presolve << " bar=" << s.bar << " search=" << s.search
            << " mipwork=" << s.mipwork << " shared=" << s.shared << " qpsub=" << s.qpsub
            << " qpfactor=" << s.qpfactor << " sift=" << s.sift << " benders=" << s.benders
            << " maps=" << s.maps << " ws=" << s.ws << " extra=" << s.extra
            << " scaled=" << s.scaled << " filters=" << s.filters
            << " filter_entries=" << s.filter_entries << " pool=" << s.pool
            << " saved=" << s.saved_block << " solstat=" << s.solstat
            << " rowmat_valid=" << s.rowmat_valid << " marker=" << s.marker
            << " current=" << s.current << " soln=" << s.soln << " work_flag=" << s.work_flag
            << " norms_valid=" << s.norms_valid << " bk=" << s.bk << " wa=" << s.wa
            << " has_factor=" << s.has_factor << " pool_level=" << s.pool_level
            << " qpsub_current=" << s.qpsub_current << " qpsub_mark=" << s.qpsub_mark
            << " struct_class=" << s.struct_class;
}

inline derived observe(const klvlp *lp) {
  derived s{};
  const lp_data *d = lp->data;
  s.fixed = lp->fixed_lp;
  s.mipcopy = lp->mip_copy;
  s.rowmat = lp->price_rowmat;
  s.rowmat_valid = lp->price_rowmat ? lp->price_rowmat->valid : -1;
  s.marker = lp->node_link ? lp->node_link->marker : -2;
  s.splx = lp->splx;
  s.current = lp->splx ? lp->splx->current : -1;
  s.soln = lp->splx ? lp->splx->soln_present : -1;
  s.pivot = lp->splx && lp->splx->pivot_aux;
  s.dual = lp->dual_work;
  s.dual_aux = lp->dual_work && lp->dual_work->aux;
  s.work_flag = lp->dual_work ? lp->dual_work->work_flag : -1;
  s.norms_valid = lp->dual_work ? lp->dual_work->dual_norms->valid : -1;
  s.swork = lp->splx_work;
  s.bk = lp->splx_work ? lp->splx_work->bound_kinds_ok : -1;
  s.wa = lp->splx_work ? lp->splx_work->aux_ok : -1;
  s.pprimal = lp->price_primal;
  s.factor = lp->factor;
  s.has_factor = lp->factor ? lp->factor->has_factor : -1;
  s.auxarrays = lp->aux_arrays;
  s.refiner = lp->refiner_block;
  s.presolve = lp->presolve;
  s.bar = lp->bar;
  s.search = lp->mip && lp->mip->search;
  s.mipwork = lp->mip && lp->mip->work;
  s.shared = lp->mip && lp->mip->shared;
  s.qpsub = lp->qp && lp->qp->sub;
  s.qpfactor = lp->qp && lp->qp->factor_parts[0];
  s.qpsub_current = (lp->qp && lp->qp->sub && lp->qp->sub->splx) ? lp->qp->sub->splx->current : -1;
  s.qpsub_mark = (lp->qp && lp->qp->sub) ? lp->qp->sub->objscale->mark : -1;
  s.sift = lp->sift;
  s.benders = lp->benders;
  s.maps = d->orig_row && d->orig_col;
  s.ws = lp->warmstart;
  s.extra = lp->start_extra;
  s.scaled = d->rowscale;
  s.filters = lp->pool_filters;
  s.filter_entries = lp->pool_filters && lp->pool_filters->entries;
  s.pool = lp->pool;
  s.pool_level = lp->pool ? lp->pool->mod_level : -1;
  s.saved_block = d->disabled && d->disabled->saved_block;
  s.solstat = lp->solstat;
  s.struct_class = d->struct_class;
  return s;
}

inline void apply(derived &s, const std::string &step);

inline void apply_all(derived &s, const std::vector<std::string> &steps) {
  for (const std::string &st : steps) apply(s, st);
}

inline void apply(derived &s, const std::string &step) {
  if (step == "DR") s.saved_block = false;
  else if (step == "FX") s.fixed = false;
  else if (step == "MC") s.mipcopy = false;
  else if (step == "ST") s.solstat = 0;
  else if (step == "RR") { if (s.rowmat) { s.rowmat_valid = 0; s.marker = -1; } }
  else if (step == "RI") { if (s.rowmat) s.rowmat_valid = 0; }
  else if (step == "RF") { s.rowmat = false; s.rowmat_valid = -1; }
  else if (step == "CU") { if (s.splx) s.current = 0; }
  else if (step == "SA") { if (s.splx) s.soln = 0; }
  else if (step == "DW") { if (s.dual) s.work_flag = 0; }
  else if (step == "DN") { if (s.dual) s.norms_valid = 0; }
  else if (step == "DA") s.dual_aux = false;
  else if (step == "DF") { s.dual = s.dual_aux = false; s.work_flag = s.norms_valid = -1; }
  else if (step == "BK") { if (s.swork) s.bk = 0; }
  else if (step == "WA") { if (s.swork) s.wa = 0; }
  else if (step == "WF") { s.swork = false; s.bk = s.wa = -1; }
  else if (step == "PP") s.pprimal = false;
  else if (step == "LF") { s.factor = false; s.has_factor = -1; }
  else if (step == "LI") { if (s.factor) s.has_factor = 0; }
  else if (step == "SS") { s.splx = s.pivot = false; s.current = s.soln = -1; }
  else if (step == "PV") s.pivot = false;
  else if (step == "AA") s.auxarrays = false;
  else if (step == "RB") s.refiner = false;
  else if (step == "PR") s.presolve = false;
  else if (step == "BA") s.bar = false;
  else if (step == "MS") s.search = false;
  else if (step[0] == 'P' && step.size() == 2 && step[1] >= '1' && step[1] <= '3') {
    if (s.pool) s.pool_level = std::max(s.pool_level, step[1] - '0');
  }
  else if (step == "MR") s.shared = false;
  else if (step == "QS") { s.qpsub = false; s.qpsub_current = s.qpsub_mark = -1; }
  else if (step == "QF") s.qpfactor = false;
  else if (step == "QT") { if (s.qpsub && s.qpsub_current >= 0) s.qpsub_current = 0; }
  else if (step == "QM") { if (s.qpsub) s.qpsub_mark = 0; }
  else if (step == "SF") s.sift = false;
  else if (step == "BE") s.benders = false;
  else if (step == "SC") s.struct_class = -1;
  else if (step == "IM") s.maps = false;
  else if (step == "WS") s.ws = false;
  else if (step == "SE") s.extra = false;
  else if (step == "DS") {
    if (s.scaled) apply_all(s, steps_of(LPCHG_SCALING));
    s.scaled = false;
  }
  else if (step == "PF") s.filters = s.filter_entries = false;
  else if (step == "PC") s.filter_entries = false;
  else if (step == "PX") { s.pool = false; s.pool_level = -1; }
  else if (step == "MX") s.search = s.mipwork = false;
  else FAIL() << "unknown step " << step;
}

struct derived_fixture : ::testing::Test {
  lp_test::env_holder h;
  mip_shared *shared = nullptr;

  template <class T> T *record() { return (T *)env_calloc(h.env, 1, sizeof(T)); }
  template <class T> T *array(int n) { return (T *)env_calloc(h.env, n, sizeof(T)); }

  // A problem holding one of every derived record, each flag set.
  klvlp *populated() {
    klvlp *lp = lp_fixture::build(h.env, lp_fixture::simple("LEG", 3));
    int st = 0;
    lp_data *d = lp->data;
    lp->solstat = 1;
    d->struct_class = 3;
    lp->fixed_lp = lp_create(h.env, &st, "fixed");
    lp->mip_copy = lp_create(h.env, &st, "mipcopy");
    lp->price_rowmat = record<price_row_matrix>();
    lp->price_rowmat->valid = 1;
    lp->price_rowmat->partition_starts = array<int64_t>(4);
    lp->node_link = record<lp_nodelp_link>();
    lp->node_link->marker = 7;
    EXPECT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_PRIMAL), 0);
    lp->splx->current = 1;
    lp->splx->soln_present = 1;
    lp->splx->pivot_aux = array<int>(4);
    lp->dual_work = record<dual_work>();
    lp->dual_work->work_flag = 1;
    lp->dual_work->dual_norms = record<dual_norm_record>();
    lp->dual_work->dual_norms->valid = 1;
    lp->dual_work->aux = array<double>(3);
    EXPECT_EQ(lp_init_splx_work(h.env, lp, 3, 0.01), 0);
    lp->splx_work->bound_kinds_ok = 1;
    lp->splx_work->aux_ok = 1;
    lp->price_primal = record<price_primal_work>();
    EXPECT_EQ(lu_create_factor(h.env, lp), 0);
    lp->factor->has_factor = 1;
    lp->aux_arrays = record<lp_aux_arrays>();
    lp->aux_arrays->arrays[2] = array<int>(2);
    lp->refiner_block = record<refiner_block>();
    lp->presolve = record<pre_record>();
    lp->presolve->state = PRE_STATE_VALID;
    lp->presolve->presolved = lp_create(h.env, &st, "presolved");
    lp->bar = record<bar_state>();
    lp->mip = record<mip_ext>();
    lp->mip->search = record<mip_search>();
    lp->mip->work = array<int>(2);
    lp->mip->order = record<mip_order>();
    shared = record<mip_shared>();
    pthread_mutex_init(&shared->mutex, nullptr);
    shared->users = 2;
    lp->mip->shared = shared;
    lp->pool = record<solpool_store>();
    lp->pool->enabled = 1;
    lp->pool->usable = 1;
    lp->pool_filters = record<solpool_filterset>();
    lp->pool_filters->entries = array<int>(2);
    lp->qp = record<qp_data>();
    lp->qp->sub = lp_create(h.env, &st, "qpsub");
    EXPECT_EQ(lp_new_splx_state(h.env, lp->qp->sub, SPLX_METHOD_PRIMAL), 0);
    lp->qp->sub->splx->current = 1;
    lp->qp->sub->objscale = record<qp_objscale>();
    lp->qp->sub->objscale->mark = 1;
    lp->qp->factor_parts[0] = array<double>(2);
    lp->sift = record<sift_work>();
    lp->sift->work_lp = lp_create(h.env, &st, "sift");
    lp->benders = record<benders_record>();
    d->orig_row = array<int>(d->rowspace);
    d->orig_col = array<int>(d->colspace);
    EXPECT_EQ(lp_new_warmstart(h.env, lp), 0);
    lp->start_extra = record<lp_start_extra>();
    lp->start_extra->values = array<double>(2);
    // Scaled with unit factors, so that unscaling changes no value.
    d->rowscale = array<double>(d->rowspace);
    d->colscale = array<double>(d->colspace);
    for (int i = 0; i < d->rowspace; i++) d->rowscale[i] = 1.0;
    for (int j = 0; j < d->colspace; j++) d->colscale[j] = 1.0;
    d->rowscale_act = d->rowscale;
    d->colscale_act = d->colscale;
    d->scale_mode = 1;
    EXPECT_EQ(splx_disabled_rows_create(h.env, lp, &d->disabled), 0);
    d->disabled->saved_block = array<double>(4);
    return lp;
  }

  void TearDown() override {
    if (shared) {
      EXPECT_EQ(shared->users, 1);
      pthread_mutex_destroy(&shared->mutex);
      env_free(h.env, shared);
    }
  }
};

}  // namespace lp_derived
