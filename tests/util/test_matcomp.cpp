#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/nameset.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp_fixture.h"
#include "util/matcomp.h"
#include "support/refusing_allocator.h"

namespace {


// Deterministic pseudo-random numbers for the test data.
struct lcg {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32_t)(s >> 33);
  }
  int below(int n) { return (int)(next() % (uint32_t)n); }
};

// A random sparse problem of real size: columns of 0..12 entries in distinct
// rows, gaps of junk between some columns and junk after the last one.
lp_fixture::problem_data random_problem(int nrows, int ncols, uint64_t seed) {
  lcg r{seed};
  lp_fixture::problem_data p;
  p.nrows = nrows;
  p.ncols = ncols;
  p.rowspace = nrows + 20;
  p.colspace = ncols + 50;
  const double values[] = {1, -1, 0.5, 2, -3.25, 1e-3};
  std::vector<char> used(nrows, 0);
  for (int j = 0; j < ncols; j++) {
    p.obj.push_back(r.below(5) ? 0.0 : r.below(100) / 4.0);
    p.lb.push_back(r.below(3) ? 0.0 : -1e20);
    p.ub.push_back(r.below(4) ? 1e20 : r.below(50));
    p.matbeg.push_back((int64_t)p.matind.size());
    const int cnt = r.below(13);
    std::vector<int> rows;
    while ((int)rows.size() < cnt) {
      const int i = r.below(nrows);
      if (!used[i]) {
        used[i] = 1;
        rows.push_back(i);
      }
    }
    for (int i : rows) {
      used[i] = 0;
      p.matind.push_back(i);
      p.matval.push_back(r.below(7) ? values[r.below(6)] : (double)r.next() / 7.0);
    }
    p.matcnt.push_back(cnt);
    if (j % 5 == 0)  // free room between this column and the next
      for (int k = 0; k < 2; k++) {
        p.matind.push_back(777);
        p.matval.push_back(9.75);
      }
  }
  for (int i = 0; i < nrows; i++) {
    p.sense.push_back("LGE"[r.below(3)]);
    p.rhs.push_back(r.below(2) ? 0.0 : r.below(1000) / 8.0);
  }
  p.nzspace = (int64_t)p.matind.size() + 300;
  p.matind.resize((size_t)p.nzspace, 555);  // junk after the last column
  p.matval.resize((size_t)p.nzspace, -8.5);
  return p;
}

nameset *names(klvenv *env, int n, const char *prefix, int letter) {
  int st = 0;
  nameset *s = nameset_create(env_allocator(env), n, 16, letter, 1, &st);
  EXPECT_EQ(st, 0);
  std::vector<std::string> text;
  for (int i = 0; i < n; i++) text.push_back(prefix + std::to_string(i));
  std::vector<const char *> ptrs;
  for (auto &t : text) ptrs.push_back(t.c_str());
  EXPECT_EQ(nameset_add(env_allocator(env), s, n, ptrs.data()), 0);
  return s;
}

struct MatCompTest : ::testing::Test {
  kalvo_test::switch_allocator fa;
  klvenv *env = nullptr;
  klvlp *lp = nullptr;
  lp_fixture::problem_data p;
  std::string err, results;
  void SetUp() override {
    int st = 0;
    env = env_create(&st, 1, 1, nullptr, &fa.base);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &err, lp_fixture::capture), 0);
    ASSERT_EQ(channel_add_func(env, env->chan_results, &results, lp_fixture::capture), 0);
    ASSERT_EQ(param_set_int(env, KLV_PARAM_SIMDISPLAY, 0), 0);
  }
  void TearDown() override {
    fa.fail = false;
    lp_free(env, &lp);
    env_destroy(&env);
  }
  void make(int nrows, int ncols, bool with_names) {
    p = random_problem(nrows, ncols, 12345);
    lp = lp_fixture::build(env, p, with_names ? names(env, ncols, "col", 'x') : nullptr,
                           with_names ? names(env, nrows, "row", 'c') : nullptr);
    ASSERT_NE(lp, nullptr);
    ASSERT_NE(lp->data->matend, nullptr);
  }
  // The problem holds its original data in the used parts of its arrays.
  void expect_original() {
    const lp_data *d = lp->data;
    ASSERT_TRUE(d->lb && d->ub && d->obj && d->rhs && d->matbeg && d->matcnt && d->matind &&
                d->matval && d->matend);
    for (int j = 0; j < p.ncols; j++) {
      ASSERT_EQ(d->lb[j], p.lb[j]);
      ASSERT_EQ(d->ub[j], p.ub[j]);
      ASSERT_EQ(d->obj[j], p.obj[j]);
      ASSERT_EQ(d->matbeg[j], p.matbeg[j]);
      ASSERT_EQ(d->matcnt[j], p.matcnt[j]);
      ASSERT_EQ(d->matend[j], p.matbeg[j] + p.matcnt[j]);
      for (int64_t k = p.matbeg[j]; k < p.matbeg[j] + p.matcnt[j]; k++) {
        ASSERT_EQ(d->matind[k], p.matind[k]);
        ASSERT_EQ(d->matval[k], p.matval[k]);
      }
    }
    for (int i = 0; i < p.nrows; i++) ASSERT_EQ(d->rhs[i], p.rhs[i]);
  }
};

TEST_F(MatCompTest, RoundTripOfARandomSparseProblem) {
  make(2000, 3000, true);
  const int64_t objects = env->obj_count;
  lp_matcomp rec;
  lp_matcomp_init(&rec);
  lp_matcomp_compress(env, lp, &rec);
  const lp_data *d = lp->data;
  EXPECT_EQ(rec.count, 10);  // both name texts and all eight arrays
  EXPECT_LT(rec.bytes_after, rec.bytes_before / 2);
  EXPECT_EQ(d->matind, nullptr);
  EXPECT_EQ(d->lb, nullptr);
  EXPECT_EQ(d->matend, nullptr);
  EXPECT_EQ(d->colnames->text, nullptr);
  EXPECT_EQ(env->obj_count, objects + 1);  // the placeholder
  EXPECT_EQ(results, "");                  // nothing printed with the display off

  ASSERT_EQ(lp_matcomp_restore(env, lp, &rec), 0);
  EXPECT_EQ(rec.count, 0);
  EXPECT_EQ(rec.placeholder, nullptr);
  EXPECT_EQ(env->obj_count, objects);
  expect_original();
  // Free room between columns and after the last one reads as zero.
  int64_t end = 0;
  for (int j = 0; j < p.ncols; j++) {
    const int64_t next = j + 1 < p.ncols ? p.matbeg[j + 1] : d->nzspace;
    for (int64_t k = p.matbeg[j] + p.matcnt[j]; k < next; k++) {
      ASSERT_EQ(d->matind[k], 0) << k;
      ASSERT_EQ(d->matval[k], 0.0) << k;
    }
    end = next;
  }
  EXPECT_EQ(end, d->nzspace);
  // Names read back unchanged and are found again by name.
  EXPECT_STREQ(nameset_get(d->colnames, 2999), "col2999");
  EXPECT_STREQ(nameset_get(d->rownames, 17), "row17");
  EXPECT_EQ(nameset_find(d->colnames, "col1234"), 1234);
  EXPECT_EQ(nameset_find(d->rownames, "row1999"), 1999);
  // Arrays have room for their capacities again: the problem can grow in place.
  EXPECT_EQ(lp_new_cols(env, lp, 50, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(err, "");
}

TEST_F(MatCompTest, DisplayReportsTheReduction) {
  make(300, 400, false);
  ASSERT_EQ(param_set_int(env, KLV_PARAM_SIMDISPLAY, 1), 0);
  lp_matcomp rec;
  lp_matcomp_init(&rec);
  lp_matcomp_compress(env, lp, &rec);
  EXPECT_EQ(results.rfind("Compression time = ", 0), 0u) << results;
  char line[128];
  snprintf(line, sizeof line, "Compression reduced %.2f MB A matrix to %.2f MB\n",
           rec.bytes_before / 1048576.0, rec.bytes_after / 1048576.0);
  EXPECT_NE(results.find(line), std::string::npos) << results;
  ASSERT_EQ(lp_matcomp_restore(env, lp, &rec), 0);
  expect_original();
}

TEST_F(MatCompTest, IncompressibleArraysStayAndColumnEndsAreRebuilt) {
  p = lp_fixture::simple("L", 1);
  p.lb = {0.123456789};
  p.ub = {98765.4321};
  lp = lp_fixture::build(env, p);
  lp_matcomp rec;
  lp_matcomp_init(&rec);
  lp_matcomp_compress(env, lp, &rec);
  EXPECT_EQ(rec.count, 0);
  EXPECT_EQ(rec.bytes_after, rec.bytes_before - lp->data->colspace * 8.0);
  EXPECT_NE(lp->data->lb, nullptr);
  EXPECT_EQ(lp->data->matend, nullptr);
  ASSERT_EQ(lp_matcomp_restore(env, lp, &rec), 0);
  expect_original();
}

TEST_F(MatCompTest, RestoreWithoutCompressionDoesNothing) {
  make(10, 10, false);
  lp_matcomp rec;
  lp_matcomp_init(&rec);
  EXPECT_EQ(lp_matcomp_restore(env, lp, &rec), 0);
  expect_original();
}

TEST_F(MatCompTest, CorruptedBlockLeavesTheProblemAsItWas) {
  make(1000, 1500, true);
  lp_matcomp rec;
  lp_matcomp_init(&rec);
  lp_matcomp_compress(env, lp, &rec);
  ASSERT_GT(rec.count, 4);
  lp_data before;
  std::memcpy(&before, lp->data, sizeof before);
  lp_matcomp_entry &e = rec.arrays[rec.count - 1];
  unsigned char *bytes = static_cast<unsigned char *>(e.block);
  for (int64_t at : {e.block_size / 2, (int64_t)1}) {
    bytes[at] ^= 0x5a;
    EXPECT_EQ(lp_matcomp_restore(env, lp, &rec), KLVERR_DECOMPRESSION);
    EXPECT_EQ(std::memcmp(&before, lp->data, sizeof before), 0);
    EXPECT_EQ(err, "");  // memory was not the cause
    bytes[at] ^= 0x5a;
  }
  const int64_t size = e.block_size;
  e.block_size = size / 2;  // truncated
  EXPECT_EQ(lp_matcomp_restore(env, lp, &rec), KLVERR_DECOMPRESSION);
  EXPECT_EQ(std::memcmp(&before, lp->data, sizeof before), 0);
  e.block_size = size;
  ASSERT_EQ(lp_matcomp_restore(env, lp, &rec), 0);
  expect_original();
  EXPECT_STREQ(nameset_get(lp->data->colnames, 3), "col3");
}

TEST_F(MatCompTest, RestoreOutOfMemoryCanBeRetried) {
  make(1000, 1500, true);
  lp_matcomp rec;
  lp_matcomp_init(&rec);
  lp_matcomp_compress(env, lp, &rec);
  ASSERT_GT(rec.count, 0);
  lp_data before;
  std::memcpy(&before, lp->data, sizeof before);
  fa.fail = true;
  EXPECT_EQ(lp_matcomp_restore(env, lp, &rec), KLVERR_DECOMPRESSION);
  fa.fail = false;
  EXPECT_EQ(err, "KALVO Error  1001: Out of memory.\n");
  EXPECT_EQ(std::memcmp(&before, lp->data, sizeof before), 0);
  ASSERT_EQ(lp_matcomp_restore(env, lp, &rec), 0);
  expect_original();
}

TEST_F(MatCompTest, GivingUpLeavesAnEmptyProblem) {
  make(200, 300, true);
  const int64_t objects = env->obj_count;
  lp_matcomp rec;
  lp_matcomp_init(&rec);
  lp_matcomp_compress(env, lp, &rec);
  static_cast<unsigned char *>(rec.arrays[0].block)[0] ^= 0xff;
  ASSERT_EQ(lp_matcomp_restore(env, lp, &rec), KLVERR_DECOMPRESSION);
  lp_matcomp_discard(env, lp, &rec);
  EXPECT_TRUE(lp_is_valid(lp));
  EXPECT_EQ(lp->data->nrows, 0);
  EXPECT_EQ(lp->data->ncols, 0);
  EXPECT_EQ(rec.count, 0);
  EXPECT_EQ(rec.placeholder, nullptr);
  EXPECT_EQ(env->obj_count, objects);
}

}  // namespace
