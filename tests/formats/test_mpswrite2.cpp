// The MPS writer's SOS and QMATRIX sections: their lines, and files that the
// reader takes back with the same sets and quadratic objective.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "env/mem.h"
#include "env/nameset.h"
#include "formats/mpswrite.h"
#include "mip/mipext.h"
#include "mps_test_util.h"
#include "qp/qp.h"
#include "support/files.h"

namespace fs = std::filesystem;
using fmt_test::env_holder;

namespace {

// max x1 + x2 s.t. c1: x1 + x2 <= 4; SOS1 s1 {x1:1, x2:2};
// Q = [[2, 1], [1, 4]] (diagonal when diag is set: [2, 4]).
klvlp *model(klvenv *env, bool diag) {
  int st = 0;
  klvlp *lp = lp_create(env, &st, "q");
  double obj[2] = {1, 1}, rhs[1] = {4}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
  int64_t beg[2] = {0, 1};
  int cnt[2] = {1, 1}, ind[2] = {0, 0};
  double val[2] = {1, 1};
  const char *cn[2] = {"x1", "x2"}, *rn[1] = {"c1"};
  EXPECT_EQ(lp_copy_lp(env, lp, 2, 1, -1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr, cn, rn), 0);
  auto *s = (sos_store *)env_calloc(env, 1, sizeof(sos_store));
  s->count = 1;
  s->types = env_alloc_array<char>(env, 1);
  s->types[0] = '1';
  s->begins = env_alloc_array<int64_t>(env, 2);
  s->begins[0] = 0, s->begins[1] = 2;
  s->members = env_alloc_array<int>(env, 2);
  s->members[0] = 0, s->members[1] = 1;
  s->weights = env_alloc_array<double>(env, 2);
  s->weights[0] = 1, s->weights[1] = 2;
  const char *sn = "s1";
  s->names = nameset_create(env_allocator(env), 1, 16, 's', 0, &st);
  nameset_add(env_allocator(env), s->names, 1, &sn);
  lp->data->sos = s;
  auto *q = (qp_data *)env_calloc(env, 1, sizeof(qp_data));
  q->q.nquad = 2;
  q->q.quad_cols = env_alloc_array<int>(env, 2);
  q->q.quad_cols[0] = 0, q->q.quad_cols[1] = 1;
  q->q.colspace = 2;
  q->q.beg = env_alloc_array<int64_t>(env, 2);
  q->q.cnt = env_alloc_array<int>(env, 2);
  q->q.ind = env_alloc_array<int>(env, 4);
  q->q.val = env_alloc_array<double>(env, 4);
  q->q.nzspace = 4;
  q->q.diag = env_alloc_array<double>(env, 2);
  q->q.diag[0] = 2, q->q.diag[1] = 4;
  q->q.separable = diag;
  if (diag) {
    q->q.beg[0] = 0, q->q.beg[1] = 1, q->q.cnt[0] = q->q.cnt[1] = 1;
    q->q.ind[0] = 0, q->q.ind[1] = 1, q->q.val[0] = 2, q->q.val[1] = 4;
  } else {
    q->q.beg[0] = 0, q->q.beg[1] = 2, q->q.cnt[0] = q->q.cnt[1] = 2;
    int qi[4] = {0, 1, 0, 1};
    double qv[4] = {2, 1, 1, 4};
    for (int k = 0; k < 4; k++) q->q.ind[k] = qi[k], q->q.val[k] = qv[k];
  }
  lp->qp = q;
  return lp;
}

using kalvo_test::read_file;

}  // namespace

TEST(MpsWriteSections, SosAndQuadraticObjectiveReadBack) {
  env_holder h;
  fs::path dir = fs::temp_directory_path() / ("klv_mpsq_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (bool diag : {false, true}) {
    klvlp *lp = model(h.env, diag);
    std::string path = (dir / "q.mps").string();
    ASSERT_EQ(mps_write_file(h.env, lp, path.c_str()), 0) << h.errors;
    std::string text = read_file(path);
    EXPECT_NE(text.find("SOS\n S1 s1\n    x1        "), std::string::npos) << text;
    // The file states a minimization: the values of a maximization are negated.
    EXPECT_NE(text.find("QMATRIX\n    x1        x1"), std::string::npos) << text;
    EXPECT_LT(text.find("SOS\n"), text.find("QMATRIX\n"));
    EXPECT_LT(text.find("QMATRIX\n"), text.find("ENDATA\n"));
    rw_problem_data rd;
    std::string body = text;
    ASSERT_EQ(fmt_test::read_mps_text(h.env, body, &rd), 0) << h.errors;
    EXPECT_EQ(rd.numsos, 1);
    EXPECT_EQ(rd.sostype[0], '1');
    EXPECT_EQ(rd.soswt[1], 2);
    EXPECT_STREQ(nameset_get(rd.sosname, 0), "s1");
    ASSERT_NE(rd.qmatbeg, nullptr);
    std::vector<double> q;
    for (int j = 0; j < 2; j++)
      for (int64_t k = rd.qmatbeg[j]; k < rd.qmatbeg[j] + rd.qmatcnt[j]; k++) q.push_back(rd.qmatval[k]);
    if (diag) {
      EXPECT_EQ(q, (std::vector<double>{-2, -4}));
    } else {
      EXPECT_EQ(q, (std::vector<double>{-2, -1, -1, -4}));
    }
    rw_problem_data_release(h.env, &rd);
    lp_free(h.env, &lp);
  }
  fs::remove_all(dir);
}
