#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp_fixture.h"
#include "mip/gcstore.h"
#include "util/argcheck.h"
#include "support/log_capture.h"

// Present when the general-constraint subsystem is linked in.
int64_t gc_count_by_kind(klvenv *env, const klvlp *lp, const gc_store *store, int kind)
    __attribute__((weak));

namespace {

using kalvo_test::capture;

struct ArgCheckTest : ::testing::Test {
  klvenv *env = nullptr;
  std::string err;
  void SetUp() override {
    int st = 0;
    env = env_open_default(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &err, capture), 0);
  }
  void TearDown() override { env_destroy(&env); }
};

const double inf = std::numeric_limits<double>::infinity();
const double nan_ = std::numeric_limits<double>::quiet_NaN();

struct check_case {
  const char *name;
  std::function<int(klvenv *)> run;
  int status;
  const char *message;  // exact text on the error channel
};

// Arrays shared by the cases below.
const double finite3[] = {1.0, -2.0, 1e300};
const double plus_inf[] = {0.0, 1.0, inf};
const double minus_inf[] = {-inf};
const double inf_then_nan[] = {inf, 0.0, nan_};
const int statuses_ok[] = {0, 1, 2, 3};
const int statuses_bad[] = {0, 1, 4};
const int64_t begins_desc[] = {0, 2, 1};
const int idx3[] = {0, 1, 2};
const double val3[] = {1, 2, 3};

const check_case cases[] = {
    {"noop", [](klvenv *e) { return check_array_noop(e, 3, idx3); }, 0, ""},
    {"objsen min", [](klvenv *) { return check_objsen(1); }, 0, ""},
    {"objsen max", [](klvenv *) { return check_objsen(-1); }, 0, ""},
    {"objsen zero", [](klvenv *) { return check_objsen(0); }, KLVERR_BAD_ARGUMENT, ""},
    {"nan pass", [](klvenv *e) { return check_doubles_nan(e, 3, plus_inf); }, 0, ""},
    {"nan refuse",
     [](klvenv *e) { return check_doubles_nan(e, 3, inf_then_nan); }, -1225,
     "KALVO Error  1225: Numeric entry is not a double precision number (NaN).\n"},
    {"finite pass", [](klvenv *e) { return check_finite_values(e, 3, finite3); }, 0, ""},
    {"plus inf", [](klvenv *e) { return check_finite_values(e, 3, plus_inf); }, -1233,
     "KALVO Error  1233: Numeric entry is \"inf\".\n"},
    {"minus inf", [](klvenv *e) { return check_finite_values(e, 1, minus_inf); }, -1233,
     "KALVO Error  1233: Numeric entry is \"-inf\".\n"},
    {"nan wins over earlier inf",
     [](klvenv *e) { return check_doubles_finite(e, 3, inf_then_nan); }, -1225,
     "KALVO Error  1225: Numeric entry is not a double precision number (NaN).\n"},
    {"null values pass", [](klvenv *e) { return check_doubles_finite(e, 3, nullptr); }, 0, ""},
    {"bound types", [](klvenv *e) { return check_bound_types(e, 4, "LUBx"); }, -1229,
     "KALVO Error  1229: Illegal bound change specified by entry 3.\n"},
    {"bound types pass", [](klvenv *e) { return check_bound_types(e, 3, "LUB"); }, 0, ""},
    {"ctypes", [](klvenv *e) { return check_ctypes(e, 6, "BCINSc"); }, -3021,
     "KALVO Error  3021: Illegal ctype entry 5.\n"},
    {"senses", [](klvenv *e) { return check_senses(e, 5, "EGLRl"); }, -1215,
     "KALVO Error  1215: Illegal sense entry 4.\n"},
    {"senses only counted", [](klvenv *e) { return check_senses(e, 4, "EGLRl"); }, 0, ""},
    {"range without values",
     [](klvenv *e) { return check_range_values_given(e, 3, "LRG", nullptr); }, -1003,
     "KALVO Error  1003: Bad argument to Callable Library routine.\n"},
    {"range with values",
     [](klvenv *e) { return check_range_values_given(e, 3, "LRG", val3); }, 0, ""},
    {"no range rows", [](klvenv *e) { return check_range_values_given(e, 3, "LEG", nullptr); },
     0, ""},
    {"sos types", [](klvenv *e) { return check_sos_types(e, 3, "123"); }, -3009,
     "KALVO Error  3009: Illegal sostype entry 2.\n"},
    {"priorities",
     [](klvenv *e) {
       static const int p[] = {0, 5, -1};
       return check_priorities(e, 3, p);
     },
     -3006, "KALVO Error  3006: Negative priority entry 2.\n"},
    {"directions",
     [](klvenv *e) {
       static const int d[] = {-1, 0, 1, 2};
       return check_directions(e, 4, d);
     },
     -3007, "KALVO Error  3007: Illegal direction entry 3.\n"},
    {"statuses pass", [](klvenv *e) { return check_basis_status(e, 4, statuses_ok); }, 0, ""},
    {"statuses", [](klvenv *e) { return check_basis_status(e, 3, statuses_bad); }, -1253,
     "KALVO Error  1253: Invalid status entry 2 for basis specification.\n"},
    // Index checks.
    {"columns in range", [](klvenv *e) { return check_index_range(e, 'c', 3, 3, idx3); }, 0, ""},
    {"column out of range",
     [](klvenv *e) { return check_index_range(e, 'c', 2, 3, idx3); }, -1201,
     "KALVO Error  1201: Column index 2 out of range.\n"},
    {"row out of range",
     [](klvenv *e) {
       static const int r[] = {0, -1};
       return check_index_range(e, 'r', 5, 2, r);
     },
     -1203, "KALVO Error  1203: Row index 1 out of range.\n"},
    {"node out of range", [](klvenv *e) { return check_index_range(e, 'n', 1, 3, idx3); },
     -1230, "KALVO Error  1230: Node index 1 out of range.\n"},
    {"arc out of range", [](klvenv *e) { return check_index_range(e, 'a', 0, 3, idx3); },
     -1231, "KALVO Error  1231: Arc index 0 out of range.\n"},
    {"unknown kind is silent",
     [](klvenv *e) { return check_index_range(e, 'm', 2, 3, idx3); }, KLVERR_INDEX_RANGE, ""},
    {"list with repeat",
     [](klvenv *e) {
       static const int l[] = {3, 1, 4, 1};
       return check_index_list(e, 'c', 5, 4, l);
     },
     KLVERR_DUP_ENTRY, ""},
    {"list range before repeat",
     [](klvenv *e) {
       static const int l[] = {1, 1, 9};
       return check_index_list(e, 'c', 5, 3, l);
     },
     -1201, "KALVO Error  1201: Column index 2 out of range.\n"},
    {"list distinct", [](klvenv *e) { return check_index_list(e, 'r', 3, 3, idx3); }, 0, ""},
    {"between: row entry",
     [](klvenv *e) {
       static const int h[] = {0, -3, -4};
       return check_index_between(e, 'c', -4, 2, 3, h);
     },
     -1203, "KALVO Error  1203: Row index 2 out of range.\n"},
    {"between: column entry",
     [](klvenv *e) {
       static const int h[] = {-1, 2};
       return check_index_between(e, 'c', -4, 2, 2, h);
     },
     -1201, "KALVO Error  1201: Column index 1 out of range.\n"},
    {"between: pass",
     [](klvenv *e) {
       static const int h[] = {-3, -1, 0, 1};
       return check_index_between(e, 'c', -4, 2, 4, h);
     },
     0, ""},
    // Begin form.
    {"matrix nnz 0 ignores begins",
     [](klvenv *e) { return check_sparse_matrix(e, 'r', 3, 3, 0, begins_desc, idx3, val3); }, 0,
     ""},
    {"matrix begins descending",
     [](klvenv *e) { return check_sparse_matrix(e, 'r', 3, 3, 3, begins_desc, idx3, val3); },
     -1226, "KALVO Error  1226: Array entry 2 not ascending.\n"},
    {"matrix begin beyond nnz",
     [](klvenv *e) {
       static const int64_t b[] = {0, 4};
       return check_sparse_matrix(e, 'r', 3, 2, 3, b, idx3, val3);
     },
     KLVERR_INDEX_RANGE, ""},
    {"matrix row index at position 7",
     [](klvenv *e) {
       static const int64_t b[] = {0, 4};
       static const int ind[] = {0, 1, 2, 3, 0, 1, 2, 4, 0};
       static const double v[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
       return check_sparse_matrix(e, 'r', 4, 2, 9, b, ind, v);
     },
     -1203, "KALVO Error  1203: Row index 7 out of range.\n"},
    {"matrix infinite value",
     [](klvenv *e) {
       static const int64_t b[] = {0, 1};
       static const double v[] = {1, 2, -inf};
       return check_sparse_matrix(e, 'c', 3, 2, 3, b, idx3, v);
     },
     -1233, "KALVO Error  1233: Numeric entry is \"-inf\".\n"},
    {"matrix repeat inside a vector",
     [](klvenv *e) {
       static const int64_t b[] = {0, 2};
       static const int ind[] = {1, 0, 2, 2};
       static const double v[] = {1, 2, 3, 4};
       return check_sparse_matrix(e, 'c', 3, 2, 4, b, ind, v);
     },
     KLVERR_DUP_ENTRY, ""},
    {"matrix repeat across vectors",
     [](klvenv *e) {
       static const int64_t b[] = {0, 2};
       static const int ind[] = {1, 2, 2, 1};
       static const double v[] = {1, 2, 3, 4};
       return check_sparse_matrix(e, 'c', 3, 2, 4, b, ind, v);
     },
     0, ""},
    {"matrix repeat allowed",
     [](klvenv *e) {
       static const int64_t b[] = {0, 2};
       static const int ind[] = {1, 0, 2, 2};
       static const double v[] = {1, 2, 3, 4};
       return check_sparse_matrix_dupok(e, 'm', 3, 2, 4, b, ind, v);
     },
     0, ""},
    // Begin/count form.
    {"cnt form pass",
     [](klvenv *e) {
       static const int64_t b[] = {0, 5};
       static const int c[] = {2, 1};
       static const int ind[] = {1, 0, 9, 9, 9, 2};
       static const double v[] = {1, 1, 0, 0, 0, 1};
       return check_sparse_matrix_cnt(e, 'r', 3, 2, b, c, ind, v);
     },
     0, ""},
    {"cnt negative",
     [](klvenv *e) {
       static const int64_t b[] = {0, 2, 4};
       static const int c[] = {2, -1, 1};
       return check_sparse_matrix_cnt(e, 'r', 3, 3, b, c, idx3, val3);
     },
     -1227, "KALVO Error  1227: Count entry 1 negative or larger than allowed.\n"},
    {"cnt two overlaps",
     [](klvenv *e) {
       static const int64_t b[] = {0, 1, 2, 3};
       static const int c[] = {2, 1, 2, 0};
       static const int ind[] = {0, 1, 2, 0};
       static const double v[] = {1, 1, 1, 1};
       return check_sparse_matrix_cnt(e, 'r', 3, 4, b, c, ind, v);
     },
     -1228,
     "KALVO Error  1228: Count entry 0 specifies overlapping entries.\n"
     "KALVO Error  1228: Count entry 2 specifies overlapping entries.\n"},
    {"cnt past the largest position",
     [](klvenv *e) {
       static const int64_t b[] = {CHECK_MAX_POSITION};
       static const int c[] = {1};
       return check_sparse_matrix_cnt(e, 'r', 3, 1, b, c, idx3, val3);
     },
     -1228, "KALVO Error  1228: Count entry 1 specifies overlapping entries.\n"},
    {"cnt begin beyond the largest position",
     [](klvenv *e) {
       static const int64_t b[] = {CHECK_MAX_POSITION + 1};
       static const int c[] = {0};
       return check_sparse_matrix_cnt(e, 'r', 3, 1, b, c, idx3, val3);
     },
     KLVERR_INDEX_RANGE, ""},
    {"cnt index",
     [](klvenv *e) {
       static const int64_t b[] = {0, 2};
       static const int c[] = {2, 2};
       static const int ind[] = {0, 1, 2, 3};
       static const double v[] = {1, 1, 1, 1};
       return check_sparse_matrix_cnt(e, 'c', 3, 2, b, c, ind, v);
     },
     -1201, "KALVO Error  1201: Column index 3 out of range.\n"},
    {"cnt repeat",
     [](klvenv *e) {
       static const int64_t b[] = {0, 2};
       static const int c[] = {2, 2};
       static const int ind[] = {0, 1, 2, 2};
       static const double v[] = {1, 1, 1, 1};
       return check_sparse_matrix_cnt(e, 'c', 3, 2, b, c, ind, v);
     },
     KLVERR_DUP_ENTRY, ""},
    {"cnt nan",
     [](klvenv *e) {
       static const int64_t b[] = {0, 2};
       static const int c[] = {2, 1};
       static const double v[] = {1, 1, nan_};
       return check_sparse_matrix_cnt(e, 'c', 3, 2, b, c, idx3, v);
     },
     -1225, "KALVO Error  1225: Numeric entry is not a double precision number (NaN).\n"},
};

TEST_F(ArgCheckTest, CasesGiveTheirStatusAndExactMessage) {
  for (const check_case &c : cases) {
    err.clear();
    EXPECT_EQ(c.run(env), c.status) << c.name;
    EXPECT_EQ(err, c.message) << c.name;
  }
}

TEST_F(ArgCheckTest, DataCheckParameterSwitchesTheDataChecks) {
  EXPECT_FALSE(check_data_enabled(env));
  ASSERT_EQ(param_set_int(env, KLV_PARAM_DATACHECK, 1), 0);
  EXPECT_TRUE(check_data_enabled(env));
  ASSERT_EQ(param_set_int(env, KLV_PARAM_DATACHECK, 2), 0);
  EXPECT_TRUE(check_data_enabled(env));
}

TEST_F(ArgCheckTest, LongVectorsAreSearchedForRepeats) {
  // Vectors longer than the sort's small-array scheme, with the repeat far apart.
  const int n = 1200;
  std::vector<int> ind(2 * n);
  std::vector<double> val(2 * n, 1.0);
  for (int i = 0; i < n; i++) ind[i] = n - 1 - i;
  for (int i = 0; i < n; i++) ind[n + i] = i;
  const int64_t begin[] = {0, n};
  EXPECT_EQ(check_sparse_matrix(env, 'r', n, 2, 2 * n, begin, ind.data(), val.data()), 0);
  ind[n + 5] = ind[2 * n - 1];
  EXPECT_EQ(check_sparse_matrix(env, 'r', n, 2, 2 * n, begin, ind.data(), val.data()),
            KLVERR_DUP_ENTRY);
  EXPECT_EQ(check_index_list(env, 'r', n, n, ind.data() + n), KLVERR_DUP_ENTRY);
  EXPECT_EQ(err, "");
}

TEST_F(ArgCheckTest, ChecksNeverChangeTheCallersArrays) {
  std::vector<int> ind = {5, 3, 5, 1};
  const std::vector<int> before = ind;
  EXPECT_EQ(check_index_list(env, 'c', 6, 4, ind.data()), KLVERR_DUP_ENTRY);
  EXPECT_EQ(ind, before);
}

TEST_F(ArgCheckTest, GroupsOfObjects) {
  klvlp *lp = lp_fixture::build(env, lp_fixture::simple("LLLLLLL", 4));  // 7 rows, 4 columns
  ASSERT_NE(lp, nullptr);
  const int64_t desc[] = {0, 3, 2};
  const int64_t beg[] = {0, 2};
  const int rows_twice[] = {1, 5, 5};
  const int rows_once[] = {1, 5, 6};
  const char bad_kind[] = {3, 10, 3};
  const char kinds[] = {3, 1, 1};
  const int mixed[] = {5, 3, 4};

  EXPECT_EQ(check_groups(env, lp, 3, 3, desc, rows_once, nullptr), -1226);
  EXPECT_EQ(err, "KALVO Error  1226: Array entry 2 not ascending.\n");
  err.clear();
  EXPECT_EQ(check_groups(env, lp, 2, 1, beg, rows_once, nullptr), KLVERR_INDEX_RANGE);
  EXPECT_EQ(check_groups(env, lp, 2, 3, beg, rows_once, bad_kind), -1212);
  EXPECT_EQ(err.rfind("KALVO Error  1212: Unsupported constraint type was used.", 0), 0u) << err;
  err.clear();
  EXPECT_EQ(check_groups(env, lp, 0, 0, nullptr, nullptr, nullptr), 0);
  if (!gc_count_by_kind) {
    EXPECT_EQ(check_groups(env, lp, 2, 3, beg, rows_once, nullptr), KLVERR_UNSUPPORTED_OPERATION);
  } else {
    EXPECT_EQ(check_groups(env, lp, 2, 3, beg, rows_once, nullptr), 0);
    EXPECT_EQ(check_groups(env, lp, 2, 3, beg, rows_twice, nullptr), KLVERR_DUP_ENTRY);
    EXPECT_EQ(check_groups(env, lp, 2, 3, beg, mixed, kinds), KLVERR_INDEX_RANGE);  // column 4
    const int ok_mixed[] = {5, 3, 2};
    EXPECT_EQ(check_groups(env, lp, 2, 3, beg, ok_mixed, kinds), 0);
  }
  EXPECT_EQ(err, "");
  lp_free(env, &lp);
}

}  // namespace
