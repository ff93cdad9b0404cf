// The MPS reader: sections, bounds, special sections, the fixed layout and
// the documented errors of malformed files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "formats/mpsread.h"
#include "formats/readerdata.h"
#include "mps_test_util.h"
#include "mip/mipext.h"
#include "qp/qp.h"

// The quadratic objective store may be absent from a build.
#pragma weak qp_copy_quad

using fmt_test::env_holder;
using fmt_test::read_mps_text;

namespace {

struct record {
  rw_problem_data rd{};
  klvenv *env;
  explicit record(klvenv *e) : env(e) {}
  ~record() { rw_problem_data_release(env, &rd); }
  int col(const char *name) const {
    for (int j = 0; j < rd.ncols; j++)
      if (std::strcmp(rd.colname[j], name) == 0) return j;
    return -1;
  }
  int row(const char *name) const {
    for (int i = 0; i < rd.nrows; i++)
      if (std::strcmp(rd.rowname[i], name) == 0) return i;
    return -1;
  }
  // Value of the entry (row, column), or NaN when there is none.
  double entry(const char *r, const char *c) const {
    int i = row(r), j = col(c);
    if (i < 0 || j < 0) return NAN;
    for (int64_t k = rd.matbeg[j]; k < rd.matbeg[j] + rd.matcnt[j]; k++)
      if (rd.matind[k] == i) return rd.matval[k];
    return NAN;
  }
};

const char *const kSmall =
    "NAME          SMALL\n"
    "ROWS\n"
    " N  COST\n"
    " L  LIM1\n"
    " G  LIM2\n"
    " E  MYEQN\n"
    "COLUMNS\n"
    "    X1        COST         1.0   LIM1         1.0\n"
    "    X1        LIM2         1.0\n"
    "    X2        COST         2.0   LIM1         1.0\n"
    "    X2        MYEQN       -1.0\n"
    "    X3        COST        -1.0   MYEQN        1.0\n"
    "RHS\n"
    "    RHS       LIM1         4.0   LIM2         1.0\n"
    "    RHS       MYEQN        7.0\n"
    "BOUNDS\n"
    " UP BND       X1           4.0\n"
    " LO BND       X2          -1.0\n"
    " UP BND       X2           1.0\n"
    "ENDATA\n";

TEST(MpsReader, ReadsASmallLinearProgram) {
  env_holder h;
  record r(h.env);
  ASSERT_EQ(read_mps_text(h.env, kSmall, &r.rd), 0) << h.errors;
  EXPECT_EQ(r.rd.nrows, 3);
  EXPECT_EQ(r.rd.ncols, 3);
  EXPECT_STREQ(r.rd.probname, "SMALL");
  EXPECT_STREQ(r.rd.objname, "COST");
  EXPECT_STREQ(r.rd.rhsname, "RHS");
  EXPECT_STREQ(r.rd.bndname, "BND");
  EXPECT_EQ(std::string(r.rd.sense, 3), "LGE");
  EXPECT_EQ(r.rd.rhs[0], 4.0);
  EXPECT_EQ(r.rd.rhs[2], 7.0);
  EXPECT_EQ(r.rd.obj[r.col("X2")], 2.0);
  EXPECT_EQ(r.entry("MYEQN", "X2"), -1.0);
  EXPECT_EQ(r.rd.ub[r.col("X1")], 4.0);
  EXPECT_EQ(r.rd.lb[r.col("X2")], -1.0);
  EXPECT_EQ(r.rd.ub[r.col("X3")], 1e20);
  EXPECT_EQ(r.rd.rngval, nullptr);
  EXPECT_EQ(r.rd.objsense, 1);
  EXPECT_NE(h.results.find("Selected objective sense:  MINIMIZE"), std::string::npos);
  EXPECT_NE(h.results.find("Selected objective  name:  COST\n"), std::string::npos);
  EXPECT_TRUE(h.errors.empty()) << h.errors;
}

}  // namespace

namespace {

// A file made of the header sections and the given tail.
std::string with_rows(const std::string &tail) {
  return "NAME          T\nROWS\n N  COST\n L  R1\n G  R2\n E  R3\n" + tail;
}
const std::string kColumns =
    "COLUMNS\n"
    "    X         COST         1.0   R1           1.0\n"
    "    X         R2           2.0\n"
    "    Y         R3           1.0\n";

struct reader_case {
  const char *what;
  std::string text;
  int code;           // status of the read (negative: printed)
  const char *shown;  // a text of the message, or null
};

TEST(MpsReader, MalformedFilesGiveTheirCodesAndLeaveTheProblemAsItWas) {
  const reader_case table[] = {
      {"no NAME", "ROWS\n N  COST\nENDATA\n", -1441, "Line 1: No NAME section"},
      {"empty file", "", -1441, "No NAME section"},
      {"no ROWS", "NAME x\nCOLUMNS\n", -1471, "No ROWS section"},
      {"bad sense", "NAME x\nROWS\n X  R\n", -1453, "Line 3: No row sense"},
      {"no row name", "NAME x\nROWS\n N\n", -1486, "No row name"},
      {"no objective", "NAME x\nROWS\n L  R\nCOLUMNS\n", -1476, "No objective row found"},
      {"repeated row", "NAME x\nROWS\n N  C\n L  R\n G  R\nCOLUMNS\n", -1445, "Row 'R' repeats"},
      {"free cut", "NAME x\nROWS\n N  C\nUSERCUTS\n N  U\n", -1438, "Illegal lazy constraint or user cut"},
      {"no COLUMNS", with_rows("RHS\n"), -1472, "No COLUMNS section"},
      {"unknown row", with_rows("COLUMNS\n    X  NOPE  1\n"), -1448, "Line 8: 'NOPE' is not a row name"},
      {"bad number", with_rows("COLUMNS\n    X  R1  1.2.3\n"), -1434, "Couldn't convert '1.2.3'"},
      {"huge exponent", with_rows("COLUMNS\n    X  R1  1e400\n"), -1435, "Exponent '1e400' out of range"},
      {"entry twice", with_rows("COLUMNS\n    X  R1  1  R1  2\nRHS\nENDATA\n"), -1443, "Column 'X' has repeated row 'R1'"},
      {"INTEND outside", with_rows("COLUMNS\n    M  'MARKER'  'INTEND'\n"), -1481, "'INTEND' found"},
      {"INTORG twice",
       with_rows("COLUMNS\n    M  'MARKER'  'INTORG'\n    N  'MARKER'  'INTORG'\n"), -1480, nullptr},
      {"bad SOS type", with_rows("COLUMNS\n    S3 SET 'MARKER' 'SOSORG'\n"), -1442, "Unrecognized SOS type: S3"},
      {"RHS repeats", with_rows(kColumns + "RHS\n    A  R1  1\n    B  R1  2\n    A  R2  1\n"), -1447,
       "RHS 'A' repeats"},
      {"unknown section", with_rows(kColumns + "RHS\nFOO\n"), -1473, "Expecting RANGES, BOUNDS"},
      {"ends after COLUMNS", with_rows(kColumns), -1473, nullptr},
      {"ends after RANGES", with_rows(kColumns + "RANGES\n"), -1475, nullptr},
      {"range twice", with_rows(kColumns + "RANGES\n    R  R1  1  R1  2\n"), -1444,
       "RANGES 'R' has repeated row 'R1'"},
      {"bad bound type", with_rows(kColumns + "BOUNDS\n XX BND  X  1\n"), -1457, "Unrecognized bound type 'XX'"},
      {"unknown column", with_rows(kColumns + "BOUNDS\n UP BND  Z  1\n"), -1449, "'Z' is not a column name"},
      {"up twice", with_rows(kColumns + "BOUNDS\n UP BND  X  1\n UP BND  X  2\n"), -1458, "Repeated upper bound"},
      {"FX after UP", with_rows(kColumns + "BOUNDS\n UP BND  X  1\n FX BND  X  2\n"), -1454, "'FX' bound type"},
      {"UP after FX", with_rows(kColumns + "BOUNDS\n FX BND  X  1\n UP BND  X  2\n"), -1458, nullptr},
      {"lo twice", with_rows(kColumns + "BOUNDS\n LO BND  X  1\n MI BND  X\n"), -1459, nullptr},
      {"bound sets repeat", with_rows(kColumns + "BOUNDS\n UP B1  X  1\n UP B2  X  1\n UP B1  Y  1\n"), -1447,
       "BOUNDS 'B1' repeats"},
      {"RANGES after BOUNDS", with_rows(kColumns + "BOUNDS\nRANGES\n"), -1474, "'RANGES' section out of order"},
      {"junk after BOUNDS", with_rows(kColumns + "BOUNDS\nJUNK\n"), -1462, "Expecting ENDATA"},
      {"bad objective sense", "NAME x\nOBJSENSE\n    SIDEWAYS\nROWS\n", -1487, "Unrecognized objective sense 'SIDEWAYS'"},
      {"indicator value", with_rows(kColumns + "INDICATORS\n IF R1 X 0.5\n"), -1439, "Illegal indicator constraint"},
      {"indicator twice", with_rows(kColumns + "INDICATORS\n IF R1 X 1\n IF R1 X 0\n"), -1445, "Row 'R1' repeats"},
      {"indicator on objective", with_rows(kColumns + "INDICATORS\n IF COST X 1\n"), -1439, nullptr},
      {"indicator column", with_rows(kColumns + "INDICATORS\n IF R1 Q 1\n"), -1449, nullptr},
      {"SOS member without set", with_rows(kColumns + "SOS\n    X  1\n"), -3301, "Missing SOS type"},
      {"SOS bad type", with_rows(kColumns + "SOS\n  X  1\n"), -1442, "Unrecognized SOS type:  X"},
      {"PWL missing field", with_rows(kColumns + "PWLNAM\n P1 Y X 0\n"), 1213, "missing field"},
      {"PWL duplicate", with_rows(kColumns + "PWLNAM\n P Y X 0 1\n P Y X 0 1\n"), 1445, "duplicate piecewise"},
      {"PWL unknown", with_rows(kColumns + "PWLNAM\n P Y X 0 1\nPWLCON\n Q 1 2\n"), 1210, "name Q is not found"},
      {"QCMATRIX unknown row", with_rows(kColumns + "QCMATRIX   NOPE\n"), -1448, nullptr},
      {"QCMATRIX without row", with_rows(kColumns + "QCMATRIX\n"), -1486, nullptr},
      {"line too long", "NAME\n" + std::string(50000, 'x') + "\n", -1465, "Line longer than limit"},
  };
  env_holder h;
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "before");
  ASSERT_EQ(rw_read_copy_problem_buffer(h.env, lp, "before.mps", kSmall, (int64_t)std::strlen(kSmall),
                                        nullptr),
            0);
  fmt_test::snapshot before = fmt_test::snapshot::of(lp);
  for (const reader_case &c : table) {
    SCOPED_TRACE(c.what);
    h.clear();
    record r(h.env);
    EXPECT_EQ(read_mps_text(h.env, c.text, &r.rd), c.code);
    if (c.shown) {
      EXPECT_NE(h.errors.find(c.shown), std::string::npos) << h.errors;
    }
    EXPECT_EQ(r.rd.ncols, 0);
    EXPECT_EQ(r.rd.obj, nullptr);
    // Through the dispatcher the problem stays as it was.
    EXPECT_EQ(std::abs(rw_read_copy_problem_buffer(h.env, lp, "bad.mps", c.text.data(),
                                                   (int64_t)c.text.size(), "MPS")),
              std::abs(c.code));
    EXPECT_TRUE(fmt_test::same_problem(before, fmt_test::snapshot::of(lp)));
    EXPECT_STREQ(lp->data->name, "before.mps");
  }
  lp_free(h.env, &lp);
}

TEST(MpsReader, HeaderSectionsAndObjectiveSelection) {
  env_holder h;
  {
    record r(h.env);
    std::string text =
        "name  lower\nOBJSENSE\n    MAXIMIZE\nFOO BAR\nROWS\n N  C1\n N  C2\n L  R\nCOLUMNS\n"
        "    X  C1  1  C2  5\n    X  R  2\nRHS\n    B  C2  4  C1  5\n    B  R  3\nENDATA\n";
    ASSERT_EQ(read_mps_text(h.env, text, &r.rd), 0) << h.errors;
    EXPECT_EQ(r.rd.objsense, -1);
    EXPECT_NE(h.results.find("Specified objective sense: MAXIMIZE"), std::string::npos);
    EXPECT_NE(h.warnings.find("Warning, line 4:  FOO BAR section illegal or out of order."), std::string::npos);
    EXPECT_NE(h.results.find("Selected objective  name:  C1  [1 free row deleted]"), std::string::npos);
    EXPECT_EQ(r.rd.nrows, 1);
    EXPECT_EQ(r.rd.obj[0], 1.0);
    EXPECT_EQ(r.rd.objconst, -5.0);  // the objective row's RHS, negated
    EXPECT_EQ(r.rd.matcnt[0], 1);    // the free row's entry is gone
    EXPECT_EQ(r.rd.rhs[0], 3.0);
  }
  h.clear();
  {
    // OBJNAME chooses the objective; OBJSENSE right before ROWS minimizes.
    record r(h.env);
    std::string text = "NAME\nOBJSENSE\nOBJNAME\n    C2\nROWS\n N  C1\n N  C2\nCOLUMNS\n    X  C2  7  C1  1\n"
                       "RHS\nENDATA\n";
    ASSERT_EQ(read_mps_text(h.env, text, &r.rd), 0) << h.errors;
    EXPECT_EQ(r.rd.objsense, 1);
    EXPECT_STREQ(r.rd.objname, "C2");
    EXPECT_EQ(r.rd.obj[0], 7.0);
    EXPECT_NE(h.results.find("Selected objective sense:  MINIMIZE"), std::string::npos);
  }
}

TEST(MpsReader, RangesWarningsAndComments) {
  env_holder h;
  record r(h.env);
  std::string text =
      "NAME\nROWS\n N  C\n L  RL\n E  RE\n E  RF\n G  RG\nCOLUMNS\n"
      "    X  C  1  RL  1   $ comment\n    X  RE  1  $RG  5\n    X  RF  1\n    X  RG  \n"
      "RANGES\n    S  RL  -4  RE  -4\n    S  RF  4  RG  -2\n    S  C  1\n"
      "BOUNDS\n UP BND  X  5\nENDATA\n";
  text.insert(text.find("RANGES"), "RHS\n    B  RL  10  RE  10\n    B  RF  10\n");
  ASSERT_EQ(read_mps_text(h.env, text, &r.rd), 0) << h.errors;
  ASSERT_NE(r.rd.rngval, nullptr);
  EXPECT_EQ(std::string(r.rd.sense, 4), "RRRR");
  EXPECT_EQ(r.rd.rngval[0], -4.0);  // L row: 6 .. 10
  EXPECT_EQ(r.rd.rngval[1], -4.0);  // E row: 6 .. 10
  EXPECT_EQ(r.rd.rngval[2], 4.0);   // E row: 10 .. 14
  EXPECT_EQ(r.rd.rngval[3], 2.0);   // G row: |r|
  EXPECT_EQ(r.rd.matcnt[0], 4);     // the $ parts are comments
  EXPECT_NE(h.warnings.find("Objective coefficient in RANGES section ignored"), std::string::npos);
  EXPECT_NE(h.warnings.find("Empty numeric fields read as zeros"), std::string::npos);
}

TEST(MpsReader, MissingSectionsWarn) {
  env_holder h;
  record r(h.env);
  ASSERT_EQ(read_mps_text(h.env, with_rows(kColumns + "BOUNDS\n"), &r.rd), 0) << h.errors;
  EXPECT_NE(h.warnings.find("RHS section missing or out of order."), std::string::npos);
  EXPECT_NE(h.warnings.find("Blank RHS name changed to 'rhs'."), std::string::npos);
  EXPECT_NE(h.warnings.find("'ENDATA' missing."), std::string::npos);
  EXPECT_STREQ(r.rd.rhsname, "rhs");
}

TEST(MpsReader, RepeatedColumnsAreReportedAndKept) {
  env_holder h;
  record r(h.env);
  std::string text = with_rows("COLUMNS\n    X  R1  1\n    Y  R2  1\n    X  R3  1\nRHS\nENDATA\n");
  ASSERT_EQ(read_mps_text(h.env, text, &r.rd), 0) << h.errors;
  EXPECT_EQ(r.rd.ncols, 3);
  EXPECT_NE(h.errors.find("Column 'X' repeats"), std::string::npos);
}

struct bound_case {
  const char *lines;
  const char *col;
  double lb, ub;
  char type;
  const char *warning;
};

TEST(MpsReader, BoundTypesAndTheirRules) {
  const bound_case table[] = {
      {" UP BND X -5\n", "X", -1e20, -5, 'C', "changed to minus infinity"},
      {" LO BND X -10\n UP BND X -5\n", "X", -10, -5, 'C', nullptr},
      {" UP BND X 0\n", "X", 0, 0, 'C', "is Fixed"},
      {" MI BND X\n", "X", -1e20, 1e20, 'C', "is Free"},
      {" FR BND X\n", "X", -1e20, 1e20, 'C', nullptr},
      {"", "Y", 0, 1, 'B', nullptr},
      {" UP BND Y 10\n", "Y", 0, 10, 'I', nullptr},
      {" LO BND Y 0\n", "Y", 0, 1e20, 'I', nullptr},
      {" UP BND Y 1\n", "Y", 0, 1, 'B', nullptr},
      {" MI BND Y\n", "Y", -1e20, 1e20, 'I', nullptr},
      {" SC BND X 5\n", "X", 1, 5, 'S', "Lower bound of 1.0 assumed"},
      {" SC BND X 0\n", "X", 0, 0, 'S', "is Fixed"},
      {" SC BND X 5\n LI BND X 2\n", "X", 2, 5, 'N', nullptr},
      {" UP BND Y 2.5\n", "Y", 0, 2.5, 'I', "Non-integral bound value 2.5"},
      {" BV BND X\n", "X", 0, 1, 'B', nullptr},
      {" UI BND X 1\n", "X", 0, 1, 'B', nullptr},
      {" up BND X 3\n", "X", 0, 3, 'C', nullptr},
      {" UPPER BND X 3\n", "X", 0, 3, 'C', "truncated"},
      {" UP B1 X 3\n UP B2 X 4\n UP B2 Z 4\n", "X", 0, 3, 'C', "More than one bound set"},
  };
  std::string cols = "COLUMNS\n    X  R1  1\n    M  'MARKER'  'INTORG'\n    Y  R2  1\n    M  'MARKER'  'INTEND'\n"
                     "    Z  R3  1\nRHS\n";
  env_holder h;
  for (const bound_case &c : table) {
    SCOPED_TRACE(c.lines);
    h.clear();
    record r(h.env);
    ASSERT_EQ(read_mps_text(h.env, with_rows(cols + "BOUNDS\n" + c.lines + "ENDATA\n"), &r.rd), 0) << h.errors;
    int j = r.col(c.col);
    ASSERT_GE(j, 0);
    EXPECT_EQ(r.rd.lb[j], c.lb);
    EXPECT_EQ(r.rd.ub[j], c.ub);
    EXPECT_EQ(r.rd.ctype[j], c.type);
    if (c.warning) {
      EXPECT_NE(h.warnings.find(c.warning), std::string::npos) << h.warnings;
    }
  }
}

TEST(MpsReader, SpecialSectionsFillTheReaderData) {
  env_holder h;
  record r(h.env);
  std::string text = with_rows(
      "USERCUTS\n L  U1\nLAZYCONS\n G  L1\n"
      "COLUMNS\n"
      "    X   COST 1  R1 1\n    X   U1  2  L1 3\n"
      "    S2 SET1 'MARKER' 'SOSORG'\n    Y   R2  1\n    Z   R3  1\n    M  'MARKER' 'SOSEND'\n"
      "    W   R1  1\n"
      "RHS\n    B  R1  4  U1  9\n"
      "SOS\n S1 SOS1\n    X  1\n    W  2\n S2\n    Y  0\n    Z  0\n  X  3\n"
      "QUADOBJ\n    X  Y  2\n    X  X  1\n"
      "QCMATRIX   R1\n    W  W  1\n"
      "INDICATORS\n IF R2 W 0\n FF R3 1\n"
      "PWLNAM\n P2 Y X 0 1\n P1 Z W -1 0\n"
      "PWLCON\n P1 3 30\n P2 2 20\n P1 1 10\n P1 1 11\n"
      "ENDATA\n");
  ASSERT_EQ(read_mps_text(h.env, text, &r.rd), -1442) << h.errors;  // "  X  3" is a set header
  h.clear();
  text.replace(text.find("  X  3\n"), 7, "");
  ASSERT_EQ(read_mps_text(h.env, text, &r.rd), 0) << h.errors;
  // SOS: SET1 from the markers, then SOS1 and a default-named set.
  ASSERT_EQ(r.rd.numsos, 3);
  EXPECT_EQ(std::string(r.rd.sostype, 3), "212");
  EXPECT_STREQ(nameset_get(r.rd.sosname, 0), "SET1");
  EXPECT_STREQ(nameset_get(r.rd.sosname, 1), "SOS1");
  EXPECT_EQ(nameset_get(r.rd.sosname, 2)[0], 's');
  EXPECT_EQ(r.rd.soswt[r.rd.sosbeg[2] + 1], 2.0);  // default weights 1, 2
  EXPECT_NE(h.warnings.find("Default weights 1, 2,... generated"), std::string::npos);
  // Quadratic objective: the off-diagonal entry both ways.
  EXPECT_EQ(r.rd.qnz, 3);
  // One quadratic constraint on R1 with R1's linear part; R1 left the rows.
  ASSERT_NE(r.rd.qcons, nullptr);
  EXPECT_EQ(r.rd.qcons->count, 1);
  EXPECT_EQ(r.rd.qcons->cons[0].sense, 'L');
  EXPECT_EQ(r.rd.qcons->cons[0].rhs, 4.0);
  EXPECT_EQ(r.rd.qcons->cons[0].linnz, 2);
  EXPECT_EQ(r.row("R1"), -1);
  // Cuts and indicators became row blocks.
  ASSERT_NE(r.rd.usercuts, nullptr);
  EXPECT_EQ(r.rd.usercuts->rows, 1);
  EXPECT_EQ(r.rd.usercuts->rhs[0], 9.0);
  EXPECT_EQ(r.rd.usercuts->val[0], 2.0);
  ASSERT_NE(r.rd.lazycons, nullptr);
  EXPECT_EQ(r.rd.lazycons->sense[0], 'G');
  ASSERT_NE(r.rd.indicators, nullptr);
  EXPECT_EQ(r.rd.indicators->rows, 2);
  EXPECT_EQ(r.rd.indicators->indtype[0], -1);
  EXPECT_EQ(r.rd.indicators->indvar[0], r.col("W"));
  EXPECT_EQ(r.rd.indicators->indtype[1], 3);
  EXPECT_EQ(r.rd.indicators->indvar[1], -1);
  EXPECT_EQ(r.rd.ctype[r.col("W")], 'B');
  EXPECT_EQ(r.rd.nrows, 0);
  // Piecewise-linear records in PWLNAM order, breakpoints by x, ties in file order.
  ASSERT_EQ(r.rd.npwl, 2);
  EXPECT_STREQ(r.rd.pwl[0].name, "P2");
  ASSERT_EQ(r.rd.pwl[1].npoints, 3);
  EXPECT_EQ(r.rd.pwl[1].y[0], 10.0);
  EXPECT_EQ(r.rd.pwl[1].y[1], 11.0);
  EXPECT_EQ(r.rd.pwl[1].x[2], 3.0);
  // Loading it needs the quadratic services; without them nothing changes.
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "keep");
  st = rw_read_copy_problem_buffer(h.env, lp, "s.mps", text.data(), (int64_t)text.size(), nullptr);
  if (qp_copy_quad) {
    EXPECT_EQ(st, 0) << h.errors;
    ASSERT_NE(lp->data->sos, nullptr);
    EXPECT_EQ(lp->data->sos->count, 3);
  } else {
    EXPECT_EQ(st, KLVERR_UNSUPPORTED_OPERATION);
    EXPECT_STREQ(lp->data->name, "keep");
  }
  lp_free(h.env, &lp);
}

// A data line of the classic fixed layout: fields at columns 2, 5, 15, 25,
// 40 and 50, numbers right-justified in 12 columns.
std::string fixed_line(const char *f1, const char *f2, const char *f3 = "", const char *f4 = "",
                       const char *f5 = "", const char *f6 = "") {
  char buf[128];
  std::snprintf(buf, sizeof buf, " %-2s %-8s  %-8s  %12s   %-8s  %12s", f1, f2, f3, f4, f5, f6);
  std::string line = buf;
  line.erase(line.find_last_not_of(' ') + 1);
  return line + "\n";
}

// The classic fixed layout: names with blanks, blank set names.
TEST(MpsReader, FixedLayoutFiles) {
  std::string text = "NAME          FIXED\nROWS\n N  COST\n L  LIM 1\n G  LIM 2\nCOLUMNS\n" +
                     fixed_line("", "MY X", "COST", "1.0", "LIM 1", "1.0") +
                     fixed_line("", "MY X", "LIM 2", "1.0") +
                     fixed_line("", "Y", "COST", "2.0", "LIM 1", "1.0") + "RHS\n" +
                     fixed_line("", "", "LIM 1", "4.0", "LIM 2", "1.0") + "BOUNDS\n" +
                     fixed_line("UP", "", "MY X", "4.0") + fixed_line("MI", "", "Y") + "ENDATA\n";
  env_holder h;
  record r(h.env);
  ASSERT_EQ(read_mps_text(h.env, text, &r.rd), 0) << h.errors;
  EXPECT_TRUE(h.errors.empty()) << h.errors;
  ASSERT_EQ(r.rd.ncols, 2);
  EXPECT_STREQ(r.rd.colname[0], "MY X");
  EXPECT_STREQ(r.rd.rowname[1], "LIM 2");
  EXPECT_EQ(r.rd.rhs[0], 4.0);
  EXPECT_EQ(r.rd.ub[0], 4.0);
  EXPECT_EQ(r.rd.lb[1], -1e20);
  EXPECT_EQ(r.entry("LIM 2", "MY X"), 1.0);
  // Free layout only: the same file fails where the tokens go wrong.
  record f(h.env);
  EXPECT_LT(read_mps_text(h.env, text, &f.rd, MPS_LAYOUT_FREE), 0);
  // A fixed-layout error is reported when that reading got further.
  h.clear();
  std::string bad = text;
  bad.replace(bad.find(fixed_line("MI", "", "Y")), fixed_line("MI", "", "Y").size(), fixed_line("MI", "", "Q"));
  record b(h.env);
  EXPECT_EQ(read_mps_text(h.env, bad, &b.rd), -KLVERR_COL_UNKNOWN);
  EXPECT_NE(h.errors.find("Line 14: 'Q' is not a column name"), std::string::npos) << h.errors;
}

}  // namespace
