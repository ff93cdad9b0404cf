// XML solution and MIP-start files: a solved problem written and read back,
// and documents that the readers refuse or only partly use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/mem.h"
#include "formats/xmlsol.h"
#include "kalvo.h"
#include "support/env_fixture.h"
#include "util/chanfile.h"
#include "util/iodevice.h"
#include "lp/lp.h"

namespace {

// A channel over a copy of a text in memory.
struct MemChannel {
  klvenv *env;
  std::string text;  // the channel reads this copy
  chan_file *ch = nullptr;
  MemChannel(klvenv *e, const std::string &t) : env(e), text(t) {
    EXPECT_EQ(chan_open(env_allocator(env), env, nullptr, text.data(), nullptr, nullptr, nullptr,
                        "r", nullptr, text.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch),
              0);
  }
  ~MemChannel() { chan_close(env_allocator(env), 0, &ch); }
};

struct Arrays {
  klvenv *env;
  int *cstat = nullptr, *rstat = nullptr;
  double *x = nullptr, *slack = nullptr, *dj = nullptr, *pi = nullptr;
  explicit Arrays(klvenv *e) : env(e) {}
  ~Arrays() {
    env_free_and_null(env, cstat);
    env_free_and_null(env, rstat);
    env_free_and_null(env, x);
    env_free_and_null(env, slack);
    env_free_and_null(env, dj);
    env_free_and_null(env, pi);
  }
  int read(const std::string &doc, int ncols, int nrows, char *const *cn = nullptr,
           char *const *rn = nullptr) {
    MemChannel m(env, doc);
    return xmlsol_read(env, m.ch, ncols, nrows, cn, rn, &cstat, &rstat, &x, &slack, &dj, &pi);
  }
};

std::string solution(const std::string &body) {
  return "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<KALVOSolution version=\"1.2\">\n <header writeLevel=\"1\"/>\n" +
         body + "</KALVOSolution>\n";
}

using XmlSolTest = kalvo_test::EnvTest;

TEST_F(XmlSolTest, SolvedProblemReadsBackThroughTheReader) {
  KLVENVptr api = reinterpret_cast<KLVENVptr>(env);
  int st = 0;
  KLVLPptr lp = KLVcreateprob(api, &st, "p<1>");
  ASSERT_NE(lp, nullptr);
  // max x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x, y <= 10
  double obj[] = {1, 2}, ub[] = {10, 10}, rhs[] = {4, 6};
  const char *cn[] = {"x&a", "y"}, *rn[] = {"c<1>", "c2"};
  char sense[] = "LL";
  ASSERT_EQ(KLVnewcols(api, lp, 2, obj, nullptr, ub, nullptr, cn), 0);
  ASSERT_EQ(KLVnewrows(api, lp, 2, rhs, sense, nullptr, rn), 0);
  int rows[] = {0, 0, 1, 1}, cols[] = {0, 1, 0, 1};
  double vals[] = {1, 1, 1, 3};
  ASSERT_EQ(KLVchgcoeflist(api, lp, 4, rows, cols, vals), 0);
  ASSERT_EQ(KLVchgobjsen(api, lp, KLV_MAX), 0);
  if (KLVprimopt(api, lp) != 0 || KLVgetstat(api, lp) != KLV_STAT_OPTIMAL) {
    KLVfreeprob(api, &lp);
    GTEST_SKIP() << "no simplex optimizer linked in";
  }
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
  ASSERT_EQ(KLVEsolwritedev(api, lp, "p.sol", dev), 0);
  std::string doc((const char *)iodev_memory_data(dev), iodev_memory_length(dev));
  iodev_close(&dev);
  EXPECT_NE(doc.find("problemName=\"p&lt;1&gt;\""), std::string::npos);
  EXPECT_NE(doc.find("name=\"x&amp;a\""), std::string::npos);
  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  ASSERT_EQ(KLVsolninfo(api, lp, &method, &type, &pfeas, &dfeas), 0);
  ASSERT_TRUE(type == KLV_BASIC_SOLN || type == KLV_NONBASIC_SOLN);
  EXPECT_NE(doc.find("solutionTypeValue=\"" + std::to_string(type) + "\""), std::string::npos);
  const bool basic = type == KLV_BASIC_SOLN;  // statuses only with a basis

  char *names_c[] = {const_cast<char *>("x&a"), const_cast<char *>("y")};
  char *names_r[] = {const_cast<char *>("c<1>"), const_cast<char *>("c2")};
  Arrays a(env);
  ASSERT_EQ(a.read(doc, 2, 2, names_c, names_r), 0);
  ASSERT_TRUE(a.x && a.slack && a.pi && a.dj);
  ASSERT_EQ(a.cstat != nullptr, basic);
  double x[2], slack[2], pi[2], dj[2];
  int cstat[2], rstat[2];
  ASSERT_EQ(KLVgetx(api, lp, x, 0, 1), 0);
  ASSERT_EQ(KLVgetslack(api, lp, slack, 0, 1), 0);
  ASSERT_EQ(KLVgetpi(api, lp, pi, 0, 1), 0);
  ASSERT_EQ(KLVgetdj(api, lp, dj, 0, 1), 0);
  if (basic) ASSERT_EQ(KLVgetbase(api, lp, cstat, rstat), 0);
  for (int k = 0; k < 2; k++) {
    EXPECT_EQ(a.x[k], x[k]);  // 17 significant digits read back exactly
    EXPECT_EQ(a.slack[k], slack[k]);
    EXPECT_EQ(a.pi[k], pi[k]);
    EXPECT_EQ(a.dj[k], dj[k]);
    if (!basic) continue;
    EXPECT_EQ(a.cstat[k], cstat[k]);
    EXPECT_EQ(a.rstat[k], rstat[k]);
  }
  // The solution is also what the MIP-start reader sees.
  xmlmst_starts s{};
  MemChannel m(env, doc);
  ASSERT_EQ(xmlmst_read(env, m.ch, 2, names_c, &s), 0);
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s.nentries, 2);
  EXPECT_EQ(s.writelevel[0], 1);
  EXPECT_STREQ(s.names[0], "m1");
  xmlmst_starts_free(env, &s);
  KLVfreeprob(api, &lp);
}

TEST_F(XmlSolTest, EntriesByNameOrIndex) {
  char *names[] = {const_cast<char *>("a"), const_cast<char *>("b"), const_cast<char *>("c"),
                   const_cast<char *>("d")};
  Arrays a(env);
  ASSERT_EQ(a.read(solution(" <variables>\n"
                            "  <variable name=\"zz\" index=\"0\" value=\"9\"/>\n"  // dropped
                            "  <variable index=\"3.7\" value=\"3\"/>\n"
                            "  <variable name=\"b\" index=\"0\" value=\"1\" status=\"BS\"/>\n"
                            "  <variable index=\"7\" value=\"5\"/>\n"  // out of range
                            "  <variable name=\"b\" value=\"2\"/>\n"     // repeated: kept
                            " </variables>\n"
                            " <variable index=\"0\" value=\"8\"/>\n"),  // outside variables
                   4, 0, names),
            0);
  ASSERT_NE(a.x, nullptr);
  EXPECT_EQ(a.x[0], 0);
  EXPECT_EQ(a.x[1], 2);
  EXPECT_EQ(a.x[3], 3);
  ASSERT_NE(a.cstat, nullptr);
  EXPECT_EQ(a.cstat[1], -1);  // the repeat has no status
  EXPECT_EQ(a.cstat[0], 0);   // not mentioned
  EXPECT_EQ(a.dj, nullptr);
  EXPECT_EQ(a.slack, nullptr);
}

TEST_F(XmlSolTest, OnlyTheFirstSolutionIsRead) {
  Arrays a(env);
  const std::string doc =
      "<KALVOSolutions><KALVOSolution><variables><variable index=\"0\" value=\"1\"/>"
      "</variables></KALVOSolution><KALVOSolution><variables>"
      "<variable index=\"0\" value=\"2\"/></variables></KALVOSolution></KALVOSolutions>";
  ASSERT_EQ(a.read(doc, 1, 0), 0);
  ASSERT_NE(a.x, nullptr);
  EXPECT_EQ(a.x[0], 1);
}

struct BadSolution {
  std::string body;
  int status;
};

TEST_F(XmlSolTest, RefusedSolutionsHandOutNothing) {
  const BadSolution cases[] = {
      {" <variables><variable index=\"0\" status=\"XY\"/></variables>\n", -KLVERR_BAD_INDICATOR},
      {" <variables><variable index=\"0\" status=\"B\"/></variables>\n", -KLVERR_BAD_INDICATOR},
      {" <variables><variable index=\"zero\"/></variables>\n", -KLVERR_BAD_NUMBER},
      {" <variables><variable index=\"0\" value=\"1x\"/></variables>\n", -KLVERR_BAD_NUMBER},
      {" <variables><variable index=\"0\" value=\"1\"></variables>\n", -KLVERR_XMLPARSE},
      {" <!DOCTYPE x [<!ENTITY e \"e\">]>\n", -KLVERR_XMLPARSE},
  };
  for (const BadSolution &c : cases) {
    SCOPED_TRACE(c.body);
    Arrays a(env);
    EXPECT_EQ(a.read(solution(c.body), 2, 0), c.status);
    EXPECT_EQ(a.x, nullptr);
    EXPECT_EQ(a.cstat, nullptr);
  }
  Arrays a(env);
  int *p = nullptr;
  double *d = nullptr;
  MemChannel m(env, solution(""));
  EXPECT_EQ(xmlsol_read(env, m.ch, -1, 0, nullptr, nullptr, &p, &p, &d, &d, &d, &d),
            KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(xmlsol_read(env, m.ch, 1, 0, nullptr, nullptr, &p, nullptr, &d, &d, &d, &d),
            KLVERR_NULL_POINTER);
}

TEST_F(XmlSolTest, MipStartsWithHeadersAndRepeats) {
  const std::string doc =
      "<KALVOSolutions>"
      "<KALVOSolution><header solutionName=\"first\" MIPStartEffortLevel=\"3\" "
      "writeLevel=\"3\"/><variables><variable index=\"2\" value=\"1\"/>"
      "<variable index=\"0\"/></variables></KALVOSolution>"
      "<KALVOSolution><header/><variables><variable index=\"1\" value=\"4\"/>"
      "<variable index=\"1\" value=\"5\"/></variables></KALVOSolution>"
      "</KALVOSolutions>";
  MemChannel m(env, doc);
  xmlmst_starts s{};
  ASSERT_EQ(xmlmst_read(env, m.ch, 3, nullptr, &s), 0);
  ASSERT_EQ(s.count, 2);
  ASSERT_EQ(s.nentries, 3);
  EXPECT_EQ(s.begin[1], 2);
  EXPECT_STREQ(s.names[0], "first");
  EXPECT_STREQ(s.names[1], "m2");
  EXPECT_EQ(s.effort[0], 3);
  EXPECT_EQ(s.writelevel[0], 3);
  EXPECT_EQ(s.effort[1], 0);
  EXPECT_EQ(s.writelevel[1], 1);
  EXPECT_EQ(s.column[1], 0);
  EXPECT_EQ(s.value[1], 1e20);  // no value attribute
  EXPECT_EQ(s.column[2], 1);
  EXPECT_EQ(s.value[2], 5);  // the later of two entries
  xmlmst_starts_free(env, &s);

  MemChannel bad(env, "<KALVOSolutions><KALVOSolution><quality/><header/></KALVOSolution>"
                      "</KALVOSolutions>");
  EXPECT_EQ(xmlmst_read(env, bad.ch, 3, nullptr, &s), -KLVERR_XMLPARSE);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.begin, nullptr);
}

}  // namespace

namespace {

TEST_F(XmlSolTest, LoadersChangeTheProblemOnlyAfterAWholeRead) {
  KLVENVptr api = reinterpret_cast<KLVENVptr>(env);
  int st = 0;
  KLVLPptr lp = KLVcreateprob(api, &st, "load");
  ASSERT_NE(lp, nullptr);
  const char *cn[] = {"a", "b"};
  ASSERT_EQ(KLVnewcols(api, lp, 2, nullptr, nullptr, nullptr, nullptr, cn), 0);
  ASSERT_EQ(KLVnewrows(api, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  const std::string bad = solution(" <variables><variable name=\"a\" value=\"x\"/></variables>\n");
  const std::string good = solution(
      " <linearConstraints><constraint index=\"0\" slack=\"1\"/></linearConstraints>\n"
      " <variables><variable name=\"b\" value=\"2\"/></variables>\n");
  auto load = [&](const std::string &doc) {
    return KLVEreadcopysol(api, lp, "mem", (const KLVBYTE *)doc.data(), (KLVLONG)doc.size());
  };
  EXPECT_EQ(load(bad), KLVERR_BAD_NUMBER);
  EXPECT_FALSE(lp_has_primal_start(lp));
  EXPECT_EQ(KLVEreadcopysol(api, lp, nullptr, (const KLVBYTE *)good.data(), 1),
            KLVERR_NULL_POINTER);
  ASSERT_EQ(load(good), 0);
  EXPECT_TRUE(lp_has_primal_start(lp));
  EXPECT_EQ(KLVreadcopymipstarts(api, lp, "x.mst"), KLVERR_NOT_MIP);
  EXPECT_EQ(KLVreadcopysol(api, lp, "/nonexistent/dir/x.sol"), KLVERR_FAIL_OPEN_READ);
  KLVfreeprob(api, &lp);
}

}  // namespace
