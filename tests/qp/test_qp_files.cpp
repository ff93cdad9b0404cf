// The quadratic objective in problem files: MPS QUADOBJ and QMATRIX, the
// LP-file quadratic terms and the SAV file, read and written back with the
// same Q; damaged sections refused without touching the problem.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/msg.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "support/log_capture.h"

namespace {

using kalvo_test::capture;

// (column, row, value) of every stored entry, columns and rows ascending.
struct term {
  int col, row;
  double val;
  bool operator==(const term &) const = default;
};
using terms = std::vector<term>;

// Four columns with cross terms and a column without quadratic entries.
const char *const CROSS_MPS =
    "NAME          cross\n"
    "ROWS\n"
    " N  obj\n"
    " L  c1\n"
    "COLUMNS\n"
    "    x         obj       1.5          c1        1\n"
    "    y         obj       -2           c1        1\n"
    "    z         obj       0.5          c1        1\n"
    "    w         obj       1            c1        1\n"
    "RHS\n"
    "    rhs       c1        10\n"
    "BOUNDS\n"
    " UP bnd       x         4\n"
    "QUADOBJ\n"
    "    x         x         4\n"
    "    x         y         2\n"
    "    y         y         6\n"
    "    y         z         -1.25\n"
    "    z         z         3\n"
    "ENDATA\n";

const terms CROSS_Q = {{0, 0, 4}, {0, 1, 2}, {1, 0, 2}, {1, 1, 6}, {1, 2, -1.25},
                       {2, 1, -1.25}, {2, 2, 3}};

// Only diagonal entries, given in full-matrix form.
const char *const DIAGONAL_MPS =
    "NAME          diag\n"
    "ROWS\n"
    " N  obj\n"
    " G  c1\n"
    "COLUMNS\n"
    "    a         obj       1            c1        1\n"
    "    b         obj       3            c1        2\n"
    "    c         obj       -1           c1        1\n"
    "RHS\n"
    "    rhs       c1        1\n"
    "QMATRIX\n"
    "    a         a         2\n"
    "    c         c         0.5\n"
    "ENDATA\n";

const terms DIAGONAL_Q = {{0, 0, 2}, {2, 2, 0.5}};

struct QpFiles : ::testing::Test {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  std::string errors, warnings;
  std::vector<std::string> files;
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(channel_add_func(env, env->chan_error, &errors, capture), 0);
    ASSERT_EQ(channel_add_func(env, env->chan_warning, &warnings, capture), 0);
    lp = KLVcreateprob(env, &st, "files");
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
    for (const std::string &f : files) std::remove(f.c_str());
  }
  std::string path(const char *ext) {
    files.push_back(::testing::TempDir() + "kalvo_qpfiles_" + std::to_string(getpid()) + "_" +
                    std::to_string(files.size()) + "." + ext);
    return files.back();
  }
  int read_text(KLVLPptr p, const std::string &text, const char *ext = "mps") {
    const std::string f = path(ext);
    std::ofstream(f) << text;
    return KLVreadcopyprob(env, p, f.c_str(), nullptr);
  }
  std::string contents(const std::string &f) {
    std::ifstream in(f);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  terms q_of(KLVLPptr p) {
    const int n = KLVgetnumcols(env, p);
    terms t;
    if (n == 0) return t;
    int nz = 0, surplus = 0;
    KLVgetquad(env, p, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
    const int space = -surplus;
    std::vector<int> beg(n), ind(space + 1);
    std::vector<double> val(space + 1);
    EXPECT_EQ(KLVgetquad(env, p, &nz, beg.data(), ind.data(), val.data(), space, &surplus, 0, n - 1), 0);
    for (int j = 0; j < n; j++)
      for (int k = beg[j]; k < (j + 1 < n ? beg[j + 1] : nz); k++) t.push_back({j, ind[k], val[k]});
    return t;
  }
};

TEST_F(QpFiles, QuadraticObjectiveSurvivesEveryFormat) {
  struct model {
    const char *name, *text;
    const terms *q;
  };
  const model models[] = {{"cross", CROSS_MPS, &CROSS_Q}, {"diagonal", DIAGONAL_MPS, &DIAGONAL_Q}};
  for (const model &m : models) {
    for (const char *fmt : {"mps", "lp", "sav"}) {
      SCOPED_TRACE(std::string(m.name) + " via " + fmt);
      ASSERT_EQ(read_text(lp, m.text), 0) << errors;
      ASSERT_EQ(KLVgetprobtype(env, lp), KLVPROB_QP);
      ASSERT_EQ(q_of(lp), *m.q);
      const std::string f = path(fmt);
      ASSERT_EQ(KLVwriteprob(env, lp, f.c_str(), nullptr), 0) << errors;
      int st = -1;
      KLVLPptr back = KLVcreateprob(env, &st, "back");
      ASSERT_EQ(KLVreadcopyprob(env, back, f.c_str(), nullptr), 0) << errors << contents(f);
      EXPECT_EQ(KLVgetprobtype(env, back), KLVPROB_QP);
      EXPECT_EQ(q_of(back), *m.q) << contents(f);
      EXPECT_EQ(KLVgetnumcols(env, back), KLVgetnumcols(env, lp));
      KLVfreeprob(env, &back);
    }
  }
}

TEST_F(QpFiles, WrittenSectionsHoldBothTrianglesOrHalfTheLpTerms) {
  ASSERT_EQ(read_text(lp, CROSS_MPS), 0) << errors;
  const std::string m = path("mps"), l = path("lp");
  ASSERT_EQ(KLVwriteprob(env, lp, m.c_str(), nullptr), 0);
  ASSERT_EQ(KLVwriteprob(env, lp, l.c_str(), nullptr), 0);
  const std::string mps = contents(m), lpt = contents(l);
  EXPECT_NE(mps.find("QMATRIX\n"), std::string::npos) << mps;
  EXPECT_NE(mps.find("    y         z                           -1.25\n"), std::string::npos) << mps;
  EXPECT_NE(mps.find("    z         y                           -1.25\n"), std::string::npos) << mps;
  // The LP file writes each pair once, doubled, inside [ ] / 2.
  EXPECT_NE(lpt.find("[ 4 x ^2 + 4 x * y + 6 y ^2 - 2.5 y * z\n      + 3 z ^2 ] / 2"), std::string::npos)
      << lpt;
}

TEST_F(QpFiles, QuadobjMirrorsOffDiagonalLines) {
  std::string text = DIAGONAL_MPS;
  text.replace(text.find("QMATRIX\n"), 8, "QUADOBJ\n    a         b         2\n");
  ASSERT_EQ(read_text(lp, text), 0) << errors;
  EXPECT_EQ(q_of(lp), (terms{{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {2, 2, 0.5}}));
}

TEST_F(QpFiles, DamagedSectionsLeaveTheProblemAsItWas) {
  ASSERT_EQ(read_text(lp, CROSS_MPS), 0) << errors;
  struct row {
    const char *what, *section;
    int status;
    const char *message;
  };
  const row rows[] = {
      {"one triangle in QMATRIX", "QMATRIX\n    a         b         2\n", KLVERR_Q_NOT_SYMMETRIC,
       "KALVO Error  5012: Q is not symmetric.\n"},
      {"a pair twice in QUADOBJ", "QUADOBJ\n    a         b         2\n    b         a         2\n",
       KLVERR_Q_DUP_ENTRY, "KALVO Error  5011: Duplicate entry for pair 'a' and 'b'.\n"},
      {"a pair twice in QMATRIX", "QMATRIX\n    a         a         2\n    a         a         3\n",
       KLVERR_Q_DUP_ENTRY, "KALVO Error  5011: Duplicate entry for pair 'a' and 'a'.\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    std::string text = DIAGONAL_MPS;
    text.replace(text.find("QMATRIX\n"), std::string::npos, std::string(r.section) + "ENDATA\n");
    errors.clear();
    EXPECT_EQ(read_text(lp, text), r.status);
    EXPECT_EQ(errors, r.message);
    EXPECT_EQ(KLVgetnumcols(env, lp), 4);
    EXPECT_EQ(q_of(lp), CROSS_Q);
  }
}

TEST_F(QpFiles, LpFileTermsAreSummedAndHalved) {
  const char *text =
      "Minimize\n obj: x + [ 2 x ^2 + 3 x * y + 1 x * y + 4 y ^2 ] / 2\n"
      "Subject To\n c1: x + y >= 1\nEnd\n";
  ASSERT_EQ(read_text(lp, text, "lp"), 0) << errors;
  EXPECT_EQ(q_of(lp), (terms{{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {1, 1, 4}}));
}

}  // namespace
