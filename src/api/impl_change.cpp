// Exported operations that change a problem in place (bounds, right-hand
// sides, senses, ranges, objective, names, coefficients), clone it, remove
// its small coefficients and free its primal norms.  Shared by the three
// layers: only chgcoeflist has a layer-specific count type.
#include "api/frame.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "util/argcheck.h"

// The problem-type change belongs to the MIP data (mip/mipext.h); without it
// KLVchgprobtype answers 1811.
#pragma weak mip_chg_probtype

namespace {

// E, V and S: environment with the problem, a valid problem, a single one.
void check_single(api_frame &f, const klvlp *lp) {
  f.check(lp);
  f.valid(lp);
  f.single(lp);
}

// A list change: E, V, S, a count that is not negative, the required arrays
// (`arrays` false when one of them is null), then the core.
template <class Core>
int list_change(KLVCENVptr env, KLVLPptr lp, int64_t cnt, bool arrays, Core core) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(cnt);
  if (!arrays) f.fail(KLVERR_NULL_POINTER);
  if (f.ok()) f.status = core(f.env());
  return f.reported();
}

// A list of renamed items: the names are converted after the checks.
template <class Core>
int rename_change(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices,
                  char const *const *newname, Core core) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(cnt);
  f.required(indices);
  f.required(newname);
  const char *const *names = f.names(newname, cnt);
  if (f.ok()) f.status = core(f.env(), names);
  return f.reported();
}

template <class Count>
int chgcoeflist(KLVCENVptr env, KLVLPptr lp, Count cnt, int const *rows, int const *cols,
                double const *vals) {
  return list_change(env, lp, (int64_t)cnt, true, [&](klvenv *e) {
    return lp_chg_coeflist(e, lp, (int64_t)cnt, rows, cols, vals);
  });
}

}  // namespace

extern "C" {

int klvop_chgbds(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices, char const *lu,
                 double const *bd) {
  return list_change(env, lp, cnt, indices && lu && bd,
                     [&](klvenv *e) { return lp_chg_bds(e, lp, cnt, indices, lu, bd); });
}

int klvop_tightenbds(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices, char const *lu,
                     double const *bd) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.nonnegative(cnt);
  if (f.ok()) f.status = lp_tighten_bds(f.env(), lp, cnt, indices, lu, bd);
  return f.reported();
}

int klvop_chgrhs(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices,
                 double const *values) {
  return list_change(env, lp, cnt, indices && values,
                     [&](klvenv *e) { return lp_chg_rhs(e, lp, cnt, indices, values); });
}

int klvop_chgsense(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices, char const *sense) {
  return list_change(env, lp, cnt, indices && sense,
                     [&](klvenv *e) { return lp_chg_sense(e, lp, cnt, indices, sense); });
}

int klvop_chgrngval(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices,
                    double const *values) {
  return list_change(env, lp, cnt, indices && values,
                     [&](klvenv *e) { return lp_chg_rngval(e, lp, cnt, indices, values); });
}

int klvop_chgobj(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices,
                 double const *values) {
  return list_change(env, lp, cnt, true,
                     [&](klvenv *e) { return lp_chg_obj(e, lp, cnt, indices, values); });
}

int klvop_prechgobj(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices,
                    double const *values) {
  return list_change(env, lp, cnt, indices && values,
                     [&](klvenv *e) { return lp_pre_chg_obj(e, lp, cnt, indices, values); });
}

int klvop_chgobjsen(KLVCENVptr env, KLVLPptr lp, int maxormin) {
  return list_change(env, lp, 0, true,
                     [&](klvenv *e) { return lp_chg_objsen(e, lp, maxormin); });
}

int klvop_chgobjoffset(KLVCENVptr env, KLVLPptr lp, double offset) {
  return list_change(env, lp, 0, true,
                     [&](klvenv *e) { return lp_chg_objoffset(e, lp, offset); });
}

int klvop_chgcoef(KLVCENVptr env, KLVLPptr lp, int i, int j, double newvalue) {
  return list_change(env, lp, 0, true, [&](klvenv *e) {
    if (check_data_enabled(e))
      if (int st = check_doubles_finite(e, 1, &newvalue)) return st;
    return lp_chg_coef(e, lp, i, j, newvalue);
  });
}

KLVOP_LAYERED_chgcoeflist(chgcoeflist)

int klvop_chgrowname(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices,
                     char const *const *newname) {
  return rename_change(env, lp, cnt, indices, newname, [&](klvenv *e, const char *const *n) {
    return lp_chg_rowname(e, lp, cnt, indices, n);
  });
}

int klvop_chgcolname(KLVCENVptr env, KLVLPptr lp, int cnt, int const *indices,
                     char const *const *newname) {
  return rename_change(env, lp, cnt, indices, newname, [&](klvenv *e, const char *const *n) {
    return lp_chg_colname(e, lp, cnt, indices, n);
  });
}

int klvop_chgname(KLVCENVptr env, KLVLPptr lp, int key, int ij, char const *newname_str) {
  api_frame f(env);
  check_single(f, lp);
  f.nonnegative(ij);
  f.required(newname_str);
  const char *name = f.name(newname_str);
  if (f.ok()) f.status = lp_chg_name(f.env(), lp, key, ij, name);
  return f.reported();
}

int klvop_delnames(KLVCENVptr env, KLVLPptr lp) {
  return list_change(env, lp, 0, true, [&](klvenv *e) { return lp_del_names(e, lp); });
}

int klvop_chgprobtype(KLVCENVptr env, KLVLPptr lp, int type) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  if (f.ok())
    f.status = mip_chg_probtype ? mip_chg_probtype(f.env(), lp, type, nullptr)
                                : KLVERR_UNSUPPORTED_OPERATION;
  return f.reported();
}

KLVLPptr klvop_cloneprob(KLVCENVptr env, KLVCLPptr lp, int *status_p) {
  api_frame f(env);
  // The source is checked against the environment too: a problem of another
  // environment is refused (1806), never cloned into this one.
  f.check(lp);
  f.valid(lp);
  klvlp *clone = nullptr;
  if (f.ok()) clone = lp_clone(f.env(), const_cast<klvlp *>(lp), &f.status);
  return f.pointer(clone, status_p);
}

int klvop_cleanup(KLVCENVptr env, KLVLPptr lp, double eps) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  if (f.ok()) f.status = lp_cleanup(f.env(), lp, eps);
  return f.reported();
}

int klvop_killpnorms(KLVENVptr env, KLVLPptr lp) {
  api_frame f(env);
  check_single(f, lp);
  if (f.ok()) f.status = lp_kill_pnorms(f.env(), lp);
  return f.silent();
}

}  // extern "C"
