// Problem utilities: room in the arrays, packing and searching the matrix,
// names for writers, transposition and summed duplicates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../lp/lp_test_util.h"
#include "env/params.h"
#include "lp_fixture.h"
#include "util/lputil.h"

namespace {

using lp_fixture::build;
using lp_fixture::simple;

TEST(LpUtil, ReservingColumnsGrowsByTheRule) {
  lp_test::env_holder h;
  lp_fixture::problem_data p = simple("L", 95);
  p.colspace = 100;
  klvlp *lp = build(h.env, p);
  ASSERT_EQ(lp_reserve_space(h.env, lp, 10, 0, 0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lp->data->colspace, 226);  // 1.2 x 105 + 100
  lp_free(h.env, &lp);
  ASSERT_EQ(param_set_int(h.env, 1047, 7), 0);
  lp = build(h.env, p);
  ASSERT_EQ(lp_reserve_space(h.env, lp, 10, 0, 0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lp->data->colspace, 112);
  lp_free(h.env, &lp);
}

TEST(LpUtil, ReservingCreatesTheMissingPieces) {
  lp_test::env_holder h;
  klvlp *lp = build(h.env, simple("LE", 2));
  const char *names[] = {"n"};
  ASSERT_EQ(lp_reserve_space(h.env, lp, 1, 1, 1, 0, names, names, "I"), 0);
  lp_test::snapshot s = lp_test::snapshot::of(lp);
  EXPECT_EQ(s.colnames, (std::vector<std::string>{"x1", "x2"}));
  EXPECT_EQ(s.rownames, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(s.rng, (std::vector<double>{0, 0}));
  EXPECT_EQ(s.ctype, "CC");
  lp_free(h.env, &lp);
}

TEST(LpUtil, CompactingPacksColumnsAndLeavesPackedOnesAlone) {
  lp_test::env_holder h;
  lp_fixture::problem_data p = simple("LL", 3);
  p.matbeg = {0, 3, 6};  // gaps of two after each column
  p.matind = {0, 9, 9, 1, 9, 9, 0};
  p.matval = {1, 0, 0, 2, 0, 0, 3};
  p.nzspace = 10;
  klvlp *lp = build(h.env, p);
  lp_data *d = lp->data;
  lp_compact_matrix(d, nullptr);
  EXPECT_EQ(d->matbeg[1], 1);
  EXPECT_EQ(d->matbeg[2], 2);
  EXPECT_EQ(d->matind[2], 0);
  EXPECT_EQ(d->matval[2], 3.0);
  EXPECT_EQ(d->matend[2], 3);
  lp_compact_matrix(d, nullptr);
  EXPECT_EQ(d->matbeg[2], 2);
  int found = -1;
  int64_t pos = -1;
  lp_col_find_row(d, 1, 1, &found, &pos, nullptr);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(pos, 1);
  lp_col_find_row(d, 0, 1, &found, &pos, nullptr);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(pos, 2);
  lp_free(h.env, &lp);
}

TEST(LpUtil, DuplicatesAreSummedIntoTheFirstOccurrence) {
  int ind[] = {5, 2, 5};
  double val[] = {1, 2, 3};
  int64_t work[6];
  EXPECT_EQ(util_sum_duplicates(ind, val, 0, 3, 0, work, nullptr), 2);
  EXPECT_EQ(ind[0], 5);
  EXPECT_EQ(val[0], 4.0);
  EXPECT_EQ(ind[1], 2);
  EXPECT_EQ(val[1], 2.0);
}

TEST(LpUtil, TransposeSumsTheDuplicatesOfOneVector) {
  lp_test::env_holder h;
  // Two rows: row 0 has (3, 1.0), (3, 2.0), (1, 4.0); row 1 has (3, 5.0).
  const int64_t beg[] = {0, 3, 4};
  const int ind[] = {3, 3, 1, 3};
  const double val[] = {1, 2, 4, 5};
  int64_t *tbeg = nullptr;
  int *tcnt = nullptr, *tind = nullptr;
  double *tval = nullptr;
  ASSERT_EQ(util_transpose_sum(h.env, beg, nullptr, ind, val, 4, 2, 4, 4, &tbeg, &tcnt, &tind,
                               &tval),
            0);
  EXPECT_EQ(tcnt[3], 2);
  EXPECT_EQ(tind[tbeg[3]], 0);
  EXPECT_EQ(tval[tbeg[3]], 3.0);
  EXPECT_EQ(tind[tbeg[3] + 1], 1);
  EXPECT_EQ(tcnt[1], 1);
  EXPECT_EQ(tcnt[0], 0);
  for (void *p : {(void *)tbeg, (void *)tcnt, (void *)tind, (void *)tval}) env_free(h.env, p);
}

TEST(LpUtil, WritersGetDefaultNamesWithANotice) {
  lp_test::env_holder h;
  std::string warnings;
  ASSERT_EQ(channel_add_func(h.env, h.env->chan_warning, &warnings, lp_test::capture), 0);
  char **names = nullptr;
  char *text = nullptr;
  int64_t longest = 0;
  int created = -1;
  ASSERT_EQ(util_names_or_default(h.env, nullptr, 0, 'q', "quadratic constraint", &names, &text,
                                  &longest, &created),
            0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(created, 0);
  ASSERT_EQ(util_names_or_default(h.env, nullptr, 12, 'q', "quadratic constraint", &names,
                                  &text, &longest, &created),
            0);
  EXPECT_EQ(created, 1);
  EXPECT_STREQ(names[0], "q1");
  EXPECT_STREQ(names[11], "q12");
  EXPECT_EQ(longest, 3);
  EXPECT_NE(warnings.find("Default quadratic constraint names q1, q2 ... being created."),
            std::string::npos);
  env_free(h.env, names);
  env_free(h.env, text);
}

TEST(LpUtil, AnyNonNull) {
  const char *a[] = {nullptr, "x"};
  EXPECT_EQ(util_any_nonnull((const void *const *)a, 1), 0);
  EXPECT_EQ(util_any_nonnull((const void *const *)a, 2), 1);
  EXPECT_EQ(util_any_nonnull(nullptr, 2), 0);
}

}  // namespace
