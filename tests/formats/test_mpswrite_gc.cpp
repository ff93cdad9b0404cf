// The MPS writer's quadratic-constraint, indicator and piecewise-linear
// sections: their lines, and files that read back as the same problem.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "env/mem.h"
#include "env/nameset.h"
#include "formats/lpfile.h"
#include "formats/mpswrite.h"
#include "formats/savfile.h"
#include "mip/gcstore.h"
#include "mps_test_util.h"
#include "qp/qp.h"
#include "support/files.h"

namespace fs = std::filesystem;
using fmt_test::env_holder;

namespace {

using kalvo_test::read_file;

struct temp_file {
  fs::path path;
  explicit temp_file(const char *stem) {
    path = fs::temp_directory_path() / (std::string(stem) + "_" + std::to_string(::getpid()) + ".mps");
  }
  ~temp_file() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

int read_text(env_holder &h, klvlp *lp, const std::string &text) {
  return rw_read_copy_problem_buffer(h.env, lp, "m.mps", text.data(), (int64_t)text.size(), nullptr);
}

// Everything of the special constraints, in a comparable form: dense
// symmetric quadratic parts, linear parts by column name.
struct special_view {
  std::vector<std::string> lines;
  static special_view of(klvenv *env, klvlp *lp) {
    special_view v;
    const lp_data *d = lp->data;
    char **cn = nameset_names(d->colnames);
    auto col = [&](int j) { return j >= 0 ? std::string(cn[j]) : std::string("-"); };
    auto lin = [&](int nz, const int *ind, const double *val) {
      std::map<std::string, double> m;
      for (int k = 0; k < nz; k++) m[col(ind[k])] += val[k];
      std::string s;
      for (auto &[n, x] : m) s += " " + n + ":" + std::to_string(x);
      return s;
    };
    for (int q = 0; q < qcp_num_constraints(env, lp); q++) {
      const qcp_constr *c = qcp_constraint_at(lp, q);
      std::map<std::pair<std::string, std::string>, double> dense;
      for (int64_t k = 0; k < c->quadnz; k++) {
        int i = c->quadrow[k], j = c->quadcol[k];
        double x = c->quadval[k];
        if (i == j) {
          dense[{col(i), col(j)}] += x;
        } else {
          dense[{col(i), col(j)}] += x / 2;
          dense[{col(j), col(i)}] += x / 2;
        }
      }
      std::string s = std::string("QC ") + nameset_get(lp->qcp->names, q) + " " + c->sense + " " +
                      std::to_string(c->rhs) + lin(c->linnz, c->linind, c->linval) + " |";
      for (auto &[k, x] : dense)
        if (x != 0) s += " " + k.first + "*" + k.second + ":" + std::to_string(x);
      v.lines.push_back(s);
    }
    char **in = gc_kind_names(d->gc_store, GC_KIND_INDICATOR);
    for (int i = 0; i < gc_num_indicators(env, lp); i++) {
      gc_indicator_view g{};
      EXPECT_EQ(gc_indicator_get(env, lp, i, &g), 0);
      v.lines.push_back(std::string("IND ") + (in ? in[i] : "?") + " " + col(g.indvar) + " " +
                        std::to_string(g.complemented) + " " + std::to_string(g.type) + " " + g.sense + " " +
                        std::to_string(g.rhs) + lin(g.nzcnt, g.ind, g.val));
    }
    char **pn = gc_kind_names(d->gc_store, GC_KIND_PWL);
    for (int k = 0; k < gc_num_pwl(env, lp); k++) {
      int y = -1, x = -1, nb = 0;
      double pre = 0, post = 0;
      const double *px = nullptr, *py = nullptr;
      gc_pwl_view(env, lp, k, &y, &x, &pre, &post, &nb, &px, &py);
      std::string s = std::string("PWL ") + (pn ? pn[k] : "?") + " " + col(y) + "=" + col(x) + " " +
                      std::to_string(pre) + " " + std::to_string(post);
      for (int p = 0; p < nb; p++) s += " (" + std::to_string(px[p]) + "," + std::to_string(py[p]) + ")";
      v.lines.push_back(s);
    }
    return v;
  }
};

const char kModel[] =
    "NAME          gc\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM\n"
    " L  QC1\n"
    " G  IND1\n"
    " E  IND2\n"
    "COLUMNS\n"
    "    X         COST      1          LIM       1\n"
    "    X         QC1       2          IND1      1\n"
    "    Y         COST      -1         LIM       1\n"
    "    Y         IND2      3\n"
    "    Z         COST      2          IND1      4\n"
    "    B         COST      0\n"
    "RHS\n"
    "    RHS       LIM       10         QC1       4\n"
    "    RHS       IND1      2          IND2      -1.5\n"
    "BOUNDS\n"
    " UP BND       Y         8\n"
    "QCMATRIX   QC1\n"
    "    X         Y         1\n"
    "    Y         X         1\n"
    "    Z         Z         3\n"
    "INDICATORS\n"
    " IF IND1      B         0\n"
    " FF IND2      1\n"
    "PWLNAM\n"
    " P1 Z X -1 2\n"
    " P2 Y Z 0 0.5\n"
    "PWLCON\n"
    " P1 0 0\n"
    " P1 1 3\n"
    " P1 1 4\n"
    " P2 -2 1\n"
    " P2 5 2\n"
    "ENDATA\n";

}  // namespace

TEST(MpsWriteGeneral, ReadWriteReadKeepsTheProblem) {
  env_holder h;
  int st = 0;
  klvlp *a = lp_create(h.env, &st, "a");
  klvlp *b = lp_create(h.env, &st, "b");
  ASSERT_EQ(read_text(h, a, kModel), 0) << h.errors;
  EXPECT_EQ(qcp_num_constraints(h.env, a), 1);
  EXPECT_EQ(gc_num_indicators(h.env, a), 2);
  EXPECT_EQ(gc_num_pwl(h.env, a), 2);
  EXPECT_EQ(a->data->nrows, 1);  // QC1, IND1 and IND2 left the linear rows

  special_view va = special_view::of(h.env, a);
  ASSERT_EQ(va.lines.size(), 5u);
  EXPECT_EQ(va.lines[0], "QC QC1 L 4.000000 X:2.000000 | X*Y:1.000000 Y*X:1.000000 Z*Z:3.000000");
  EXPECT_EQ(va.lines[1], "IND IND1 B 1 1 G 2.000000 X:1.000000 Z:4.000000");
  EXPECT_EQ(va.lines[2], "IND IND2 - 0 3 E -1.500000 Y:3.000000");
  // The jump at x = 1 stays; the ends carry the given slopes.
  EXPECT_EQ(va.lines[3],
            "PWL P1 Z=X -1.000000 2.000000 (0.000000,0.000000) (1.000000,3.000000) (1.000000,4.000000)");
  EXPECT_EQ(va.lines[4], "PWL P2 Y=Z 0.000000 0.500000 (-2.000000,1.000000) (5.000000,2.000000)");

  temp_file f("gc_roundtrip");
  for (int longnum : {0, 1}) {
    SCOPED_TRACE(longnum);
    ASSERT_EQ(param_set_int(h.env, KLV_PARAM_MPSLONGNUM, longnum), 0);
    ASSERT_EQ(mps_write_file(h.env, a, f.path.c_str()), 0) << h.errors;
    std::string text = read_file(f.path);
    ASSERT_EQ(rw_read_copy_problem(h.env, b, f.path.c_str(), nullptr), 0) << h.errors << text;
    EXPECT_EQ(special_view::of(h.env, b).lines, va.lines) << text;
    fmt_test::snapshot sa = fmt_test::snapshot::of(a), sb = fmt_test::snapshot::of(b);
    EXPECT_EQ(sa.rownames, sb.rownames);
    EXPECT_EQ(sa.colnames, sb.colnames);
    EXPECT_EQ(sa.cols, sb.cols);
    EXPECT_EQ(sa.ub, sb.ub);
    EXPECT_EQ(sa.ctype, sb.ctype);
  }
  lp_free(h.env, &a);
  lp_free(h.env, &b);
}

TEST(MpsWriteGeneral, LpFileCarriesTheSameConstraints) {
  env_holder h;
  int st = 0;
  klvlp *a = lp_create(h.env, &st, "a");
  klvlp *b = lp_create(h.env, &st, "b");
  // An LP file has no indicator constraint without indicator column.
  std::string model = kModel;
  model.replace(model.find(" FF IND2      1\n"), 16, " FF IND2      B         1\n");
  ASSERT_EQ(read_text(h, a, model), 0) << h.errors;
  fs::path p = fs::temp_directory_path() / ("gc_" + std::to_string(::getpid()) + ".lp");
  ASSERT_EQ(lpf_write(h.env, a, p.c_str()), 0) << h.errors;
  std::string text = read_file(p);
  ASSERT_EQ(rw_read_copy_problem(h.env, b, p.c_str(), nullptr), 0) << h.errors << text;
  EXPECT_EQ(special_view::of(h.env, b).lines, special_view::of(h.env, a).lines) << text;
  std::error_code ec;
  fs::remove(p, ec);
  lp_free(h.env, &a);
  lp_free(h.env, &b);
}

TEST(MpsWriteGeneral, SavFileCarriesTheSameConstraints) {
  env_holder h;
  int st = 0;
  klvlp *a = lp_create(h.env, &st, "a");
  klvlp *b = lp_create(h.env, &st, "b");
  // Without the quadratic constraint, whose section belongs to the quadratic code.
  std::string model = kModel;
  model.erase(model.find("QCMATRIX"), model.find("INDICATORS") - model.find("QCMATRIX"));
  ASSERT_EQ(read_text(h, a, model), 0) << h.errors;
  // A complemented type-3 constraint keeps its sign through the file.
  int li[1] = {0};
  double lv[1] = {2};
  ASSERT_EQ(gc_add_indicator(h.env, a, 3, 1, 1, 'L', 7, 0.25, li, lv, 3, nullptr), 0);
  fs::path p = fs::temp_directory_path() / ("gc_" + std::to_string(::getpid()) + ".sav");
  ASSERT_EQ(sav_write_problem(h.env, a, p.c_str()), 0) << h.errors;
  ASSERT_EQ(rw_read_copy_problem(h.env, b, p.c_str(), nullptr), 0) << h.errors;
  special_view va = special_view::of(h.env, a), vb = special_view::of(h.env, b);
  EXPECT_EQ(vb.lines, va.lines);
  EXPECT_EQ(va.lines.size(), 5u);
  EXPECT_EQ(h.warnings.find("Additional data"), std::string::npos) << h.warnings;
  std::error_code ec;
  fs::remove(p, ec);
  lp_free(h.env, &a);
  lp_free(h.env, &b);
}

TEST(MpsWriteGeneral, SectionLines) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "s");
  double obj[3] = {1, 1, 0}, lb[3] = {0, 0, 0}, ub[3] = {1e20, 1e20, 1};
  int64_t beg[3] = {0, 0, 0};
  int cnt[3] = {0, 0, 0};
  const char *cn[3] = {"x1", "x2", "b"};
  ASSERT_EQ(lp_copy_lp(h.env, lp, 3, 0, 1, obj, nullptr, nullptr, beg, cnt, nullptr, nullptr, lb, ub, nullptr,
                       cn, nullptr),
            0);
  // Terms (x1, x2, 2) then (x1, x1, 3).
  int qr[2] = {0, 0}, qc[2] = {1, 0};
  double qv[2] = {2, 3};
  ASSERT_EQ(qcp_add_constraint(h.env, lp, 0, 2, 5, 'L', nullptr, nullptr, qr, qc, qv, "q1"), 0);
  int li[1] = {0};
  double lv[1] = {1};
  ASSERT_EQ(gc_add_indicator(h.env, lp, 2, 1, 1, 'L', 3, 0, li, lv, 1, "ic"), 0);
  double px[2] = {0, 1}, py[2] = {0, 1};
  ASSERT_EQ(gc_add_pwl(h.env, lp, 1, 0, 0, 0, 2, px, py, "pw"), 0);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_MPSLONGNUM, 0), 0);
  temp_file f("gc_lines");
  ASSERT_EQ(mps_write_file(h.env, lp, f.path.c_str()), 0) << h.errors;
  std::string text = read_file(f.path);
  EXPECT_NE(text.find("QCMATRIX   q1\n"
                      "    x1        x2                   1\n"
                      "    x1        x1                   3\n"
                      "    x2        x1                   1\n"
                      "INDICATORS\n"
                      " IF ic        b                    0\n"
                      "PWLNAM\n"
                      " pw       x2       x1                             0                       0\n"
                      "PWLCON\n"
                      " pw                             0                       0\n"
                      " pw                             1                       1\n"
                      "ENDATA\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" L  q1      \n L  ic      \n"), std::string::npos) << text;
  lp_free(h.env, &lp);
}

TEST(MpsWriteGeneral, OnlyPiecewiseLinearStillWritesAnEmptyIndicatorSection) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  double obj[2] = {0, 0}, lb[2] = {-1e20, -1e20}, ub[2] = {1e20, 1e20};
  int64_t beg[2] = {0, 0};
  int cnt[2] = {0, 0};
  const char *cn[2] = {"x", "y"};
  ASSERT_EQ(lp_copy_lp(h.env, lp, 2, 0, 1, obj, nullptr, nullptr, beg, cnt, nullptr, nullptr, lb, ub, nullptr,
                       cn, nullptr),
            0);
  double px[1] = {0}, py[1] = {0};
  ASSERT_EQ(gc_add_pwl(h.env, lp, 1, 0, -1, 1, 1, px, py, nullptr), 0);  // y = |x|
  temp_file f("gc_pwl_only");
  ASSERT_EQ(mps_write_file(h.env, lp, f.path.c_str()), 0) << h.errors;
  std::string text = read_file(f.path);
  EXPECT_NE(text.find("INDICATORS\nPWLNAM\n"), std::string::npos) << text;
  EXPECT_NE(h.warnings.find("Default piecewise linear constraint names p1, p2 ... being created."),
            std::string::npos)
      << h.warnings;
  lp_free(h.env, &lp);
}

TEST(GeneralConstraintStore, PiecewiseLinearChecksAndNormalization) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "p");
  double obj[2] = {0, 0}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
  int64_t beg[2] = {0, 0};
  int cnt[2] = {0, 0};
  ASSERT_EQ(lp_copy_lp(h.env, lp, 2, 0, 1, obj, nullptr, nullptr, beg, cnt, nullptr, nullptr, lb, ub, nullptr,
                       nullptr, nullptr),
            0);
  double x3[3] = {0, 1, 2}, y3[3] = {0, 1, 2}, down[3] = {2, 1, 0};
  struct add_case {
    const char *what;
    int ycol, xcol, n;
    double pre, post;
    const double *x, *y;
    int code;
  } table[] = {
      {"no breakpoints", 1, 0, 0, 0, 0, x3, y3, KLVERR_ILL_DEFINED_PWL},
      {"column beyond", 2, 0, 3, 0, 0, x3, y3, KLVERR_INDEX_RANGE},
      {"negative column", 1, -1, 3, 0, 0, x3, y3, KLVERR_INDEX_RANGE},
      {"infinite slope", 1, 0, 3, 1e20, 0, x3, y3, KLVERR_INVALID_NUMBER},
      {"decreasing x", 1, 0, 3, 0, 0, down, y3, KLVERR_ILL_DEFINED_PWL},
  };
  for (const add_case &c : table) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gc_add_pwl(h.env, lp, c.ycol, c.xcol, c.pre, c.post, c.n, c.x, c.y, "bad"), c.code);
  }
  EXPECT_EQ(gc_num_pwl(h.env, lp), 0);
  // Collinear breakpoints with matching end slopes collapse to one point.
  ASSERT_EQ(gc_add_pwl(h.env, lp, 1, 0, 1, 1, 3, x3, y3, "line"), 0);
  int nb = 0;
  double pre = 0, post = 0, bx[3], by[3];
  int surplus = 0, y = -1, x = -1;
  EXPECT_EQ(gc_get_pwl(h.env, lp, 0, &y, &x, &pre, &post, &nb, bx, by, 0, &surplus), KLVERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -1);
  ASSERT_EQ(gc_get_pwl(h.env, lp, 0, &y, &x, &pre, &post, &nb, bx, by, 3, &surplus), 0);
  EXPECT_EQ(nb, 1);
  EXPECT_EQ(bx[0], 2);
  EXPECT_EQ(by[0], 2);
  EXPECT_EQ(pre, 1);
  EXPECT_EQ(post, 1);
  EXPECT_EQ(gc_get_pwl(h.env, lp, 1, &y, &x, &pre, &post, &nb, bx, by, 3, &surplus), KLVERR_INDEX_RANGE);
  EXPECT_NE(lp->data->ctype, nullptr);  // a general constraint makes the problem mixed-integer
  lp_free(h.env, &lp);
}

TEST(GeneralConstraintStore, IndicatorChecksAndNames) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "i");
  double obj[2] = {0, 0}, lb[2] = {0, 0}, ub[2] = {1, 1};
  int64_t beg[2] = {0, 0};
  int cnt[2] = {0, 0};
  ASSERT_EQ(lp_copy_lp(h.env, lp, 2, 0, 1, obj, nullptr, nullptr, beg, cnt, nullptr, nullptr, lb, ub, nullptr,
                       nullptr, nullptr),
            0);
  int ind[2] = {0, 5};
  double val[2] = {1, 0};
  EXPECT_EQ(gc_add_indicator(h.env, lp, 1, 0, 1, 'L', 1, 0, ind, val, 4, nullptr), KLVERR_BAD_INDTYPE);
  EXPECT_EQ(gc_add_indicator(h.env, lp, 2, 0, 1, 'L', 1, 0, ind, val, 1, nullptr), KLVERR_INDEX_RANGE);
  EXPECT_EQ(gc_add_indicator(h.env, lp, 1, 0, 2, 'L', 1, 0, ind, val, 1, nullptr), KLVERR_INDEX_RANGE);
  EXPECT_EQ(gc_add_indicator(h.env, lp, 1, 0, 1, 'R', 1, 0, ind, val, 1, nullptr), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(gc_num_indicators(h.env, lp), 0);
  // Zero coefficients are dropped; a later name gives the earlier ones defaults.
  int ind2[2] = {0, 1};
  ASSERT_EQ(gc_add_indicator(h.env, lp, 1, 0, 2, 'L', 1, 0, ind2, val, 1, nullptr), 0);
  ASSERT_EQ(gc_add_indicator(h.env, lp, -1, 1, 2, 'G', 2, 0, ind2, val, 2, "named"), 0);
  gc_indicator_view v{};
  ASSERT_EQ(gc_indicator_get(h.env, lp, 0, &v), 0);
  EXPECT_EQ(v.nzcnt, 1);
  char **names = gc_kind_names(lp->data->gc_store, GC_KIND_INDICATOR);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "i1");
  EXPECT_STREQ(names[1], "named");
  // A failing call of the several-constraint add leaves nothing of itself.
  int types[2] = {1, 7};
  int64_t lb2[2] = {0, 1};
  EXPECT_EQ(gc_add_indicators(h.env, lp, 2, types, nullptr, nullptr, 2, nullptr, nullptr, lb2, ind2, val, nullptr),
            KLVERR_BAD_INDTYPE);
  EXPECT_EQ(gc_num_indicators(h.env, lp), 2);
  lp_free(h.env, &lp);
}

TEST(MpsWriteGeneral, LoadingRefusesUnknownPiecewiseColumnsAndKeepsTheProblem) {
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "keep");
  ASSERT_EQ(read_text(h, lp, kModel), 0) << h.errors;
  std::string bad = kModel;
  bad.replace(bad.find(" P2 Y Z"), 7, " P2 Y W");
  h.clear();
  EXPECT_EQ(read_text(h, lp, bad), KLVERR_NAME_NOT_FOUND);
  EXPECT_NE(h.errors.find("Error: variable name W in piecewise liner expression P2 is not found."),
            std::string::npos)
      << h.errors;
  EXPECT_EQ(gc_num_pwl(h.env, lp), 2);
  EXPECT_EQ(qcp_num_constraints(h.env, lp), 1);
  lp_free(h.env, &lp);
}
