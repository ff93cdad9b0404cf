// MIP starts through the exported interface: adding and merging, reading
// back with the space protocol in every layer, effort levels, names,
// deletion of starts and of columns, the failures (which leave the starts as
// they were), and MIP-start files written and read back.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipstart.h"
#include "support/env_fixture.h"
#include "util/check.h"
#include "util/iodevice.h"
#include "support/log_capture.h"

namespace {

using kalvo_test::capture;

using Entries = std::vector<std::pair<int, double>>;
struct Start {
  int effort;
  Entries entries;
  bool operator==(const Start &o) const { return effort == o.effort && entries == o.entries; }
};

struct MipStarts : kalvo_test::EnvTest {
  std::string errors, warnings;
  KLVLPptr lp = nullptr;
  KLVENVptr api() { return reinterpret_cast<KLVENVptr>(env); }

  void SetUp() override {
    EnvTest::SetUp();
    channel_add_func(env, env->chan_error, &errors, capture);
    channel_add_func(env, env->chan_warning, &warnings, capture);
  }
  void TearDown() override {
    if (lp) KLVfreeprob(api(), &lp);
    EnvTest::TearDown();
  }

  // A problem of n columns named x1.. (or without names) whose types are
  // given as letters; 'C' everywhere makes a continuous problem.
  KLVLPptr make(const std::string &types, bool names = true) {
    int st = 0;
    KLVLPptr p = KLVcreateprob(api(), &st, "starts");
    EXPECT_EQ(st, 0);
    const int n = (int)types.size();
    std::vector<std::string> cn;
    std::vector<const char *> cp;
    for (int j = 0; j < n; j++) cn.push_back("x" + std::to_string(j + 1));
    for (const std::string &s : cn) cp.push_back(s.c_str());
    EXPECT_EQ(KLVnewcols(api(), p, n, nullptr, nullptr, nullptr, nullptr, names ? cp.data() : nullptr), 0);
    EXPECT_EQ(problem_check(env, p), 0);  // pending columns merged
    if (types.find_first_not_of('C') != std::string::npos) {
      char *ctype = env_alloc_array<char>(env, p->data->colspace);
      std::copy(types.begin(), types.end(), ctype);
      EXPECT_EQ(mip_set_ctype_array(env, p, &ctype), 0);
      EXPECT_TRUE(lp_is_mip_type(p));
    }
    return p;
  }

  int add(const std::vector<Entries> &starts, const std::vector<int> *effort = nullptr,
          const std::vector<const char *> *names = nullptr) {
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const Entries &e : starts) {
      beg.push_back((int)ind.size());
      for (auto [j, v] : e) ind.push_back(j), val.push_back(v);
    }
    return KLVaddmipstarts(api(), lp, (int)starts.size(), (int)ind.size(), beg.data(), ind.data(),
                           val.data(), effort ? effort->data() : nullptr,
                           names ? names->data() : nullptr);
  }

  // Every start through KLVgetmipstarts (size query first).
  std::vector<Start> starts() {
    const int m = KLVgetnummipstarts(api(), lp);
    if (m == 0) return {};
    int nz = 0, surplus = 0;
    const int query = KLVgetmipstarts(api(), lp, &nz, nullptr, nullptr, nullptr, nullptr, 0,
                                      &surplus, 0, m - 1);
    EXPECT_EQ(query, surplus < 0 ? KLVERR_NEGATIVE_SURPLUS : 0);
    const int need = -surplus;
    std::vector<int> beg(m), ind(need + 1), effort(m);
    std::vector<double> val(need + 1);
    EXPECT_EQ(KLVgetmipstarts(api(), lp, &nz, beg.data(), ind.data(), val.data(), effort.data(),
                              need, &surplus, 0, m - 1),
              0);
    EXPECT_EQ(nz, need);
    EXPECT_EQ(surplus, 0);
    std::vector<Start> out;
    for (int k = 0; k < m; k++) {
      Start s{effort[k], {}};
      for (int p = beg[k]; p < (k + 1 < m ? beg[k + 1] : nz); p++) s.entries.push_back({ind[p], val[p]});
      out.push_back(s);
    }
    return out;
  }

  std::vector<std::string> names() {
    const int m = KLVgetnummipstarts(api(), lp);
    std::vector<char *> ptr(m);
    int surplus = 0;
    if (KLVgetmipstartname(api(), lp, ptr.data(), nullptr, 0, &surplus, 0, m - 1) !=
        KLVERR_NEGATIVE_SURPLUS)
      return {};
    std::vector<char> store(-surplus);
    EXPECT_EQ(KLVgetmipstartname(api(), lp, ptr.data(), store.data(), -surplus, &surplus, 0,
                                 m - 1),
              0);
    return std::vector<std::string>(ptr.begin(), ptr.end());
  }

  std::string write_file(int begin, int end, int *status = nullptr) {
    KLVIODEVICE *dev = nullptr;
    EXPECT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
    int st = KLVEwritemipstartsdev(api(), lp, "m.mst", dev, begin, end);
    if (status) *status = st;
    else
      EXPECT_EQ(st, 0);
    std::string doc((const char *)iodev_memory_data(dev), iodev_memory_length(dev));
    iodev_close(&dev);
    return doc;
  }
  int read_file(const std::string &doc) {
    return KLVEreadcopymipstarts(api(), lp, "m.mst", (const KLVBYTE *)doc.data(),
                                 (KLVLONG)doc.size());
  }
};

TEST_F(MipStarts, AddingSortsEntriesAndTheLaterValueOfAColumnWins) {
  lp = make("IIBCI");
  const std::vector<int> effort = {KLV_MIPSTART_REPAIR, -1, KLV_MIPSTART_NOCHECK};
  ASSERT_EQ(add({{{4, 1.0}, {0, 2.0}, {4, 3.0}}, {}, {{2, 1.0}}}, &effort), 0);
  ASSERT_EQ(add({{{3, 0.5}}}), 0);  // no levels: automatic
  EXPECT_EQ(starts(), (std::vector<Start>{{KLV_MIPSTART_REPAIR, {{0, 2.0}, {4, 3.0}}},
                                          {KLV_MIPSTART_AUTO, {}},
                                          {KLV_MIPSTART_NOCHECK, {{2, 1.0}}},
                                          {KLV_MIPSTART_AUTO, {{3, 0.5}}}}));
}

TEST_F(MipStarts, ChangingMergesIntoTheStartsAndSetsTheirLevels) {
  lp = make("IIIII");
  ASSERT_EQ(add({{{0, 1.0}, {2, 1.0}}, {{1, 5.0}}}), 0);
  // Start 0: column 2 overwritten, column 4 added; start 1 grows beyond its arrays.
  const int which[] = {1, 0};
  const int beg[] = {0, 3};
  const int ind[] = {0, 3, 4, 4, 2};
  const double val[] = {7, 8, 9, 6, 3};
  const int effort[] = {KLV_MIPSTART_SOLVEMIP, -1};
  ASSERT_EQ(KLVchgmipstarts(api(), lp, 2, which, 5, beg, ind, val, effort), 0);
  std::vector<Start> want = {{KLV_MIPSTART_AUTO, {{0, 1}, {2, 3}, {4, 6}}},
                             {KLV_MIPSTART_SOLVEMIP, {{0, 7}, {1, 5}, {3, 8}, {4, 9}}}};
  EXPECT_EQ(starts(), want);
  // Levels alone: no entries.
  const int only[] = {KLV_MIPSTART_CHECKFEAS};
  ASSERT_EQ(KLVchgmipstarts(api(), lp, 1, which + 1, 0, nullptr, nullptr, nullptr, only), 0);
  want[0].effort = KLV_MIPSTART_CHECKFEAS;
  EXPECT_EQ(starts(), want);
}

TEST_F(MipStarts, ReadingBackFollowsTheSpaceProtocolInEveryLayer) {
  lp = make("IIII");
  ASSERT_EQ(add({{{0, 1}, {1, 2}}, {{3, 4}}}), 0);
  int nz = -1, surplus = 0;
  int beg[2], ind[3];
  double val[3];
  // Too little room: 1207 and the negative surplus, no entries.
  EXPECT_EQ(KLVgetmipstarts(api(), lp, &nz, beg, ind, val, nullptr, 2, &surplus, 0, 1),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(nz, 0);
  EXPECT_NE(errors.find("1207"), std::string::npos);  // reported: the space was not 0
  // Some but not all of the arrays: 1004.
  EXPECT_EQ(KLVgetmipstarts(api(), lp, &nz, beg, nullptr, val, nullptr, 3, &surplus, 0, 1),
            KLVERR_NULL_POINTER);
  // The 64-bit layer answers the same.
  KLVLONG lnz = 0, lsurplus = 0, lbeg[2] = {-1, -1};
  ASSERT_EQ(KLVLgetmipstarts(api(), lp, &lnz, lbeg, ind, val, nullptr, 3, &lsurplus, 0, 1), 0);
  EXPECT_EQ(lnz, 3);
  EXPECT_EQ(lbeg[1], 2);
  EXPECT_EQ(ind[2], 3);
  int snz = 0, ssurplus = 0, sbeg[1];
  ASSERT_EQ(KLVSgetmipstarts(api(), lp, &snz, sbeg, ind, val, nullptr, 3, &ssurplus, 1, 1), 0);
  EXPECT_EQ(snz, 1);
  EXPECT_EQ(sbeg[0], 0);
  EXPECT_EQ(ssurplus, 2);
}

// Each failure answers its code and leaves the problem's starts as they were.
TEST_F(MipStarts, FailuresLeaveTheStartsAsTheyWere) {
  lp = make("IIIC");
  const std::vector<const char *> nm = {"first"};
  ASSERT_EQ(add({{{0, 1}, {3, 2.5}}}, nullptr, &nm), 0);
  const std::vector<Start> before = starts();
  const int zero = 0, one = 1, two = 2, bad_col = 4, col = 1, twice[] = {0, 0};
  const double v = 1, nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *what;
    std::function<int()> call;
    int code;
  };
  const std::vector<Case> cases = {
      {"negative count", [&] { return KLVaddmipstarts(api(), lp, -1, 0, &zero, &col, &v, nullptr, nullptr); }, KLVERR_BAD_ARGUMENT},
      {"entries without values", [&] { return KLVaddmipstarts(api(), lp, 1, 1, &zero, &col, nullptr, nullptr, nullptr); }, KLVERR_BAD_ARGUMENT},
      {"column out of range", [&] { return KLVaddmipstarts(api(), lp, 1, 1, &zero, &bad_col, &v, nullptr, nullptr); }, KLVERR_COL_INDEX_RANGE},
      {"begin beyond the entries", [&] { return KLVaddmipstarts(api(), lp, 1, 1, &two, &col, &v, nullptr, nullptr); }, KLVERR_INDEX_RANGE},
      {"change of a start that does not exist", [&] { return KLVchgmipstarts(api(), lp, 1, &one, 1, &zero, &col, &v, nullptr); }, KLVERR_INDEX_RANGE},
      {"change of one start twice", [&] { return KLVchgmipstarts(api(), lp, 2, twice, 1, twice, &col, &v, nullptr); }, KLVERR_DUP_ENTRY},
      {"change with a column out of range", [&] { return KLVchgmipstarts(api(), lp, 1, &zero, 1, &zero, &bad_col, &v, nullptr); }, KLVERR_COL_INDEX_RANGE},
      {"read outside the starts", [&] { int nz, s; return KLVgetmipstarts(api(), lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &s, 0, 1); }, KLVERR_INDEX_RANGE},
      {"delete outside the starts", [&] { return KLVdelmipstarts(api(), lp, 0, 1); }, KLVERR_INDEX_RANGE},
      {"delete set without statuses", [&] { return KLVdelsetmipstarts(api(), lp, nullptr); }, KLVERR_NULL_POINTER},
      {"unknown name", [&] { int k; return KLVgetmipstartindex(api(), lp, "second", &k); }, KLVERR_NAME_NOT_FOUND},
      {"null name", [&] { int k; return KLVgetmipstartindex(api(), lp, nullptr, &k); }, KLVERR_NULL_POINTER},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_EQ(starts(), before) << c.what;
    EXPECT_EQ(names(), std::vector<std::string>{"first"}) << c.what;
  }
  // With the data check on, values are checked too.
  ASSERT_EQ(KLVsetintparam(api(), KLV_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(KLVaddmipstarts(api(), lp, 1, 1, &zero, &col, &nan, nullptr, nullptr), KLVERR_NAN);
  EXPECT_EQ(starts(), before);
}

TEST_F(MipStarts, OperationsOnProblemsWithoutStartsOrOfAnotherType) {
  lp = make("CC");
  int nz = 0, surplus = 0, k = 0;
  const int zero = 0;
  const double v = 1;
  EXPECT_EQ(KLVaddmipstarts(api(), lp, 1, 1, &zero, &zero, &v, nullptr, nullptr), KLVERR_NOT_MIP);
  EXPECT_EQ(KLVgetnummipstarts(api(), lp), 0);
  KLVfreeprob(api(), &lp);
  lp = make("IC");
  EXPECT_EQ(KLVgetmipstarts(api(), lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, 0),
            KLVERR_NO_MIPSTART);
  EXPECT_EQ(KLVchgmipstarts(api(), lp, 1, &zero, 1, &zero, &zero, &v, nullptr), KLVERR_NO_MIPSTART);
  EXPECT_EQ(KLVdelmipstarts(api(), lp, 0, 0), KLVERR_NO_MIPSTART);
  EXPECT_EQ(KLVgetmipstartindex(api(), lp, "m1", &k), KLVERR_NO_MIPSTART);
  EXPECT_EQ(KLVwritemipstarts(api(), lp, "never.mst", 0, 0), KLVERR_NO_MIPSTART);
  // An add of no starts makes an empty store.
  ASSERT_EQ(KLVaddmipstarts(api(), lp, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KLVgetnummipstarts(api(), lp), 0);
  EXPECT_EQ(KLVdelmipstarts(api(), lp, 0, 0), KLVERR_INDEX_RANGE);
  char *ptr[1];
  EXPECT_EQ(KLVgetmipstartname(api(), lp, ptr, nullptr, 0, &surplus, 0, 0), KLVERR_NO_NAMES);
}

TEST_F(MipStarts, NamesAppearWithTheFirstNamedStart) {
  lp = make("III");
  ASSERT_EQ(add({{{0, 1}}, {{1, 1}}}), 0);
  char *ptr[2];
  int surplus = 0, k = -1;
  EXPECT_EQ(KLVgetmipstartname(api(), lp, ptr, nullptr, 0, &surplus, 0, 1), KLVERR_NO_NAMES);
  EXPECT_EQ(KLVgetmipstartindex(api(), lp, "m1", &k), KLVERR_NO_NAMES);
  const std::vector<const char *> nm = {nullptr, "named"};
  ASSERT_EQ(add({{}, {{2, 1}}}, nullptr, &nm), 0);
  ASSERT_EQ(add({{{2, 2}}}), 0);
  const std::vector<std::string> all = names();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], "m1");
  EXPECT_EQ(all[1], "m2");
  EXPECT_EQ(all[3], "named");
  ASSERT_EQ(KLVgetmipstartindex(api(), lp, "named", &k), 0);
  EXPECT_EQ(k, 3);
  // A short store: 1207 and names that point at nothing.
  char small[4];
  EXPECT_EQ(KLVgetmipstartname(api(), lp, ptr, small, sizeof small, &surplus, 3, 3),
            KLVERR_NEGATIVE_SURPLUS);
  EXPECT_LT(surplus, 0);
}

TEST_F(MipStarts, DeletingStartsRenumbersTheRestAndTheirNames) {
  lp = make("II");
  const std::vector<const char *> nm = {"a", "b", "c", "d"};
  ASSERT_EQ(add({{{0, 0}}, {{0, 1}}, {{0, 2}}, {{0, 3}}}, nullptr, &nm), 0);
  ASSERT_EQ(KLVdelmipstarts(api(), lp, 1, 1), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "c", "d"}));
  int del[] = {1, 0, 1};
  ASSERT_EQ(KLVdelsetmipstarts(api(), lp, del), 0);
  EXPECT_EQ(std::vector<int>(del, del + 3), (std::vector<int>{-1, 0, -1}));
  EXPECT_EQ(names(), std::vector<std::string>{"c"});
  EXPECT_EQ(starts(), (std::vector<Start>{{0, {{0, 2}}}}));
  // Deleting the last start removes the store.
  int last[] = {1};
  ASSERT_EQ(KLVdelsetmipstarts(api(), lp, last), 0);
  int nz = 0, surplus = 0;
  EXPECT_EQ(KLVgetnummipstarts(api(), lp), 0);
  EXPECT_EQ(KLVgetmipstarts(api(), lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, 0),
            KLVERR_NO_MIPSTART);
}

TEST_F(MipStarts, ColumnDeletionDropsAndRenumbersEntries) {
  struct Case {
    bool by_set;
    std::vector<Start> want;
  };
  // Columns 3..5 of eight go, by range or by set.
  const std::vector<Case> cases = {{false, {{0, {{0, 1}, {4, 7}}}, {0, {}}}},
                                   {true, {{0, {{0, 1}, {4, 7}}}, {0, {}}}}};
  for (const Case &c : cases) {
    lp = make("IIIIIIII");
    ASSERT_EQ(add({{{0, 1}, {3, 3}, {5, 5}, {7, 7}}, {{4, 4}}}), 0);
    if (c.by_set) {
      int del[] = {0, 0, 0, 1, 1, 1, 0, 0};
      ASSERT_EQ(KLVdelsetcols(api(), lp, del), 0);
    } else {
      ASSERT_EQ(KLVdelcols(api(), lp, 3, 5), 0);
    }
    EXPECT_EQ(starts(), c.want) << c.by_set;
    // The emptied start takes entries again.
    const int which = 1, zero = 0, col = 4;
    const double v = 2;
    ASSERT_EQ(KLVchgmipstarts(api(), lp, 1, &which, 1, &zero, &col, &v, nullptr), 0);
    EXPECT_EQ(starts()[1].entries, (Entries{{4, 2}}));
    KLVfreeprob(api(), &lp);
  }
}

// ---------------------------------------------------------------- files

TEST_F(MipStarts, FilesRoundTripStartsNamesAndLevels) {
  for (bool names_on_columns : {true, false}) {
    lp = make("IBCI", names_on_columns);
    const std::vector<int> effort = {KLV_MIPSTART_SOLVEFIXED, KLV_MIPSTART_AUTO, KLV_MIPSTART_NOCHECK};
    const std::vector<const char *> nm = {"s&1", nullptr, "third"};
    ASSERT_EQ(add({{{0, 1}, {2, 0.1}, {3, -2}}, {}, {{1, 1}, {3, 1e-300}}}, &effort, &nm), 0);
    ASSERT_EQ(KLVsetintparam(api(), KLV_PARAM_WRITELEVEL, KLV_WRITELEVEL_ALLVARS), 0);
    const std::vector<Start> before = starts();
    const std::vector<std::string> named = names();
    const std::string doc = write_file(0, 2);
    EXPECT_NE(doc.find("solutionName=\"s&amp;1\""), std::string::npos);
    // Reading replaces the starts of the problem.
    ASSERT_EQ(add({{{1, 9}}}), 0);
    ASSERT_EQ(read_file(doc), 0) << errors;
    EXPECT_EQ(starts(), before);
    EXPECT_EQ(names(), named);
    // A range of starts.
    ASSERT_EQ(read_file(write_file(2, 2)), 0);
    ASSERT_EQ(starts(), std::vector<Start>{before[2]});
    KLVfreeprob(api(), &lp);
  }
}

TEST_F(MipStarts, WriteLevelsAndTheirCompletionOnReading) {
  lp = make("ICIC");
  ASSERT_EQ(add({{{0, 0}, {1, 0.5}, {2, 3}}}), 0);
  struct Case {
    int level;
    Entries read_back;  // the loader adds the zeros the level left out
  };
  const std::vector<Case> cases = {
      {KLV_WRITELEVEL_ALLVARS, {{0, 0}, {1, 0.5}, {2, 3}}},
      {KLV_WRITELEVEL_DISCRETEVARS, {{0, 0}, {2, 3}}},
      {KLV_WRITELEVEL_NONZEROVARS, {{0, 0}, {1, 0.5}, {2, 3}, {3, 0}}},
      {KLV_WRITELEVEL_NONZERODISCRETEVARS, {{0, 0}, {2, 3}}},
  };
  const std::vector<Start> original = starts();
  for (const Case &c : cases) {
    ASSERT_EQ(KLVsetintparam(api(), KLV_PARAM_WRITELEVEL, c.level), 0);
    const std::string doc = write_file(0, 0);
    EXPECT_NE(doc.find("writeLevel=\"" + std::to_string(c.level) + "\""), std::string::npos);
    ASSERT_EQ(read_file(doc), 0);
    EXPECT_EQ(starts()[0].entries, c.read_back) << c.level;
    KLVdelmipstarts(api(), lp, 0, 0);
    ASSERT_EQ(add({original[0].entries}), 0);
  }
}

TEST_F(MipStarts, AMalformedFileChangesNothing) {
  lp = make("II");
  const std::vector<const char *> nm = {"keep"};
  ASSERT_EQ(add({{{0, 1}}}, nullptr, &nm), 0);
  const std::vector<Start> before = starts();
  const std::string head = "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  const std::vector<std::string> docs = {
      head + "<KALVOSolutions><KALVOSolution><quality/></KALVOSolution></KALVOSolutions>",
      head + "<KALVOSolutions><KALVOSolution><header/><variables><variable index=\"0\" value=\"1x\"/>"
             "</variables></KALVOSolution></KALVOSolutions>",
      head + "<KALVOSolutions><KALVOSolution><header/><variables>",
  };
  for (const std::string &d : docs) {
    EXPECT_NE(read_file(d), 0) << d;
    EXPECT_EQ(starts(), before) << d;
    EXPECT_EQ(names(), std::vector<std::string>{"keep"}) << d;
  }
  // Writing outside the starts: the range message and 1200.
  int st = 0;
  write_file(-1, 0, &st);
  EXPECT_EQ(st, KLVERR_INDEX_RANGE);
  EXPECT_NE(errors.find("KLVwritemipstarts: 'begin' value -1 is less than 0"), std::string::npos);
}

}  // namespace
