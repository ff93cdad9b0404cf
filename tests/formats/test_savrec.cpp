// Record-format SAV files: the sections the identity announces, both byte
// orders, and files that are cut short or malformed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/nameset.h"
#include "formats/readerdata.h"
#include "formats/rwchoice.h"
#include "formats/savrec.h"
#include "lp/lpquery.h"
#include "mps_test_util.h"

using fmt_test::env_holder;

namespace {

// Bytes of a record-format file in either byte order.
struct rec {
  std::string b;
  bool reverse = false;
  template <class T> void num(T v) {
    char c[sizeof(T)];
    std::memcpy(c, &v, sizeof v);
    if (reverse)
      for (size_t i = 0; i < sizeof v / 2; i++) std::swap(c[i], c[sizeof v - 1 - i]);
    b.append(c, sizeof v);
  }
  void i32(int v) { num<int32_t>(v); }
  void u32(uint32_t v) { num<uint32_t>(v); }
  void f64(double v) { num<double>(v); }
  void str(const char *s) {
    if (!s) {
      b.push_back('\0');
      return;
    }
    b.push_back((char)(std::strlen(s) + 1));
    b.append(s, std::strlen(s) + 1);
  }
  void bytes(const std::string &s) { b += s; }
  void names(const std::vector<std::string> &n) {
    for (auto &s : n) b.append(s.c_str(), s.size() + 1);
  }
  // A name table of the given names.
  void table(const std::vector<std::string> &n) {
    i32(1), i32(1), i32(0), u32(0), i32((int)n.size());
    uint32_t size = 0;
    for (auto &s : n) size += (uint32_t)s.size() + 1;
    u32(size), i32('x'), i32(1), i32(0);
    uint32_t off = 0;
    for (auto &s : n) i32((int)off), off += (uint32_t)s.size() + 1;
    names(n);
  }
};

struct options {
  std::string id = "KALVOMIPQCQ 12080000";
  bool reverse = false;
  int colspace = 2;
  int range_flag = 0;
  bool basis = true;
  int sos_count = 1;
  bool matrix_q = true;
  bool cut_present = true;
  int qc_keep = 1;
  int ind_present = 1;
};

// min x + 2y s.t. c1: x + y >= 1 (G), c2: x - y <= 3; x integer; one SOS
// {x, y}; Q = [[2, 1], [1, 0]]; one user cut x <= 5; one quadratic
// constraint; one indicator y = 1 -> x <= 2.
std::string make_file(const options &o) {
  rec r;
  r.reverse = o.reverse;
  r.str(o.id.c_str());
  r.str("prob"), r.str("obj"), r.str("rhs"), r.str(nullptr), r.str(nullptr);
  const int ncols = 2, nrows = 2, nz = 4, cs = o.colspace;
  r.i32(o.basis), r.i32(o.range_flag), r.i32(1), r.i32(1), r.i32(0);
  r.i32(ncols), r.i32(nrows), r.i32(0), r.i32(1);
  r.i32(cs), r.i32(nrows), r.i32(nz), r.i32(0), r.i32(0);
  r.u32(4), r.u32(6), r.u32(0);
  auto pad = [&](std::vector<double> v) {
    v.resize((size_t)cs, 0);
    for (double d : v) r.f64(d);
  };
  pad({1, 2});                          // obj
  r.f64(1), r.f64(3);                   // rhs
  pad({0, 0});                          // lb
  pad({1e20, 1e20});                    // ub
  for (double v : {1.0, 1.0, 1.0, -1.0}) r.f64(v);
  r.bytes("GL");
  std::vector<int> beg = {0, 2}, cnt = {2, 2};
  beg.resize((size_t)cs, 0), cnt.resize((size_t)cs, 0);
  for (int v : beg) r.i32(v);
  for (int v : cnt) r.i32(v);
  for (int v : {0, 1, 0, 1}) r.i32(v);
  if (o.range_flag) r.f64(0), r.f64(0);
  r.i32(0), r.i32(2);  // column-name offsets
  r.names({"x", "y"});
  r.i32(0), r.i32(3);
  r.names({"c1", "c2"});
  if (o.basis) r.i32(1), r.i32(0), r.i32(1), r.i32(0);
  if (o.id.compare(5, 3, "MIP") != 0) return r.b;
  bool old = o.id.size() >= 3 && o.id.compare(o.id.size() - 3, 3, "2.0") == 0;
  r.i32(1);
  if (!old) r.i32(0);
  r.i32(o.sos_count), r.i32(2 * o.sos_count);
  std::string ct = "IC";
  ct.resize((size_t)cs, 'C');
  r.bytes(ct);
  for (int s = 0; s < o.sos_count; s++) r.bytes("1");
  for (int s = 0; s < o.sos_count; s++) r.i32(2 * s);
  if (old) {
    for (int s = 0; s < o.sos_count; s++) r.i32(0);
  } else {
    for (int s = 0; s < o.sos_count; s++) r.i32(0), r.i32(1);
    for (int s = 0; s < o.sos_count; s++) r.f64(1), r.f64(2);
  }
  if (o.id.size() < 9 || o.id[8] != 'Q') return r.b;
  if (o.matrix_q) {
    r.i32(3), r.i32(1);
    for (int v : beg) r.i32(v == 2 ? 2 : v);
    std::vector<int> qc = {2, 1};
    qc.resize((size_t)cs, 0);
    for (int v : qc) r.i32(v);
    for (int v : {0, 1, 0}) r.i32(v);
    for (double v : {2.0, 1.0, 1.0}) r.f64(v);
  } else {
    r.i32(cs), r.i32(0);
    for (int j = 0; j < cs; j++) r.f64(j + 1.0);
  }
  if (o.id.size() < 10 || o.id[9] != 'C') return r.b;
  r.i32(o.cut_present), r.i32(1), r.i32(1);
  if (o.cut_present) r.f64(5), r.bytes("L"), r.i32(0), r.i32(0), r.f64(1);
  r.i32(0), r.i32(0), r.i32(0);  // no lazy constraints
  if (o.id.size() < 11 || o.id[10] != 'Q') return r.b;
  r.i32(1), r.i32(o.qc_keep), r.i32(1);
  r.i32(1), r.i32(1), r.f64(4), r.i32('L');
  r.i32(0), r.f64(1);
  r.i32(1), r.i32(1), r.f64(1);
  if (o.qc_keep) r.table({"q1"});
  int version = std::atoi(o.id.c_str() + o.id.size() - 6);
  if (version < 920) return r.b;
  if (o.cut_present) r.table({"cut1"});
  else r.i32(0);
  r.i32(0);  // lazy block absent
  r.i32(o.ind_present);
  if (o.ind_present) {
    // Rows stored at positions 0..1 and 3..3 of 4 entries; entry 2 is dropped.
    r.i32(2), r.i32(4);
    r.i32(1), r.i32(1);
    r.i32(1), r.i32(-1);
    r.f64(2), r.f64(7);
    r.bytes("LG");
    r.i32(0), r.i32(3);
    r.i32(2), r.i32(4);
    for (int v : {0, 1, 1, 0}) r.i32(v);
    for (double v : {1.0, 2.0, 9.0, 3.0}) r.f64(v);
    r.table({"i1", "i2"});
  }
  r.table(std::vector<std::string>((size_t)o.sos_count, "s"));
  return r.b;
}

struct mem_chan {
  klvenv *env;
  chan_file *ch = nullptr;
  mem_chan(klvenv *e, const std::string &text) : env(e) {
    EXPECT_EQ(chan_open(env_allocator(env), env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb",
                        nullptr, text.size(), nullptr, "no_encoding", CHAN_COMP_NONE, &ch),
              0);
  }
  ~mem_chan() { chan_close(env_allocator(env), 0, &ch); }
};

int read(klvenv *env, const std::string &bytes, rw_problem_data *rd) {
  mem_chan in(env, bytes);
  return savrec_read_problem(env, "f.sav", in.ch, rd);
}

}  // namespace

TEST(SavRecord, ReadsEverySectionInBothByteOrders) {
  env_holder h;
  for (bool rev : {false, true}) {
    options o;
    o.reverse = rev;
    rw_problem_data rd;
    ASSERT_EQ(read(h.env, make_file(o), &rd), 0) << h.errors;
    EXPECT_STREQ(rd.probname, "prob");
    EXPECT_EQ(rd.ncols, 2);
    EXPECT_EQ(rd.nrows, 2);
    EXPECT_EQ(rd.objsense, 1);
    EXPECT_EQ(rd.obj[1], 2);
    EXPECT_EQ(std::string(rd.sense, 2), "GL");
    EXPECT_EQ(rd.matval[3], -1);
    EXPECT_STREQ(rd.colname[1], "y");
    EXPECT_STREQ(rd.rowname[0], "c1");
    EXPECT_EQ(rd.cstat[0], 1);
    EXPECT_EQ(std::string(rd.ctype, 2), "IC");
    EXPECT_EQ(rd.numsos, 1);
    EXPECT_EQ(rd.sosind[1], 1);
    EXPECT_EQ(rd.qnz, 3);
    EXPECT_EQ(rd.qmatcnt[0], 2);
    ASSERT_NE(rd.usercuts, nullptr);
    EXPECT_EQ(rd.usercuts->rows, 1);
    EXPECT_STREQ(nameset_get(rd.usercuts->names, 0), "cut1");
    EXPECT_EQ(rd.lazycons, nullptr);
    ASSERT_NE(rd.qcons, nullptr);
    EXPECT_EQ(rd.qcons->count, 1);
    EXPECT_EQ(rd.qcons->cons[0].rhs, 4);
    ASSERT_NE(rd.indicators, nullptr);
    const rw_rowtable *b = rd.indicators;
    EXPECT_EQ(b->rows, 2);
    EXPECT_EQ(std::vector<int64_t>(b->beg, b->beg + 3), (std::vector<int64_t>{0, 2, 3}));
    EXPECT_EQ(b->ind[2], 0);
    EXPECT_EQ(b->val[2], 3);
    EXPECT_EQ(b->indtype[1], -1);
    EXPECT_STREQ(nameset_get(rd.sosname, 0), "s");
    rw_problem_data_release(h.env, &rd);
  }
}

TEST(SavRecord, IdentityDecidesTheSections) {
  env_holder h;
  struct row {
    const char *id;
    bool mip, quad, cuts, qc, v920;
  };
  const std::vector<row> cases = {
      {"KALVOLP 12080000", false, false, false, false, false},
      {"KALVOMIP 1", true, false, false, false, false},
      {"KALVOMIPQ 1", true, true, false, false, false},
      {"KALVOMIPQC 1", true, true, true, false, false},
      {"KALVOMIPQCQ    919", true, true, true, true, false},
      {"KALVOMIPQCQ    920", true, true, true, true, true},
  };
  for (const row &c : cases) {
    options o;
    o.id = c.id;
    rw_problem_data rd;
    ASSERT_EQ(read(h.env, make_file(o), &rd), 0) << c.id << h.errors;
    EXPECT_EQ(rd.ctype != nullptr, c.mip) << c.id;
    EXPECT_EQ(rd.qmatval != nullptr, c.quad) << c.id;
    EXPECT_EQ(rd.usercuts != nullptr, c.cuts) << c.id;
    if (rd.usercuts) {
      EXPECT_EQ(rd.usercuts->names != nullptr, c.v920) << c.id;
    }
    EXPECT_EQ(rd.qcons != nullptr, c.qc) << c.id;
    EXPECT_EQ(rd.indicators != nullptr, c.v920) << c.id;
    rw_problem_data_release(h.env, &rd);
  }
}

TEST(SavRecord, SpecialLayouts) {
  env_holder h;
  rw_problem_data rd;
  // Old SOS layout: the sets are dropped with two warnings.
  options o;
  o.id = "KALVOMIP 2.0";
  o.sos_count = 2;
  ASSERT_EQ(read(h.env, make_file(o), &rd), 0) << h.errors;
  EXPECT_EQ(rd.numsos, 0);
  EXPECT_EQ(rd.numsosnz, 0);
  EXPECT_NE(h.warnings.find("File 'f.sav' has old format SOS definitions.\nThey will be ignored.\n"),
            std::string::npos);
  rw_problem_data_release(h.env, &rd);
  // A diagonal quadratic objective, absent cut block, quadratic constraints
  // not kept, no indicators, column space 0 with no columns is 1.
  o = options{};
  o.matrix_q = false;
  o.cut_present = false;
  o.qc_keep = 0;
  o.ind_present = 0;
  ASSERT_EQ(read(h.env, make_file(o), &rd), 0) << h.errors;
  EXPECT_EQ(rd.qmatcnt[1], 1);
  EXPECT_EQ(rd.qmatval[1], 2);
  EXPECT_EQ(rd.usercuts, nullptr);
  EXPECT_EQ(rd.qcons, nullptr);
  EXPECT_EQ(rd.indicators, nullptr);
  rw_problem_data_release(h.env, &rd);
}

TEST(SavRecord, MalformedFiles) {
  env_holder h;
  rw_problem_data rd;
  const std::string good = make_file(options{});
  // Every cut gives an error and an empty record, never a crash.
  for (size_t n = 0; n < good.size(); n++) {
    int st = read(h.env, good.substr(0, n), &rd);
    EXPECT_TRUE(st == KLVERR_SAV_FILE_DATA || st == -KLVERR_NOT_SAV_FILE || st == -KLVERR_FILE_FORMAT)
        << n << " " << st;
    EXPECT_EQ(rd.obj, nullptr);
    EXPECT_EQ(rd.ncols, 0);
  }
  h.clear();
  struct row {
    const char *what;
    std::string bytes;
    int status;
  };
  options bad_flags;
  bad_flags.range_flag = 2;
  auto patch = [&](size_t at, int v) {
    std::string s = good;
    std::memcpy(&s[at], &v, 4);
    return s;
  };
  // Offsets: the header numbers begin after the identity (22 bytes) and the
  // five part names (18 bytes); the matrix row indices follow the header
  // (68 bytes), five double arrays (96), the senses (2), begins and counts (16).
  const size_t header_start = 40;
  const size_t first_index = header_start + 68 + 96 + 2 + 16;
  const std::vector<row> cases = {
      {"identity", std::string("\x06NOTME\0", 7) + good.substr(22), -KLVERR_NOT_SAV_FILE},
      {"flags", make_file(bad_flags), -KLVERR_FILE_FORMAT},
      {"row index", patch(first_index, 7), KLVERR_SAV_FILE_DATA},
      {"column begin", patch(first_index - 12, 1000), KLVERR_SAV_FILE_DATA},
      {"huge column space", patch(header_start + 9 * 4, 0x7fffffff), KLVERR_SAV_FILE_DATA},
  };
  for (const row &c : cases) {
    h.clear();
    EXPECT_EQ(read(h.env, c.bytes, &rd), c.status) << c.what;
    EXPECT_EQ(rd.obj, nullptr) << c.what;
  }
  h.clear();
  EXPECT_EQ(read(h.env, "\x06NOTME\0", &rd), -KLVERR_NOT_SAV_FILE);
  EXPECT_NE(h.errors.find("File 'f.sav' is not a SAV file"), std::string::npos);
  h.clear();
  EXPECT_EQ(read(h.env, make_file(bad_flags), &rd), -KLVERR_FILE_FORMAT);
  EXPECT_NE(h.errors.find("File 'f.sav' has an incompatible format. Try setting reverse flag"),
            std::string::npos);
}

TEST(SavRecord, LoadsThroughTheProblemReader) {
  env_holder h;
  options o;
  o.id = "KALVOLP 12080000";
  const std::string bytes = make_file(o);
  int st = 0;
  klvlp *lp = lp_create(h.env, &st, "before");
  ASSERT_EQ(rw_read_copy_problem_buffer(h.env, lp, "m.sav", bytes.data(), (int64_t)bytes.size(), nullptr), 0)
      << h.errors;
  EXPECT_EQ(lp->data->ncols, 2);
  EXPECT_STREQ(lp->data->name, "m.sav");
  EXPECT_STREQ(nameset_get(lp->data->colnames, 1), "y");
  int cs[2], rs[2];
  EXPECT_EQ(lp_get_base(h.env, lp, cs, rs), 0);
  EXPECT_EQ(cs[0], 1);
  EXPECT_EQ(h.warnings, "Warning:  File contains basis.  Basis is loaded.\n");
  // With the advanced indicator off the basis is still loaded, with a note.
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_ADVIND, 0), 0);
  h.clear();
  ASSERT_EQ(rw_read_copy_problem_buffer(h.env, lp, "m.sav", bytes.data(), (int64_t)bytes.size(), nullptr), 0);
  EXPECT_EQ(h.warnings,
            "Warning:  File contains basis.  Basis is loaded.\n"
            "Warning:  Advanced indicator is not set.\n");
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_ADVIND, 1), 0);
  // A basis that does not suit the problem is left out; the read succeeds.
  rw_problem_data rd;
  ASSERT_EQ(read(h.env, make_file(o), &rd), 0);
  rd.cstat[0] = 99;
  h.clear();
  const int datacheck = param_int(h.env, KLV_PARAM_DATACHECK);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, 1), 0);  // statuses are checked
  EXPECT_EQ(rw_load_problem_data(h.env, lp, &rd, 's', "m.sav"), 0);
  ASSERT_EQ(param_set_int(h.env, KLV_PARAM_DATACHECK, datacheck), 0);
  EXPECT_EQ(h.warnings, "Warning:  File contains basis.  Basis not loaded.\n");
  rw_problem_data_release(h.env, &rd);
  // A malformed file leaves the problem as it was.
  std::string cut = bytes.substr(0, bytes.size() - 3);
  EXPECT_EQ(rw_read_copy_problem_buffer(h.env, lp, "m.sav", cut.data(), (int64_t)cut.size(), nullptr),
            KLVERR_SAV_FILE_DATA);
  EXPECT_EQ(lp->data->ncols, 2);
  lp_free(h.env, &lp);
}
