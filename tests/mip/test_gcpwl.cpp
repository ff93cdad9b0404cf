// Piecewise-linear constraints of the general-constraint store through the
// exported operations: the add forms, reading back, names, deletion, and the
// renumbering when the problem deletes columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/gcstore.h"
#include "mip/mip_fixture.h"

namespace {

using mip_test::MipFixture;

// One constraint as KLVgetpwl reports it.
struct pwl_read {
  int y = -9, x = -9, n = -9;
  double pre = 0, post = 0;
  std::vector<double> bx, by;
};

struct GcPwl : MipFixture {
  pwl_read get(int k) {
    pwl_read r;
    int surplus = 0;
    EXPECT_EQ(KLVgetpwl(h.env, lp, k, &r.y, &r.x, &r.pre, &r.post, &r.n, nullptr, nullptr, 0, &surplus),
              KLVERR_NEGATIVE_SURPLUS);
    r.bx.resize(-surplus);
    r.by.resize(-surplus);
    EXPECT_EQ(KLVgetpwl(h.env, lp, k, &r.y, &r.x, &r.pre, &r.post, &r.n, r.bx.data(), r.by.data(),
                        -surplus, &surplus),
              0);
    EXPECT_EQ(surplus, 0);
    return r;
  }
  std::string name(int k) {
    char buf[32] = {};
    int surplus = 0;
    int st = KLVgetpwlname(h.env, lp, buf, sizeof buf, &surplus, k);
    return st ? "#" + std::to_string(st) : std::string(buf);
  }
};

TEST_F(GcPwl, AddFormsNormalizeTheirPoints) {
  const double x3[] = {0, 1, 2}, y3[] = {0, 1, 2};
  // Collinear points: only the last finite point stays.
  ASSERT_EQ(KLVaddpwl(h.env, lp, 1, 0, 1, 1, 3, x3, y3, "line"), 0);
  EXPECT_EQ(KLVgetprobtype(h.env, lp), KLVPROB_MILP);
  // The extended forms: a line through (1, 5) with slope 2; a jump of 3 at 0
  // reached from the point (-1, 0); y = |x|.
  const double two = 2, xj[] = {0, 0}, sj[] = {1, 3, 1};
  ASSERT_EQ(KLVEaddpwl(h.env, lp, 2, 0, nullptr, 1, &two, 1, 5, 3, "l2"), 0);
  ASSERT_EQ(KLVEaddpwl(h.env, lp, 3, 2, xj, 3, sj, -1, 0, 4, nullptr), 0);
  ASSERT_EQ(KLVEaddabs(h.env, lp, 4, 5, "abs"), 0);
  ASSERT_EQ(KLVgetnumpwl(h.env, lp), 4);
  struct want {
    int y, x;
    double pre, post;
    std::vector<double> bx, by;
  } cases[] = {{1, 0, 1, 1, {2}, {2}},
               {2, 3, 2, 2, {1}, {5}},
               {3, 4, 1, 1, {0, 0}, {1, 4}},
               {4, 5, -1, 1, {0}, {0}}};
  for (int k = 0; k < 4; k++) {
    pwl_read r = get(k);
    EXPECT_EQ(r.y, cases[k].y) << k;
    EXPECT_EQ(r.x, cases[k].x) << k;
    EXPECT_EQ(r.pre, cases[k].pre) << k;
    EXPECT_EQ(r.post, cases[k].post) << k;
    EXPECT_EQ(r.bx, cases[k].bx) << k;
    EXPECT_EQ(r.by, cases[k].by) << k;
  }
  // The unnamed third constraint got the first default name of the set.
  EXPECT_EQ(name(2), "p1");
  EXPECT_EQ(name(3), "abs");
}

TEST_F(GcPwl, AddFailuresAreSilentAndAddNothing) {
  const double x[] = {0, 1}, y[] = {0, 1}, jump[] = {0, 0}, s3[] = {1, 3, 1};
  const double inf = 1e20;
  struct {
    const char *what;
    int code;
    int (*add)(klvenv *, klvlp *, const double *, const double *, const double *, const double *,
               const double *);
  } cases[] = {
      {"no breakpoints", KLVERR_ILL_DEFINED_PWL,
       [](klvenv *e, klvlp *p, const double *x, const double *y, const double *, const double *,
          const double *) { return KLVaddpwl(e, p, 1, 0, 0, 0, 0, x, y, nullptr); }},
      {"column beyond the problem", KLVERR_INDEX_RANGE,
       [](klvenv *e, klvlp *p, const double *x, const double *y, const double *, const double *,
          const double *) { return KLVaddpwl(e, p, 6, 0, 0, 0, 2, x, y, nullptr); }},
      {"infinite slope", KLVERR_INVALID_NUMBER,
       [](klvenv *e, klvlp *p, const double *x, const double *y, const double *, const double *,
          const double *inf) { return KLVaddpwl(e, p, 1, 0, *inf, 0, 2, x, y, nullptr); }},
      {"anchor on a jump", KLVERR_ILL_DEFINED_PWL,
       [](klvenv *e, klvlp *p, const double *, const double *, const double *j, const double *s,
          const double *) { return KLVEaddpwl(e, p, 1, 2, j, 3, s, 0, 0, 0, nullptr); }},
      {"slope count that fits neither form", KLVERR_ILL_DEFINED_PWL,
       [](klvenv *e, klvlp *p, const double *, const double *, const double *j, const double *s,
          const double *) { return KLVEaddpwl(e, p, 1, 1, j, 3, s, 0, 0, 0, nullptr); }},
      {"anchor at infinity", KLVERR_INVALID_NUMBER,
       [](klvenv *e, klvlp *p, const double *, const double *, const double *j, const double *s,
          const double *inf) { return KLVEaddpwl(e, p, 1, 2, j, 3, s, *inf, 0, 0, nullptr); }},
      {"absolute value of a missing column", KLVERR_INDEX_RANGE,
       [](klvenv *e, klvlp *p, const double *, const double *, const double *, const double *,
          const double *) { return KLVEaddabs(e, p, 1, -1, nullptr); }},
  };
  for (auto &c : cases) {
    h.clear();
    EXPECT_EQ(c.add(h.env, lp, x, y, jump, s3, &inf), c.code) << c.what;
    EXPECT_EQ(h.errors, "") << c.what;
  }
  EXPECT_EQ(KLVgetnumpwl(h.env, lp), 0);
  EXPECT_EQ(KLVEgetnumgconstrs(h.env, lp, GC_KIND_PWL), 0);
}

TEST_F(GcPwl, ReadingProtocolAndNames) {
  const double x[] = {0, 1}, y[] = {0, 2};
  ASSERT_EQ(KLVaddpwl(h.env, lp, 1, 0, 0, 1, 2, x, y, nullptr), 0);
  // Without names: 1219; the look-up needs a mixed-integer problem.
  EXPECT_EQ(name(0), "#" + std::to_string(KLVERR_NO_NAMES));
  ASSERT_EQ(KLVaddpwl(h.env, lp, 2, 0, 0, 1, 2, x, y, "second"), 0);
  EXPECT_EQ(name(0), "p1");
  EXPECT_EQ(name(1), "second");
  int index = -9;
  EXPECT_EQ(KLVgetpwlindex(h.env, lp, "second", &index), 0);
  EXPECT_EQ(index, 1);
  h.clear();
  EXPECT_EQ(KLVgetpwlindex(h.env, lp, "third", &index), KLVERR_NAME_NOT_FOUND);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(h.errors, "");
  // The size of a name, asked with size 0, comes back silently.
  int surplus = 0;
  EXPECT_EQ(KLVgetpwlname(h.env, lp, nullptr, 0, &surplus, 1), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_LT(surplus, -6);
  EXPECT_EQ(h.errors, "");
  // Short arrays: 1207 reported; no surplus output: 1004; a bad index names the range.
  double bx[1], by[1];
  EXPECT_EQ(KLVgetpwl(h.env, lp, 0, nullptr, nullptr, nullptr, nullptr, nullptr, bx, by, 1, &surplus),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  EXPECT_NE(h.errors, "");
  EXPECT_EQ(KLVgetpwl(h.env, lp, 0, nullptr, nullptr, nullptr, nullptr, nullptr, bx, by, 1, nullptr),
            KLVERR_NULL_POINTER);
  h.clear();
  EXPECT_EQ(KLVgetpwl(h.env, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr, bx, by, 1, &surplus),
            KLVERR_INDEX_RANGE);
  EXPECT_NE(h.errors.find("KLVPgcGetData"), std::string::npos) << h.errors;
  EXPECT_EQ(surplus, 0);
}

TEST_F(GcPwl, LookUpNeedsAMixedIntegerProblem) {
  int index = 0;
  EXPECT_EQ(KLVgetpwlindex(h.env, lp, "p", &index), KLVERR_NOT_MIP);
}

TEST_F(GcPwl, DeletionKeepsOrderAndNamesAndFreesAnEmptyStore) {
  const double x[] = {0, 1}, y[] = {0, 2};
  const char *names[] = {"a", "b", "c", "d"};
  for (int k = 0; k < 4; k++) ASSERT_EQ(KLVaddpwl(h.env, lp, k + 1, 0, 0, 1, 2, x, y, names[k]), 0);
  h.clear();
  EXPECT_EQ(KLVdelpwl(h.env, lp, 1, 4), KLVERR_INDEX_RANGE);
  EXPECT_NE(h.errors.find("KLVdelgconstrs"), std::string::npos) << h.errors;
  EXPECT_EQ(KLVEdelgconstrs(h.env, lp, 27, 0, 0), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVEdelgconstrs(h.env, lp, GC_KIND_PWL, 2, 1), 0);
  ASSERT_EQ(KLVdelpwl(h.env, lp, 0, 0), 0);
  int flags[] = {0, 1, 0};
  ASSERT_EQ(KLVdelsetpwl(h.env, lp, flags), 0);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], -1);
  EXPECT_EQ(flags[2], 1);
  ASSERT_EQ(KLVgetnumpwl(h.env, lp), 2);
  EXPECT_EQ(name(0), "b");
  EXPECT_EQ(name(1), "d");
  EXPECT_EQ(get(1).y, 4);
  ASSERT_EQ(KLVEdelgconstrs(h.env, lp, GC_KIND_PWL, 0, 1), 0);
  EXPECT_EQ(lp->data->gc_store, nullptr);
  EXPECT_EQ(KLVgetnumpwl(h.env, lp), 0);
  // A new add makes a new store with fresh names.
  ASSERT_EQ(KLVaddpwl(h.env, lp, 1, 0, 0, 1, 2, x, y, nullptr), 0);
  EXPECT_EQ(KLVgetnumpwl(h.env, lp), 1);
}

TEST_F(GcPwl, CloneCopiesTheConstraintsAndTheirNames) {
  const double x[] = {0, 1}, y[] = {0, 2};
  ASSERT_EQ(KLVaddpwl(h.env, lp, 1, 0, 0, 1, 2, x, y, nullptr), 0);
  ASSERT_EQ(KLVaddpwl(h.env, lp, 2, 3, -1, 1, 2, x, y, "second"), 0);
  const int ind[] = {1, 3};
  const double val[] = {2, -1};
  ASSERT_EQ(gc_add_indicator(h.env, lp, 4, 1, 2, 'G', 1.5, 7.25, ind, val, 1, "ind"), 0);
  int st = 0;
  klvlp *copy = KLVcloneprob(h.env, lp, &st);
  ASSERT_NE(copy, nullptr) << st;
  std::swap(copy, lp);
  EXPECT_EQ(KLVgetnumpwl(h.env, lp), 2);
  // The indicator comes over whole, with the value stored beside it.
  gc_indicator_view v{};
  ASSERT_EQ(gc_indicator_get(h.env, lp, 0, &v), 0);
  EXPECT_EQ(v.indvar, 4);
  EXPECT_EQ(v.complemented, 1);
  EXPECT_EQ(v.sense, 'G');
  EXPECT_EQ(v.rhs, 1.5);
  EXPECT_EQ(v.aux_value, 7.25);
  ASSERT_EQ(v.nzcnt, 2);
  EXPECT_EQ(v.val[1], -1);
  EXPECT_EQ(name(1), "second");
  EXPECT_EQ(get(1).x, 3);
  EXPECT_EQ(get(1).pre, -1);
  // The copy is independent of its source.
  ASSERT_EQ(KLVdelpwl(h.env, lp, 0, 1), 0);
  std::swap(copy, lp);
  EXPECT_EQ(KLVgetnumpwl(h.env, lp), 2);
  KLVfreeprob(h.env, &copy);
}

TEST_F(GcPwl, ColumnDeletionRenumbersTheConstraints) {
  const double x[] = {0, 1}, y[] = {0, 2};
  ASSERT_EQ(KLVaddpwl(h.env, lp, 5, 4, 0, 1, 2, x, y, nullptr), 0);
  ASSERT_EQ(KLVaddpwl(h.env, lp, 2, 0, 0, 1, 2, x, y, nullptr), 0);
  const int ind[] = {1, 3, 5};
  const double val[] = {1, 2, 3};
  const int64_t beg = 0;
  const double rhs = 1;
  ASSERT_EQ(gc_add_indicators(h.env, lp, 1, nullptr, &ind[0], nullptr, 3, &rhs, "L", &beg, ind, val, nullptr),
            0);
  // Columns 2..3 go: 4 and 5 move down by two, 2 is gone.
  ASSERT_EQ(KLVdelcols(h.env, lp, 2, 3), 0);
  EXPECT_EQ(get(0).y, 3);
  EXPECT_EQ(get(0).x, 2);
  EXPECT_EQ(get(1).y, -1);
  EXPECT_EQ(get(1).x, 0);
  gc_indicator_view v{};
  ASSERT_EQ(gc_indicator_get(h.env, lp, 0, &v), 0);
  EXPECT_EQ(v.indvar, 1);
  ASSERT_EQ(v.nzcnt, 2);
  EXPECT_EQ(v.ind[0], 1);
  EXPECT_EQ(v.ind[1], 3);
  EXPECT_EQ(v.val[1], 3);
  // A set deletion of column 0 of the four left.
  int del[] = {1, 0, 0, 0};
  ASSERT_EQ(KLVdelsetcols(h.env, lp, del), 0);
  EXPECT_EQ(get(0).y, 2);
  EXPECT_EQ(get(0).x, 1);
  EXPECT_EQ(get(1).x, -1);
  ASSERT_EQ(gc_indicator_get(h.env, lp, 0, &v), 0);
  EXPECT_EQ(v.indvar, 0);
  EXPECT_EQ(v.ind[1], 2);
}

// The problem the writers write: the problem itself unless it holds general
// constraints or is a MIP with semi-continuous or semi-integer columns, then
// an independent clone that keeps those as they are.
TEST_F(GcPwl, ProblemForWritingClonesOnlyWhenItMust) {
  klvlp *target = nullptr;
  EXPECT_EQ(gc_problem_for_writing(h.env, lp, nullptr), KLVERR_NULL_POINTER);
  ASSERT_EQ(gc_problem_for_writing(h.env, lp, &target), 0);
  EXPECT_EQ(target, lp);
  gc_problem_for_writing_free(h.env, lp, &target);
  EXPECT_EQ(target, nullptr);
  ASSERT_NE(lp, nullptr);  // the problem itself is not freed

  struct step {
    const char *what;
    void (*apply)(GcPwl &);
    int indicators, pwl;
    const char *ctypes;
  } steps[] = {
      {"semi-integer column", [](GcPwl &f) { ASSERT_EQ(KLVcopyctype(f.h.env, f.lp, "CNBCCC"), 0); }, 0, 0,
       "CNBCCC"},
      {"piecewise-linear and indicator constraints",
       [](GcPwl &f) {
         ASSERT_EQ(KLVchgctype(f.h.env, f.lp, 1, std::vector<int>{1}.data(), "C"), 0);
         const double x[] = {0, 1}, y[] = {0, 3};
         ASSERT_EQ(gc_add_pwl(f.h.env, f.lp, 0, 3, -1, 2, 2, x, y, "f"), 0);
         const int ind[] = {0, 4};
         const double val[] = {1, -1};
         ASSERT_EQ(gc_add_indicator(f.h.env, f.lp, 2, 1, 2, 'G', 1.5, 0, ind, val, 1, "i"), 0);
       },
       1, 1, "CCBCCC"},
  };
  ASSERT_EQ(KLVsetintparam(h.env, KLV_PARAM_PREIND, 1), 0);
  for (auto &s : steps) {
    s.apply(*this);
    ASSERT_EQ(gc_problem_for_writing(h.env, lp, &target), 0) << s.what;
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, lp) << s.what;
    EXPECT_EQ(ctypes(target), s.ctypes) << s.what;
    EXPECT_EQ(gc_num_indicators(h.env, target), s.indicators) << s.what;
    EXPECT_EQ(gc_num_pwl(h.env, target), s.pwl) << s.what;
    EXPECT_EQ(KLVgetnumcols(h.env, target), 6) << s.what;
    EXPECT_EQ(KLVgetnumrows(h.env, target), 1) << s.what;
    // The clone is independent: changing it leaves the problem alone.
    ASSERT_EQ(KLVdelcols(h.env, target, 0, 5), 0);
    EXPECT_EQ(KLVgetnumcols(h.env, lp), 6) << s.what;
    EXPECT_EQ(gc_num_pwl(h.env, lp), s.pwl) << s.what;
    gc_problem_for_writing_free(h.env, lp, &target);
    EXPECT_EQ(target, nullptr);
    int preind = -1;
    ASSERT_EQ(KLVgetintparam(h.env, KLV_PARAM_PREIND, &preind), 0);
    EXPECT_EQ(preind, 1) << s.what;
  }
}

}  // namespace
