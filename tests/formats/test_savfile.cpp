// SAV files: problems written and read back, the container's header and
// warnings, the probe and reader choice, and malformed files.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "../lp/lp_test_util.h"
#include "../util/lp_fixture.h"
#include "ber_test_util.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/savfile.h"
#include "formats/rwchoice.h"
#include "mip/mipext.h"
#include "util/chanfile.h"
#include "util/iodevice.h"
#include "util/startcopy.h"

using namespace ber_test;
using lp_test::snapshot;

namespace {

std::string temp_path(const std::string &name) {
  return ::testing::TempDir() + "kalvo_sav_" + std::to_string(getpid()) + "_" + name;
}

bytes read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct SavFile : ::testing::Test {
  lp_test::env_holder h;
  std::string warnings;
  std::vector<std::string> files;
  klvenv *env() { return h.env; }
  void SetUp() override {
    channel_add_func(env(), env()->chan_warning, &warnings, lp_test::capture);
  }
  void TearDown() override {
    for (const std::string &f : files) std::remove(f.c_str());
  }
  std::string path(const std::string &name) {
    files.push_back(temp_path(name));
    return files.back();
  }

  // Reads bytes through a memory channel into the problem.
  int read_bytes(klvlp *lp, const bytes &b) {
    chan_file *ch = nullptr;
    int st = chan_open(env_allocator(env()), env(), nullptr, b.data(), nullptr, nullptr, nullptr,
                       "rb", nullptr, b.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch);
    EXPECT_EQ(st, 0);
    st = sav_container_read(env(), lp, ch);
    return chan_close(env_allocator(env()), st, &ch);
  }
  int read_path(klvlp *lp, const std::string &p) {
    chan_file *ch = nullptr;
    int st = chan_open(env_allocator(env()), env(), p.c_str(), nullptr, nullptr, nullptr, nullptr,
                       "rb", nullptr, 0, nullptr, "no_encoding", CHAN_COMP_AUTO, &ch);
    EXPECT_EQ(st, 0);
    if (st) return st;
    st = sav_container_read(env(), lp, ch);
    return chan_close(env_allocator(env()), st, &ch);
  }
  bytes save(klvlp *lp, const std::string &name = "p.sav") {
    std::string p = path(name);
    EXPECT_EQ(sav_write_problem(env(), lp, p.c_str()), 0);
    return read_file(p);
  }
  klvlp *empty_problem() {
    int st = 0;
    klvlp *lp = lp_create(env(), &st, "target");
    EXPECT_EQ(st, 0);
    return lp;
  }
};

// Three rows (one ranged), four columns with names, types and an objective
// name; the matrix stored with gaps between the columns.
klvlp *sample_problem(klvenv *env) {
  lp_fixture::problem_data p;
  p.nrows = 3;
  p.ncols = 4;
  p.rowspace = 6;
  p.colspace = 10;
  p.nzspace = 40;
  p.objsen = -1;
  p.obj = {1.5, -2.0, 0.0, 3.25};
  p.lb = {0.0, -LP_INFBOUND, 1.0, -5.0};
  p.ub = {10.0, LP_INFBOUND, 1.0, 5.0};
  p.rhs = {4.0, -1.0, 0.5};
  p.sense = {'L', 'R', 'G'};
  p.matbeg = {0, 5, 9, 12};
  p.matcnt = {2, 1, 3, 1};
  p.matind = std::vector<int>(40, 0);
  p.matval = std::vector<double>(40, 9.0);
  auto put = [&](int64_t k, int i, double v) {
    p.matind[k] = i;
    p.matval[k] = v;
  };
  put(0, 0, 1.0), put(1, 2, -1.0), put(5, 1, 0.1), put(9, 0, 2.0), put(10, 1, 1e-7), put(11, 2, 4.0),
      put(12, 1, -3.0);
  mem_allocator *a = env_allocator(env);
  int st = 0;
  nameset *cn = nameset_create(a, 4, 64, 'x', 0, &st);
  nameset *rn = nameset_create(a, 3, 64, 'c', 0, &st);
  const char *cnames[] = {"x_one", "x_two", "x three", "x\xc3\xa9"};
  const char *rnames[] = {"cap", "rng", "dem"};
  nameset_add(a, cn, 4, cnames);
  nameset_add(a, rn, 3, rnames);
  klvlp *lp = lp_fixture::build(env, p, cn, rn);
  lp_data *d = lp->data;
  d->rngval = env_calloc_array<double>(env, p.rowspace);
  d->rngval[1] = 2.5;
  d->objoffset = 7.75;
  d->objname = (char *)env_alloc(env, 6);
  memcpy(d->objname, "cost!", 6);
  char *ctype = env_alloc_array<char>(env, p.colspace);
  memcpy(ctype, "CIBC", 4);
  EXPECT_EQ(mip_set_ctype_array(env, lp, &ctype), 0);
  return lp;
}

TEST_F(SavFile, ProblemRoundTripAndBitExactResave) {
  klvlp *src = sample_problem(env());
  bytes first = save(src);
  ASSERT_GT(first.size(), 100u);
  EXPECT_EQ(first[0], 0x61);

  klvlp *dst = empty_problem();
  ASSERT_EQ(read_bytes(dst, first), 0);
  snapshot a = snapshot::of(src), b = snapshot::of(dst);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.lb, b.lb);
  EXPECT_EQ(a.ub, b.ub);
  EXPECT_EQ(a.rhs, b.rhs);
  EXPECT_EQ(a.sense, b.sense);
  EXPECT_EQ(a.ctype, b.ctype);
  EXPECT_EQ(a.cols, b.cols);
  EXPECT_EQ(a.colnames, b.colnames);
  EXPECT_EQ(a.rownames, b.rownames);
  EXPECT_EQ(a.objsen, b.objsen);
  EXPECT_EQ(a.nint, b.nint);
  EXPECT_EQ(a.probtype, b.probtype);
  EXPECT_EQ(b.rng.at(1), 2.5);
  EXPECT_EQ(dst->data->objoffset, 7.75);
  EXPECT_STREQ(dst->data->objname, "cost!");
  EXPECT_STREQ(dst->data->name, "target");  // the problem keeps its own name
  EXPECT_EQ(warnings, "");

  // A re-save of what was read is the same file, octet for octet.
  EXPECT_EQ(save(dst, "again.sav"), first);

  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavFile, BasisIsWrittenAndLoadedWithItsWarnings) {
  klvlp *src = sample_problem(env());
  const int cstat[] = {0, 1, 2, 0}, rstat[] = {1, 0, 1};
  ASSERT_EQ(basis_copy_base(env(), src, cstat, rstat), 0);
  bytes file = save(src);
  klvlp *dst = empty_problem();
  ASSERT_EQ(read_bytes(dst, file), 0);
  ASSERT_TRUE(lp_has_basis(dst));
  EXPECT_EQ(std::vector<int>(dst->warmstart->cstat, dst->warmstart->cstat + 4),
            std::vector<int>(cstat, cstat + 4));
  EXPECT_EQ(warnings, "Warning:  File contains basis.  Basis is loaded.\n");

  // Not written while the advanced indicator is 0: the start section is 79 00.
  ASSERT_EQ(param_set_int(env(), KLV_PARAM_ADVIND, 0), 0);
  bytes without = save(src, "nobasis.sav");
  EXPECT_LT(without.size(), file.size());
  param_set_int(env(), KLV_PARAM_ADVIND, 1);
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavFile, EmptyProblemAndDefiniteLayout) {
  klvlp *src = empty_problem();
  bytes file = save(src);
  // Short file: definite lengths everywhere; the objective-name section of a
  // problem without one; an empty start section at the end.
  ASSERT_GE(file.size(), 10u);
  EXPECT_EQ(file[0], 0x61);
  EXPECT_NE(file[1], 0x80);
  const bytes objname = hex("63 05 78 03 02 01 FF");
  EXPECT_NE(std::search(file.begin(), file.end(), objname.begin(), objname.end()), file.end());
  EXPECT_EQ(to_hex(bytes(file.end() - 2, file.end())), "79 00");
  klvlp *dst = sample_problem(env());
  ASSERT_EQ(read_bytes(dst, file), 0);
  EXPECT_EQ(dst->data->ncols, 0);
  EXPECT_EQ(dst->data->objname, nullptr);  // the old objective name is gone
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavFile, LargeProblemUsesIndefiniteLengthsAndCompression) {
  lp_fixture::problem_data p;
  const int n = 3000, m = 500;
  p.nrows = m;
  p.ncols = n;
  p.rowspace = m;
  p.colspace = n;
  p.nzspace = 3 * n;
  std::mt19937 rng(3);
  for (int j = 0; j < n; j++) {
    p.obj.push_back((double)(rng() % 1000) / 7.0);
    p.lb.push_back(0.0);
    p.ub.push_back(LP_INFBOUND);
    p.matbeg.push_back(3 * j);
    p.matcnt.push_back(3);
    for (int k = 0; k < 3; k++) {
      p.matind.push_back((j + 97 * k) % m);
      p.matval.push_back(std::ldexp((double)(rng() % 5000) + 1.0, -(int)(rng() % 40)));
    }
  }
  for (int i = 0; i < m; i++) {
    p.rhs.push_back(i);
    p.sense.push_back("LEG"[i % 3]);
  }
  klvlp *src = lp_fixture::build(env(), p);
  bytes file = save(src);
  EXPECT_EQ(to_hex(bytes(file.begin(), file.begin() + 2)), "61 80");
  EXPECT_EQ(to_hex(bytes(file.end() - 2, file.end())), "00 00");
  bytes gz = save(src, "p.sav.gz");
  EXPECT_EQ(gz[0], 0x1F);
  klvlp *dst = empty_problem();
  ASSERT_EQ(read_path(dst, files.back()), 0);
  EXPECT_TRUE(snapshot::of(src).cols == snapshot::of(dst).cols);
  EXPECT_EQ(snapshot::of(src).obj, snapshot::of(dst).obj);

  // Through a caller's device, compressed by the name's ending.
  KLVIODEVICE *dev = nullptr;
  ASSERT_EQ(iodev_open_memory(nullptr, 0, IODEV_MODE_WRITE, &dev), 0);
  ASSERT_EQ(sav_write_problem_dev(env(), src, "model.SAV.BZ2", dev), 0);
  const unsigned char *data = (const unsigned char *)iodev_memory_data(dev);
  ASSERT_GE(iodev_memory_length(dev), 3u);
  EXPECT_EQ(std::string((const char *)data, 3), "BZh");
  iodev_close(&dev);
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavFile, OpensslReadsTheFileAsBer) {
  if (std::system("openssl version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl";
  klvlp *src = sample_problem(env());
  std::string p = path("asn1.sav");
  ASSERT_EQ(sav_write_problem(env(), src, p.c_str()), 0);
  std::string out = path("asn1.txt");
  std::string cmd = "openssl asn1parse -inform DER -in '" + p + "' > '" + out + "' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  bytes text = read_file(out);
  EXPECT_EQ(std::string(text.begin(), text.end()).find("error"), std::string::npos);
  lp_free(env(), &src);
}

TEST_F(SavFile, HeaderChecksAndExtraData) {
  klvlp *src = sample_problem(env());
  bytes good = save(src);
  klvlp *dst = empty_problem();
  const snapshot before = snapshot::of(dst);

  // Identity text changed in case: not a SAV file; the problem is untouched.
  bytes bad = good;
  auto it = std::search(bad.begin(), bad.end(), std::begin("\x0C\x01K"), std::end("\x0C\x01K") - 1);
  ASSERT_NE(it, bad.end());
  it[2] = 'k';
  EXPECT_EQ(read_bytes(dst, bad), KLVERR_NOT_SAV_FILE);
  EXPECT_TRUE(snapshot::of(dst) == before);

  // Version 0.
  bad = good;
  it = std::search(bad.begin(), bad.end(), std::begin("\x02\x01\x01"), std::end("\x02\x01\x01") - 1);
  it[2] = 0;
  EXPECT_EQ(read_bytes(dst, bad), KLVERR_NOT_SAV_FILE);

  // An unknown element behind the last section: read, with the general line only.
  lp_free(env(), &src);
  src = empty_problem();
  good = save(src, "small.sav");
  ASSERT_EQ(good[1], 0x81);  // a short file: definite, one length octet
  bytes contents(good.begin() + 3, good.end());
  contents.insert(contents.end(), {0x7F, 0x28, 0x00});  // [APPLICATION 40], empty
  bytes extra = {0x61, 0x82, (uint8_t)(contents.size() >> 8), (uint8_t)contents.size()};
  extra.insert(extra.end(), contents.begin(), contents.end());
  warnings.clear();
  EXPECT_EQ(read_bytes(dst, extra), 0);
  EXPECT_EQ(warnings, "Warning: Additional data in SAV file ignored.\n");
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

TEST_F(SavFile, ProbeAndReaderChoice) {
  klvlp *src = empty_problem();
  bytes good = save(src);
  auto probe = [&](const bytes &b) {
    chan_file *ch = nullptr;
    chan_open(env_allocator(env()), env(), nullptr, b.data(), nullptr, nullptr, nullptr, "rb",
              nullptr, b.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch);
    int r = sav_container_probe(env(), ch);
    chan_close(env_allocator(env()), 0, &ch);
    return r;
  };
  EXPECT_EQ(probe(good), 1);
  bytes prim = good;
  prim[0] = 0x41;
  EXPECT_EQ(probe(prim), 0);
  EXPECT_EQ(probe(hex("30 00")), 0);
  EXPECT_EQ(probe(bytes{}), 0);

  struct c {
    const char *value;
    int expected;
  };
  const c cases[] = {{nullptr, 1}, {"0", 0}, {"", 0}, {"3", 3}, {"-1", 1}, {"2x", 1},
                     {"2147483648", 1}, {" 7", 7}};
  for (const c &k : cases) {
    if (k.value) {
      setenv("KALVO_SAVFILE_VERSION", k.value, 1);
    } else {
      unsetenv("KALVO_SAVFILE_VERSION");
    }
    EXPECT_EQ(sav_version_from_env(), k.expected) << (k.value ? k.value : "(unset)");
  }
  unsetenv("KALVO_SAVFILE_VERSION");
  lp_free(env(), &src);
}

TEST_F(SavFile, MalformedFilesGiveErrorsAndLeaveTheProblem) {
  klvlp *src = sample_problem(env());
  bytes good = save(src);
  klvlp *dst = empty_problem();
  const snapshot before = snapshot::of(dst);
  // Every truncation.
  for (size_t n = 1; n < good.size(); n++) {
    int st = read_bytes(dst, bytes(good.begin(), good.begin() + n));
    EXPECT_TRUE(st == KLVERR_SAV_FILE_DATA || st == KLVERR_SAV_FILE_VALUE ||
                st == KLVERR_NOT_SAV_FILE)
        << n << " " << st;
  }
  EXPECT_TRUE(snapshot::of(dst) == before);
  // Every octet changed: an error code or a problem, never a crash.
  for (size_t i = 0; i < good.size(); i++) {
    for (uint8_t x : {0x00, 0xFF, 0x80}) {
      bytes b = good;
      b[i] ^= x ? x : 0x01;
      klvlp *t = empty_problem();
      int st = read_bytes(t, b);
      if (st) {
        EXPECT_TRUE(snapshot::of(t) == before) << i;
      }
      lp_free(env(), &t);
    }
  }
  lp_free(env(), &src);
  lp_free(env(), &dst);
}

// Builds a file around a hand-made LP data section.
bytes file_with_lp_section(klvenv *env, const bytes &lp_section) {
  writer w;
  sav_stream s{};
  s.stream = w.s;
  s.env = env;
  EXPECT_EQ(sav_begin_element(&s, 1), 0);
  sav_begin_element(&s, 2);
  sav_write_int(&s, 1);
  sav_write_string(&s, SAV_IDENTITY_TEXT);
  sav_write_string(&s, "test");
  sav_end_element(&s, 2);
  sav_begin_element(&s, 3);
  sav_write_string(&s, nullptr);
  sav_end_element(&s, 3);
  std::memcpy(w.s->buffer + w.s->held, lp_section.data(), lp_section.size());
  w.s->held += (int64_t)lp_section.size();
  EXPECT_EQ(sav_end_element(&s, 1), 0);
  return w.finish();
}

TEST_F(SavFile, HostileCountsAreRefusedWithoutHugeAllocations) {
  struct c {
    const char *section;
    int status;
  };
  const c cases[] = {
      // n = -1
      {"64 80 02 01 FF 02 01 00 02 01 01 02 01 00 02 01 00 02 01 00 00 00", KLVERR_SAV_FILE_DATA},
      // n larger than the storage count
      {"64 80 02 01 05 02 01 00 02 01 01 02 01 01 02 01 00 02 01 00 00 00", KLVERR_SAV_FILE_DATA},
      // n = 2^31-1 with indefinite empty arrays
      {"64 80 02 04 7F FF FF FF 02 01 00 02 01 01 02 04 7F FF FF FF 02 01 00 02 01 00 "
       "30 80 00 00 00 00",
       KLVERR_SAV_FILE_DATA},
      // objective sense 3
      {"64 80 02 01 00 02 01 00 02 01 03 02 01 00 02 01 00 02 01 00 00 00", KLVERR_SAV_FILE_VALUE},
      // a column reaching past the slots
      {"64 80 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 "
       "30 02 09 00 30 02 09 00 30 02 09 00 30 02 09 00 30 02 09 00 30 03 02 01 00 "
       "30 03 02 01 00 30 03 02 01 05 30 03 0C 01 4C 00 00",
       KLVERR_SAV_FILE_DATA},
      // a row index outside the rows
      {"64 80 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 02 01 01 "
       "30 02 09 00 30 02 09 00 30 02 09 00 30 02 09 00 30 02 09 00 30 03 02 01 03 "
       "30 03 02 01 00 30 03 02 01 01 30 03 0C 01 4C 00 00",
       KLVERR_SAV_FILE_DATA},
      // an unknown sense
      {"64 80 02 01 00 02 01 01 02 01 01 02 01 00 02 01 01 02 01 00 "
       "30 00 30 02 09 00 30 00 30 00 30 00 30 00 30 00 30 00 30 03 0C 01 51 00 00",
       KLVERR_SAV_FILE_VALUE},
  };
  lp_test::test_allocator a;
  lp_test::env_holder hh(&a);
  int st = 0;
  klvlp *dst = lp_create(hh.env, &st, "t");
  for (const c &k : cases) {
    bytes file = file_with_lp_section(hh.env, hex(k.section));
    chan_file *ch = nullptr;
    chan_open(env_allocator(hh.env), hh.env, nullptr, file.data(), nullptr, nullptr, nullptr, "rb",
              nullptr, file.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch);
    const uint64_t bytes_before = a.bytes;
    EXPECT_EQ(sav_container_read(hh.env, dst, ch), k.status) << k.section;
    EXPECT_LT(a.bytes - bytes_before, 8u << 20) << k.section;
    chan_close(env_allocator(hh.env), 0, &ch);
  }
  lp_free(hh.env, &dst);
}

}  // namespace

namespace {

TEST_F(SavFile, WriterAndReaderChoiceBySavType) {
  klvlp *src = sample_problem(env());
  std::string p = path("choice.sav");
  ASSERT_EQ(rw_write_problem(env(), src, p.c_str(), nullptr), 0);
  klvlp *dst = empty_problem();
  ASSERT_EQ(rw_read_copy_problem(env(), dst, p.c_str(), nullptr), 0);
  EXPECT_EQ(snapshot::of(src).cols, snapshot::of(dst).cols);
  EXPECT_STREQ(dst->data->name, p.c_str());  // the problem takes the file's name
  // A name that tells nothing: found by the content.
  std::string q = path("choice_noext");
  ASSERT_EQ(rw_write_problem(env(), src, q.c_str(), "SAV"), 0);
  klvlp *third = empty_problem();
  ASSERT_EQ(rw_read_copy_problem(env(), third, q.c_str(), nullptr), 0);
  EXPECT_EQ(snapshot::of(src).obj, snapshot::of(third).obj);
  lp_free(env(), &src);
  lp_free(env(), &dst);
  lp_free(env(), &third);
}

}  // namespace
