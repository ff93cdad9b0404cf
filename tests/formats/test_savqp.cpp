// SAV files of problems with quadratic data: the quadratic section written and
// read back, damaged sections refused, and no section for a problem without
// quadratic data.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../lp/lp_test_util.h"
#include "../util/lp_fixture.h"
#include "ber_test_util.h"
#include "env/nameset.h"
#include "formats/savfile.h"
#include "qp/qp.h"
#include "util/chanfile.h"

#pragma weak qp_copy_quad

using namespace ber_test;

namespace {

struct qconstr {
  std::vector<int> linind;
  std::vector<double> linval;
  std::vector<int> quadrow, quadcol;
  std::vector<double> quadval;
  double rhs = 0;
  char sense = 0;
  bool operator==(const qconstr &) const = default;
};

struct SavQp : ::testing::Test {
  lp_test::env_holder h;
  std::vector<std::string> files;
  klvenv *env() { return h.env; }
  void TearDown() override {
    for (const std::string &f : files) std::remove(f.c_str());
  }

  bytes save(klvlp *lp) {
    files.push_back(::testing::TempDir() + "kalvo_savqp_" + std::to_string(getpid()) + "_" +
                    std::to_string(files.size()) + ".sav");
    EXPECT_EQ(sav_write_problem(env(), lp, files.back().c_str()), 0);
    std::ifstream f(files.back(), std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  int read_bytes(klvlp *lp, const bytes &b) {
    chan_file *ch = nullptr;
    int st = chan_open(env_allocator(env()), env(), nullptr, b.data(), nullptr, nullptr, nullptr, "rb",
                       nullptr, b.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch);
    EXPECT_EQ(st, 0);
    st = sav_container_read(env(), lp, ch);
    return chan_close(env_allocator(env()), st, &ch);
  }
  klvlp *empty_problem() {
    int st = 0;
    klvlp *lp = lp_create(env(), &st, "target");
    EXPECT_EQ(st, 0);
    return lp;
  }

  // Two rows, three columns.
  klvlp *linear_problem() {
    lp_fixture::problem_data p;
    p.nrows = 2;
    p.ncols = 3;
    p.rowspace = 2;
    p.colspace = 3;
    p.nzspace = 4;
    p.obj = {1.0, -1.0, 2.0};
    p.lb = {0.0, 0.0, -1.0};
    p.ub = {4.0, 5.0, 6.0};
    p.rhs = {3.0, 1.0};
    p.sense = {'L', 'G'};
    p.matbeg = {0, 2, 3};
    p.matcnt = {2, 1, 1};
    p.matind = {0, 1, 0, 1};
    p.matval = {1.0, 2.0, 3.0, -1.0};
    return lp_fixture::build(env(), p, nullptr, nullptr);
  }

  static qconstr first() { return {{0, 2}, {1.5, -2.0}, {0, 1, 2}, {0, 2, 2}, {1.0, 0.5, 3.0}, 9.0, 'L'}; }
  static qconstr second() { return {{}, {}, {1}, {1}, {2.0}, -1.0, 'G'}; }

  void add(klvlp *lp, const qconstr &c, const char *name) {
    ASSERT_EQ(qcp_add_constraint(env(), lp, (int)c.linind.size(), (int)c.quadval.size(), c.rhs, c.sense,
                                 c.linind.data(), c.linval.data(), c.quadrow.data(), c.quadcol.data(),
                                 c.quadval.data(), name),
              0);
  }
  qconstr get(klvlp *lp, int i) {
    int linnz = 0, quadnz = 0, ls = 0, qs = 0;
    qconstr c;
    const int sizing = qcp_get_constraint(env(), lp, &linnz, &quadnz, &c.rhs, &c.sense, nullptr, nullptr, 0,
                                          &ls, nullptr, nullptr, nullptr, 0, &qs, i);
    EXPECT_EQ(sizing, linnz || quadnz ? KLVERR_NEGATIVE_SURPLUS : 0);
    c.linind.resize(linnz), c.linval.resize(linnz);
    c.quadrow.resize(quadnz), c.quadcol.resize(quadnz), c.quadval.resize(quadnz);
    EXPECT_EQ(qcp_get_constraint(env(), lp, &linnz, &quadnz, &c.rhs, &c.sense, c.linind.data(),
                                 c.linval.data(), linnz, &ls, c.quadrow.data(), c.quadcol.data(),
                                 c.quadval.data(), quadnz, &qs, i),
              0);
    return c;
  }
  // A quadratic objective stored column-wise: q00 = 2, q11 = 4, q01 = q10 = -1.
  void set_objective(klvlp *lp) {
    lp->qp = env_calloc_array<qp_data>(env(), 1);
    qp_qmatrix &q = lp->qp->q;
    q.colspace = 3;
    q.nzspace = 8;
    q.beg = env_calloc_array<int64_t>(env(), 3);
    q.cnt = env_calloc_array<int>(env(), 3);
    q.ind = env_calloc_array<int>(env(), 8);
    q.val = env_calloc_array<double>(env(), 8);
    // Column 0 at 0, column 1 at 5 (a gap in between), column 2 empty.
    q.beg[0] = 0, q.cnt[0] = 2, q.ind[0] = 0, q.val[0] = 2.0, q.ind[1] = 1, q.val[1] = -1.0;
    q.beg[1] = 5, q.cnt[1] = 2, q.ind[5] = 0, q.val[5] = -1.0, q.ind[6] = 1, q.val[6] = 4.0;
    q.beg[2] = 7;
    lp_set_type_from_data(lp);
  }
};

TEST_F(SavQp, QuadraticConstraintsRoundTripWithNames) {
  klvlp *src = linear_problem();
  add(src, first(), "cone");
  add(src, second(), "ball");
  const bytes file = save(src);

  klvlp *dst = empty_problem();
  ASSERT_EQ(read_bytes(dst, file), 0);
  ASSERT_EQ(qcp_num_constraints(env(), dst), 2);
  EXPECT_EQ(get(dst, 0), first());
  EXPECT_EQ(get(dst, 1), second());
  ASSERT_NE(dst->qcp->names, nullptr);
  EXPECT_STREQ(nameset_get(dst->qcp->names, 0), "cone");
  EXPECT_STREQ(nameset_get(dst->qcp->names, 1), "ball");
  EXPECT_EQ(dst->data->ncols, 3);
  EXPECT_EQ(dst->probtype, src->probtype);
  // What was read is written again octet for octet.
  EXPECT_EQ(save(dst), file);
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavQp, QuadraticObjectiveIsWrittenPackedAndLoadedWhereTheLoaderExists) {
  klvlp *src = linear_problem();
  set_objective(src);
  add(src, second(), nullptr);
  const bytes file = save(src);
  klvlp *dst = empty_problem();
  const int st = read_bytes(dst, file);
  if (!qp_copy_quad) {
    // Without the quadratic objective code the file is refused and the
    // target left as it was.
    EXPECT_EQ(st, KLVERR_UNSUPPORTED_OPERATION);
    EXPECT_EQ(dst->data->ncols, 0);
    EXPECT_EQ(dst->qcp, nullptr);
  } else {
    ASSERT_EQ(st, 0);
    ASSERT_NE(dst->qp, nullptr);
    const qp_qmatrix &q = dst->qp->q;
    EXPECT_EQ(q.cnt[0], 2);
    EXPECT_EQ(q.cnt[1], 2);
    EXPECT_EQ(q.cnt[2], 0);
    EXPECT_EQ(q.val[q.beg[1] + 1], 4.0);
    EXPECT_EQ(get(dst, 0), second());
  }
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavQp, ProblemWithoutQuadraticDataWritesNoSection) {
  klvlp *lp = linear_problem();
  const bytes plain = save(lp);
  add(lp, second(), nullptr);
  const bytes with = save(lp);
  ASSERT_GT(with.size(), plain.size());
  // An emptied store writes nothing either.
  qcp_free_problem_constraints(env(), lp);
  EXPECT_EQ(save(lp), plain);
  klvlp *dst = empty_problem();
  ASSERT_EQ(read_bytes(dst, plain), 0);
  EXPECT_FALSE(lp_has_qconstrs(dst));
  EXPECT_EQ(dst->qp, nullptr);
  lp_free(env(), &lp);
  lp_free(env(), &dst);
}

TEST_F(SavQp, OutOfRangeIndexInFileIsRefused) {
  klvlp *src = linear_problem();
  add(src, first(), "cone");
  const_cast<qcp_constr *>(qcp_constraint_at(src, 0))->quadcol[1] = 7;  // beyond the three columns
  const bytes file = save(src);
  klvlp *dst = empty_problem();
  EXPECT_EQ(read_bytes(dst, file), KLVERR_SAV_FILE_DATA);
  EXPECT_EQ(dst->qcp, nullptr);
  EXPECT_EQ(dst->data->ncols, 0);
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavQp, TruncatedOrDamagedFilesNeverCrash) {
  klvlp *src = linear_problem();
  add(src, first(), "cone");
  add(src, second(), "ball");
  const bytes file = save(src);
  const bytes plain = [&] {
    klvlp *lp = linear_problem();
    bytes b = save(lp);
    lp_free(env(), &lp);
    return b;
  }();
  size_t start = 0;
  while (start < plain.size() && plain[start] == file[start]) start++;
  const size_t end = start + (file.size() - plain.size());
  // Every cut inside the section is refused.
  for (size_t n = start; n < end; n++) {
    klvlp *dst = empty_problem();
    EXPECT_NE(read_bytes(dst, bytes(file.begin(), file.begin() + (long)n)), 0) << n;
    EXPECT_EQ(dst->qcp, nullptr);
    lp_free(env(), &dst);
  }
  // Every octet of the section altered: read or refused, never out of bounds.
  for (size_t k = start; k < end; k++) {
    for (unsigned char flip : {0x01, 0x80, 0xff}) {
      bytes damaged = file;
      damaged[k] ^= flip;
      klvlp *dst = empty_problem();
      const int st = read_bytes(dst, damaged);
      if (st == 0) {
        for (int i = 0; i < qcp_num_constraints(env(), dst); i++) {
          const qcp_constr *c = qcp_constraint_at(dst, i);
          for (int t = 0; t < c->linnz; t++) EXPECT_LT(c->linind[t], dst->data->ncols);
        }
      }
      lp_free(env(), &dst);
    }
  }
  h.errors.clear();
  lp_free(env(), &src);
}

}  // namespace
