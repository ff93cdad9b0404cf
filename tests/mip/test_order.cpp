// Priority orders: storing and reporting them, generating one from the
// objective or the bounds, and ORD files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "env/params.h"
#include "mip/mip_fixture.h"
#include "mip/mipsos.h"

namespace {

using mip_test::MipFixture;

struct Order : MipFixture {
  void SetUp() override {
    MipFixture::SetUp();
    ASSERT_EQ(KLVcopyctype(h.env, lp, "IIIBCC"), 0);
  }
  // (index, priority, direction) triples of the reported order.
  std::vector<std::array<int, 3>> order(klvlp *p) {
    int cnt = 0, surplus = 0, ind[16], pri[16], dir[16];
    EXPECT_EQ(KLVgetorder(h.env, p, &cnt, ind, pri, dir, 16, &surplus), 0);
    std::vector<std::array<int, 3>> out;
    for (int k = 0; k < cnt; k++) out.push_back({ind[k], pri[k], dir[k]});
    return out;
  }
};

TEST_F(Order, CopyReportAndRemove) {
  int cnt = 0, surplus = 0, ind[4];
  EXPECT_EQ(KLVgetorder(h.env, lp, &cnt, ind, nullptr, nullptr, 4, &surplus), KLVERR_NO_ORDER);
  const int idx[] = {2, 0, 3};
  const int pri[] = {5, 7, 1}, dir[] = {1, -1, 0};
  ASSERT_EQ(KLVcopyorder(h.env, lp, 3, idx, pri, dir), 0);
  EXPECT_EQ(order(lp), (std::vector<std::array<int, 3>>{{2, 5, 1}, {0, 7, -1}, {3, 1, 0}}));
  EXPECT_EQ(KLVgetorder(h.env, lp, &cnt, ind, nullptr, nullptr, 2, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  // Without priorities and directions both report zeros.
  ASSERT_EQ(KLVcopyorder(h.env, lp, 1, idx, nullptr, nullptr), 0);
  EXPECT_EQ(order(lp), (std::vector<std::array<int, 3>>{{2, 0, 0}}));
  ASSERT_EQ(KLVcopyorder(h.env, lp, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KLVgetorder(h.env, lp, &cnt, ind, nullptr, nullptr, 4, &surplus), KLVERR_NO_ORDER);
  // Refusals store nothing; priorities and directions are data checks.
  const int outside[] = {6}, neg[] = {-1}, bad_dir[] = {2};
  EXPECT_EQ(KLVcopyorder(h.env, lp, 1, outside, nullptr, nullptr), KLVERR_COL_INDEX_RANGE);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(KLVcopyorder(h.env, lp, 1, idx, neg, nullptr), KLVERR_BAD_PRIORITY);
  EXPECT_EQ(KLVcopyorder(h.env, lp, 1, idx, nullptr, bad_dir), KLVERR_ORDER_BAD_DIRECTION);
  EXPECT_EQ(KLVgetorder(h.env, lp, &cnt, ind, nullptr, nullptr, 4, &surplus), KLVERR_NO_ORDER);
}

TEST_F(Order, GeneratedOrders) {
  // Bounds: binaries and integers in [0, 10] and [0, 3].
  const int c2 = 2;
  const double three = 3;
  ASSERT_EQ(KLVchgbds(h.env, lp, 1, &c2, "U", &three), 0);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_MIPORDTYPE, 2), 0);
  EXPECT_EQ(order(lp), (std::vector<std::array<int, 3>>{{0, 2, 0}, {1, 2, 0}, {2, 9, 0}, {3, 12, 0}}));
  EXPECT_NE(h.results.find("Generated priority order by increasing bound range."), std::string::npos);
  // Objective magnitudes 1, 2 and 100 on three integer columns: step 8.25.
  int st = 0;
  klvlp *p = KLVcreateprob(h.env, &st, "g");
  const double obj[] = {1, -2, 100}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
  ASSERT_EQ(KLVnewcols(h.env, p, 3, obj, lb, ub, "III", nullptr), 0);
  const int rb = 0, ri[] = {0, 1, 2};
  const double rv[] = {1, 1, 1}, rr = 5;
  ASSERT_EQ(KLVaddrows(h.env, p, 0, 1, 3, &rr, "L", &rb, ri, rv, nullptr, nullptr), 0);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_MIPORDTYPE, 1), 0);
  EXPECT_EQ(order(p), (std::vector<std::array<int, 3>>{{0, 1, 0}, {1, 1, 0}, {2, 2, 0}}));
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_MIPORDTYPE, 3), 0);
  EXPECT_EQ(order(p), (std::vector<std::array<int, 3>>{{0, 2, 0}, {1, 2, 0}, {2, 1, 0}}));
  // An all-zero objective gives every integer column priority 1.
  const int all[] = {0, 1, 2};
  const double zero[] = {0, 0, 0};
  ASSERT_EQ(KLVchgobj(h.env, p, 3, all, zero), 0);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_MIPORDTYPE, 1), 0);
  EXPECT_EQ(order(p), (std::vector<std::array<int, 3>>{{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}));
  // The generated order is reported, never stored.
  EXPECT_TRUE(!p->mip || !p->mip->order);
  KLVfreeprob(h.env, &p);
}

struct OrdFile : MipFixture {
  std::vector<char *> names;
  void SetUp() override {
    MipFixture::SetUp();
    for (const char *n : {"x0", "x1", "x2", "x3", "x4", "x5"}) names.push_back(const_cast<char *>(n));
  }
  int read(const std::string &text, int *count, int *ind, int *pri, int *dir) {
    return ord_read_buffer(h.env, text.data(), (int64_t)text.size(), 6, names.data(), count, ind,
                           pri, dir);
  }
};

TEST_F(OrdFile, ReadingEntries) {
  struct row {
    const char *what;
    std::string text;
    int status, count, pri0, dir0;
  } table[] = {
      {"comments and blanks first", "* c\n\n\x01x\nNAME t\n UP x1 3\nENDATA\n", 0, 1, 3, 1},
      {"lower-case direction", "NAME\n up x1 3\nENDATA\n", 0, 1, 3, 1},
      {"blank in byte 2", "NAME\n D  x1 4\nENDATA\n", 0, 1, 4, 0},
      {"down", "NAME\n DN x2\nENDATA\n", 0, 1, 0, -1},
      {"fraction truncated", "NAME\n    x1 12.9\nENDATA\n", 0, 1, 12, 0},
      {"entry before NAME", " UP x1 3\nENDATA\n", KLVERR_NO_NAME_SECTION, 0, 0, 0},
      {"bad direction", "NAME\n UX x1 3\nENDATA\n", KLVERR_BAD_DIRECTION, 0, 0, 0},
      {"negative priority", "NAME\n    x1 3\n    x2 -1\nENDATA\n", KLVERR_BAD_PRIORITY, 1, 3, 0},
      {"priority too big", "NAME\n    x1 2100000001\nENDATA\n", KLVERR_INT_TOO_BIG_INPUT, 0, 0, 0},
      {"not a number", "NAME\n    x1 abc\nENDATA\n", KLVERR_BAD_NUMBER, 0, 0, 0},
  };
  for (const row &r : table) {
    int count = -1, ind[6] = {}, pri[6] = {}, dir[6] = {};
    EXPECT_EQ(std::abs(read(r.text, &count, ind, pri, dir)), r.status) << r.what;
    EXPECT_EQ(count, r.count) << r.what;
    if (r.count > 0) {
      EXPECT_EQ(pri[0], r.pri0) << r.what;
      EXPECT_EQ(dir[0], r.dir0) << r.what;
    }
  }
}

TEST_F(OrdFile, WarningsForRepeatsUnknownNamesAndMissingEnd) {
  std::string text = "NAME\n UP x3 1\n DN x3 7\n";
  for (int k = 0; k < 25; k++) text += "    nope" + std::to_string(k) + " 1\n";
  int count = 0, ind[6], pri[6], dir[6];
  ASSERT_EQ(read(text, &count, ind, pri, dir), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(pri[0], 7);
  EXPECT_EQ(dir[0], -1);
  EXPECT_NE(h.warnings.find("repeated entry for 'x3'"), std::string::npos);
  EXPECT_NE(h.warnings.find("'nope18' is not a variable"), std::string::npos);
  EXPECT_EQ(h.warnings.find("'nope19' is not a variable"), std::string::npos);
  EXPECT_NE(h.warnings.find("6 warnings not printed.\n"), std::string::npos);
  EXPECT_NE(h.warnings.find("Warning: 'ENDATA' missing.\n"), std::string::npos);
}

TEST_F(OrdFile, WriteAndReadBack) {
  ASSERT_EQ(KLVcopyctype(h.env, lp, "IIIBCC"), 0);
  const int idx[] = {3, 0, 2}, pri[] = {4, 0, 12}, dir[] = {1, -1, 0};
  ASSERT_EQ(KLVcopyorder(h.env, lp, 3, idx, pri, dir), 0);
  const std::string path = ::testing::TempDir() + "mipsos_order.ord";
  ASSERT_EQ(KLVordwrite(h.env, lp, path.c_str()), 0);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(),
            "* ENCODING=ISO-8859-1\n"
            "NAME          m   Priority Order\n"
            " UP x3                            4\n"
            " DN x0                            0\n"
            "    x2                           12\n"
            "ENDATA\n");
  // Read back into another problem through the file loader.
  klvlp *other = make(6, "o");
  ASSERT_EQ(KLVcopyctype(h.env, other, "IIIBCC"), 0);
  ASSERT_EQ(KLVreadcopyorder(h.env, other, path.c_str()), 0);
  int cnt = 0, surplus = 0, i2[6], p2[6], d2[6];
  ASSERT_EQ(KLVgetorder(h.env, other, &cnt, i2, p2, d2, 6, &surplus), 0);
  ASSERT_EQ(cnt, 3);
  EXPECT_EQ(std::vector<int>(i2, i2 + 3), std::vector<int>(idx, idx + 3));
  EXPECT_EQ(std::vector<int>(p2, p2 + 3), std::vector<int>(pri, pri + 3));
  EXPECT_EQ(std::vector<int>(d2, d2 + 3), std::vector<int>(dir, dir + 3));
  // A malformed file leaves the stored order as it was.
  const std::string bad = "NAME\n UX x1 3\nENDATA\n";
  EXPECT_EQ(KLVEreadcopyorder(h.env, other, "mem", (const KLVBYTE *)bad.data(), (KLVLONG)bad.size()),
            KLVERR_BAD_DIRECTION);
  ASSERT_EQ(KLVgetorder(h.env, other, &cnt, i2, p2, d2, 6, &surplus), 0);
  EXPECT_EQ(cnt, 3);
  // The public reader against a caller's names.
  const char *cn[] = {"x0", "x1", "x2", "x3", "x4", "x5"};
  ASSERT_EQ(KLVordread(h.env, path.c_str(), 6, cn, &cnt, i2, p2, d2), 0);
  EXPECT_EQ(cnt, 3);
  KLVfreeprob(h.env, &other);
  std::remove(path.c_str());
}

TEST_F(OrdFile, WriterRefusals) {
  const std::string path = ::testing::TempDir() + "mipsos_refused.ord";
  EXPECT_EQ(KLVordwrite(h.env, lp, path.c_str()), KLVERR_NOT_MIP);
  ASSERT_EQ(KLVcopyctype(h.env, lp, "IIIBCC"), 0);
  EXPECT_EQ(KLVordwrite(h.env, lp, path.c_str()), KLVERR_NO_ORDER);
  const int idx = 1;
  ASSERT_EQ(KLVcopyorder(h.env, lp, 1, &idx, nullptr, nullptr), 0);
  EXPECT_EQ(KLVordwrite(h.env, lp, ""), KLVERR_NO_FILENAME);
  EXPECT_EQ(KLVEordwritedev(h.env, lp, "x.ord", nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVordwrite(h.env, lp, "/nonexistent-dir/x.ord"), KLVERR_FAIL_OPEN_WRITE);
}

}  // namespace
