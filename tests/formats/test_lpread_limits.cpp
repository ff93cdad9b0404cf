// Read limits as the first sizes of the LP readers' tables, and the 64-bit
// breakpoint counts of the piecewise-linear records on their way into a
// problem.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "env/env.h"
#include "env/mem.h"
#include "env/params.h"
#include "formats/lp_test_util.h"
#include "formats/readerdata.h"
#include "formats/rwchoice.h"
#include "lp/lp.h"
#include "mip/gcstore.h"

namespace {

using lp_test::env_holder;

// Forwards to the environment's allocator and keeps the largest request.
struct recording_allocator {
  mem_allocator base{};
  mem_allocator *inner = nullptr;
  size_t largest = 0;

  static recording_allocator *of(void *self) { return static_cast<recording_allocator *>(self); }
  void seen(size_t n) {
    if (n > largest) largest = n;
  }
  explicit recording_allocator(mem_allocator *in) : inner(in) {
    base.self = this;
    base.alloc = [](void *s, size_t n) {
      of(s)->seen(n);
      return of(s)->inner->alloc(of(s)->inner->self, n);
    };
    base.calloc = [](void *s, size_t c, size_t n) {
      of(s)->seen(c * n);
      return of(s)->inner->calloc(of(s)->inner->self, c, n);
    };
    base.aligned_alloc = [](void *s, size_t a, size_t n) {
      of(s)->seen(n);
      return of(s)->inner->aligned_alloc(of(s)->inner->self, a, n);
    };
    base.realloc = [](void *s, void *b, size_t n) {
      of(s)->seen(n);
      return of(s)->inner->realloc(of(s)->inner->self, b, n);
    };
    base.free = [](void *s, void *b) { of(s)->inner->free(of(s)->inner->self, b); };
  }
};

int read_with(int grammar, klvenv *env, const std::string &text, rw_problem_data *rd) {
  return grammar ? lp_test::read_lp_grammar(env, text, rd) : lp_test::read_lp(env, text, rd);
}

const char *const kSmall =
    "min\n x + y + z + w\nst\n c1: x + y >= 1\n c2: y + z + w >= 2\n c3: x - w <= 4\nend\n";

// The three limits choose the first room of the column, row and nonzero
// tables of both readers; the tables grow past small limits, and limits
// that no table could have are refused before anything is read.
TEST(LpReadLimits, LimitsGiveTheFirstTableSizes) {
  struct row {
    int rows, cols;
    int64_t nonzeros;
    int status;
    bool large_block;  // a block for the nonzero limit's values is asked for
  } table[] = {
      {1, 1, 1, 0, false},
      {5000, 6000, 300000, 0, true},
      {1, 1 << 30, 1, KLVERR_LIMITS_TOO_BIG, false},
  };
  const size_t big = 300000 * sizeof(double);
  for (int grammar : {0, 1}) {
    for (const row &t : table) {
      env_holder h;
      param_set_int(h.env, KLV_PARAM_ROWREADLIM, t.rows);
      param_set_int(h.env, KLV_PARAM_COLREADLIM, t.cols);
      param_set_long(h.env, KLV_PARAM_NZREADLIM, t.nonzeros);
      recording_allocator rec(h.env->allocator);
      mem_allocator *saved = h.env->allocator;
      h.env->allocator = &rec.base;
      {
        lp_test::reader_data r(h.env);
        r.status = read_with(grammar, h.env, kSmall, &r.rd);
        EXPECT_EQ(r.status, t.status) << grammar << " " << t.cols << " " << h.errors;
        if (t.status == 0) {
          EXPECT_EQ(r.rd.nrows, 3);
          EXPECT_EQ(r.rd.ncols, 4);
          EXPECT_EQ(r.coef(1, r.col("w")), 1);
        }
      }
      h.env->allocator = saved;
      EXPECT_EQ(rec.largest >= big, t.large_block) << grammar << " " << rec.largest;
    }
  }
}

// A record's breakpoint count is 64-bit; one that a problem cannot hold is
// refused by the loader instead of being cut to its low 32 bits.
TEST(LpReadLimits, PiecewiseLinearCountBeyondTheProblemIsRefused) {
  const std::string text = "min\n x + y\npwl\n p: y = x 0 (0, 0) (1, 2) 1\nend\n";
  for (int grammar : {0, 1}) {
    env_holder h;
    lp_test::reader_data r(h.env);
    ASSERT_EQ(read_with(grammar, h.env, text, &r.rd), 0) << h.errors;
    ASSERT_EQ(r.rd.npwl, 1);
    lpf_pwl_record &p = r.rd.pwl[0];
    EXPECT_EQ(p.pos, 0);
    ASSERT_EQ(p.npoints, 2);
    int st = 0;
    klvlp *lp = lp_create(h.env, &st, "p");
    ASSERT_NE(lp, nullptr);
    p.npoints = (int64_t{1} << 32) + 2;  // low 32 bits: 2
    EXPECT_EQ(rw_load_problem_data(h.env, lp, &r.rd, RW_FMT_LP, "p"), KLVERR_LIMITS_TOO_BIG);
    EXPECT_EQ(gc_num_pwl(h.env, lp), 0);
    p.npoints = 2;
    EXPECT_EQ(rw_load_problem_data(h.env, lp, &r.rd, RW_FMT_LP, "p"), 0) << h.errors;
    EXPECT_EQ(gc_num_pwl(h.env, lp), 1);
    lp_free(h.env, &lp);
  }
}

}  // namespace
