// Query operations of the exported interface: problem data (vectors, matrix
// columns and rows, coefficients, names and their look-up, counts, objective
// sense, offset and problem type), solution status texts, the present
// solution, iteration and superbasic counts, quality getters, and the
// problem statistics and nonzero histogram.  One implementation per
// operation serves the three layers (templates over the layer's types).
#include <cstring>

#include "api/frame.h"
#include "api/names_out.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "lp/lpstate.h"
#include "lp/quality.h"
#include "util/utf8.h"

namespace {

// A vector of a range read by a core that checks the range itself.
template <class T, class Core>
int range_vector(KLVCENVptr env, KLVCLPptr lp, T *out, int begin, int end, Core core) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(out);
  if (f.ok()) f.status = core(f.env(), w, out, begin, end);
  return f.reported();
}

// A vector over a range that the wrapper checks against the count shown
// (pending items included) under the operation's name.
template <class T, class Core>
int checked_range_vector(KLVCENVptr env, KLVCLPptr lp, T *out, int begin, int end,
                         const char *name, bool rows, Core core) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(out);
  if (f.ok())
    f.range(name, begin, end, rows ? lp_get_numrows(f.env(), w) : lp_get_numcols(f.env(), w));
  if (f.ok()) f.status = core(f.env(), w, out, begin, end);
  return f.reported();
}

// KLVgetcols and KLVgetrows in a layer: 64-bit scratch for the begins of the
// 32-bit layers, narrowing of the begins, count and surplus afterwards.
template <class Layer, class Core>
int matrix_vectors(KLVCENVptr env, KLVCLPptr lp, typename Layer::nnz_t *nzcnt_p,
                   typename Layer::nnz_t *beg, int *ind, double *val,
                   typename Layer::nnz_t space, typename Layer::nnz_t *surplus_p, int begin,
                   int end, const char *op, bool rows, Core core) {
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok())
    f.range(api_name<Layer>(op), begin, end,
            rows ? lp_get_numrows(f.env(), w) : lp_get_numcols(f.env(), w));
  const int64_t n = end >= begin ? (int64_t)end - begin + 1 : 0;
  int64_t *beg64 = f.out64(beg, n);
  int64_t nz = 0, surplus = 0;
  if (f.ok())
    f.status = core(f.env(), w, nzcnt_p ? &nz : nullptr, beg64, ind, val, (int64_t)space,
                    surplus_p ? &surplus : nullptr, begin, end);
  f.narrow(beg, beg64, n);
  f.store(nzcnt_p, nz);
  f.store(surplus_p, surplus);
  return f.reported_surplus(space);
}

// Names of a range of rows or columns in the API encoding.
template <class Size, class Core>
int range_names(KLVCENVptr env, KLVCLPptr lp, char **names, char *store, Size storespace,
                Size *surplus_p, int begin, int end, bool rows, Core core) {
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.prepared(w);
  // The range is tested before any scratch is sized by it.
  if (f.ok())
    f.range(rows ? "KLVgetrowname" : "KLVgetcolname", begin, end,
            rows ? w->data->nrows : w->data->ncols);
  const int64_t space = storespace;
  if (f.ok() && space != 0 && (!names || !store)) f.status = KLVERR_NULL_POINTER;
  return api_names_out(f, w, names, store, space, surplus_p, begin, end, core);
}

// Name look-up; 1210 is returned without a message.
template <class Core>
int name_lookup(KLVCENVptr env, KLVCLPptr lp, const char *name, int *index, bool rows,
                Core core) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp, true);
  f.prepared(w);
  if (f.ok() && !(rows ? lp_has_rownames(w) : lp_has_colnames(w))) f.status = KLVERR_NO_NAMES;
  f.required(name);
  f.required(index);
  const char *u = f.name(name);
  if (f.ok()) f.status = core(f.env(), w, u, index);
  if (f.status == KLVERR_NAME_NOT_FOUND) return f.silent();
  return f.reported();
}

// A count read from the simplex state, returned as the layer's value.
template <class R, class Core>
R count_value(KLVCENVptr env, KLVCLPptr lp, Core core, bool tolerant = false) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp, tolerant);
  int64_t v = 0;
  if (f.ok()) {
    int st = 0;
    v = core(f.env(), w, &st);
    f.status = st;
  }
  return f.value<R>(v);
}

template <class R> R splx_counter(KLVCENVptr env, KLVCLPptr lp, int which) {
  return count_value<R>(env, lp, [which](klvenv *e, klvlp *w, int *st) {
    return lp_get_splx_counter(e, w, which, st);
  });
}

// KLVgetcols and KLVgetrows in each layer.
template <class L, class N>
int getcols(KLVCENVptr env, KLVCLPptr lp, N *nzcnt_p, N *cmatbeg, int *cmatind, double *cmatval,
            N cmatspace, N *surplus_p, int begin, int end) {
  return matrix_vectors<L>(env, lp, nzcnt_p, cmatbeg, cmatind, cmatval, cmatspace, surplus_p,
                           begin, end, "getcols", false, lp_get_cols);
}
template <class L, class N>
int getrows(KLVCENVptr env, KLVCLPptr lp, N *nzcnt_p, N *rmatbeg, int *rmatind, double *rmatval,
            N rmatspace, N *surplus_p, int begin, int end) {
  return matrix_vectors<L>(env, lp, nzcnt_p, rmatbeg, rmatind, rmatval, rmatspace, surplus_p,
                           begin, end, "getrows", true, lp_get_rows);
}

using lp_count_core = int64_t (*)(klvenv *, klvlp *, int *);

template <class Layer, lp_count_core Core>
typename Layer::cnt_t count_in_layer(KLVCENVptr env, KLVCLPptr lp) {
  return count_value<typename Layer::cnt_t>(env, lp, Core);
}
template <class Layer> typename Layer::cnt_t itcnt(KLVCENVptr env, KLVCLPptr lp) {
  return count_in_layer<Layer, lp_get_itcnt>(env, lp);
}
template <class Layer> typename Layer::cnt_t baritcnt(KLVCENVptr env, KLVCLPptr lp) {
  return count_in_layer<Layer, lp_get_baritcnt>(env, lp);
}
template <class Layer> typename Layer::cnt_t phase1cnt(KLVCENVptr env, KLVCLPptr lp) {
  return count_in_layer<Layer, lp_get_phase1cnt>(env, lp);
}
// Sifting and crossover counters, by their number in the simplex record.
template <int Which> struct splx_count {
  template <class Layer> static typename Layer::cnt_t get(KLVCENVptr env, KLVCLPptr lp) {
    return splx_counter<typename Layer::cnt_t>(env, lp, Which);
  }
};
}  // namespace

extern "C" {

// ---------------------------------------------------------------- problem data

int klvop_getobj(KLVCENVptr env, KLVCLPptr lp, double *obj, int begin, int end) {
  return range_vector(env, lp, obj, begin, end, lp_get_obj);
}
int klvop_getrhs(KLVCENVptr env, KLVCLPptr lp, double *rhs, int begin, int end) {
  return range_vector(env, lp, rhs, begin, end, lp_get_rhs);
}
int klvop_getsense(KLVCENVptr env, KLVCLPptr lp, char *sense, int begin, int end) {
  return range_vector(env, lp, sense, begin, end, lp_get_sense);
}
int klvop_getlb(KLVCENVptr env, KLVCLPptr lp, double *lb, int begin, int end) {
  return range_vector(env, lp, lb, begin, end, lp_get_lb);
}
int klvop_getub(KLVCENVptr env, KLVCLPptr lp, double *ub, int begin, int end) {
  return range_vector(env, lp, ub, begin, end, lp_get_ub);
}
int klvop_getrngval(KLVCENVptr env, KLVCLPptr lp, double *rngval, int begin, int end) {
  return checked_range_vector(env, lp, rngval, begin, end, "KLVgetrngval", true, lp_get_rngval);
}

KLVOP_LAYERED_TAGGED_getcols(getcols)
KLVOP_LAYERED_TAGGED_getrows(getrows)

int klvop_getcoef(KLVCENVptr env, KLVCLPptr lp, int i, int j, double *coef_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(coef_p);
  if (f.ok() && (i < -1 || i >= lp_get_numrows(f.env(), w) || j < -2 ||
                 j >= lp_get_numcols(f.env(), w)))
    f.status = KLVERR_INDEX_RANGE;
  if (f.ok()) f.status = lp_get_coef(f.env(), w, i, j, coef_p);
  return f.reported();
}

int klvop_getnumnz_P(KLVCENVptr env, KLVCLPptr lp) {
  return count_value<int>(env, lp, lp_get_numnz, true);
}
int klvop_getnumnz_S(KLVCENVptr env, KLVCLPptr lp) {
  return count_value<int>(env, lp, lp_get_numnz, true);
}
KLVLONG klvop_getnumnz_L(KLVCENVptr env, KLVCLPptr lp) {
  return count_value<KLVLONG>(env, lp, lp_get_numnz, true);
}

int klvop_getobjoffset(KLVCENVptr env, KLVCLPptr lp, double *objoffset_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.required(objoffset_p);
  if (f.ok()) f.status = lp_get_objoffset(f.env(), w, objoffset_p);
  return f.reported();
}

int klvop_getobjsen(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  return f.value<int>(f.ok() ? w->data->objsen : 0);
}

int klvop_getprobtype(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  return f.value<int>(f.ok() ? lp->probtype : 0, -1);
}

#define KLV_NAME_OPS(LAYER, SIZE)                                                              \
  int klvop_getprobname_##LAYER(KLVCENVptr env, KLVCLPptr lp, char *buf, SIZE space,          \
                                SIZE *surplus_p) {                                            \
    return api_single_name_out(env, lp, buf, space, surplus_p, lp_get_probname);                     \
  }                                                                                            \
  int klvop_getobjname_##LAYER(KLVCENVptr env, KLVCLPptr lp, char *buf, SIZE space,           \
                               SIZE *surplus_p) {                                             \
    return api_single_name_out(env, lp, buf, space, surplus_p, lp_get_objname);                      \
  }                                                                                            \
  int klvop_getcolname_##LAYER(KLVCENVptr env, KLVCLPptr lp, char **name, char *store,        \
                               SIZE space, SIZE *surplus_p, int begin, int end) {             \
    return range_names(env, lp, name, store, space, surplus_p, begin, end, false,             \
                       lp_get_colname);                                                        \
  }                                                                                            \
  int klvop_getrowname_##LAYER(KLVCENVptr env, KLVCLPptr lp, char **name, char *store,        \
                               SIZE space, SIZE *surplus_p, int begin, int end) {             \
    return range_names(env, lp, name, store, space, surplus_p, begin, end, true,              \
                       lp_get_rowname);                                                        \
  }
KLV_NAME_OPS(P, int)
KLV_NAME_OPS(S, KLVLONG)
KLV_NAME_OPS(L, KLVLONG)
#undef KLV_NAME_OPS

int klvop_getcolindex(KLVCENVptr env, KLVCLPptr lp, char const *lname_str, int *index_p) {
  return name_lookup(env, lp, lname_str, index_p, false, lp_get_colindex);
}
int klvop_getrowindex(KLVCENVptr env, KLVCLPptr lp, char const *lname_str, int *index_p) {
  return name_lookup(env, lp, lname_str, index_p, true, lp_get_rowindex);
}

// ---------------------------------------------------------------- status texts

char const *klvop_getstatstring(KLVCENVptr env, int statind, char *buffer_str) {
  api_frame f(env);
  if (f.check() || !buffer_str) return nullptr;
  if (!lp_stat_string(statind, buffer_str)) return nullptr;
  if (text_from_utf8_inplace(f.env(), buffer_str)) return nullptr;
  return buffer_str;
}

// ---------------------------------------------------------------- solution

int klvop_solution(KLVCENVptr env, KLVCLPptr lp, int *lpstat_p, double *objval_p, double *x,
                   double *pi, double *slack, double *dj) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok()) f.status = lp_solution(f.env(), w, lpstat_p, objval_p, x, pi, slack, dj);
  return f.reported();
}

int klvop_solninfo(KLVCENVptr env, KLVCLPptr lp, int *solnmethod_p, int *solntype_p,
                   int *pfeasind_p, int *dfeasind_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok()) f.status = lp_solninfo(f.env(), w, solnmethod_p, solntype_p, pfeasind_p, dfeasind_p);
  return f.reported();
}

int klvop_getobjval(KLVCENVptr env, KLVCLPptr lp, double *objval_p) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  if (f.ok()) f.status = lp_get_objval(f.env(), w, objval_p);
  return f.reported();
}

int klvop_getx(KLVCENVptr env, KLVCLPptr lp, double *x, int begin, int end) {
  return range_vector(env, lp, x, begin, end, lp_get_x);
}
int klvop_getpi(KLVCENVptr env, KLVCLPptr lp, double *pi, int begin, int end) {
  return range_vector(env, lp, pi, begin, end, lp_get_pi);
}
int klvop_getdj(KLVCENVptr env, KLVCLPptr lp, double *dj, int begin, int end) {
  return range_vector(env, lp, dj, begin, end, lp_get_dj);
}
int klvop_getslack(KLVCENVptr env, KLVCLPptr lp, double *slack, int begin, int end) {
  return checked_range_vector(env, lp, slack, begin, end, "KLVgetslack", true, lp_get_slack);
}
int klvop_getax(KLVCENVptr env, KLVCLPptr lp, double *x, int begin, int end) {
  return checked_range_vector(env, lp, x, begin, end, "KLVgetax", true, lp_get_ax);
}
int klvop_getrowinfeas(KLVCENVptr env, KLVCLPptr lp, double const *x, double *infeasout,
                       int begin, int end) {
  return checked_range_vector(env, lp, infeasout, begin, end, "KLVgetrowinfeas", true,
                              [x](klvenv *e, klvlp *w, double *out, int b, int en) {
                                return lp_get_rowinfeas(e, w, x, out, b, en);
                              });
}
int klvop_getcolinfeas(KLVCENVptr env, KLVCLPptr lp, double const *x, double *infeasout,
                       int begin, int end) {
  return checked_range_vector(env, lp, infeasout, begin, end, "KLVgetcolinfeas", false,
                              [x](klvenv *e, klvlp *w, double *out, int b, int en) {
                                return lp_get_colinfeas(e, w, x, out, b, en);
                              });
}

int klvop_getstat(KLVCENVptr env, KLVCLPptr lp) {
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  f.prepared(w);
  return f.value<int>(f.ok() ? w->solstat : 0);
}

int klvop_getmethod(KLVCENVptr env, KLVCLPptr lp) {
  return count_value<int>(env, lp, lp_get_method);
}

// ---------------------------------------------------------------- counts

KLVOP_LAYERED_TAGGED_getitcnt(itcnt)
KLVOP_LAYERED_TAGGED_getbaritcnt(baritcnt)
KLVOP_LAYERED_TAGGED_getphase1cnt(phase1cnt)

KLVOP_LAYERED_TAGGED_getsiftitcnt(splx_count<0>::get)
KLVOP_LAYERED_TAGGED_getsiftphase1cnt(splx_count<1>::get)
KLVOP_LAYERED_TAGGED_getcrossppushcnt(splx_count<2>::get)
KLVOP_LAYERED_TAGGED_getcrosspexchcnt(splx_count<3>::get)
KLVOP_LAYERED_TAGGED_getcrossdpushcnt(splx_count<4>::get)
KLVOP_LAYERED_TAGGED_getcrossdexchcnt(splx_count<5>::get)
#undef KLV_COUNTER_OPS

int klvop_getpsbcnt(KLVCENVptr env, KLVCLPptr lp) {
  return count_value<int>(env, lp, lp_get_psbcnt);
}
int klvop_getdsbcnt(KLVCENVptr env, KLVCLPptr lp) {
  return count_value<int>(env, lp, lp_get_dsbcnt);
}

// ---------------------------------------------------------------- quality

int klvop_getsolnpooldblquality(KLVCENVptr env, KLVCLPptr lp, int soln, double *quality_p,
                                int what) {
  api_frame f(env);
  klvlp *w = const_cast<klvlp *>(lp);
  f.check_query(lp, &w);
  f.required(quality_p);
  if (f.ok()) f.status = lp_get_solnpool_dbl_quality(f.env(), w, soln, quality_p, what);
  return f.reported();
}

int klvop_getsolnpoolintquality(KLVCENVptr env, KLVCLPptr lp, int soln, int *quality_p,
                                int what) {
  api_frame f(env);
  klvlp *w = const_cast<klvlp *>(lp);
  f.check_query(lp, &w);
  f.required(quality_p);
  if (f.ok()) f.status = lp_get_solnpool_int_quality(f.env(), w, soln, quality_p, what);
  return f.reported();
}

// ---------------------------------------------------------------- statistics

KLVAPI int KLVEgetprobstats(
    KLVCENVptr env, KLVCLPptr lp, int *stat3_p, int *stat4_p, int *stat5_p, int *stat6_p,
    int *stat7_p, int *stat8_p, int *stat9_p, int *stat10_p, int *stat11_p, int *stat12_p,
    int *stat13_p, int *stat14_p, int *stat15_p, int *stat16_p, int *stat17_p, int *stat18_p,
    int *stat19_p, int *stat20_p, int *stat21_p, int *stat22_p, int *stat23_p, int *stat24_p,
    int *stat25_p, int *stat26_p, int *stat27_p, int *stat28_p, int *stat29_p, int *stat30_p,
    int *stat31_p, int *stat32_p, int *stat33_p, int *stat34_p, int *stat35_p,
    double *stat36_p, double *stat37_p, double *stat38_p, double *stat39_p, double *stat40_p,
    double *stat41_p, double *stat42_p, double *stat43_p, double *stat44_p, double *stat45_p,
    double *stat46_p, double *stat47_p, double *stat48_p, double *stat49_p, double *stat50_p,
    double *stat51_p, double *stat52_p, double *stat53_p, double *stat54_p, double *stat55_p,
    double *stat56_p, double *stat57_p, double *stat58_p, double *stat59_p, double *stat60_p,
    double *stat61_p, double *stat62_p, double *stat63_p, double *stat64_p, double *stat65_p,
    int *stat66_p, int *stat67_p, int *stat68_p, int *stat69_p, int *stat70_p, int *stat71_p,
    int *stat72_p, int *stat73_p, int *stat74_p, int *stat75_p, int *stat76_p, int *stat77_p,
    int *stat78_p, int *stat79_p, int *stat80_p, int *stat81_p, int *stat82_p, int *stat83_p,
    int *stat84_p, int *stat85_p, int *stat86_p) {
  // Output slots by argument number (3..86).
  int *ints[87] = {nullptr, nullptr, nullptr, stat3_p, stat4_p, stat5_p, stat6_p, stat7_p,
                   stat8_p, stat9_p, stat10_p, stat11_p, stat12_p, stat13_p, stat14_p, stat15_p,
                   stat16_p, stat17_p, stat18_p, stat19_p, stat20_p, stat21_p, stat22_p,
                   stat23_p, stat24_p, stat25_p, stat26_p, stat27_p, stat28_p, stat29_p,
                   stat30_p, stat31_p, stat32_p, stat33_p, stat34_p, stat35_p};
  double *dbls[87] = {};
  double *d36[] = {stat36_p, stat37_p, stat38_p, stat39_p, stat40_p, stat41_p, stat42_p,
                   stat43_p, stat44_p, stat45_p, stat46_p, stat47_p, stat48_p, stat49_p,
                   stat50_p, stat51_p, stat52_p, stat53_p, stat54_p, stat55_p, stat56_p,
                   stat57_p, stat58_p, stat59_p, stat60_p, stat61_p, stat62_p, stat63_p,
                   stat64_p, stat65_p};
  int *i66[] = {stat66_p, stat67_p, stat68_p, stat69_p, stat70_p, stat71_p, stat72_p,
                stat73_p, stat74_p, stat75_p, stat76_p, stat77_p, stat78_p, stat79_p,
                stat80_p, stat81_p, stat82_p, stat83_p, stat84_p, stat85_p, stat86_p};
  for (int a = 36; a <= 65; a++) dbls[a] = d36[a - 36];
  for (int a = 66; a <= 86; a++) ints[a] = i66[a - 66];
  // Counts kept in 64 bits and stored saturated.
  static const int wide[] = {7, 22, 27, 28, 31, 68, 71, 78, 84, 86};
  auto zero_wide = [&] {
    for (int a : wide)
      if (ints[a]) *ints[a] = 0;
  };
  klvenv *e = api_frame_env(env);
  if (!e || !env_is_valid(e)) {
    zero_wide();
    return KLVERR_NO_ENVIRONMENT;
  }
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  for (int a = 3; a <= 86 && f.ok(); a++)
    if (lp_stats_is_double(a) ? !dbls[a] : !ints[a]) f.status = KLVERR_NULL_POINTER;
  if (!f.ok()) {
    zero_wide();
    return f.reported();
  }
  lp_prob_stats s;
  int st = lp_get_prob_stats(f.env(), const_cast<klvlp *>(lp), &s);
  bool overflow = false;
  for (int a = 3; a <= 86; a++) {
    bool is_wide = false;
    for (int w : wide) is_wide = is_wide || w == a;
    if (a < s.valid_from) {
      if (is_wide) *ints[a] = 0;
      continue;
    }
    if (lp_stats_is_double(a)) {
      *dbls[a] = s.value[a];
    } else if (util_int64_to_int(s.count[a], ints[a])) {
      overflow = true;
    }
  }
  if (st) return 1;
  return overflow ? KLVERR_OVERFLOW : 0;
}

KLVAPI int KLVEgethist(KLVCENVptr env, KLVCLPptr lp, int key, int *hist) {
  klvenv *e = api_frame_env(env);
  if (!e || env_check(e, lp) || !lp_is_valid(lp)) return 1;
  return lp_get_hist(e, const_cast<klvlp *>(lp), key, hist) ? 1 : 0;
}

}  // extern "C"
