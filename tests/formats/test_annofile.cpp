// Annotation files: write and read back, the document's text form, and
// malformed documents that leave the problem's annotations as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kalvo.h"
#include "support/files.h"

namespace {

using kalvo_test::read_file;

struct AnnoFileTest : ::testing::Test {
  KLVENVptr env = nullptr;
  KLVLPptr lp = nullptr;
  std::string path;
  void SetUp() override {
    int st = -1;
    env = KLVopenKALVO(&st);
    ASSERT_NE(env, nullptr);
    lp = KLVcreateprob(env, &st, "annofile");
    ASSERT_NE(lp, nullptr);
    const char *cols[] = {"x", "y'q", "z"};
    ASSERT_EQ(KLVnewcols(env, lp, 3, nullptr, nullptr, nullptr, nullptr, cols), 0);
    ASSERT_EQ(KLVnewrows(env, lp, 2, nullptr, nullptr, nullptr, nullptr), 0);
    path = ::testing::TempDir() + "kalvo_anno_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
  }
  void TearDown() override {
    std::remove(path.c_str());
    KLVfreeprob(env, &lp);
    KLVcloseKALVO(&env);
  }
  int read_text(const std::string &doc) {
    return KLVEreadcopyannotations(env, lp, "buffer", (const KLVBYTE *)doc.data(),
                                   (KLVLONG)doc.size());
  }
};

TEST_F(AnnoFileTest, EmptyProblemWritesThreeLines) {
  ASSERT_EQ(KLVwriteannotations(env, lp, path.c_str()), 0);
  EXPECT_EQ(read_file(path),
            "<?xml version='1.0' encoding='utf-8'?>\n<KALVOAnnotations>\n</KALVOAnnotations>\n");
}

TEST_F(AnnoFileTest, WritesChangedValuesWithNamesAndEscapes) {
  ASSERT_EQ(KLVnewdblannotation(env, lp, "w<&>", 0.0), 0);
  int ind[] = {0, 1, 2};
  double val[] = {0.0, 2.5, 0.0};
  ASSERT_EQ(KLVsetdblannotations(env, lp, 0, 1, 3, ind, val), 0);
  ASSERT_EQ(KLVwriteannotations(env, lp, path.c_str()), 0);
  EXPECT_EQ(read_file(path),
            "<?xml version='1.0' encoding='utf-8'?>\n"
            "<KALVOAnnotations>\n"
            "<KALVOAnnotation name='w&lt;&amp;&gt;' type='double' default='0'>\n"
            "<object type='1'>\n"
            "<anno name='y&apos;q' index='1' value='2.5'/>\n"
            "</object>\n"
            "</KALVOAnnotation>\n"
            "</KALVOAnnotations>\n");
}

TEST_F(AnnoFileTest, RoundTripReproducesEveryValue) {
  ASSERT_EQ(KLVnewlongannotation(env, lp, "part", -1), 0);
  ASSERT_EQ(KLVnewdblannotation(env, lp, "weight", NAN), 0);
  ASSERT_EQ(KLVnewdblannotation(env, lp, "caf\xE9 \"q\"", 0.1), 0);  // API text: ISO-8859-1
  int cols[] = {0, 2};
  KLVLONG parts[] = {INT64_MIN, 7};
  ASSERT_EQ(KLVsetlongannotations(env, lp, 0, 1, 2, cols, parts), 0);
  int row[] = {1}, obj[] = {0};
  KLVLONG rp[] = {-1};  // equal to the default: comes back as a default
  ASSERT_EQ(KLVsetlongannotations(env, lp, 0, 2, 1, row, rp), 0);
  double w[] = {NAN, 1.0 / 3.0};
  ASSERT_EQ(KLVsetdblannotations(env, lp, 0, 1, 2, cols, w), 0);
  int row0[] = {0};
  double inf[] = {-INFINITY};
  ASSERT_EQ(KLVsetdblannotations(env, lp, 0, 2, 1, row0, inf), 0);
  double o[] = {-1e-300};
  ASSERT_EQ(KLVsetdblannotations(env, lp, 1, 0, 1, obj, o), 0);
  ASSERT_EQ(KLVwriteannotations(env, lp, path.c_str()), 0);

  ASSERT_EQ(KLVnewlongannotation(env, lp, "extra", 0), 0);  // gone after the read
  ASSERT_EQ(KLVreadcopyannotations(env, lp, path.c_str()), 0);
  ASSERT_EQ(KLVgetnumlongannotations(env, lp), 1);
  ASSERT_EQ(KLVgetnumdblannotations(env, lp), 2);
  int idx = -1;
  ASSERT_EQ(KLVgetdblannotationindex(env, lp, "caf\xE9 \"q\"", &idx), 0);
  EXPECT_EQ(idx, 1);
  KLVLONG lv[3];
  ASSERT_EQ(KLVgetlongannotations(env, lp, 0, 1, lv, 0, 2), 0);
  EXPECT_EQ(lv[0], INT64_MIN);
  EXPECT_EQ(lv[1], -1);
  EXPECT_EQ(lv[2], 7);
  double dv[3], def = 0;
  ASSERT_EQ(KLVgetdblannotationdefval(env, lp, 0, &def), 0);
  EXPECT_TRUE(std::isnan(def));
  ASSERT_EQ(KLVgetdblannotations(env, lp, 0, 1, dv, 0, 2), 0);
  EXPECT_TRUE(std::isnan(dv[0]));
  EXPECT_EQ(dv[2], 1.0 / 3.0);
  ASSERT_EQ(KLVgetdblannotations(env, lp, 0, 2, dv, 0, 0), 0);
  EXPECT_EQ(dv[0], -INFINITY);
  ASSERT_EQ(KLVgetdblannotations(env, lp, 1, 0, dv, 0, 0), 0);
  EXPECT_EQ(dv[0], -1e-300);
}

TEST_F(AnnoFileTest, NamesWinOverIndicesAndPrefixesAreAccepted) {
  const std::string doc =
      "<?xml version='1.0'?><kalvo:KALVOAnnotations>"
      "<kalvo:KALVOAnnotation name='a' type='long' default='0'>"
      "<object type='1'><anno name='z' index='0' value='5'/><anno index='0x1' value='6'/>"
      "<anno index='1' value='8'/></object>"
      "</kalvo:KALVOAnnotation></kalvo:KALVOAnnotations>";
  ASSERT_EQ(read_text(doc), 0);
  KLVLONG v[3];
  ASSERT_EQ(KLVgetlongannotations(env, lp, 0, 1, v, 0, 2), 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 8);  // the later of two entries
  EXPECT_EQ(v[2], 5);
}

struct Malformed {
  const char *body;  // inside <KALVOAnnotations>
  int status;
};

TEST_F(AnnoFileTest, MalformedDocumentsKeepTheOldAnnotations) {
  const Malformed cases[] = {
      {"<anno index='0' value='1'/>", KLVERR_XMLPARSE},
      {"<KALVOAnnotations/>", KLVERR_XMLPARSE},
      {"<KALVOAnnotation type='long' default='0'/>", KLVERR_XMLPARSE},
      {"<KALVOAnnotation name='n' type='int' default='0'/>", KLVERR_XMLPARSE},
      {"<KALVOAnnotation name='n' type='long' default='1.5'/>", KLVERR_XMLPARSE},
      {"<KALVOAnnotation name='n' type='long' default='0'><object type='6'/>"
       "</KALVOAnnotation>",
       KLVERR_XMLPARSE},
      {"<KALVOAnnotation name='n' type='long' default='0'><object type='1'>"
       "<anno index='3' value='1'/></object></KALVOAnnotation>",
       KLVERR_XMLPARSE},
      {"<KALVOAnnotation name='n' type='long' default='0'><object type='1'>"
       "<anno name='nope' value='1'/></object></KALVOAnnotation>",
       KLVERR_XMLPARSE},
      {"<KALVOAnnotation name='n' type='double' default='0'><object type='2'>"
       "<anno index='0' value='x'/></object></KALVOAnnotation>",
       KLVERR_XMLPARSE},
      {"<KALVOAnnotation name='n' type='long' default='0'><anno index='0' value='1'/>"
       "</KALVOAnnotation>",
       KLVERR_XMLPARSE},
      {"<unknown/>", KLVERR_XMLPARSE},
      {"<KALVOAnnotation name='n' type='long' default='0'>", KLVERR_XMLPARSE},
  };
  ASSERT_EQ(KLVnewlongannotation(env, lp, "keep", 3), 0);
  int one = 1;
  KLVLONG four = 4;
  ASSERT_EQ(KLVsetlongannotations(env, lp, 0, 1, 1, &one, &four), 0);
  for (const Malformed &c : cases) {
    SCOPED_TRACE(c.body);
    std::string doc = std::string("<KALVOAnnotations>") + c.body + "</KALVOAnnotations>";
    EXPECT_EQ(read_text(doc), c.status);
    ASSERT_EQ(KLVgetnumlongannotations(env, lp), 1);
    EXPECT_EQ(KLVgetnumdblannotations(env, lp), 0);
    KLVLONG v[2];
    ASSERT_EQ(KLVgetlongannotations(env, lp, 0, 1, v, 0, 1), 0);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 4);
  }
  EXPECT_EQ(KLVreadcopyannotations(env, lp, ""), KLVERR_BAD_ARGUMENT);
  EXPECT_EQ(KLVreadcopyannotations(env, lp, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVgetnumlongannotations(env, lp), 1);
}

TEST_F(AnnoFileTest, DuplicateNamesUnderTheDataCheckFailTheRead) {
  ASSERT_EQ(KLVsetintparam(env, KLV_PARAM_DATACHECK, 1), 0);
  const std::string doc =
      "<KALVOAnnotations><KALVOAnnotation name='n' type='long' default='0'/>"
      "<KALVOAnnotation name='n' type='long' default='1'/></KALVOAnnotations>";
  EXPECT_EQ(read_text(doc), KLVERR_DUP_ENTRY);
  EXPECT_EQ(KLVgetnumlongannotations(env, lp), 0);
}

}  // namespace
