// SAV files of problems with quadratic data: the element structure of the
// quadratic section, Q (general and separable, scaled problems) and quadratic
// constraints written and read back octet for octet, damaged sections refused
// without change, and no section for a problem without quadratic data.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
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

// An element of a decoded file: class, tag, children (constructed) or the
// contents octets at [begin, end) of the file (primitive).
struct node {
  int cls = 0;
  uint32_t tag = 0;
  bool constructed = false;
  int64_t begin = 0, end = 0;
  std::vector<node> kids;
};

// Decodes the elements up to limit; definite lengths only (small files).
std::vector<node> decode(ber_read_stream *r, int64_t limit) {
  std::vector<node> out;
  while (ber_read_offset(r) < limit) {
    node e;
    int constructed = 0;
    int64_t end = -1;
    if (ber_read_header(r, limit, &e.cls, &constructed, &e.tag, &end) != BER_OK || end < 0) {
      ADD_FAILURE() << "undecodable element at " << ber_read_offset(r);
      return out;
    }
    e.constructed = constructed != 0;
    e.begin = ber_read_offset(r);
    e.end = end;
    if (e.constructed) e.kids = decode(r, end);
    EXPECT_EQ(ber_skip_to(r, end), BER_OK);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<node> decode(const bytes &file) {
  reader rd(file);
  return decode(rd.s, (int64_t)file.size());
}

// Value of a primitive INTEGER.
int64_t integer(const bytes &file, const node &e) {
  int64_t v = (e.end > e.begin && (file[(size_t)e.begin] & 0x80)) ? -1 : 0;
  for (int64_t k = e.begin; k < e.end; k++) v = (int64_t)((uint64_t)v << 8 | file[(size_t)k]);
  return v;
}

// Application element `tag` among the children, or null.
const node *child(const node &e, uint32_t tag) {
  for (const node &k : e.kids)
    if (k.cls == BER_APPLICATION && k.tag == tag) return &k;
  return nullptr;
}

// (class, tag) of each child in order.
std::vector<std::pair<int, uint32_t>> shape(const node &e) {
  std::vector<std::pair<int, uint32_t>> v;
  for (const node &k : e.kids) v.emplace_back(k.cls, k.tag);
  return v;
}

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

TEST_F(SavQp, QuadraticObjectiveWithFreeRoomRoundTripsOctetForOctet) {
  klvlp *src = linear_problem();
  set_objective(src);
  add(src, second(), nullptr);
  const bytes file = save(src);
  klvlp *dst = empty_problem();
  ASSERT_EQ(read_bytes(dst, file), 0);
  ASSERT_NE(dst->qp, nullptr);
  const qp_qmatrix &q = dst->qp->q;
  // The stored begins travel with the file, free room included.
  EXPECT_EQ(q.beg[0], 0);
  EXPECT_EQ(q.beg[1], 5);
  EXPECT_EQ(q.cnt[0], 2);
  EXPECT_EQ(q.cnt[1], 2);
  EXPECT_EQ(q.cnt[2], 0);
  EXPECT_EQ(q.val[q.beg[1] + 1], 4.0);
  EXPECT_EQ(get(dst, 0), second());
  EXPECT_EQ(dst->probtype, src->probtype);
  EXPECT_EQ(save(dst), file);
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

// A general Q installed through the store: Q = [[2, -1, 0], [-1, 4, 0], [0, 0, 0]].
void copy_general_q(klvenv *env, klvlp *lp) {
  const std::vector<int64_t> beg = {0, 2, 4};
  const std::vector<int> cnt = {2, 2, 0}, ind = {0, 1, 0, 1};
  const std::vector<double> val = {2.0, -1.0, -1.0, 4.0};
  ASSERT_EQ(qp_copy_quad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
}

TEST_F(SavQp, SectionHasTheDescribedElementsInOrder) {
  klvlp *src = linear_problem();
  copy_general_q(env(), src);
  add(src, first(), "cone");
  add(src, second(), "ball");
  const bytes file = save(src);
  const std::vector<node> top = decode(file);
  ASSERT_EQ(top.size(), 1u);
  const node *quad = child(top[0], 6);
  ASSERT_NE(quad, nullptr);
  using shp = std::vector<std::pair<int, uint32_t>>;
  const int A = BER_APPLICATION, U = BER_UNIVERSAL;
  EXPECT_EQ(shape(*quad), (shp{{A, 21}, {A, 17}}));

  const node &q = quad->kids[0];
  EXPECT_EQ(shape(q), (shp{{U, BER_TAG_INTEGER}, {U, BER_TAG_BOOLEAN}, {U, BER_TAG_INTEGER},
                           {U, BER_TAG_SEQUENCE}, {U, BER_TAG_SEQUENCE}, {U, BER_TAG_SEQUENCE},
                           {U, BER_TAG_SEQUENCE}}));
  ASSERT_EQ(q.kids.size(), 7u);
  EXPECT_EQ(integer(file, q.kids[0]), 4);  // L: end of the last structural column
  EXPECT_NE(integer(file, q.kids[1]), 0);  // general form
  EXPECT_EQ(integer(file, q.kids[2]), 3);  // m: full column count
  EXPECT_EQ(q.kids[3].kids.size(), 3u);    // begins
  EXPECT_EQ(q.kids[4].kids.size(), 3u);    // counts
  EXPECT_EQ(q.kids[5].kids.size(), 4u);    // rows
  EXPECT_EQ(q.kids[6].kids.size(), 4u);    // values
  EXPECT_EQ(integer(file, q.kids[3].kids[1]), 2);
  EXPECT_EQ(integer(file, q.kids[4].kids[2]), 0);

  const node &qc = quad->kids[1];
  EXPECT_EQ(shape(qc), (shp{{U, BER_TAG_INTEGER}, {U, BER_TAG_SEQUENCE}, {A, 20}}));
  ASSERT_EQ(qc.kids.size(), 3u);
  EXPECT_EQ(integer(file, qc.kids[0]), 2);
  ASSERT_EQ(shape(qc.kids[1]), (shp{{A, 18}, {A, 18}}));
  const node &one = qc.kids[1].kids[0];
  ASSERT_EQ(one.kids.size(), 4u);
  EXPECT_EQ(one.kids[0].cls, A);
  EXPECT_EQ(one.kids[0].tag, 8u);
  EXPECT_EQ(one.kids[1].cls, A);
  EXPECT_EQ(one.kids[1].tag, 9u);
  EXPECT_EQ(one.kids[3].cls, U);
  EXPECT_EQ(one.kids[3].tag, BER_TAG_REAL);
  EXPECT_EQ(integer(file, one.kids[0].kids[0]), 2);  // linear count
  EXPECT_EQ(integer(file, one.kids[1].kids[0]), 3);  // quadratic count
  // The second constraint has no linear arrays.
  EXPECT_EQ(integer(file, qc.kids[1].kids[1].kids[0].kids[0]), -1);
  lp_free(env(), &src);
}

TEST_F(SavQp, SeparableObjectiveRoundTrips) {
  klvlp *src = linear_problem();
  const double diag[3] = {2.0, 0.0, 3.5};
  ASSERT_EQ(qp_copy_separable(env(), src, diag), 0);
  ASSERT_TRUE(src->qp->q.separable);
  const bytes file = save(src);
  const std::vector<node> tree = decode(file);
  const node *q = child(*child(tree[0], 6), 21);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->kids.size(), 7u);
  EXPECT_EQ(integer(file, q->kids[0]), 3);  // L: the full column count
  EXPECT_EQ(integer(file, q->kids[1]), 0);  // separable
  for (int k = 3; k <= 5; k++) EXPECT_TRUE(q->kids[(size_t)k].kids.empty()) << k;
  EXPECT_EQ(q->kids[6].kids.size(), 3u);

  klvlp *dst = empty_problem();
  ASSERT_EQ(read_bytes(dst, file), 0);
  ASSERT_NE(dst->qp, nullptr);
  EXPECT_TRUE(dst->qp->q.separable);
  for (int j = 0; j < 3; j++) {
    double v = -1;
    ASSERT_EQ(qp_get_coef(env(), dst, j, j, &v), 0);
    EXPECT_EQ(v, diag[j]) << j;
  }
  EXPECT_EQ(dst->probtype, src->probtype);
  EXPECT_EQ(save(dst), file);
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavQp, ScaledProblemWritesUnscaledObjective) {
  // A matrix of widely different magnitudes, so that scaling applies factors.
  lp_fixture::problem_data p;
  p.nrows = 2;
  p.ncols = 3;
  p.rowspace = 2;
  p.colspace = 3;
  p.nzspace = 4;
  p.obj = {1.0, -1.0, 2.0};
  p.lb = {0.0, 0.0, 0.0};
  p.ub = {4.0, 5.0, 6.0};
  p.rhs = {3.0, 1.0};
  p.sense = {'L', 'G'};
  p.matbeg = {0, 2, 3};
  p.matcnt = {2, 1, 1};
  p.matind = {0, 1, 0, 1};
  p.matval = {1000.0, 0.003, 0.25, 70.0};
  klvlp *scaled = lp_fixture::build(env(), p, nullptr, nullptr);
  copy_general_q(env(), scaled);
  lp_scale(env(), scaled, 0);
  ASSERT_TRUE(lp_is_scaled(scaled));
  const double stored = scaled->qp->q.val[scaled->qp->q.beg[1] + 1];
  ASSERT_NE(stored, 4.0);  // the stored value carries the factors
  const bytes file = save(scaled);
  // The problem is unchanged by the writer.
  EXPECT_EQ(scaled->qp->q.val[scaled->qp->q.beg[1] + 1], stored);

  klvlp *dst = empty_problem();
  ASSERT_EQ(read_bytes(dst, file), 0);
  ASSERT_NE(dst->qp, nullptr);
  const int rows[] = {0, 1, 0, 1}, cols[] = {0, 0, 1, 1};
  const double user[] = {2.0, -1.0, -1.0, 4.0};
  for (int k = 0; k < 4; k++) {
    double v = 0;
    ASSERT_EQ(qp_get_coef(env(), dst, rows[k], cols[k], &v), 0);
    EXPECT_DOUBLE_EQ(v, user[k]) << k;
  }
  lp_free(env(), &scaled);
  lp_free(env(), &dst);
}

TEST_F(SavQp, DamagedObjectiveOrConstraintIsRefusedWithoutChange) {
  struct damage {
    const char *what;
    std::function<void(klvlp *)> apply;
    int expected;  // 0: any failure
  };
  const std::vector<damage> cases = {
      {"row index beyond the columns", [](klvlp *lp) { lp->qp->q.ind[1] = 7; }, KLVERR_SAV_FILE_DATA},
      {"negative row index", [](klvlp *lp) { lp->qp->q.ind[2] = -1; }, KLVERR_SAV_FILE_DATA},
      {"overlapping columns", [](klvlp *lp) { lp->qp->q.beg[1] = 1; }, KLVERR_SAV_FILE_DATA},
      {"asymmetric values", [](klvlp *lp) { lp->qp->q.val[1] = -3.0; }, 0},
      {"repeated row", [](klvlp *lp) { lp->qp->q.ind[3] = 0; }, 0},
      {"unknown sense",
       [](klvlp *lp) { const_cast<qcp_constr *>(qcp_constraint_at(lp, 0))->sense = 'X'; },
       KLVERR_SAV_FILE_VALUE},
  };
  for (const damage &c : cases) {
    klvlp *src = linear_problem();
    copy_general_q(env(), src);
    add(src, first(), "cone");
    c.apply(src);
    const bytes file = save(src);
    klvlp *dst = empty_problem();
    const int st = read_bytes(dst, file);
    if (c.expected)
      EXPECT_EQ(st, c.expected) << c.what;
    else
      EXPECT_NE(st, 0) << c.what;
    EXPECT_EQ(dst->qp, nullptr) << c.what;
    EXPECT_EQ(dst->qcp, nullptr) << c.what;
    EXPECT_EQ(dst->data->ncols, 0) << c.what;
    lp_free(env(), &src);
    lp_free(env(), &dst);
  }
  h.errors.clear();
}

TEST_F(SavQp, CountsBeyondTheDataAreRefusedWithoutChange) {
  klvlp *src = linear_problem();
  copy_general_q(env(), src);
  add(src, second(), nullptr);
  const bytes file = save(src);
  const std::vector<node> tree = decode(file);
  const node &quad = *child(tree[0], 6);
  const node &q = *child(quad, 21);
  const node &qc = *child(quad, 17);
  struct patch {
    const char *what;
    const node *at;  // a one-octet INTEGER
    uint8_t value;
  };
  const std::vector<patch> cases = {
      {"more values than written", &q.kids[0], 0x7f},
      {"fewer values than the columns hold", &q.kids[0], 0x02},
      {"more columns than written", &q.kids[2], 0x7f},
      {"fewer columns than the problem", &q.kids[2], 0x02},
      {"more constraints than written", &qc.kids[0], 0x7f},
      {"negative constraint count", &qc.kids[0], 0xfe},
  };
  for (const patch &c : cases) {
    ASSERT_EQ(c.at->end - c.at->begin, 1) << c.what;
    bytes damaged = file;
    damaged[(size_t)c.at->begin] = c.value;
    klvlp *dst = empty_problem();
    EXPECT_EQ(read_bytes(dst, damaged), KLVERR_SAV_FILE_DATA) << c.what;
    EXPECT_EQ(dst->qp, nullptr) << c.what;
    EXPECT_EQ(dst->qcp, nullptr) << c.what;
    EXPECT_EQ(dst->data->ncols, 0) << c.what;
    lp_free(env(), &dst);
  }
  h.errors.clear();
  lp_free(env(), &src);
}

TEST_F(SavQp, ObjectiveWithNegativeCountIsPassedOver) {
  klvlp *src = linear_problem();
  copy_general_q(env(), src);
  add(src, second(), nullptr);
  bytes file = save(src);
  const std::vector<node> tree = decode(file);
  const node *q = child(*child(tree[0], 6), 21);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->kids[0].end - q->kids[0].begin, 1);
  file[(size_t)q->kids[0].begin] = 0xff;  // L = -1
  klvlp *dst = empty_problem();
  ASSERT_EQ(read_bytes(dst, file), 0);
  EXPECT_EQ(dst->qp, nullptr);
  EXPECT_EQ(dst->data->ncols, 3);
  ASSERT_EQ(qcp_num_constraints(env(), dst), 1);
  EXPECT_EQ(get(dst, 0), second());
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

}  // namespace
