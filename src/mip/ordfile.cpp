// Priority-order (ORD) files: a NAME line, one line per column with its
// branching direction and priority, and ENDATA.
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/mpsscan.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipsos.h"
#include "util/chanfile.h"
#include "util/check.h"

namespace {

constexpr double ORD_PRIORITY_LIMIT = 2100000000.0;

struct ord_state {
  char *line = nullptr;  // MPS_LINE_BUFSIZE bytes
  mps_char_classes cc{};
  char name[MPS_NAME_MAX + 1]{};
  char number[MPS_NUMBER_MAX + 1]{};
  int *sorted = nullptr;
  int *position = nullptr;
  int64_t lineno = 0;
  int64_t warnings = 0;
};

void warn(klvenv *env, ord_state &s, const char *fmt, const char *name) {
  if (s.warnings < MPS_WARN_LIMIT) mps_printf(env, MPS_CH_WARNING, fmt, (long long)s.lineno, name);
  s.warnings++;
}

// Direction bytes 1 and 2 of an entry line; 0 with a direction, or the
// negated code after the message.
int read_direction(klvenv *env, ord_state &s, int *dir) {
  char *l = s.line;
  const size_t len = std::strlen(l);
  *dir = 0;
  if (len < 3 || mps_is_space((unsigned char)l[1]) || mps_is_space((unsigned char)l[2])) return 0;
  for (int k = 1; k <= 2; k++)
    if (l[k] >= 'a' && l[k] <= 'z') l[k] = (char)(l[k] - 'a' + 'A');
  if (l[1] == 'U' && l[2] == 'P') *dir = 1;
  else if (l[1] == 'D' && l[2] == 'N') *dir = -1;
  else return mps_error(env, KLVERR_BAD_DIRECTION, (long long)s.lineno, l[1], l[2]);
  return 0;
}

int read_entries(klvenv *env, chan_file *ch, ord_state &s, int n, char *const *names, int *count,
                 int *indices, int *priorities, int *directions) {
  int st = 0;
  if (!mps_read_data_line(env, ch, s.line, &s.cc, &s.lineno, &st) || !mps_keyword(s.line, "NAME"))
    return st ? st : mps_error(env, KLVERR_NO_NAME_SECTION, (long long)s.lineno);
  bool ended = false;
  detclock *clock = env_clock(env);
  while (mps_read_data_line(env, ch, s.line, &s.cc, &s.lineno, &st)) {
    detclock_charge(clock, 1);
    if (!mps_is_space((unsigned char)s.line[0])) {
      ended = true;
      break;
    }
    const char *after = s.line + std::strlen(s.line);
    s.name[0] = 0;
    if (std::strlen(s.line) > 4) after = mps_scan_name(env, s.line + 4, s.name, &s.cc, s.lineno, &s.warnings);
    const int j = n > 0 ? mps_sorted_find(env, names, s.name, s.sorted, n) : -1;
    if (j < 0 || j >= n) {
      warn(env, s, "Warning, line %lld: '%.255s' is not a variable.\n", s.name);
      continue;
    }
    int dir = 0;
    if ((st = read_direction(env, s, &dir))) return st;
    mps_scan_number_field(env, after, s.number, &s.cc, s.lineno, &s.warnings);
    double v = 0;
    if (s.number[0] && (st = mps_parse_double(env, s.number, &s.cc, s.lineno, &v))) return st;
    if (v < 0) return error_report_args(env, KLVERR_BAD_PRIORITY, (long long)*count);
    if (std::fabs(v) > ORD_PRIORITY_LIMIT)
      return mps_error(env, KLVERR_INT_TOO_BIG_INPUT, (long long)s.lineno, (int)ORD_PRIORITY_LIMIT);
    const int prio = (int)v;
    if (s.position[j] < 0) {
      s.position[j] = *count;
      indices[*count] = j;
      priorities[*count] = prio;
      directions[*count] = dir;
      (*count)++;
      detclock_charge(clock, 4);
    } else {
      warn(env, s, "Warning, line %lld: repeated entry for '%.255s'.\n", s.name);
      priorities[s.position[j]] = prio;
      directions[s.position[j]] = dir;
    }
  }
  if (st) return st;
  if (s.warnings > MPS_WARN_LIMIT)
    mps_printf(env, MPS_CH_WARNING, "%lld warnings not printed.\n", (long long)(s.warnings - MPS_WARN_LIMIT));
  if (!ended || !mps_keyword(s.line, "ENDATA")) mps_printf(env, MPS_CH_WARNING, "Warning: 'ENDATA' missing.\n");
  return 0;
}

int open_read(klvenv *env, const char *filename, const void *buffer, int64_t length, chan_file **ch) {
  static const char empty = 0;
  const char *encoding = param_str(env, KLV_PARAM_FILEENCODING);
  if (filename)
    return chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "rb", ".ord", 0,
                     nullptr, encoding, CHAN_COMP_AUTO, ch);
  return chan_open(env_allocator(env), env, nullptr, buffer ? buffer : &empty, nullptr, nullptr, nullptr, "rb",
                   nullptr, (uint64_t)(length > 0 ? length : 0), nullptr, encoding, CHAN_COMP_AUTO, ch);
}

int read_from(klvenv *env, const char *filename, const void *buffer, int64_t length, int n,
              char *const *names, int *count, int *indices, int *priorities, int *directions) {
  if (!count || !indices || !priorities || !directions) return KLVERR_NULL_POINTER;
  if (!names) return KLVERR_NO_NAMES;
  if (n < 0) return KLVERR_BAD_ARGUMENT;
  chan_file *ch = nullptr;
  int st = open_read(env, filename, buffer, length, &ch);
  if (st) return st;
  st = ord_read_channel(env, ch, n, names, count, indices, priorities, directions);
  return chan_close(env_allocator(env), st, &ch);
}

}  // namespace

int ord_read_channel(klvenv *env, chan_file *ch, int ncols, char *const *colnames, int *count,
                     int *indices, int *priorities, int *directions) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!count || !indices || !priorities || !directions) return KLVERR_NULL_POINTER;
  *count = 0;
  if (!colnames) return KLVERR_NO_NAMES;
  if (ncols < 0) return KLVERR_BAD_ARGUMENT;
  for (int j = 0; j < ncols; j++)
    if (!colnames[j]) return KLVERR_NO_NAMES;
  ord_state s;
  s.line = env_alloc_array<char>(env, MPS_LINE_BUFSIZE);
  s.sorted = env_alloc_array<int>(env, ncols);
  s.position = env_alloc_array<int>(env, ncols);
  int st = 0;
  if (!s.line || !s.sorted || !s.position) {
    st = KLVERR_NO_MEMORY;
  } else {
    mps_init_char_classes(&s.cc);
    for (int j = 0; j < ncols; j++) {
      s.sorted[j] = j;
      s.position[j] = -1;
    }
    detclock_charge(env_clock(env), 2 * (uint64_t)ncols);
    mps_sort_names(ncols, colnames, s.sorted, env_clock(env));
    st = read_entries(env, ch, s, ncols, colnames, count, indices, priorities, directions);
  }
  env_free_and_null(env, s.line);
  env_free_and_null(env, s.sorted);
  env_free_and_null(env, s.position);
  return st;
}

int ord_read(klvenv *env, const char *filename, int ncols, char *const *colnames, int *count,
             int *indices, int *priorities, int *directions) {
  if (!filename) return KLVERR_NULL_POINTER;
  return read_from(env, filename, nullptr, 0, ncols, colnames, count, indices, priorities, directions);
}

int ord_read_buffer(klvenv *env, const void *buffer, int64_t length, int ncols,
                    char *const *colnames, int *count, int *indices, int *priorities,
                    int *directions) {
  if (!buffer && length > 0) return KLVERR_NULL_POINTER;
  return read_from(env, nullptr, buffer, length, ncols, colnames, count, indices, priorities, directions);
}

namespace {

int write_order(klvenv *env, klvlp *lp, const char *filename, klviodevice *dev, bool device) {
  if (device && !dev) return KLVERR_NULL_POINTER;
  int st = problem_check(env, lp);
  if (st) return st;
  const int t = lp->probtype;
  if (t != LPTYPE_MILP && t != LPTYPE_MIQP && t != LPTYPE_MIQCP) return KLVERR_NOT_MIP;
  const mip_order *o = lp->mip ? lp->mip->order : nullptr;
  mip_order generated{};
  if (!o) {
    const int type = param_int(env, KLV_PARAM_MIPORDTYPE);
    if (type <= 0) return KLVERR_NO_ORDER;
    if ((st = mip_order_generate(env, lp, type, &generated.count, &generated.indices,
                                 &generated.priorities, &generated.directions)))
      return st;
    o = &generated;
  }
  const lp_data *d = lp->data;
  char **names = d->colnames && nameset_count(d->colnames) >= d->ncols ? nameset_names(d->colnames) : nullptr;
  if (!names) mps_printf(env, MPS_CH_WARNING, "Default variable names x1, x2 ... to be created.\n");
  chan_file *ch = nullptr;
  char *field = nullptr;
  if (!filename || !filename[0]) {
    st = KLVERR_NO_FILENAME;
  } else {
    const char *encoding = param_str(env, KLV_PARAM_FILEENCODING);
    if (dev)
      st = chan_open(env_allocator(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr, 0,
                     nullptr, encoding, chan_compression_from_name(filename, nullptr, nullptr), &ch);
    else
      st = chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "w", nullptr,
                     0, nullptr, encoding, CHAN_COMP_AUTO, &ch);
    if (st == KLVERR_FAIL_OPEN_WRITE) st = error_report_args(env, KLVERR_FAIL_OPEN_WRITE, filename);
  }
  if (!st) {
    int width = mps_names_width(d->ncols, names);
    if (width < 18) width = 18;
    field = env_alloc_array<char>(env, (int64_t)width + 1);
    if (!field) st = KLVERR_NO_MEMORY;
    mem_allocator *a = env_allocator(env);
    if (!st) st = chan_printf(a, ch, "* ENCODING=%s\n", chan_encoding_name(ch));
    if (!st) st = chan_printf(a, ch, "NAME          %.255s   Priority Order\n", d->name ? d->name : "");
    char buf[32];
    for (int k = 0; k < o->count && !st; k++) {
      const int j = o->indices[k];
      if (j < 0 || j >= d->ncols) continue;
      const int dir = o->directions ? o->directions[k] : 0;
      const char *dtext = dir == 1 ? "UP" : dir == -1 ? "DN" : dir == 0 ? "  " : "??";
      mps_copy_padded(util_colname_or_default(names, d->ncols, j, buf), width, field);
      st = chan_printf(a, ch, " %s %.255s %12lld\n", dtext, field,
                       (long long)(o->priorities ? o->priorities[k] : 0));
    }
    detclock_charge(env_clock(env), (uint64_t)o->count);
    if (!st) st = chan_puts(a, "ENDATA\n", ch);
  }
  if (ch) st = chan_close(env_allocator(env), st, &ch);
  env_free_and_null(env, field);
  env_free_and_null(env, generated.indices);
  env_free_and_null(env, generated.priorities);
  env_free_and_null(env, generated.directions);
  return st;
}

}  // namespace

int ord_write(klvenv *env, klvlp *lp, const char *filename) {
  return write_order(env, lp, filename, nullptr, false);
}

int ord_write_device(klvenv *env, klvlp *lp, const char *name, klviodevice *device) {
  return write_order(env, lp, name, device, true);
}
