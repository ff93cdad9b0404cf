// The MIP section of binary SAV files: user cuts, lazy constraints, special
// ordered sets and (only for files shipped to distributed-MIP workers) MIP
// starts, read back and saved again octet for octet; damaged sections are
// refused and leave the target problem as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/savfile.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipstart.h"
#include "support/env_fixture.h"
#include "util/check.h"
#include "util/chanfile.h"

// Services of the MIP data code that build the fixture's SOS and cut lists.
#pragma weak sos_copy
#pragma weak cut_add_user_cuts
#pragma weak cut_add_lazy_constraints

namespace {

using bytes = std::vector<unsigned char>;

struct MipSav : kalvo_test::EnvTest {
  std::vector<std::string> files;
  KLVENVptr api() { return reinterpret_cast<KLVENVptr>(env); }
  void TearDown() override {
    for (const std::string &f : files) std::remove(f.c_str());
    EnvTest::TearDown();
  }

  bytes save(klvlp *lp) {
    files.push_back(::testing::TempDir() + "kalvo_mipsav_" + std::to_string(getpid()) + "_" +
                    std::to_string(files.size()) + ".sav");
    EXPECT_EQ(sav_write_problem(env, lp, files.back().c_str()), 0);
    std::ifstream f(files.back(), std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  int load(klvlp *lp, const bytes &b) {
    chan_file *ch = nullptr;
    int st = chan_open(env_allocator(env), env, nullptr, b.data(), nullptr, nullptr, nullptr,
                       "rb", nullptr, b.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch);
    EXPECT_EQ(st, 0);
    st = sav_container_read(env, lp, ch);
    return chan_close(env_allocator(env), st, &ch);
  }

  // Six integer columns, two rows.
  klvlp *problem(const char *name) {
    int st = 0;
    KLVLPptr lp = KLVcreateprob(api(), &st, name);
    EXPECT_EQ(st, 0);
    const double rhs[] = {4, 2};
    EXPECT_EQ(KLVnewcols(api(), lp, 6, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(KLVnewrows(api(), lp, 2, rhs, "LG", nullptr, nullptr), 0);
    EXPECT_EQ(problem_check(env, lp), 0);  // pending columns merged
    char *ctype = env_alloc_array<char>(env, lp->data->colspace);
    std::copy_n("IIBBIC", 6, ctype);
    EXPECT_EQ(mip_set_ctype_array(env, lp, &ctype), 0);
    return lp;
  }
  void add_starts(klvlp *lp) {
    const int64_t beg[] = {0, 2, 2};
    const int ind[] = {5, 1, 0, 3, 4};
    const double val[] = {0.25, 1, 2, 1, -1};
    const int effort[] = {KLV_MIPSTART_SOLVEMIP, KLV_MIPSTART_AUTO, KLV_MIPSTART_REPAIR};
    const char *names[] = {"first", nullptr, "third"};
    ASSERT_EQ(mipstart_add(env, lp, 3, 5, beg, ind, val, effort, names), 0);
    mipstart_set_effort(lp->mip->starts, 1, -1);  // as a solve leaves its starts
  }
  std::vector<double> start_values(klvlp *lp, std::vector<int> *effort) {
    const int m = mipstart_store_count(lp->mip ? lp->mip->starts : nullptr);
    std::vector<int64_t> beg(m + 1);
    std::vector<int> ind(64);
    std::vector<double> val(64), out;
    int64_t nz = 0, surplus = 0;
    if (m > 0) {
      EXPECT_EQ(mipstart_get(env, lp, &nz, beg.data(), ind.data(), val.data(), nullptr, 64,
                             &surplus, 0, m - 1),
                0);
    }
    for (int k = 0; k < m; k++) {
      effort->push_back(mipstart_effort_level(lp->mip->starts, k));  // as stored
      out.push_back(-1.0 - k);
      for (int64_t p = beg[k]; p < (k + 1 < m ? beg[k + 1] : nz); p++) {
        out.push_back(ind[p]);
        out.push_back(val[p]);
      }
    }
    return out;
  }
};

TEST_F(MipSav, SectionRoundTripAndBitExactResave) {
  if (!sos_copy || !cut_add_user_cuts || !cut_add_lazy_constraints)
    GTEST_SKIP() << "SOS and cut lists not linked in";
  klvlp *src = problem("src");
  const char types[] = {'1', '2'};
  const int64_t sbeg[] = {0, 3};
  const int smem[] = {0, 1, 2, 3, 4};
  const double swt[] = {1, 2, 3, 1.5, 2.5};
  const char *snames[] = {"s_a", "s_b"};
  if (sos_copy(env, src, 2, 5, types, sbeg, smem, swt, snames) != 0) {
    lp_free(env, &src);
    GTEST_SKIP() << "SOS store not usable";
  }
  const double crhs[] = {1, 3};
  const int64_t cbeg[] = {0, 2};
  const int cind[] = {0, 1, 2};
  const double cval[] = {1, 1, -1};
  const char *cnames[] = {"cut1", "cut2"};
  ASSERT_EQ(cut_add_user_cuts(env, src, 2, 3, crhs, "LG", cbeg, cind, cval, cnames), 0);
  ASSERT_EQ(cut_add_lazy_constraints(env, src, 1, 2, crhs, "E", cbeg, cind, cval, nullptr), 0);
  add_starts(src);
  env->sav_ship_mipstarts = 1;
  const bytes file = save(src);

  klvlp *dst = problem("dst");
  ASSERT_EQ(load(dst, file), 0);
  std::vector<int> e_src, e_dst;
  EXPECT_EQ(start_values(dst, &e_dst), start_values(src, &e_src));
  EXPECT_EQ(e_dst, e_src);  // -1 of a system-made start included
  ASSERT_TRUE(dst->mip->starts->names);
  EXPECT_STREQ(nameset_get(dst->mip->starts->names, 2), "third");
  ASSERT_TRUE(dst->data->sos && dst->data->usercuts && dst->data->lazycons);
  EXPECT_EQ(dst->data->sos->count, 2);
  EXPECT_EQ(std::vector<int>(dst->data->sos->members, dst->data->sos->members + 5),
            std::vector<int>(smem, smem + 5));
  EXPECT_EQ(dst->data->usercuts->count, 2);
  EXPECT_EQ(dst->data->lazycons->count, 1);
  EXPECT_EQ(save(dst), file);

  // An ordinary write carries the rest of the section but no MIP starts.
  env->sav_ship_mipstarts = 0;
  const bytes plain = save(src);
  EXPECT_LT(plain.size(), file.size());
  klvlp *again = problem("again");
  ASSERT_EQ(load(again, plain), 0);
  EXPECT_EQ(mipstart_store_count(again->mip ? again->mip->starts : nullptr), 0);
  EXPECT_EQ(again->data->sos->count, 2);
  for (klvlp *p : {src, dst, again}) lp_free(env, &p);
}

TEST_F(MipSav, StartsAloneAndAnEmptySection) {
  klvlp *src = problem("src");
  add_starts(src);
  env->sav_ship_mipstarts = 1;
  const bytes shipped = save(src);
  klvlp *dst = problem("dst");
  ASSERT_EQ(load(dst, shipped), 0);
  std::vector<int> e_src, e_dst;
  EXPECT_EQ(start_values(dst, &e_dst), start_values(src, &e_src));
  EXPECT_EQ(save(dst), shipped);
  // Without starts in the file the problem read has none.
  env->sav_ship_mipstarts = 0;
  ASSERT_EQ(load(dst, save(src)), 0);
  EXPECT_EQ(mipstart_store_count(dst->mip ? dst->mip->starts : nullptr), 0);
  for (klvlp *p : {src, dst}) lp_free(env, &p);
}

// A file whose MIP section names a column the problem does not have, and
// files cut short inside the section: refused, the target unchanged.
TEST_F(MipSav, DamagedSectionsLeaveTheTargetAsItWas) {
  klvlp *src = problem("src");
  add_starts(src);
  env->sav_ship_mipstarts = 1;
  const bytes good = save(src);
  src->mip->starts->indices[0][1] = 6;  // one past the last column
  const bytes bad_column = save(src);
  src->mip->starts->indices[0][1] = 5;

  klvlp *dst = problem("dst");
  const int64_t beg = 0;
  const int ind = 2;
  const double val = 7;
  ASSERT_EQ(mipstart_add(env, dst, 1, 1, &beg, &ind, &val, nullptr, nullptr), 0);
  std::vector<int> e0, e1;
  const std::vector<double> before = start_values(dst, &e0);

  EXPECT_EQ(load(dst, bad_column), KLVERR_SAV_FILE_VALUE);
  EXPECT_EQ(start_values(dst, &e1), before);
  ASSERT_GT(good.size(), 40u);
  for (size_t cut : {good.size() - 8, good.size() - 20, good.size() - 40}) {
    EXPECT_NE(load(dst, bytes(good.begin(), good.begin() + (long)cut)), 0) << cut;
    EXPECT_EQ(start_values(dst, &e1), before) << cut;
  }
  for (klvlp *p : {src, dst}) lp_free(env, &p);
}

}  // namespace
