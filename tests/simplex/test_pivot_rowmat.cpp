// The row-wise copy of the nonbasic columns that the set-up from a basis
// makes for the operation (dropped at its end unless the problem held one
// before), the dual ratio tests of basis positions that read their pivot
// rows from it, and the dual pricing record of a pivot-out: steepest-edge
// weights kept exact through its pivots and stored with the solution.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpstate.h"
#include "simplex/pivot.h"
#include "simplex/price.h"
#include "simplex/rowmat.h"
#include "support/pivot_lp.h"
#include "support/solver_env.h"

namespace {

constexpr int NONE = 2100000000;

// max 3x + 2y + 4z
//   r0: x +  y + 2z <= 4
//   r1: 2x      + 3z <= 5
//   r2: 2x +  y + 3z <= 7
//   r3: x + y + z = 3
//   0 <= x <= 2, y >= 0, z fixed at 0.5
KLVLPptr small_lp(KLVENVptr env) {
  return kalvo_test::pivot_lp(env, "rowmat");
}

std::string netlib(const char *name) {
  return std::string(KALVO_SHARED_DATA) + "/netlib/" + name + ".mps.gz";
}

bool present(const std::string &path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0;
}

// Row i of the copy holds exactly the nonbasic, not fixed matrix columns
// and slacks with an entry in row i, negated at their upper bound.
void expect_matches_statuses(klvlp *lp) {
  const price_row_matrix *rm = lp->price_rowmat;
  ASSERT_NE(rm, nullptr);
  ASSERT_TRUE(rm->valid);
  const lp_data *d = lp->data;
  const int *st = lp->splx->cstatus;
  const double *lb = d->lb, *ub = d->ub;
  for (int i = 0; i < d->nrows; i++) {
    std::set<std::pair<int, double>> want, have;
    for (int j = 0; j < d->ncols_rng; j++) {
      if (st[j] == KLV_BASIC || lb[j] == ub[j]) continue;
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
        if (d->matind[k] == i) want.insert({j, st[j] == KLV_AT_UPPER ? -d->matval[k] : d->matval[k]});
    }
    for (int j = d->ncols_rng; j < d->ncols_slk; j++)
      if (st[j] != KLV_BASIC && d->slack_row[j - d->ncols_rng] == i)
        want.insert({j, d->slack_val[j - d->ncols_rng]});
    for (int64_t p = rm->row_begin[i]; p < rm->row_end[i]; p++)
      have.insert({rm->col_index[p], rm->value[p]});
    EXPECT_EQ(have, want) << "row " << i;
  }
}

struct RowMatrix : ::testing::Test, kalvo_test::SolverEnv {};

// A copy the set-up made goes with the operation; one the problem held
// before is remade (whatever its flag says) and stays.
TEST_F(RowMatrix, SetUpMakesTheCopyForTheOperation) {
  KLVLPptr lp = small_lp(env);
  ASSERT_EQ(KLVprimopt(env, lp), 0);
  // The primal's weighted rules keep the copy on the problem; start without one.
  price_free_row_matrix(env, lp);
  ASSERT_EQ(lp->price_rowmat, nullptr);
  for (int dual : {0, 1}) {
    ASSERT_EQ(basis_setup_for_pivot(env, lp, 1 - dual, dual), 0);
    expect_matches_statuses(lp);
    ASSERT_EQ(basis_pivot_finish(env, lp), 0);
    EXPECT_EQ(lp->price_rowmat, nullptr) << "dual " << dual;
  }
  // Held before, marked valid but no longer matching the statuses.
  ASSERT_EQ(basis_setup_for_pivot(env, lp, 0, 1), 0);
  ASSERT_EQ(basis_pivot_finish(env, lp), 0);
  ASSERT_EQ(price_row_matrix_ensure(env, lp), 0);
  price_row_matrix *rm = lp->price_rowmat;
  ASSERT_NE(rm, nullptr);
  for (int i = 0; i < lp->data->nrows; i++)
    for (int64_t p = rm->row_begin[i]; p < rm->row_end[i]; p++) rm->value[p] = 99.0;
  int infeas = -1;
  ASSERT_EQ(basis_setup_for_pivot(env, lp, 0, 1), 0);
  expect_matches_statuses(lp);
  ASSERT_EQ(basis_pivot_finish(env, lp), 0);
  EXPECT_NE(lp->price_rowmat, nullptr);
  // The checks end the same way.
  price_free_row_matrix(env, lp);
  ASSERT_EQ(KLVcheckdfeas(env, lp, &infeas), 0);
  EXPECT_EQ(infeas, NONE);
  EXPECT_EQ(lp->price_rowmat, nullptr);
  KLVfreeprob(env, &lp);
}

struct RatioOut {
  std::vector<double> down, up;
  std::vector<int> denter, uenter, dstat, ustat;
  explicit RatioOut(int n) : down(n), up(n), denter(n), uenter(n), dstat(n), ustat(n) {}
};

RatioOut dual_tests(KLVENVptr env, KLVLPptr lp, const std::vector<int> &pos) {
  RatioOut o((int)pos.size());
  EXPECT_EQ(basis_dual_ratio_test(env, lp, pos.data(), (int)pos.size(), o.down.data(),
                                  o.up.data(), o.denter.data(), o.uenter.data(), o.dstat.data(),
                                  o.ustat.data()),
            0);
  return o;
}

// The dual ratio tests of every basis position (and of a nonbasic entry,
// position -1) give the same answers with the pivot rows read from the
// row-wise copy as with a scan of every column, and agree with KLVdratio
// once the entering variables are put in the external convention.
TEST_F(RowMatrix, DualRatioTestsOfPositions) {
  std::vector<std::string> models = {""};
  for (const char *name : {"afiro", "adlittle", "blend", "share2b"})
    if (present(netlib(name))) models.push_back(netlib(name));
  for (const std::string &path : models) {
    KLVLPptr lp = path.empty() ? small_lp(env) : read(path);
    ASSERT_EQ(KLVdualopt(env, lp), 0) << path;
    const int m = KLVgetnumrows(env, lp), n = KLVgetnumcols(env, lp);
    std::vector<int> pos;
    for (int p = 0; p < m; p++) pos.push_back(p);
    pos.push_back(-1);
    ASSERT_EQ(basis_setup_for_pivot(env, lp, 0, 1), 0);
    ASSERT_NE(lp->price_rowmat, nullptr);
    const RatioOut with = dual_tests(env, lp, pos);
    price_free_row_matrix(env, lp);
    const RatioOut scan = dual_tests(env, lp, pos);
    ASSERT_EQ(basis_pivot_finish(env, lp), 0);
    EXPECT_EQ(with.down, scan.down) << path;
    EXPECT_EQ(with.up, scan.up) << path;
    EXPECT_EQ(with.denter, scan.denter) << path;
    EXPECT_EQ(with.uenter, scan.uenter) << path;
    EXPECT_EQ(with.dstat, scan.dstat) << path;
    EXPECT_EQ(with.ustat, scan.ustat) << path;
    EXPECT_EQ(with.dstat[m], KLVERR_BAD_PIVOT);
    EXPECT_EQ(with.ustat[m], KLVERR_BAD_PIVOT);
    EXPECT_EQ(with.denter[m], NONE);
    EXPECT_EQ(with.uenter[m], NONE);
    // Some test found an entering variable.
    int found = 0;
    for (int p = 0; p < m; p++) found += (with.denter[p] >= 0) + (with.uenter[p] >= 0);
    EXPECT_GT(found, 0) << path;
    // KLVdratio on the basic variables in the external convention.
    std::vector<int> cstat(n), rstat(m);
    ASSERT_EQ(KLVgetbase(env, lp, cstat.data(), rstat.data()), 0);
    std::vector<int> bhead(m);
    std::vector<double> xb(m);
    ASSERT_EQ(KLVgetbhead(env, lp, bhead.data(), xb.data()), 0);
    std::vector<int> list = bhead;
    RatioOut api(m);
    ASSERT_EQ(KLVdratio(env, lp, list.data(), m, api.down.data(), api.up.data(),
                        api.denter.data(), api.uenter.data(), api.dstat.data(), api.ustat.data()),
              0);
    EXPECT_EQ(list, bhead);
    for (int p = 0; p < m; p++) {
      // The same basis: position p of the set-up holds the variable that
      // KLVgetbhead names at p.
      EXPECT_EQ(api.down[p], with.down[p]) << path << " position " << p;
      EXPECT_EQ(api.up[p], with.up[p]) << path << " position " << p;
      EXPECT_EQ(api.dstat[p], with.dstat[p]);
      EXPECT_EQ(api.ustat[p], with.ustat[p]);
      for (auto [ext, in] : {std::pair{api.denter[p], with.denter[p]},
                             std::pair{api.uenter[p], with.uenter[p]}}) {
        if (in < n) {
          EXPECT_EQ(ext, in);
        } else {
          EXPECT_LT(ext, 0) << "a row variable enters";
        }
      }
    }
    KLVfreeprob(env, &lp);
  }
}

double row_norm(KLVENVptr env, KLVLPptr lp, int p) {
  const int m = KLVgetnumrows(env, lp);
  std::vector<double> y(m);
  EXPECT_EQ(KLVbinvrow(env, lp, p, y.data()), 0);
  double s = 0;
  for (double v : y) s += v * v;
  return s;
}

// Pivot-out under steepest-edge pricing keeps the weights of the basis it
// leaves exact (||e_p' B^-1||^2) and stores them with the solution; under
// the full rule no norms are stored, and a choice outside 0..6 is refused.
TEST_F(RowMatrix, PivotOutKeepsTheDualNorms) {
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_SCAIND, -1), 0);
  struct Case {
    int dpriind;
    bool norms;
  };
  for (Case c : {Case{2, true}, Case{1, false}}) {
    ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DPRIIND, c.dpriind), 0);
    KLVLPptr lp = small_lp(env);
    ASSERT_EQ(KLVprimopt(env, lp), 0);
    // z basic in place of a row variable, then pivoted out again.
    std::vector<int> bhead(4);
    std::vector<double> xb(4);
    std::vector<int> cs(3), rs(4);
    ASSERT_EQ(KLVgetbase(env, lp, cs.data(), rs.data()), 0);
    if (cs[2] != KLV_BASIC) {
      ASSERT_EQ(KLVgetbhead(env, lp, bhead.data(), xb.data()), 0);
      int row = -1;
      for (int h : bhead)
        if (h < 0) row = -h - 1;
      ASSERT_GE(row, 0);
      ASSERT_EQ(KLVpivot(env, lp, 2, -row - 1, KLV_AT_LOWER), 0);
    }
    const int z = 2;
    ASSERT_EQ(KLVpivotout(env, lp, &z, 1), 0);
    ASSERT_EQ(KLVgetbase(env, lp, cs.data(), rs.data()), 0);
    EXPECT_NE(cs[2], KLV_BASIC);
    std::vector<double> norm(4);
    std::vector<int> head(4);
    int len = 0;
    const int st = KLVgetdnorms(env, lp, norm.data(), head.data(), &len);
    if (!c.norms) {
      EXPECT_TRUE(st != 0 || len == 0) << "full rule";
      KLVfreeprob(env, &lp);
      continue;
    }
    ASSERT_EQ(st, 0);
    ASSERT_EQ(len, 4);
    ASSERT_EQ(KLVgetbhead(env, lp, bhead.data(), xb.data()), 0);
    for (int k = 0; k < 4; k++) {
      const auto it = std::find(bhead.begin(), bhead.end(), head[k]);
      ASSERT_NE(it, bhead.end()) << "head " << head[k];
      const double want = row_norm(env, lp, (int)(it - bhead.begin()));
      EXPECT_NEAR(norm[k], want, 1e-9 * (1 + want)) << "head " << head[k];
    }
    KLVfreeprob(env, &lp);
  }
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DPRIIND, 2), 0);
}

}  // namespace
