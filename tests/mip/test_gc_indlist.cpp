// The older indicator list of a problem's data: appending entries with their
// states and names, the full list, the renumbering of linked rows after row
// deletions, and how the indicator count and names fall back on the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/nameset.h"
#include "mip/gcstore.h"
#include "mip/mip_fixture.h"

namespace {

using mip_test::MipFixture;

struct IndicatorList : MipFixture {
  gc_indicator_list *make_list(int capacity, const std::vector<int> &linkrows) {
    gc_indicator_list *l = nullptr;
    EXPECT_EQ(gc_indlist_create(h.env, capacity, &l), 0);
    for (int r : linkrows) EXPECT_EQ(gc_indlist_append(h.env, l, 0, 1, 0, 'L', 1, r, nullptr), 0);
    return l;
  }
  static std::vector<int> linkrows(const gc_indicator_list *l) {
    return std::vector<int>(l->linkrow, l->linkrow + l->count);
  }
};

TEST_F(IndicatorList, AppendStoresEntriesUntilFull) {
  gc_indicator_list *l = nullptr;
  ASSERT_EQ(gc_indlist_create(h.env, 2, &l), 0);
  EXPECT_EQ(l->from_user, 1);
  ASSERT_EQ(gc_indlist_append(h.env, l, 3, 4, 0, 'L', 5, -1, nullptr), 0);
  ASSERT_EQ(gc_indlist_append(h.env, l, -1, 2, 1, 'G', -2, 7, nullptr), 0);
  EXPECT_EQ(gc_indlist_append(h.env, l, 0, 1, 0, 'E', 0, -1, nullptr), GC_INDLIST_FULL);
  EXPECT_EQ(gc_indlist_append(h.env, l, 0, 1, 0, 'R', 0, -1, nullptr), KLVERR_BAD_ARGUMENT);
  ASSERT_EQ(l->count, 2);
  EXPECT_EQ(std::string(l->sense, 2), "LG");
  EXPECT_EQ((std::vector<int>{l->indcol[0], l->indcol[1]}), (std::vector<int>{3, -1}));
  EXPECT_EQ((std::vector<int>{l->boundcol[0], l->boundcol[1]}), (std::vector<int>{4, 2}));
  EXPECT_EQ((std::vector<int>{l->entry_state[0], l->entry_state[1]}), (std::vector<int>{1, -1}));
  EXPECT_EQ((std::vector<double>{l->rhs[0], l->rhs[1]}), (std::vector<double>{5, -2}));
  EXPECT_EQ(linkrows(l), (std::vector<int>{-1, 7}));
  EXPECT_EQ(l->names, nullptr);  // no entry was named
  gc_indlist_free(h.env, &l);
  EXPECT_EQ(l, nullptr);
  gc_indlist_free(h.env, &l);  // a null list is ignored
}

TEST_F(IndicatorList, FirstNameCreatesTheSetWithDefaultsBefore) {
  gc_indicator_list *l = nullptr;
  ASSERT_EQ(gc_indlist_create(h.env, 4, &l), 0);
  for (const char *name : {(const char *)nullptr, (const char *)nullptr, "on", "off"})
    ASSERT_EQ(gc_indlist_append(h.env, l, 0, 1, 0, 'L', 1, -1, name), 0);
  ASSERT_NE(l->names, nullptr);
  ASSERT_EQ(nameset_count(l->names), 4);
  const char *want[] = {"i1", "i2", "on", "off"};
  for (int k = 0; k < 4; k++) EXPECT_STREQ(nameset_get(l->names, k), want[k]);
  gc_indlist_free(h.env, &l);
}

TEST_F(IndicatorList, LinkedRowsFollowRangeAndSetDeletions) {
  gc_indicator_list *l = make_list(6, {-1, 1, 2, 3, 4, 7});
  gc_indlist_del_rows(l, 2, 4);
  EXPECT_EQ(linkrows(l), (std::vector<int>{-1, 1, -1, -1, -1, 4}));
  const int status[] = {-1, 0, -1, -1, 1};  // new index per old row, -1 deleted
  gc_indlist_del_setrows(l, status);
  EXPECT_EQ(linkrows(l), (std::vector<int>{-1, 0, -1, -1, -1, 1}));
  gc_indlist_free(h.env, &l);
}

// The problem's row deletions renumber the list's rows.
TEST_F(IndicatorList, ProblemRowDeletionsRenumberTheList) {
  const int beg = 0, ind = 0;
  const double val = 1, rhs = 1;
  for (int i = 1; i < 5; i++)
    ASSERT_EQ(KLVaddrows(h.env, lp, 0, 1, 1, &rhs, "L", &beg, &ind, &val, nullptr, nullptr), 0);
  lp->data->indicators = make_list(3, {0, 2, 4});
  ASSERT_EQ(lp_del_rows(h.env, lp, 1, 2), 0);
  EXPECT_EQ(linkrows(lp->data->indicators), (std::vector<int>{0, -1, 2}));
  int flags[] = {1, 0, 0};
  ASSERT_EQ(lp_del_setrows(h.env, lp, flags), 0);
  EXPECT_EQ(linkrows(lp->data->indicators), (std::vector<int>{-1, -1, 1}));
}

// Without indicator constraints in the store, the list's entries and names count.
TEST_F(IndicatorList, CountAndNamesFallBackOnTheList) {
  const double x[] = {0, 1}, y[] = {0, 2};
  ASSERT_EQ(gc_add_pwl(h.env, lp, 0, 1, 0, 1, 2, x, y, "f"), 0);  // a store without indicators
  EXPECT_EQ(gc_num_indicators(h.env, lp), 0);
  lp->data->indicators = make_list(2, {-1, -1});
  EXPECT_EQ(gc_num_indicators(h.env, lp), 2);
  EXPECT_EQ(gc_indicator_has_names(lp), 0);
  gc_indlist_free(h.env, &lp->data->indicators);
  gc_indicator_list *l = nullptr;
  ASSERT_EQ(gc_indlist_create(h.env, 1, &l), 0);
  ASSERT_EQ(gc_indlist_append(h.env, l, 0, 1, 0, 'L', 1, -1, "named"), 0);
  lp->data->indicators = l;
  EXPECT_EQ(gc_indicator_has_names(lp), 1);
  const int li[] = {2};
  const double lv[] = {1};
  ASSERT_EQ(gc_add_indicator(h.env, lp, 0, 0, 1, 'L', 3, 0, li, lv, 1, nullptr), 0);
  EXPECT_EQ(gc_num_indicators(h.env, lp), 1);  // the store's own
  EXPECT_EQ(gc_indicator_has_names(lp), 0);
}

}  // namespace
