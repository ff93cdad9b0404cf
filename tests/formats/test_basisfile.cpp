// Basis files: the reader's records and errors, writers whose files read
// back as the basis written, and loading into a problem.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/mem.h"
#include "formats/basisfile.h"
#include "lp/lpstate.h"
#include "mps_test_util.h"
#include "lp/lpquery.h"
#include "util/startcopy.h"
#include "support/files.h"

namespace fs = std::filesystem;
using fmt_test::env_holder;

namespace {

// min x1 + x2 + x3 s.t. r1: x1 + x2 <= 4 (L), r2: x2 + x3 >= 1 (G), r3: x1 + x3 = 2 (E);
// x2 in [0, 3], x3 free.
klvlp *small_lp(klvenv *env, bool names = true) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, "small");
  double obj[3] = {1, 1, 1}, rhs[3] = {4, 1, 2}, lb[3] = {0, 0, -1e20}, ub[3] = {1e20, 3, 1e20};
  int64_t beg[3] = {0, 2, 4};
  int cnt[3] = {2, 2, 2}, ind[6] = {0, 2, 0, 1, 1, 2};
  double val[6] = {1, 1, 1, 1, 1, 1};
  const char *cn[3] = {"x1", "x2", "x3"}, *rn[3] = {"r1", "r2", "r3"};
  EXPECT_EQ(lp_copy_lp(env, lp, 3, 3, 1, obj, rhs, "LGE", beg, cnt, ind, val, lb, ub, nullptr,
                       names ? cn : nullptr, names ? rn : nullptr),
            0);
  return lp;
}

struct mem_read {
  klvenv *env;
  chan_file *ch = nullptr;
  mem_read(klvenv *e, const std::string &text) : env(e) {
    EXPECT_EQ(chan_open(env_allocator(env), env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb",
                        nullptr, text.size(), nullptr, "ISO-8859-1", CHAN_COMP_NONE, &ch),
              0);
  }
  ~mem_read() { chan_close(env_allocator(env), 0, &ch); }
};

char *const cols3[3] = {(char *)"x1", (char *)"x2", (char *)"x3"};
char *const rows3[3] = {(char *)"r1", (char *)"r2", (char *)"r3"};

struct read_result {
  int status;
  std::vector<int> cstat, rstat;
  std::vector<double> x, r;  // empty when no values came back
};

read_result read_text(klvenv *env, const std::string &text, int mode, bool senses = true) {
  mem_read in(env, text);
  read_result out;
  out.cstat.assign(3, -9);
  out.rstat.assign(3, -9);
  double *x = nullptr, *r = nullptr;
  out.status = basis_file_read(env, in.ch, 3, 3, cols3, rows3, out.cstat.data(), out.rstat.data(), &x,
                               &r, senses ? "LGE" : nullptr, mode);
  if (x) out.x.assign(x, x + 3);
  if (r) out.r.assign(r, r + 3);
  env_free(env, x);
  env_free(env, r);
  return out;
}

using kalvo_test::read_file;

struct temp_dir {
  fs::path dir;
  temp_dir() {
    dir = fs::temp_directory_path() / ("klv_bas_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~temp_dir() { fs::remove_all(dir); }
  std::string file(const char *n) const { return (dir / n).string(); }
};

}  // namespace

TEST(BasisFileRead, RecordsAndStatuses) {
  env_holder h;
  struct row {
    const char *text;
    int mode;
    std::vector<int> cstat, rstat;
  };
  const std::vector<row> cases = {
      // Without a comment line; XU/XL pair a basic column with a nonbasic row.
      {"NAME x\n XU x1 r1\n XL x3 r3\n UL x2\nENDATA\n", 'b', {1, 2, 1}, {2, 1, 0}},
      // Lower-case indicators; LL and BS; a later record overwrites.
      {"* c\nNAME\n xu x1 r2\n ul x2\n bs x2\n ll x3\nENDATA\n", 'b', {1, 1, 0}, {1, 2, 1}},
      // Strict mode with matching counts.
      {"NAME p Iterations 7 Rows 3 Cols 3\n XL x1 r1\n XL x2 r2\nENDATA\n", 'x', {1, 1, 0}, {0, 0, 1}},
  };
  for (const row &c : cases) {
    read_result r = read_text(h.env, c.text, c.mode);
    EXPECT_EQ(r.status, 0) << c.text;
    EXPECT_EQ(r.cstat, c.cstat) << c.text;
    EXPECT_EQ(r.rstat, c.rstat) << c.text;
    EXPECT_TRUE(r.x.empty()) << c.text;
  }
}

TEST(BasisFileRead, MalformedFiles) {
  env_holder h;
  struct row {
    const char *text;
    int mode;
    bool senses;
    int status;
    const char *message;  // on the error or warning channel
  };
  const std::vector<row> cases = {
      {"", 'b', true, -KLVERR_NO_NAME_SECTION, "Line 0: No NAME section"},
      {" XU x1 r1\nENDATA\n", 'b', true, -KLVERR_NO_NAME_SECTION, "Line 1: No NAME section"},
      {"NAME\n QQ x1 r1\n", 'b', true, -KLVERR_BAD_INDICATOR, "Unrecognized basis marker 'QQ'"},
      {"NAME\n XU\n", 'b', true, -KLVERR_FILE_ENTRIES, "Line 2: Wrong number of entries"},
      {"NAME\n SC x1 1\nENDATA\n", 'b', false, KLVERR_SBASE_ILLEGAL, nullptr},
      {"NAME\n XU x1 r1 1.2.3\n", 'b', true, -KLVERR_BAD_NUMBER, nullptr},
      {"NAME\n XU x1 r1 1e999\n", 'b', true, -KLVERR_BAD_EXPO_RANGE, nullptr},
      {"NAME p Iterations 7 Rows 3 Cols 3\n XL x1 r1\n XL x2 r2\n", 'x', true, KLVERR_NO_ENDATA, nullptr},
      {"NAME p Iterations 7 Rows 2 Cols 3\nENDATA\n", 'x', true, BASIS_COUNTS_DIFFER, nullptr},
      {"NAME p Iterations 7 Rows\nENDATA\n", 'x', true, -KLVERR_FILE_ENTRIES, "Wrong number of entries"},
      {"NAME p Iterations 7 Rows 99999999999 Cols 3\nENDATA\n", 'x', true, KLVERR_LIMITS_TOO_BIG, nullptr},
      {"NAME p Iterations 7 Rows 3 Cols 3\n XL y1 r1\nENDATA\n", 'x', true, BASIS_UNKNOWN_COLUMN, nullptr},
      {"NAME p Iterations 7 Rows 3 Cols 3\n BR q9 1\nENDATA\n", 'x', true, BASIS_UNKNOWN_ROW, nullptr},
      {"NAME p Iterations 7 Rows 3 Cols 3\n XL x1 r1\n XL x1 r2\nENDATA\n", 'x', true, KLVERR_BAS_FILE_SHORT, nullptr},
      // Superbasic values without a basic value for every row.
      {"NAME\n SC x1 1\n XU x2 r1 1\nENDATA\n", 'b', true, KLVERR_BAS_FILE_SHORT, nullptr},
  };
  for (const row &c : cases) {
    h.clear();
    read_result r = read_text(h.env, c.text, c.mode, c.senses);
    EXPECT_EQ(r.status, c.status) << c.text;
    if (c.message) {
      EXPECT_NE(h.errors.find(c.message), std::string::npos) << c.text << h.errors;
    }
    // A negative code has been printed, a positive one not.
    EXPECT_EQ(h.errors.empty(), c.status > 0) << c.text << h.errors;
  }
}

TEST(BasisFileRead, WarningsInTolerantMode) {
  env_holder h;
  // Unknown names are skipped with a warning (20 printed, the rest counted);
  // a missing ENDATA only warns.
  std::string text = "NAME\n";
  for (int k = 0; k < 23; k++) text += " UL nosuch" + std::to_string(k) + "\n";
  text += " XU x1 r1\n";
  read_result r = read_text(h.env, text, 'b');
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.cstat[0], KLV_BASIC);
  EXPECT_EQ(r.rstat[0], KLV_AT_UPPER);
  EXPECT_NE(h.warnings.find("Warning, line 21: 'nosuch19' is not a variable."), std::string::npos);
  EXPECT_EQ(h.warnings.find("nosuch20"), std::string::npos);
  EXPECT_NE(h.warnings.find("3 warnings not printed."), std::string::npos);
  EXPECT_NE(h.warnings.find("Warning: 'ENDATA' missing."), std::string::npos);
}

TEST(BasisFileRead, ValuesAndRowSigns) {
  env_holder h;
  // BR of the 'G' row r2 with 5 gives -5 and leaves it basic; SC/SR make
  // superbasic variables; "sc" in lower case is a two-name record.
  read_result r = read_text(h.env,
                            "NAME\n XU x1 r1 2.5\n BR r2 5\n SR r3 -1\n SC x3 7\n XL x2 r3 1\nENDATA\n",
                            'b');
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.x.size(), 3u);
  EXPECT_EQ(r.cstat, (std::vector<int>{KLV_BASIC, KLV_BASIC, KLV_FREE_SUPER}));
  EXPECT_EQ(r.rstat, (std::vector<int>{KLV_AT_UPPER, KLV_BASIC, KLV_AT_LOWER}));
  EXPECT_EQ(r.x, (std::vector<double>{2.5, 1, 7}));
  EXPECT_EQ(r.r, (std::vector<double>{0, -5, -1}));
  h.clear();
  r = read_text(h.env, "NAME\n sc x3 7\nENDATA\n", 'b');
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.x.empty());
  EXPECT_NE(h.warnings.find("Line 2: Missing basic value."), std::string::npos) << h.warnings;
}

TEST(BasisFileWrite, StartBasisRoundTrip) {
  env_holder h;
  temp_dir t;
  struct row {
    bool names;
    bool values;
  };
  for (row c : {row{true, false}, row{false, false}, row{true, true}}) {
    h.clear();
    klvlp *lp = small_lp(h.env, c.names);
    int cs[3] = {KLV_BASIC, KLV_AT_UPPER, KLV_BASIC}, rs[3] = {KLV_AT_LOWER, KLV_BASIC, KLV_AT_LOWER};
    double x[3] = {1.5, 3, 0.5}, slack[3] = {-0.5, -2.5, 0};
    ASSERT_EQ(c.values ? basis_copy_start(h.env, lp, cs, rs, x, slack, nullptr, nullptr)
                       : basis_copy_base(h.env, lp, cs, rs),
              0);
    std::string path = t.file("b.bas");
    ASSERT_EQ(basis_mbasewrite(h.env, lp, path.c_str()), 0) << h.errors;
    std::string text = read_file(path);
    EXPECT_EQ(text.rfind("* ENCODING=", 0), 0u) << text;
    EXPECT_NE(text.find("\nNAME          small\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ENDATA\n"), std::string::npos);
    if (!c.names) {
      EXPECT_NE(h.warnings.find("Default variable names x1, x2 ... to be created."), std::string::npos);
      EXPECT_NE(h.warnings.find("Default row names c1, c2 ... to be created."), std::string::npos);
      EXPECT_NE(text.find(" XL x1        c1"), std::string::npos) << text;
    }
    klvlp *back = small_lp(h.env, c.names);
    ASSERT_EQ(rw_read_copy_base(h.env, back, path.c_str()), 0) << h.errors;
    int cb[3], rb[3];
    ASSERT_EQ(lp_get_base(h.env, back, cb, rb), 0);
    if (c.values) {
      // Every nonbasic variable comes back superbasic with its value.
      EXPECT_EQ(std::vector<int>(cb, cb + 3), (std::vector<int>{KLV_BASIC, KLV_FREE_SUPER, KLV_BASIC}));
      EXPECT_EQ(std::vector<int>(rb, rb + 3), (std::vector<int>{KLV_FREE_SUPER, KLV_BASIC, KLV_FREE_SUPER}));
      ASSERT_NE(back->warmstart->x, nullptr);
      EXPECT_EQ(std::vector<double>(back->warmstart->x, back->warmstart->x + 3), std::vector<double>(x, x + 3));
    } else {
      EXPECT_EQ(std::vector<int>(cb, cb + 3), std::vector<int>(cs, cs + 3));
      EXPECT_EQ(std::vector<int>(rb, rb + 3), std::vector<int>(rs, rs + 3));
    }
    lp_free(h.env, &lp);
    lp_free(h.env, &back);
  }
}

TEST(BasisFileWrite, RefusesWhatCannotBeWrittenOrRead) {
  env_holder h;
  temp_dir t;
  std::string path = t.file("b.bas");
  klvlp *lp = small_lp(h.env);
  EXPECT_EQ(basis_mbasewrite(h.env, lp, path.c_str()), KLVERR_NO_BASIS);
  EXPECT_EQ(basis_mbasewrite(h.env, lp, ""), KLVERR_NO_FILENAME);
  EXPECT_EQ(basis_mbasewrite_dev(h.env, lp, "x.bas", nullptr), KLVERR_NULL_POINTER);
  int cs[3] = {KLV_AT_LOWER, KLV_AT_LOWER, KLV_AT_LOWER}, rs[3] = {KLV_AT_LOWER, KLV_BASIC, KLV_BASIC};
  ASSERT_EQ(basis_copy_base(h.env, lp, cs, rs), 0);
  EXPECT_EQ(basis_mbasewrite(h.env, lp, path.c_str()), -KLVERR_BAS_FILE_SIZE);
  EXPECT_NE(h.errors.find("1 too few basic variable(s)"), std::string::npos) << h.errors;
  // A column name with a blank cannot be written as one token.
  const char *bad = "x 2";
  int one = 1;
  ASSERT_EQ(lp_chg_colname(h.env, lp, 1, &one, &bad), 0);
  rs[0] = KLV_BASIC;
  ASSERT_EQ(basis_copy_base(h.env, lp, cs, rs), 0);
  h.clear();
  EXPECT_EQ(basis_mbasewrite(h.env, lp, path.c_str()), -KLVERR_BAD_ARGUMENT);
  EXPECT_NE(h.errors.find("'x 2'"), std::string::npos);
  lp_free(h.env, &lp);
}

TEST(BasisFileLoad, FailureLeavesStartAndEmptyProblemReadsNothing) {
  env_holder h;
  klvlp *lp = small_lp(h.env);
  int cs[3] = {KLV_BASIC, KLV_AT_LOWER, KLV_BASIC}, rs[3] = {KLV_AT_LOWER, KLV_BASIC, KLV_AT_LOWER};
  ASSERT_EQ(basis_copy_base(h.env, lp, cs, rs), 0);
  const std::string bad = "NAME\n XU x2 r2\n ZZ x1\nENDATA\n";
  // The message has been printed: the code comes back negated.
  EXPECT_EQ(rw_read_copy_base_buffer(h.env, lp, bad.data(), (int64_t)bad.size()), -KLVERR_BAD_INDICATOR);
  int cb[3], rb[3];
  ASSERT_EQ(lp_get_base(h.env, lp, cb, rb), 0);
  EXPECT_EQ(std::vector<int>(cb, cb + 3), std::vector<int>(cs, cs + 3));
  // Columns at infinite bounds: the value is settled from the other bound.
  const std::string vals = "NAME\n XU x1 r1 1\n BR r2 1\n XL x2 r3 1\n SC x3 1\n LL x3\nENDATA\n";
  ASSERT_EQ(rw_read_copy_base_buffer(h.env, lp, vals.data(), (int64_t)vals.size()), 0) << h.errors;
  ASSERT_EQ(lp_get_base(h.env, lp, cb, rb), 0);
  EXPECT_EQ(cb[2], KLV_FREE_SUPER);
  int st = 0;
  klvlp *empty = lp_create(h.env, &st, "e");
  EXPECT_EQ(std::abs(rw_read_copy_base(h.env, empty, "/nonexistent/never.bas")), KLVERR_FAIL_OPEN_READ);
  EXPECT_EQ(rw_read_copy_base_buffer(h.env, empty, "garbage", 7), 0);
  lp_free(h.env, &empty);
  lp_free(h.env, &lp);
}

TEST(BasisFileWrite, FromSimplexState) {
  env_holder h;
  temp_dir t;
  klvlp *lp = small_lp(h.env);
  ASSERT_EQ(lp_build_slack_list(h.env, lp), 0);
  ASSERT_EQ(lp_new_splx_state(h.env, lp, SPLX_METHOD_PRIMAL), 0);
  splx_state *s = lp->splx;
  const lp_data *d = lp->data;
  // Basis: x1, x3 and the slack of r2; x2 at its upper bound.
  int slack_r2 = -1;
  for (int v = d->ncols_rng; v < d->ncols_slk; v++)
    if (d->slack_row[v - d->ncols_rng] == 1) slack_r2 = v;
  ASSERT_GE(slack_r2, 0);
  for (int v = 0; v < d->ncols_slk; v++) s->cstatus[v] = KLV_AT_LOWER;
  s->cstatus[0] = s->cstatus[2] = s->cstatus[slack_r2] = KLV_BASIC;
  s->cstatus[1] = KLV_AT_UPPER;
  s->head[0] = 0, s->head[1] = slack_r2, s->head[2] = 2;
  s->itcnt = 12;
  lp_mark_soln_present(lp);
  ASSERT_TRUE(lp_has_simplex_soln(lp));
  std::string path = t.file("s.bas");
  ASSERT_EQ(basis_mbasewrite(h.env, lp, path.c_str()), 0) << h.errors;
  std::string text = read_file(path);
  EXPECT_NE(text.find("NAME          small  Iterations 12  Rows 3  Cols 3\n"), std::string::npos) << text;
  // The strict reader takes the file back with the same statuses.
  chan_file *ch = nullptr;
  ASSERT_EQ(chan_open(env_allocator(h.env), h.env, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb",
                      nullptr, 0, nullptr, "ISO-8859-1", CHAN_COMP_AUTO, &ch),
            0);
  int cb[3], rb[3];
  double *x = nullptr, *r = nullptr;
  EXPECT_EQ(basis_file_read(h.env, ch, 3, 3, cols3, rows3, cb, rb, &x, &r, "LGE", BASIS_READ_STRICT), 0)
      << h.errors;
  chan_close(env_allocator(h.env), 0, &ch);
  EXPECT_EQ(std::vector<int>(cb, cb + 3), (std::vector<int>{KLV_BASIC, KLV_AT_UPPER, KLV_BASIC}));
  EXPECT_EQ(std::vector<int>(rb, rb + 3), (std::vector<int>{KLV_AT_LOWER, KLV_BASIC, KLV_AT_LOWER}));
  EXPECT_EQ(x, nullptr);
  lp_free(h.env, &lp);
}

TEST(BasisFileLoad, RestartBasis) {
  env_holder h;
  temp_dir t;
  klvlp *lp = small_lp(h.env);
  std::string name = t.file("model.mps.gz");
  ASSERT_EQ(lp_chg_probname(h.env, lp, name.c_str()), 0);
  EXPECT_NE(basis_load_restart(h.env, lp, 0), 0);
  EXPECT_NE(h.results.find("Load of restart from file failed."), std::string::npos);
  {
    std::ofstream f(t.file("model.xxx"));
    f << "NAME m Iterations 1 Rows 3 Cols 3\n XL x1 r1\n XU x3 r3\nENDATA\n";
  }
  h.clear();
  ASSERT_EQ(basis_load_restart(h.env, lp, 0), 0) << h.errors;
  EXPECT_NE(h.results.find("Load of restart from file succeeded."), std::string::npos);
  int cb[3], rb[3];
  ASSERT_EQ(lp_get_base(h.env, lp, cb, rb), 0);
  EXPECT_EQ(std::vector<int>(rb, rb + 3), (std::vector<int>{KLV_AT_LOWER, KLV_BASIC, KLV_AT_UPPER}));
  lp_free(h.env, &lp);
}

TEST(BasisFileData, NetlibBasesRoundTrip) {
  // A mixed basis on a few netlib models (names as the files give them) is
  // written and read back unchanged.
  env_holder h;
  temp_dir t;
  const std::string dir = std::string(KALVO_SHARED_DATA) + "/netlib/";
  int tried = 0;
  for (const char *name : {"afiro", "adlittle", "sc50a", "blend"}) {
    std::string path = dir + name + ".mps.gz";
    if (!fs::exists(path)) continue;
    tried++;
    int st = 0;
    klvlp *lp = lp_create(h.env, &st, name);
    ASSERT_EQ(rw_read_copy_problem(h.env, lp, path.c_str(), nullptr), 0) << name << h.errors;
    const int n = lp->data->ncols, m = lp->data->nrows;
    // Every third row nonbasic, paired with the first columns; columns with a
    // finite upper bound beyond them at that bound.
    std::vector<int> cs(n, KLV_AT_LOWER), rs(m, KLV_BASIC);
    int next = 0;
    for (int i = 0; i < m && next < n; i += 3) rs[i] = KLV_AT_LOWER, cs[next++] = KLV_BASIC;
    for (int j = next; j < n; j++)
      if (lp->data->ub[j] < 1e20) cs[j] = KLV_AT_UPPER;
    ASSERT_EQ(basis_copy_base(h.env, lp, cs.data(), rs.data()), 0) << name;
    std::string out = t.file("n.bas.gz");
    ASSERT_EQ(basis_mbasewrite(h.env, lp, out.c_str()), 0) << name << h.errors;
    klvlp *back = lp_create(h.env, &st, name);
    ASSERT_EQ(rw_read_copy_problem(h.env, back, path.c_str(), nullptr), 0);
    ASSERT_EQ(rw_read_copy_base(h.env, back, out.c_str()), 0) << name << h.errors;
    std::vector<int> cb(n), rb(m);
    ASSERT_EQ(lp_get_base(h.env, back, cb.data(), rb.data()), 0);
    // 'G' rows are written as XU records and come back at their upper side.
    for (int i = 0; i < m; i++)
      if (rs[i] != KLV_BASIC && lp->data->sense[i] == 'G') rs[i] = KLV_AT_UPPER;
    EXPECT_EQ(cb, cs) << name;
    EXPECT_EQ(rb, rs) << name;
    lp_free(h.env, &lp);
    lp_free(h.env, &back);
  }
  if (!tried) GTEST_SKIP() << "no netlib models in " << dir;
}
