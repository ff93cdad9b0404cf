// Reader and writer choice: formats by type string, name and first bytes,
// the exported read and write operations, memory and device forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/rwchoice.h"
#include "mps_test_util.h"
#include "util/iodevice.h"

namespace fs = std::filesystem;
using fmt_test::env_holder;

namespace {

const char *const kModel =
    "NAME          INSIDE\n"
    "ROWS\n N  COST\n L  R1\nCOLUMNS\n    X  COST  1  R1  1\n    Y  COST  2  R1  1\n"
    "RHS\n    B  R1  4\nBOUNDS\n UP BND  X  3\nENDATA\n";

struct ProblemFiles : ::testing::Test {
  env_holder h;
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kalvo_rw_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string put(const char *name, const std::string &text) {
    std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

TEST_F(ProblemFiles, FormatFromTypeNameAndContent) {
  struct row {
    const char *name, *type;
    char letter;
  } table[] = {{"a.lp", nullptr, 'l'},       {"a.LP.gz", nullptr, 'l'},  {"a.mps", nullptr, 'm'},
               {"MODEL.QPS", nullptr, 'm'},  {"a.mps.bz2", nullptr, 'm'}, {"a.sav", nullptr, 's'},
               {"a.net", nullptr, 'n'},      {"a.min.z", nullptr, 'n'},   {"a.txt", nullptr, '?'},
               {"a", "lpt", 'l'},            {"a.mps", "qps", '?'},       {"a", "Mps", 'm'},
               {"a", "net", 'n'},            {"lp", nullptr, '?'},        {nullptr, nullptr, '?'}};
  for (const row &r : table) {
    char letter = 0;
    int text = -1;
    const char *ext = nullptr;
    EXPECT_EQ(rw_detect_format_by_name(h.env, r.name, r.type, &letter, &text, &ext), 0);
    EXPECT_EQ(letter, r.letter) << (r.name ? r.name : "null");
  }
  // First characters of the content.
  struct content {
    const char *text;
    char letter;
    int status;
  } by_content[] = {{"NAME x\n", 'm', 0},  {"* c\n", 'm', 0}, {"Minimize\n", 'l', 0}, {"\\c\n", 'l', 0},
                    {" x\n", 'l', 0},      {"\n", 'l', 0},    {"\tx", 's', 0},        {"\rx", 's', 0},
                    {"xyz", '?', 0},       {"", '?', KLVERR_BAD_FILETYPE}};
  for (const content &c : by_content) {
    std::string p = put("noext", c.text);
    chan_file *enc = nullptr;
    ASSERT_EQ(chan_open(env_allocator(h.env), h.env, p.c_str(), nullptr, nullptr, nullptr, nullptr, "rb",
                        nullptr, 0, nullptr, "ISO-8859-1", CHAN_COMP_AUTO, &enc),
              0);
    char letter = 0;
    int text = 0;
    const char *ext = nullptr;
    EXPECT_EQ(rw_detect_format(h.env, "noext", nullptr, nullptr, enc, &letter, &text, &ext), c.status);
    if (!c.status) {
      EXPECT_EQ(letter, c.letter) << c.text;
    }
    chan_close(env_allocator(h.env), 0, &enc);
  }
}

TEST_F(ProblemFiles, ExportedReadNamesTheProblemAfterTheFile) {
  std::string p = put("model.mps", kModel);
  int st = 0;
  KLVLPptr lp = KLVcreateprob(h.env, &st, "old");
  ASSERT_EQ(KLVreadcopyprob(h.env, lp, p.c_str(), nullptr), 0) << h.errors;
  EXPECT_STREQ(lp->data->name, p.c_str());
  EXPECT_EQ(KLVgetnumrows(h.env, lp), 1);
  EXPECT_EQ(KLVgetnumcols(h.env, lp), 2);
  EXPECT_EQ(lp->data->ctype, nullptr);  // all continuous: no column types
  // Without an extension the content decides; a type string wins over both.
  std::string q = put("noext", kModel);
  ASSERT_EQ(KLVreadcopyprob(h.env, lp, q.c_str(), nullptr), 0) << h.errors;
  ASSERT_EQ(KLVreadcopyprob(h.env, lp, p.c_str(), "MPS"), 0);
  EXPECT_EQ(KLVreadcopyprob(h.env, lp, p.c_str(), "qps"), KLVERR_BAD_FILETYPE);
  EXPECT_EQ(KLVreadcopyprob(h.env, lp, (dir / "missing.mps").string().c_str(), "qps"), KLVERR_FAIL_OPEN_READ);
  EXPECT_EQ(KLVreadcopyprob(h.env, lp, put("empty", "").c_str(), nullptr), KLVERR_BAD_FILETYPE);
  EXPECT_EQ(KLVreadcopyprob(h.env, lp, nullptr, nullptr), KLVERR_NULL_POINTER);
  EXPECT_EQ(KLVreadcopyprob(h.env, lp, put("m.lp", "Minimize\n x >= 2\n").c_str(), nullptr),
            KLVERR_RHS_IN_OBJ);
  h.clear();
  EXPECT_EQ(KLVreadcopyprob(h.env, lp, (dir / "missing.mps").string().c_str(), nullptr),
            KLVERR_FAIL_OPEN_READ);
  EXPECT_NE(h.errors.find("Could not open file"), std::string::npos);
  EXPECT_STREQ(lp->data->name, p.c_str());  // still the last good read
  EXPECT_EQ(KLVfreeprob(h.env, &lp), 0);
}

TEST_F(ProblemFiles, MemoryAndDeviceForms) {
  int st = 0;
  KLVLPptr lp = KLVcreateprob(h.env, &st, "mem");
  ASSERT_EQ(KLVEreadcopyprob(h.env, lp, "buffer.mps", (const KLVBYTE *)kModel,
                             (KLVLONG)std::strlen(kModel), nullptr),
            0)
      << h.errors;
  EXPECT_STREQ(lp->data->name, "buffer.mps");
  EXPECT_EQ(KLVEreadcopyprob(h.env, lp, nullptr, (const KLVBYTE *)kModel, (KLVLONG)std::strlen(kModel),
                             nullptr),
            0);  // the content decides; the name is empty
  EXPECT_STREQ(lp->data->name, "");
  EXPECT_EQ(KLVEreadcopyprob(h.env, lp, "x", nullptr, -5, nullptr), KLVERR_BAD_FILETYPE);
  // Written to a memory device (gzip by the name) and read back.
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, 2, &dev), 0);
  EXPECT_EQ(KLVEwriteprobdev(h.env, lp, "out.mps.gz", dev, nullptr), 0) << h.errors;
  EXPECT_EQ(KLVEwriteprobdev(h.env, lp, "out.mps", nullptr, nullptr), KLVERR_NULL_POINTER);
  std::string bytes((const char *)iodev_memory_data(dev), iodev_memory_length(dev));
  iodev_close(&dev);
  ASSERT_GT(bytes.size(), 2u);
  EXPECT_EQ((unsigned char)bytes[0], 0x1f);  // gzip
  KLVLPptr back = KLVcreateprob(h.env, &st, "back");
  ASSERT_EQ(KLVEreadcopyprob(h.env, back, "out.mps.gz", (const KLVBYTE *)bytes.data(),
                             (KLVLONG)bytes.size(), nullptr),
            0)
      << h.errors;
  EXPECT_TRUE(fmt_test::same_problem(fmt_test::snapshot::of(lp), fmt_test::snapshot::of(back)));
  // The exported writers.
  std::string p = (dir / "w.mps").string();
  EXPECT_EQ(KLVmpswrite(h.env, lp, p.c_str()), 0);
  EXPECT_EQ(KLVmpsrewrite(h.env, lp, (dir / "g.mps").string().c_str()), 0);
  EXPECT_EQ(KLVwriteprob(h.env, lp, (dir / "w2.mps").string().c_str(), nullptr), 0);
  EXPECT_EQ(KLVwriteprob(h.env, lp, nullptr, nullptr), KLVERR_NO_FILENAME);
  EXPECT_EQ(KLVwriteprob(h.env, lp, p.c_str(), "MPSX"), KLVERR_BAD_FILETYPE);
  EXPECT_EQ(KLVmpswrite(h.env, nullptr, p.c_str()), KLVERR_NO_PROBLEM);
  KLVfreeprob(h.env, &back);
  KLVfreeprob(h.env, &lp);
}

TEST_F(ProblemFiles, AReadKeepsTheGenericCallbackOfTheProblem) {
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "cb");
  int marker = 0;
  lp->gcb_own.gcb_handle = &marker;
  lp->gcb_own.gcb_mask = 5;
  ASSERT_EQ(rw_read_copy_problem_buffer(h.env, lp, "m.mps", kModel, (int64_t)std::strlen(kModel), nullptr),
            0);
  EXPECT_EQ(lp->gcb, &lp->gcb_own);
  EXPECT_EQ(lp->gcb_own.gcb_handle, &marker);
  EXPECT_EQ(lp->gcb_own.gcb_mask, 5);
  EXPECT_EQ(lp->self, lp);
  lp_free(h.env, &lp);
}

}  // namespace

namespace {

// A failure while the data is copied into the problem leaves it as it was.
TEST_F(ProblemFiles, AFailedCopyLeavesTheProblemAsItWas) {
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "kept");
  ASSERT_EQ(rw_read_copy_problem_buffer(h.env, lp, "m.mps", kModel, (int64_t)std::strlen(kModel), nullptr), 0);
  fmt_test::snapshot before = fmt_test::snapshot::of(lp);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 1), 0);
  std::string inf = "NAME\nROWS\n N  C\n L  R\nCOLUMNS\n    X  C  10e308  R  1\nRHS\nENDATA\n";
  EXPECT_NE(rw_read_copy_problem_buffer(h.env, lp, "inf.mps", inf.data(), (int64_t)inf.size(), nullptr), 0);
  EXPECT_TRUE(fmt_test::same_problem(before, fmt_test::snapshot::of(lp)));
  EXPECT_STREQ(lp->data->name, "m.mps");
  lp_free(h.env, &lp);
}

}  // namespace

namespace {

// A failed LP read, by either LP reader, leaves the problem and its name as
// the last good read left them.
TEST_F(ProblemFiles, AFailedLpReadLeavesTheProblemAndItsName) {
  std::string good = put("good.mps", kModel);
  std::string bad = put("bad.lp", "Minimize\n x >= 2\n");
  for (int grammar : {0, 1}) {
    int st = 0;
    KLVLPptr lp = KLVcreateprob(h.env, &st, "old");
    ASSERT_EQ(KLVreadcopyprob(h.env, lp, good.c_str(), nullptr), 0) << h.errors;
    fmt_test::snapshot before = fmt_test::snapshot::of(lp);
    ASSERT_EQ(param_set_int(h.env, 1152, grammar), 0);
    EXPECT_NE(KLVreadcopyprob(h.env, lp, bad.c_str(), nullptr), 0) << grammar;
    if (grammar == 0) {
      EXPECT_EQ(KLVreadcopyprob(h.env, lp, bad.c_str(), "LP"), KLVERR_RHS_IN_OBJ);
    }
    EXPECT_STREQ(lp->data->name, good.c_str()) << grammar;
    EXPECT_TRUE(fmt_test::same_problem(before, fmt_test::snapshot::of(lp))) << grammar;
    ASSERT_EQ(param_set_int(h.env, 1152, 0), 0);
    EXPECT_EQ(KLVfreeprob(h.env, &lp), 0);
  }
}

}  // namespace

namespace {

// Hidden seeds 1108 and 1088 perturb and permute a problem after it is read.
TEST_F(ProblemFiles, SeedsPerturbAndPermuteTheProblemRead) {
  const char *text =
      "NAME          SEEDS\nROWS\n N  COST\n L  R1\n G  R2\n E  R3\nCOLUMNS\n"
      "    A  COST  1  R1  1\n    A  R2  2\n    B  COST  2  R1  1\n    B  R3  1\n"
      "    C  COST  3  R2  1\n    C  R3  1\n    D  COST  4  R1  3\n    D  R2  1\n"
      "RHS\n    RHS  R1  8  R2  2\n    RHS  R3  5\nENDATA\n";
  std::string p = put("seeds.mps", text);
  int st = 0;
  KLVLPptr plain = KLVcreateprob(h.env, &st, "plain");
  ASSERT_EQ(KLVreadcopyprob(h.env, plain, p.c_str(), nullptr), 0) << h.errors;
  std::vector<double> obj0(4), obj1(4);
  ASSERT_EQ(KLVgetobj(h.env, plain, obj0.data(), 0, 3), 0);

  ASSERT_EQ(param_set_int(h.env, 1108, 5), 0);
  KLVLPptr perturbed = KLVcreateprob(h.env, &st, "perturbed");
  ASSERT_EQ(KLVreadcopyprob(h.env, perturbed, p.c_str(), nullptr), 0) << h.errors;
  ASSERT_EQ(KLVgetobj(h.env, perturbed, obj1.data(), 0, 3), 0);
  int moved = 0;
  for (int j = 0; j < 4; j++) {
    EXPECT_NEAR(obj1[j], obj0[j], 1e-13);
    moved += obj1[j] != obj0[j];
  }
  EXPECT_GT(moved, 0);
  ASSERT_EQ(param_set_int(h.env, 1108, 0), 0);

  // A permutation keeps every column with its data under its name.
  ASSERT_EQ(param_set_int(h.env, 1088, 3), 0);
  KLVLPptr permuted = KLVcreateprob(h.env, &st, "permuted");
  ASSERT_EQ(KLVreadcopyprob(h.env, permuted, p.c_str(), nullptr), 0) << h.errors;
  ASSERT_EQ(param_set_int(h.env, 1088, 0), 0);
  ASSERT_EQ(KLVgetnumcols(h.env, permuted), 4);
  ASSERT_EQ(KLVgetnumrows(h.env, permuted), 3);
  const char *names[] = {"A", "B", "C", "D"};
  bool reordered = false;
  for (int j = 0; j < 4; j++) {
    int k = -1;
    ASSERT_EQ(KLVgetcolindex(h.env, permuted, names[j], &k), 0);
    double c = 0;
    ASSERT_EQ(KLVgetobj(h.env, permuted, &c, k, k), 0);
    EXPECT_EQ(c, obj0[j]) << names[j];
    reordered |= k != j;
  }
  int rk = -1, rj = -1;
  ASSERT_EQ(KLVgetrowindex(h.env, permuted, "R3", &rk), 0);
  ASSERT_EQ(KLVgetcolindex(h.env, permuted, "C", &rj), 0);
  double a = 0;
  ASSERT_EQ(KLVgetcoef(h.env, permuted, rk, rj, &a), 0);
  EXPECT_EQ(a, 1.0);
  EXPECT_TRUE(reordered);
  for (KLVLPptr *q : {&plain, &perturbed, &permuted}) EXPECT_EQ(KLVfreeprob(h.env, q), 0);
}

}  // namespace
