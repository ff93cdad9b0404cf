// Readers of XML solution files (the first solution into dense arrays) and
// of XML MIP-start files (every solution as one start).
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "formats/mpsscan.h"
#include "formats/xmlread.h"
#include "formats/xmlsol.h"
#include "kalvo.h"

namespace {

constexpr int MAX_PRINTED_WARNINGS = 20;

void *grow_block(klvenv *env, void *block, size_t size) {
  return block ? env_realloc(env, block, size) : env_alloc(env, size);
}

// Warnings: counted, printed while fewer than 20 were counted before.
struct warner {
  klvenv *env;
  int64_t count = 0;
  template <class... A> void operator()(const char *fmt, A... args) {
    if (count++ < MAX_PRINTED_WARNINGS && env->chan_warning)
      msg_printf(env, env->chan_warning, fmt, args...);
  }
  void summary() {
    if (count > MAX_PRINTED_WARNINGS && env->chan_warning)
      msg_printf(env, env->chan_warning, "%lld warnings not printed.\n",
                 (long long)(count - MAX_PRINTED_WARNINGS));
  }
};

// Positions of named objects sorted by name (only non-null names).
struct name_order {
  char *const *names = nullptr;
  int *order = nullptr;
  int count = 0;
  int build(klvenv *env, char *const *list, int n) {
    names = list;
    if (!list || n <= 0) return 0;
    order = env_alloc_array<int>(env, n);
    if (!order) return KLVERR_NO_MEMORY;
    for (int i = 0; i < n; i++)
      if (list[i]) order[count++] = i;
    mps_sort_names(count, list, order, env_clock(env));
    return 0;
  }
  int find(klvenv *env, const char *name) const {
    return names ? mps_sorted_find(env, names, name, order, count) : -1;
  }
  bool has_names() const { return names != nullptr; }
  void free(klvenv *env) { env_free_and_null(env, order); }
};

// Position of an entry from its name or index attribute: 0 and *pos (-1 for
// an entry without one, -2 for one dropped after a warning), or a converter
// failure.
int entry_position(klvenv *env, warner &warn, const mps_char_classes &cc, const name_order &names,
                   int count, const char *name, const char *index, int64_t line,
                   const char *what, const char *What, int *pos) {
  *pos = -1;
  if (name && names.has_names()) {
    int i = names.find(env, name);
    if (i < 0 || i >= count) {
      warn("Warning, line %lld: '%.255s' is not a %s.\n", (long long)line, name, what);
      *pos = -2;
      return 0;
    }
    *pos = i;
    return 0;
  }
  if (index) {
    int i = 0;
    if (int st = mps_parse_int32(env, index, &cc, line, 1, &i)) return st;
    if (i < 0 || i >= count) {
      warn("Warning, line %lld: %s index '%lld' out of range.\n", (long long)line, What,
           (long long)i);
      *pos = -2;
      return 0;
    }
    *pos = i;
  }
  return 0;
}

// ---------------------------------------------------------------- solutions

struct sol_table {
  int count = 0;
  name_order names;
  double *primary = nullptr;
  double *secondary = nullptr;
  int *status = nullptr;
  signed char *seen = nullptr;
  int64_t statuses_read = 0, primary_read = 0, secondary_read = 0;
  int create(klvenv *env, int n, char *const *list) {
    count = n;
    primary = env_calloc_array<double>(env, n);
    secondary = env_calloc_array<double>(env, n);
    status = env_calloc_array<int>(env, n);
    seen = env_calloc_array<signed char>(env, n);
    if (!primary || !secondary || !status || !seen) return KLVERR_NO_MEMORY;
    return names.build(env, list, n);
  }
  void free(klvenv *env) {
    env_free_and_null(env, primary);
    env_free_and_null(env, secondary);
    env_free_and_null(env, status);
    env_free_and_null(env, seen);
    names.free(env);
  }
};

struct sol_state {
  klvenv *env;
  int status = 0;
  mps_char_classes cc;
  sol_table cols, rows;
  warner warn;
  bool in_variables = false, in_constraints = false, in_solution = false;
  int solutions = 0;
};

int basis_status(const char *t) {
  static const char *const codes[] = {"LL", "BS", "UL", "SB"};
  for (int k = 0; k < 4; k++)
    if (std::strcmp(t, codes[k]) == 0) return k;
  return -1;
}

int sol_entry(sol_state &s, xml_sax *sax, const char **attrs, bool variable) {
  if (!attrs[0]) return 0;
  sol_table &t = variable ? s.cols : s.rows;
  const char *vname = variable ? "value" : "slack";
  const char *sname = variable ? "reducedCost" : "dual";
  const char *name = nullptr, *index = nullptr, *status = nullptr, *primary = nullptr,
             *secondary = nullptr;
  const int64_t line = xml_sax_line(sax);
  for (int i = 0; attrs[i]; i += 2) {
    const char *a = attrs[i];
    if (!std::strcmp(a, "name")) name = attrs[i + 1];
    else if (!std::strcmp(a, "index")) index = attrs[i + 1];
    else if (!std::strcmp(a, "status")) status = attrs[i + 1];
    else if (!std::strcmp(a, vname)) primary = attrs[i + 1];
    else if (!std::strcmp(a, sname)) secondary = attrs[i + 1];
  }
  int pos = -1;
  if (int st = entry_position(s.env, s.warn, s.cc, t.names, t.count, name, index, line,
                              variable ? "variable" : "constraint",
                              variable ? "Variable" : "Constraint", &pos))
    return st;
  if (pos == -2) return 0;
  double p = 0, q = 0;
  if (primary) {
    if (int st = mps_parse_double(s.env, primary, &s.cc, line, &p)) return st;
    t.primary_read++;
  }
  if (secondary) {
    if (int st = mps_parse_double(s.env, secondary, &s.cc, line, &q)) return st;
    t.secondary_read++;
  }
  int code = -1;
  if (status) {
    if (std::strlen(status) == 2) t.statuses_read++;
    code = basis_status(status);
    if (code < 0) return error_report_args(s.env, KLVERR_BAD_INDICATOR, (long long)line, status);
  }
  if (pos < 0) return 0;
  if (t.seen[pos]) {
    if (name)
      s.warn("Warning, line %lld: repeated entry for '%.255s'.\n", (long long)line, name);
    else
      s.warn("Warning, line %lld: repeated entry for index %lld.\n", (long long)line,
             (long long)pos);
  }
  t.seen[pos] = 1;
  t.status[pos] = code;
  t.primary[pos] = p;
  t.secondary[pos] = q;
  return 0;
}

int sol_start(xml_sax *sax, void *user, const char *name, const char **attrs) {
  sol_state &s = *static_cast<sol_state *>(user);
  int r = 0;
  if (s.in_variables && !std::strcmp(name, "variable")) {
    r = sol_entry(s, sax, attrs, true);
  } else if (s.in_constraints && !std::strcmp(name, "constraint")) {
    r = sol_entry(s, sax, attrs, false);
  } else if (s.in_solution) {
    if (!std::strcmp(name, "variables")) s.in_variables = true;
    else if (!std::strcmp(name, "linearConstraints")) s.in_constraints = true;
  } else if (!std::strcmp(name, "KALVOSolution")) {
    if (s.solutions == 0) {
      s.in_solution = true;
      s.solutions = 1;
    } else {
      s.solutions++;
    }
  }
  if (r && !s.status) s.status = r;
  return r;
}

int sol_end(xml_sax *, void *user, const char *name) {
  sol_state &s = *static_cast<sol_state *>(user);
  if (!std::strcmp(name, "variables")) s.in_variables = false;
  else if (!std::strcmp(name, "linearConstraints")) s.in_constraints = false;
  else if (!std::strcmp(name, "KALVOSolution")) s.in_solution = false;
  return 0;
}

template <class T> void hand_out(klvenv *, T *&from, T **to) {
  *to = from;
  from = nullptr;
}

}  // namespace

int xmlsol_read(klvenv *env, chan_file *ch, int ncols, int nrows, char *const *colnames,
                char *const *rownames, int **cstat, int **rstat, double **x, double **slack,
                double **dj, double **pi) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!ch || !cstat || !rstat || !x || !slack || !dj || !pi) return KLVERR_NULL_POINTER;
  if (ncols < 0 || nrows < 0) return KLVERR_BAD_ARGUMENT;
  sol_state s;
  s.env = env;
  s.warn.env = env;
  mps_init_char_classes(&s.cc);
  int st = s.cols.create(env, ncols, colnames);
  if (!st) st = s.rows.create(env, nrows, rownames);
  if (!st) {
    xml_sax_handlers h{&s, sol_start, sol_end};
    st = xml_sax_read(env, ch, &h);
    if (!st) st = s.status;
    s.warn.summary();
    if (s.solutions > 1 && env->chan_warning)
      msg_printf(env, env->chan_warning,
                 "Warning: more than one solution read, only first one processed.\n");
  }
  if (!st) {
    if (s.cols.primary_read) hand_out(env, s.cols.primary, x);
    if (s.cols.secondary_read) hand_out(env, s.cols.secondary, dj);
    if (s.rows.primary_read) hand_out(env, s.rows.primary, slack);
    if (s.rows.secondary_read) hand_out(env, s.rows.secondary, pi);
    if (s.cols.statuses_read || s.rows.statuses_read || (ncols == 0 && nrows == 0)) {
      hand_out(env, s.cols.status, cstat);
      hand_out(env, s.rows.status, rstat);
    }
  }
  s.cols.free(env);
  s.rows.free(env);
  return st;
}

// ---------------------------------------------------------------- MIP starts

namespace {

struct mst_state {
  klvenv *env;
  int status = 0;
  mps_char_classes cc;
  warner warn;
  int ncols = 0;
  name_order names;
  int *map = nullptr;  // column -> entry of the current start, -1
  xmlmst_starts out{};
  int start_cap = 0;
  int64_t entry_cap = 0;
  char *text = nullptr;  // start names, each NUL-terminated
  int64_t text_len = 0, text_cap = 0;
  int64_t *name_at = nullptr;  // per start: offset of its name in text
  bool in_variables = false, in_solution = false;
  int header = 0;  // 0 expecting the first header, 1 seen, 2 failed
  bool named = false;  // the current start has its header values
};

int add_name(mst_state &s, const char *name) {
  char fallback[32];
  if (!name || !name[0]) {
    std::snprintf(fallback, sizeof fallback, "m%d", s.out.count);
    name = fallback;
  }
  const int64_t len = (int64_t)std::strlen(name) + 1;
  if (s.text_len + len > s.text_cap) {
    int64_t cap = s.text_cap ? s.text_cap : 256;
    while (cap < s.text_len + len) {
      if (cap > (int64_t)1 << 40) return KLVERR_NO_MEMORY;
      cap *= 2;
    }
    char *t = static_cast<char *>(grow_block(s.env, s.text, (size_t)cap));
    if (!t) return KLVERR_NO_MEMORY;
    s.text = t;
    s.text_cap = cap;
  }
  std::memcpy(s.text + s.text_len, name, (size_t)len);
  s.name_at[s.out.count - 1] = s.text_len;
  s.text_len += len;
  return 0;
}

int mst_header(mst_state &s, xml_sax *sax, const char **attrs) {
  const int64_t line = xml_sax_line(sax);
  const char *name = xml_doc_attr("solutionName", nullptr, attrs);
  const char *effort = xml_doc_attr("MIPStartEffortLevel", nullptr, attrs);
  const char *level = xml_doc_attr("writeLevel", nullptr, attrs);
  const int k = s.out.count - 1;
  if (int st = add_name(s, name)) return st;
  s.named = true;
  int v = 0;
  if (effort) {
    if (int st = mps_parse_int32(s.env, effort, &s.cc, line, 1, &v)) return st;
    s.out.effort[k] = v;
  }
  if (level) {
    if (int st = mps_parse_int32(s.env, level, &s.cc, line, 1, &v)) return st;
    s.out.writelevel[k] = v;
  }
  return 0;
}

int mst_entry(mst_state &s, xml_sax *sax, const char **attrs) {
  if (!attrs[0] || s.out.count == 0) return 0;
  const int64_t line = xml_sax_line(sax);
  const char *name = xml_doc_attr("name", nullptr, attrs);
  const char *index = xml_doc_attr("index", nullptr, attrs);
  const char *value = xml_doc_attr("value", nullptr, attrs);
  int pos = -1;
  if (int st = entry_position(s.env, s.warn, s.cc, s.names, s.ncols, name, index, line,
                              "variable", "Variable", &pos))
    return st;
  if (pos < 0) return 0;
  double v = 1e20;
  if (value)
    if (int st = mps_parse_double(s.env, value, &s.cc, line, &v)) return st;
  if (s.map[pos] >= 0) {
    if (name)
      s.warn("Warning, line %lld: repeated entry for '%.255s'.\n", (long long)line, name);
    else
      s.warn("Warning, line %lld: repeated entry for variable index %lld.\n", (long long)line,
             (long long)pos);
    s.out.value[s.map[pos]] = v;
    return 0;
  }
  if (s.out.nentries >= INT32_MAX - 1) return KLVERR_NO_MEMORY;  // the column map holds ints
  if (s.out.nentries + 1 >= s.entry_cap) {
    const int64_t cap = s.entry_cap + s.entry_cap / 5 + 10;
    if (cap > INT64_MAX / 16) return KLVERR_NO_MEMORY;
    auto *c = static_cast<int *>(grow_block(s.env, s.out.column, (size_t)cap * sizeof(int)));
    if (!c) return KLVERR_NO_MEMORY;
    s.out.column = c;
    auto *d = static_cast<double *>(grow_block(s.env, s.out.value, (size_t)cap * sizeof(double)));
    if (!d) return KLVERR_NO_MEMORY;
    s.out.value = d;
    s.entry_cap = cap;
  }
  s.out.column[s.out.nentries] = pos;
  s.out.value[s.out.nentries] = v;
  s.map[pos] = (int)s.out.nentries;
  s.out.nentries++;
  return 0;
}

int mst_begin_start(mst_state &s) {
  if (s.out.count > 0) {
    // A start whose header gave nothing still gets its values and a name.
    if (!s.named)
      if (int st = add_name(s, nullptr)) return st;
    for (int64_t e = s.out.begin[s.out.count - 1]; e < s.out.nentries; e++)
      s.map[s.out.column[e]] = -1;
  }
  if (s.out.count >= s.start_cap) {
    if (s.start_cap > (1 << 29)) return KLVERR_NO_MEMORY;
    const int cap = 2 * s.start_cap + 1;
    auto grow = [&](auto *&p) {
      auto *q = static_cast<std::remove_reference_t<decltype(*p)> *>(
          grow_block(s.env, p, (size_t)cap * sizeof(*p)));
      if (q) p = q;
      return q != nullptr;
    };
    if (!grow(s.out.begin) || !grow(s.out.effort) || !grow(s.out.writelevel) ||
        !grow(s.name_at))
      return KLVERR_NO_MEMORY;
    s.start_cap = cap;
  }
  s.out.begin[s.out.count] = s.out.nentries;
  s.out.effort[s.out.count] = 0;
  s.out.writelevel[s.out.count] = 1;
  s.name_at[s.out.count] = -1;
  s.out.count++;
  s.named = false;
  s.in_solution = true;
  return 0;
}

int mst_start(xml_sax *sax, void *user, const char *name, const char **attrs) {
  mst_state &s = *static_cast<mst_state *>(user);
  if (s.header == 2) return 0;
  int r = 0;
  if (s.in_solution) {
    if (s.header == 0 && std::strcmp(name, "header") != 0) {
      s.header = 2;
      r = error_report_args(s.env, KLVERR_XMLPARSE, (long long)xml_sax_line(sax),
                            "header section is missing");
    } else if (s.in_variables && !std::strcmp(name, "variable")) {
      r = mst_entry(s, sax, attrs);
    } else if (!std::strcmp(name, "header")) {
      r = mst_header(s, sax, attrs);
      if (!r) s.header = 1;
    } else if (!std::strcmp(name, "variables")) {
      s.in_variables = true;
    }
  } else if (s.in_variables && !std::strcmp(name, "variable")) {
    r = mst_entry(s, sax, attrs);
  } else if (!std::strcmp(name, "KALVOSolution")) {
    r = mst_begin_start(s);
  }
  if (r && !s.status) s.status = r;
  return r;
}

int mst_end(xml_sax *, void *user, const char *name) {
  mst_state &s = *static_cast<mst_state *>(user);
  if (!std::strcmp(name, "variables")) s.in_variables = false;
  else if (!std::strcmp(name, "KALVOSolution")) s.in_solution = false;
  return 0;
}

}  // namespace

void xmlmst_starts_free(klvenv *env, xmlmst_starts *s) {
  if (!s) return;
  env_free_and_null(env, s->begin);
  env_free_and_null(env, s->effort);
  env_free_and_null(env, s->writelevel);
  env_free_and_null(env, s->names);
  env_free_and_null(env, s->nametext);
  env_free_and_null(env, s->column);
  env_free_and_null(env, s->value);
  s->count = 0;
  s->nentries = 0;
}

int xmlmst_read(klvenv *env, chan_file *ch, int ncols, char *const *colnames, xmlmst_starts *out) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!ch || !out) return KLVERR_NULL_POINTER;
  if (ncols < 0) return KLVERR_BAD_ARGUMENT;
  *out = xmlmst_starts{};
  mst_state s;
  s.env = env;
  s.warn.env = env;
  s.ncols = ncols;
  mps_init_char_classes(&s.cc);
  int st = s.names.build(env, colnames, ncols);
  if (!st) {
    s.map = env_alloc_array<int>(env, ncols);
    if (!s.map) st = KLVERR_NO_MEMORY;
    for (int j = 0; s.map && j < ncols; j++) s.map[j] = -1;
  }
  if (!st) {
    xml_sax_handlers h{&s, mst_start, mst_end};
    st = xml_sax_read(env, ch, &h);
    if (!st) st = s.status;
    s.warn.summary();
  }
  if (!st && s.out.count > 0 && !s.named) st = add_name(s, nullptr);
  if (!st && s.out.count > 0) {
    s.out.names = env_alloc_array<char *>(env, s.out.count);
    if (!s.out.names) st = KLVERR_NO_MEMORY;
    for (int k = 0; !st && k < s.out.count; k++) s.out.names[k] = s.text + s.name_at[k];
  }
  if (!st) {
    s.out.nametext = s.text;
    s.text = nullptr;
    *out = s.out;
    s.out = xmlmst_starts{};
  }
  xmlmst_starts_free(env, &s.out);
  env_free_and_null(env, s.text);
  env_free_and_null(env, s.name_at);
  env_free_and_null(env, s.map);
  s.names.free(env);
  return st;
}
