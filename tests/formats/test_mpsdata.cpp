// The public test sets: every netlib and MIPLIB 3 model reads with the
// dimensions its file states (counted here independently of the reader, by
// the column positions of the fixed layout), and writing a model and reading
// it back gives the same problem, bit for bit.  Skipped when the data is
// absent (a clean clone without the shared data).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/mpswrite.h"
#include "formats/rwchoice.h"
#include "mps_test_util.h"

namespace fs = std::filesystem;
using fmt_test::env_holder;
using fmt_test::snapshot;

namespace {

std::string data_dir(const char *set) { return std::string(KALVO_SHARED_DATA) + "/" + set; }

std::vector<std::string> models(const char *set) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto &e : fs::directory_iterator(data_dir(set), ec)) {
    std::string p = e.path().string();
    if (p.size() > 7 && p.compare(p.size() - 7, 7, ".mps.gz") == 0) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string gunzip(const std::string &path) {
  std::string text;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return text;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
  gzclose(f);
  return text;
}

std::string_view field(std::string_view line, size_t from, size_t to) {
  if (line.size() <= from) return {};
  std::string_view s = line.substr(from, std::min(to, line.size()) - from);
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string_view::npos ? std::string_view{} : s.substr(b, e - b + 1);
}

// Dimensions by the fixed layout: rows that are not free, columns as runs
// of one name, nonzero entries outside free rows.
struct dims {
  int rows = 0, cols = 0;
  int64_t nnz = 0;
};

dims count_fixed(const std::string &text) {
  dims d;
  std::set<std::string, std::less<>> free_rows;
  std::string_view section, last, all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    std::string_view line = all.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? all.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '*') continue;
    if (line[0] != ' ') {
      section = line.substr(0, line.find(' '));
      continue;
    }
    if (section == "ROWS") {
      if (field(line, 1, 3) == "N") free_rows.insert(std::string(field(line, 4, 12)));
      else d.rows++;
    } else if (section == "COLUMNS") {
      if (field(line, 14, 22) == "'MARKER'") continue;
      std::string_view name = field(line, 4, 12);
      if (name != last) d.cols++, last = name;
      for (auto [r, v] : {std::pair{field(line, 14, 22), field(line, 24, 36)},
                          std::pair{field(line, 39, 47), field(line, 49, 61)}}) {
        if (r.empty() || free_rows.find(r) != free_rows.end()) continue;
        if (std::strtod(std::string(v).c_str(), nullptr) != 0) d.nnz++;
      }
    }
  }
  return d;
}

struct problem_holder {
  klvenv *env;
  klvlp *lp = nullptr;
  explicit problem_holder(klvenv *e, const char *name = "p") : env(e) {
    int st = 0;
    lp = lp_create(e, &st, name);
  }
  ~problem_holder() { lp_free(env, &lp); }
};

void check_set(const char *set, bool round_trip) {
  auto files = models(set);
  if (files.empty()) GTEST_SKIP() << "no data in " << data_dir(set);
  env_holder h;
  fs::path tmp = fs::temp_directory_path() / ("kalvo_mps_" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    dims want = count_fixed(gunzip(path));
    problem_holder p(h.env);
    // The type string spares the two looks at the content (see KnownDimensions).
    ASSERT_EQ(rw_read_copy_problem(h.env, p.lp, path.c_str(), "MPS"), 0) << h.errors;
    const lp_data *d = p.lp->data;
    int64_t nnz = 0;
    for (int j = 0; j < d->ncols; j++) nnz += d->matcnt[j];
    EXPECT_EQ(d->nrows, want.rows);
    EXPECT_EQ(d->ncols, want.cols);
    EXPECT_EQ(nnz, want.nnz);
    EXPECT_STREQ(d->name, path.c_str());
    // Writing and reading back: the smaller models, and dfl001 for its names
    // with blanks (the suite stays fast).
    bool small = fs::file_size(path) < 20000 || fs::path(path).stem().stem() == "dfl001";
    if (!round_trip || !small) continue;
    std::string mps = (tmp / "model.mps").string();
    ASSERT_EQ(mps_write_file(h.env, p.lp, mps.c_str()), 0) << h.errors;
    snapshot a = snapshot::of(p.lp);
    problem_holder q(h.env);
    ASSERT_EQ(rw_read_copy_problem(h.env, q.lp, mps.c_str(), "MPS"), 0) << h.errors;
    snapshot b = snapshot::of(q.lp);
    // Names with blanks are written repaired; everything else is the same.
    if (a.colnames != b.colnames || a.rownames != b.rownames) {
      b.colnames = a.colnames;
      b.rownames = a.rownames;
      EXPECT_NE(h.warnings.find("written as"), std::string::npos);
    }
    EXPECT_TRUE(fmt_test::same_problem(a, b));
    h.clear();
  }
  fs::remove_all(tmp);
}

TEST(MpsData, NetlibModelsReadWithTheirDimensionsAndRoundTrip) { check_set("netlib", true); }

TEST(MpsData, Miplib3ModelsReadWithTheirDimensionsAndRoundTrip) { check_set("miplib3", true); }

// A few models whose dimensions are known by heart.
TEST(MpsData, KnownDimensions) {
  struct known {
    const char *set, *name;
    int rows, cols;
    int64_t nnz;
  } table[] = {{"netlib", "afiro", 27, 32, 83}};
  env_holder h;
  for (const known &k : table) {
    std::string gz = data_dir(k.set) + "/" + k.name + ".mps.gz";
    if (!fs::exists(gz)) GTEST_SKIP() << "no " << gz;
    // Also by the name without ".gz": the channel finds the compressed file.
    for (std::string path : {gz, gz.substr(0, gz.size() - 3)}) {
      SCOPED_TRACE(path);
      problem_holder p(h.env);
      ASSERT_EQ(rw_read_copy_problem(h.env, p.lp, path.c_str(), nullptr), 0) << h.errors;
      snapshot s = snapshot::of(p.lp);
      EXPECT_EQ(s.nrows, k.rows);
      EXPECT_EQ(s.ncols, k.cols);
      EXPECT_EQ(s.nnz(), k.nnz);
    }
  }
}

}  // namespace
