// The dual MPS writer: the dual of small linear programs read back with the
// MPS reader, and the duals of public models reading back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/mpswrite.h"
#include "formats/rwchoice.h"
#include "kalvo.h"
#include "mip/mipext.h"
#include "mps_test_util.h"
#include "support/column_model.h"
#include "support/files.h"

namespace fs = std::filesystem;
using fmt_test::env_holder;
using fmt_test::snapshot;

namespace {

constexpr double INF = 1e20;
using column = std::vector<std::pair<int, double>>;

using model = kalvo_test::column_model;
klvlp *build(klvenv *env, const model &m) { return kalvo_test::build_column_model(env, m, "p"); }
using kalvo_test::read_file;

struct temp_dir {
  fs::path dir;
  temp_dir() {
    dir = fs::temp_directory_path() / ("kalvo_dual_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~temp_dir() { fs::remove_all(dir); }
  std::string file(const char *name) const { return (dir / name).string(); }
};

// What the dual read back from the file must hold.
struct dual_expect {
  std::vector<std::string> rownames;
  std::string sense;
  std::vector<double> rhs;
  std::vector<std::string> colnames;
  std::vector<double> obj, lb;
  std::vector<column> cols;
  double shift;
  bool bounds_section;
  bool default_row_names;
};

struct dual_case {
  const char *what;
  model primal;
  dual_expect dual;
};

// min x1 + 2 x2 s.t. r1: x1 + x2 >= 1, x >= 0.
model cover(int objsen) {
  model m;
  m.objsen = objsen;
  m.obj = {1, 2};
  m.lb = {0, 0};
  m.ub = {INF, INF};
  m.rhs = {1};
  m.sense = "G";
  m.cols = {{{0, 1}}, {{0, 1}}};
  m.rownames = {"r1"};
  m.colnames = {"a", "b"};
  return m;
}

std::vector<dual_case> cases() {
  std::vector<dual_case> t;
  t.push_back({"minimization with a 'G' row", cover(1),
               {{"a", "b"}, "GG", {-1, -2}, {"r1"}, {-1}, {0}, {{{0, -1}, {1, -1}}}, 0, false, false}});
  t.push_back({"maximization", cover(-1),
               {{"a", "b"}, "GG", {1, 2}, {"r1"}, {-1}, {0}, {{{0, -1}, {1, -1}}}, 0, false, false}});
  {
    // a fixed at 3 with cost 2: no dual row; r1's objective 1 - 3 = -2, negated.
    model m = cover(1);
    m.obj = {2, 1};
    m.lb = {3, 0};
    m.ub = {3, INF};
    t.push_back({"fixed column", m, {{"b"}, "G", {-1}, {"r1"}, {2}, {0}, {{{0, -1}}}, -6, false, false}});
  }
  {
    model m;
    m.obj = {1};
    m.lb = {0};
    m.ub = {INF};
    m.rhs = {2};
    m.sense = "E";
    m.cols = {{{0, 1}}};
    m.rownames = {"r1"};
    m.colnames = {"a"};
    t.push_back({"equality row", m, {{"a"}, "G", {-1}, {"r1"}, {2}, {-INF}, {{{0, 1}}}, 0, true, false}});
  }
  {
    model m;
    m.obj = {1};
    m.lb = {2};
    m.ub = {5};
    m.rhs = {10};
    m.sense = "L";
    m.cols = {{{0, 1}}};
    m.rownames = {"r1"};
    m.colnames = {"a"};
    t.push_back({"bounded column", m,
                 {{"a"}, "E", {-1}, {"r1", "l1", "u1"}, {10, -2, 5}, {0, 0, 0},
                  {{{0, 1}}, {{0, -1}}, {{0, 1}}}, 0, false, false}});
  }
  {
    // r1: 1 <= x1 + x2 <= 3 as an equality with the range column x3 in [0, 2].
    model m = cover(1);
    m.obj = {1, 1};
    m.sense = "R";
    m.rng = {2};
    t.push_back({"ranged row", m,
                 {{"x1", "x2", "x3"}, "GGG", {-1, -1, 0}, {"r1", "u3"}, {1, 2}, {-INF, 0},
                  {{{0, 1}, {1, 1}, {2, -1}}, {{2, 1}}}, 0, true, true}});
  }
  return t;
}

TEST(MpsDual, SmallProgramsReadBackAsTheirDuals) {
  env_holder h;
  temp_dir t;
  for (const dual_case &c : cases()) {
    SCOPED_TRACE(c.what);
    h.clear();
    klvlp *lp = build(h.env, c.primal);
    std::string path = t.file("d.mps");
    double shift = 12345;
    ASSERT_EQ(mps_dual_write_file(h.env, lp, path.c_str(), &shift), 0) << h.errors;
    EXPECT_EQ(shift, c.dual.shift);
    std::string text = read_file(path);
    EXPECT_EQ(text.find("NAME          p.dual"), 0u) << text;
    EXPECT_EQ(text.find("(objshift = ") != std::string::npos, c.dual.shift != 0) << text;
    EXPECT_EQ(text.find("\nBOUNDS\n") != std::string::npos, c.dual.bounds_section) << text;
    EXPECT_EQ(h.warnings.find("Default row names x1, x2 ... being created.") != std::string::npos,
              c.dual.default_row_names);
    int st = 0;
    klvlp *back = lp_create(h.env, &st, "back");
    ASSERT_EQ(rw_read_copy_problem(h.env, back, path.c_str(), nullptr), 0) << h.errors << text;
    snapshot s = snapshot::of(back);
    EXPECT_EQ(s.objsen, 1);
    EXPECT_EQ(s.objname, "rhs");
    EXPECT_EQ(s.rownames, c.dual.rownames);
    EXPECT_EQ(s.sense, c.dual.sense);
    EXPECT_EQ(s.rhs, c.dual.rhs);
    EXPECT_EQ(s.colnames, c.dual.colnames);
    EXPECT_EQ(s.obj, c.dual.obj);
    EXPECT_EQ(s.lb, c.dual.lb);
    EXPECT_EQ(s.ub, std::vector<double>(c.dual.colnames.size(), INF));
    std::vector<column> cols = c.dual.cols;
    for (auto &col : cols) std::sort(col.begin(), col.end());
    EXPECT_EQ(s.cols, cols);
    lp_free(h.env, &back);
    lp_free(h.env, &lp);
  }
}

TEST(MpsDual, RefusalsWriteNothing) {
  env_holder h;
  temp_dir t;
  model m = cover(1);
  m.ctype = "IC";
  klvlp *mip = build(h.env, m);
  klvlp *lp = build(h.env, cover(1));
  double shift = 7;
  std::string path = t.file("r.mps");
  struct row {
    klvlp *lp;
    const char *path;
    double *shift;
    int code;
  } table[] = {
      {mip, path.c_str(), &shift, KLVERR_NOT_FOR_MIP},
      {lp, "", &shift, KLVERR_NO_FILENAME},
      {lp, nullptr, &shift, KLVERR_NO_FILENAME},
      {lp, path.c_str(), nullptr, KLVERR_NULL_POINTER},
  };
  for (const row &r : table) {
    EXPECT_EQ(mps_dual_write_file(h.env, r.lp, r.path, r.shift), r.code);
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_EQ(shift, 7);
  // The exported forms.
  EXPECT_EQ(KLVdualwrite(h.env, lp, path.c_str(), nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVEdualwritedev(h.env, lp, "d.mps", nullptr, &shift), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVdualwrite(h.env, mip, path.c_str(), &shift), KLVERR_NOT_FOR_MIP);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(KLVdualwrite(h.env, lp, path.c_str(), &shift), 0);
  EXPECT_EQ(shift, 0);
  EXPECT_TRUE(fs::exists(path));
  h.clear();
  EXPECT_EQ(mps_dual_write_file(h.env, lp, t.file("no/dir/x.mps").c_str(), &shift), -KLVERR_FAIL_OPEN_WRITE);
  EXPECT_NE(h.errors.find("Could not open file"), std::string::npos);
  lp_free(h.env, &mip);
  lp_free(h.env, &lp);
}

// Names that would read back as something else are repaired; the shift of a
// scaled problem is the same as unscaled.
TEST(MpsDual, NamesAreRepairedAndScalingIsUndone) {
  env_holder h;
  temp_dir t;
  model m;
  m.obj = {3, -1};
  m.lb = {2, 0};
  m.ub = {2, 4};
  m.rhs = {8, 1e3};
  m.sense = "LG";
  m.cols = {{{0, 100}, {1, 0.5}}, {{0, 2e-3}, {1, 40}}};
  m.rownames = {"u2", "row two"};  // u2 is also the name of b's upper-bound column
  m.colnames = {"a", "b"};
  klvlp *lp = build(h.env, m);
  std::string p1 = t.file("plain.mps"), p2 = t.file("scaled.mps");
  double s1 = 0, s2 = 0;
  ASSERT_EQ(mps_dual_write_file(h.env, lp, p1.c_str(), &s1), 0) << h.errors;
  lp_scale(h.env, lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  ASSERT_EQ(mps_dual_write_file(h.env, lp, p2.c_str(), &s2), 0) << h.errors;
  EXPECT_EQ(s1, -6);
  EXPECT_DOUBLE_EQ(s2, -6);
  int st = 0;
  klvlp *b1 = lp_create(h.env, &st, "b1");
  klvlp *b2 = lp_create(h.env, &st, "b2");
  ASSERT_EQ(rw_read_copy_problem(h.env, b1, p1.c_str(), nullptr), 0) << h.errors;
  ASSERT_EQ(rw_read_copy_problem(h.env, b2, p2.c_str(), nullptr), 0) << h.errors;
  snapshot x = snapshot::of(b1), y = snapshot::of(b2);
  ASSERT_EQ(x.ncols, 3);
  EXPECT_EQ(x.colnames[0], "u2");
  EXPECT_EQ(x.colnames[1], "row_two");
  EXPECT_NE(x.colnames[2], "u2");  // the repeat takes another name
  EXPECT_EQ(x.colnames, y.colnames);
  ASSERT_EQ(x.nrows, 1);
  EXPECT_EQ(x.sense, "G");
  for (int j = 0; j < 3; j++) EXPECT_NEAR(x.obj[j], y.obj[j], 1e-9 * (1 + std::fabs(x.obj[j])));
  EXPECT_NEAR(x.rhs[0], y.rhs[0], 1e-12);
  // r1 (an 'L' row) has the objective 8 - 100 * 2; row two ('G') -(1000 - 0.5 * 2).
  EXPECT_EQ(x.obj[0], -192);
  EXPECT_EQ(x.obj[1], -999);
  for (int j = 0; j < 3; j++) {
    ASSERT_EQ(x.cols[j].size(), y.cols[j].size());
    for (size_t k = 0; k < x.cols[j].size(); k++)
      EXPECT_NEAR(x.cols[j][k].second, y.cols[j][k].second, 1e-9 * std::fabs(x.cols[j][k].second));
  }
  lp_free(h.env, &b1);
  lp_free(h.env, &b2);
  lp_free(h.env, &lp);
}

// Public models: the dual reads back with one row per column that is not
// fixed and one column per row and finite nonzero bound.
TEST(MpsDualData, NetlibDualsReadBack) {
  const std::string dir = std::string(KALVO_SHARED_DATA) + "/netlib/";
  if (!fs::exists(dir)) GTEST_SKIP() << "no netlib models in " << dir;
  std::vector<std::string> names;
  if (std::getenv("KALVO_LONG_TESTS")) {
    for (auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
  } else {
    for (const char *n : {"afiro", "adlittle", "boeing1", "bore3d", "sc50a", "scagr7", "stocfor1"})
      names.push_back(std::string(n) + ".mps.gz");
  }
  env_holder h;
  temp_dir t;
  int tried = 0;
  for (const std::string &name : names) {
    std::string path = dir + name;
    if (!fs::exists(path)) continue;
    SCOPED_TRACE(name);
    tried++;
    int st = 0;
    klvlp *lp = lp_create(h.env, &st, name.c_str());
    ASSERT_EQ(rw_read_copy_problem(h.env, lp, path.c_str(), nullptr), 0) << h.errors;
    if (lp_is_mip_type(lp)) {
      lp_free(h.env, &lp);
      continue;
    }
    const lp_data *d = lp->data;
    int64_t kept = 0, low = 0, up = 0, nnz = 0;
    // A ranged row r: its range column has the bounds [0, r] or [r, 0].
    for (int i = 0; i < d->nrows; i++) {
      if (d->sense[i] != 'R' || d->rngval[i] == 0) continue;
      kept++, up++, nnz++;
      if (d->rngval[i] < 0) low++;
    }
    for (int j = 0; j < d->ncols; j++) {
      double l = d->lb[j], u = d->ub[j];
      if (l > -INF && u < INF && l == u) continue;
      kept++;
      low += l > -INF && l != 0;
      up += u < INF;
      nnz += d->matcnt[j];
    }
    std::string out = t.file("dual.mps.gz");
    double shift = 0;
    ASSERT_EQ(mps_dual_write_file(h.env, lp, out.c_str(), &shift), 0) << h.errors;
    klvlp *back = lp_create(h.env, &st, "back");
    ASSERT_EQ(rw_read_copy_problem(h.env, back, out.c_str(), nullptr), 0) << h.errors;
    EXPECT_EQ(back->data->nrows, kept);
    EXPECT_EQ(back->data->ncols, d->nrows + low + up);
    snapshot s = snapshot::of(back);
    EXPECT_EQ(s.nnz(), nnz + low + up);
    lp_free(h.env, &back);
    lp_free(h.env, &lp);
  }
  if (!tried) GTEST_SKIP() << "no netlib models in " << dir;
}

}  // namespace
