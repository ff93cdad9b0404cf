// The MPS writer: layout, numbers, names, bounds, and files that read back
// as the problem written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/mpswrite.h"
#include "formats/rwchoice.h"
#include "mip/mipext.h"
#include "mps_test_util.h"
#include "support/column_model.h"
#include "support/files.h"

namespace fs = std::filesystem;
using fmt_test::env_holder;
using fmt_test::snapshot;

namespace {

using model = kalvo_test::column_model;
klvlp *build(klvenv *env, const model &m) { return kalvo_test::build_column_model(env, m, "m"); }
using kalvo_test::read_file;

struct MpsWriter : ::testing::Test {
  env_holder h;
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kalvo_mpsw_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char *name) { return (dir / name).string(); }
  std::string write(klvlp *lp, const char *name = "out.mps") {
    EXPECT_EQ(mps_write_file(h.env, lp, path(name).c_str()), 0) << h.errors;
    return read_file(path(name));
  }
  klvlp *read_back(const char *name = "out.mps") {
    int st = 0;
    klvlp *lp = lp_create(h.env, &st, "back");
    EXPECT_EQ(rw_read_copy_problem(h.env, lp, path(name).c_str(), nullptr), 0) << h.errors;
    return lp;
  }
};

// Four rows, three columns, no names.
model small_model() {
  model m;
  m.obj = {1, -2, 0};
  m.lb = {0, 0, 0};
  m.ub = {1e20, 1e20, 1e20};
  m.rhs = {4, 5, 6, 0};
  m.sense = "LGEL";
  m.cols = {{{0, 1}, {1, 2}, {2, 3}}, {{0, 4}, {3, 5}}, {{1, 1.5}}};
  return m;
}

TEST_F(MpsWriter, DefaultNamesAndShortNumbersPairEntries) {
  klvlp *lp = build(h.env, small_model());
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_MPSLONGNUM, 0), 0);
  std::string text = write(lp);
  EXPECT_NE(text.find("NAME          m\n"), std::string::npos);
  EXPECT_NE(text.find("ROWS\n N  obj     \n L  c1      \n G  c2      \n"), std::string::npos) << text;
  EXPECT_NE(text.find("    x1        obj                  1   c1                   1\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("    x3        c2                 1.5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("RHS\n    rhs       c1                   4   c2                   5\n"), std::string::npos);
  EXPECT_EQ(text.find("BOUNDS"), std::string::npos);
  EXPECT_NE(h.warnings.find("Default column names x1, x2 ... being created."), std::string::npos);
  EXPECT_NE(h.warnings.find("Default row    names c1, c2 ... being created."), std::string::npos);
  lp_free(h.env, &lp);
}

TEST_F(MpsWriter, LongNumbersOneEntryALine) {
  klvlp *lp = build(h.env, small_model());
  std::string text = write(lp);
  EXPECT_NE(text.find("    x1        obj                             1\n    x1        c1"), std::string::npos)
      << text;
  EXPECT_NE(text.find("                     -2\n"), std::string::npos);
  lp_free(h.env, &lp);
}

TEST_F(MpsWriter, MaximizationRangesAndConstant) {
  model m = small_model();
  m.objsen = -1;
  m.cols[2].clear();  // no entries: a zero objective entry is written
  m.sense = "RRLL";
  m.rng = {-3, 2, 0, 0};
  klvlp *lp = build(h.env, m);
  lp->data->objoffset = 7;
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_MPSLONGNUM, 0), 0);
  std::string text = write(lp);
  EXPECT_EQ(text.find("OBJSENSE"), std::string::npos);
  EXPECT_NE(text.find(" L  c1"), std::string::npos);
  EXPECT_NE(text.find(" G  c2"), std::string::npos);
  EXPECT_NE(text.find("    x2        obj                  2"), std::string::npos) << text;
  EXPECT_NE(text.find("    x3        obj                 -0"), std::string::npos) << text;
  EXPECT_NE(text.find("    rhs       obj                  7"), std::string::npos) << text;
  EXPECT_NE(text.find("RANGES\n    rng       c1                   3   c2                   2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("BOUNDS\n"), std::string::npos);
  klvlp *back = read_back();
  snapshot s = snapshot::of(back);
  EXPECT_EQ(s.objsen, 1);
  EXPECT_EQ(s.obj[1], 2.0);
  EXPECT_EQ(s.objoffset, -7.0);
  EXPECT_EQ(s.rng[0], -3.0);
  EXPECT_EQ(s.rng[1], 2.0);
  lp_free(h.env, &back);
  lp_free(h.env, &lp);
}

TEST_F(MpsWriter, BoundLinesByColumnType) {
  model m;
  //           I,[0,inf)  I,[0,5]  B,[0,1]  S,[2,10]  S,[0,inf)  C,(-inf,4]  C,free   C,[3,3]  C,[0,-1]
  m.obj = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  m.lb = {0, 0, 0, 2, 0, -1e20, -1e20, 3, 0};
  m.ub = {1e20, 5, 1, 10, 1e20, 4, 1e20, 3, -1};
  m.ctype = "IIBSSCCCC";
  m.rhs = {1};
  m.sense = "L";
  m.cols.assign(9, {{0, 1.0}});
  for (int j = 0; j < 9; j++) m.colnames.push_back("v" + std::to_string(j));
  m.rownames = {"r"};
  klvlp *lp = build(h.env, m);
  std::string text = write(lp);
  auto has = [&](const char *line) { return text.find(line) != std::string::npos; };
  EXPECT_TRUE(has(" LI bnd       v0        0\n")) << text;
  EXPECT_TRUE(has(" UP bnd       v1                              5\n"));
  EXPECT_TRUE(has(" UP bnd       v2                              1\n"));
  EXPECT_TRUE(has(" SC bnd       v3                             10\n LO bnd       v3                              2\n"));
  EXPECT_TRUE(has(" SC bnd       v4                          1e+20\n LO bnd       v4                              0\n"));
  EXPECT_TRUE(has(" MI bnd       v5      \n UP bnd       v5                              4\n"));
  EXPECT_TRUE(has(" FR bnd       v6      \n"));
  EXPECT_TRUE(has(" FX bnd       v7                              3\n"));
  // A negative upper bound over a zero lower bound keeps its lower bound.
  EXPECT_TRUE(has(" LO bnd       v8                              0\n UP bnd       v8"));
  EXPECT_TRUE(has("    MARK0000  'MARKER'                 'INTORG'\n"));
  EXPECT_TRUE(has("    MARK0001  'MARKER'                 'INTEND'\n"));
  klvlp *back = read_back();
  EXPECT_TRUE(fmt_test::same_problem(snapshot::of(lp), snapshot::of(back)));
  lp_free(h.env, &back);
  lp_free(h.env, &lp);
}

TEST_F(MpsWriter, NamesThatWouldNotReadBackAreRepaired) {
  model m = small_model();
  m.colnames = {"has blank", "$dollar", "has_blank"};
  m.rownames = {"obj", "dup", "dup", std::string(300, 'r')};
  klvlp *lp = build(h.env, m);
  std::string text = write(lp);
  EXPECT_EQ(text.find("has blank"), std::string::npos);
  EXPECT_NE(h.warnings.find("Name 'has blank' written as 'has_blank'."), std::string::npos) << h.warnings;
  klvlp *back = read_back();
  snapshot a = snapshot::of(lp), b = snapshot::of(back);
  ASSERT_EQ(b.ncols, 3);
  EXPECT_EQ(b.colnames[0], "has_blank");
  EXPECT_EQ(b.colnames[1], "_dollar");
  EXPECT_NE(b.colnames[2], b.colnames[0]);
  EXPECT_NE(b.rownames[1], b.rownames[2]);
  EXPECT_EQ(b.rownames[3].size(), 255u);
  EXPECT_NE(b.rownames[0], back->data->objname);
  a.colnames = b.colnames;
  a.rownames = b.rownames;
  EXPECT_TRUE(fmt_test::same_problem(a, b));
  lp_free(h.env, &back);
  lp_free(h.env, &lp);
}

TEST_F(MpsWriter, WriterChoiceByTypeAndName) {
  klvlp *lp = build(h.env, small_model());
  struct row {
    const char *name, *type;
    int code;
  } table[] = {
      {"model.gz", nullptr, KLVERR_BAD_FILETYPE},   {"model.mpsx", nullptr, KLVERR_BAD_FILETYPE},
      {"model", nullptr, KLVERR_BAD_FILETYPE},      {"out.d/model", nullptr, KLVERR_BAD_FILETYPE},
      {"model.lp", nullptr, 0},                     {"model.lpx", nullptr, 0},
      {"model.txt", "SAVE", KLVERR_BAD_FILETYPE},   {"model.txt", "xyz", KLVERR_BAD_FILETYPE},
      {"model.MPS", nullptr, 0},                    {"model.txt", "mps", 0},
      {"model.mps.bz2", nullptr, 0},                {"model.rew", nullptr, 0},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(rw_write_problem(h.env, lp, path(r.name).c_str(), r.type), r.code);
  }
  EXPECT_EQ(rw_write_problem(h.env, lp, nullptr, nullptr), KLVERR_NO_FILENAME);
  EXPECT_EQ(mps_write_file(h.env, lp, ""), KLVERR_NO_FILENAME);
  // The generic form names everything by default.
  std::string generic = read_file(path("model.rew"));
  EXPECT_NE(generic.find(" N  obj"), std::string::npos);
  // Compressed output reads back.
  int st = 0;
  klvlp *back = lp_create(h.env, &st, "b");
  EXPECT_EQ(rw_read_copy_problem(h.env, back, path("model.mps.bz2").c_str(), nullptr), 0) << h.errors;
  EXPECT_EQ(back->data->nrows, 4);
  lp_free(h.env, &back);
  // A file that cannot be created: the message names it.
  h.clear();
  EXPECT_EQ(mps_write_file(h.env, lp, path("no/such/dir.mps").c_str()), -KLVERR_FAIL_OPEN_WRITE);
  EXPECT_NE(h.errors.find("Could not open file"), std::string::npos);
  lp_free(h.env, &lp);
}

TEST_F(MpsWriter, NonFiniteNumbersUnderTheDataCheck) {
  model m = small_model();
  klvlp *lp = build(h.env, m);
  lp->data->obj[0] = std::numeric_limits<double>::infinity();
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 1), 0);
  EXPECT_EQ(mps_write_file(h.env, lp, path("inf.mps").c_str()), KLVERR_INVALID_NUMBER);
  lp_free(h.env, &lp);
}

}  // namespace
