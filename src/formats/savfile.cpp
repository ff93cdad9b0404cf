// SAV container (header, section order, extra-data warnings), the probe for
// the BER form, the reader choice from the environment, the channel
// operations of the BER streams, and the SAV file writer.
#include "formats/savfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "lp/lp.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "util/chanfile.h"
#include "util/check.h"

// ---------------------------------------------------------------- channel operations

size_t sav_chan_write(const void *block, size_t size, size_t count, void *ch, int *error) {
  chan_file *c = (chan_file *)ch;
  size_t n = chan_write(block, size, count, c);
  int flag = 0;
  chan_error(c, &flag);
  *error = flag || n != count;
  return n;
}

int sav_chan_flush(void *ch) { return chan_flush((chan_file *)ch); }

int64_t sav_chan_read(void *block, size_t size, size_t count, void *ch, int *error,
                      int *at_end) {
  chan_file *c = (chan_file *)ch;
  size_t n = chan_read(block, size, count, c);
  int flag = 0;
  chan_error(c, &flag);
  *error = flag;
  flag = 0;
  chan_eof(c, &flag);
  *at_end = flag;
  return (int64_t)(n * size);
}

// ---------------------------------------------------------------- reader choice

int sav_version_from_env() {
  const char *v = getenv("KALVO_SAVFILE_VERSION");
  if (!v) return 1;
  if (!*v) return 0;
  char *end = nullptr;
  errno = 0;
  long long x = strtoll(v, &end, 10);
  if (end == v || *end) return 1;
  const int low = (int)(uint32_t)(uint64_t)x;
  return low >= 0 ? low : 1;
}

// ---------------------------------------------------------------- writing

namespace {

bool has_mip_data(const klvlp *lp) {
  const lp_data *d = lp->data;
  return d->sos || d->usercuts || d->lazycons || (lp->mip && lp->mip->starts);
}

int write_mip_section(klvenv *env, sav_stream *s, klvlp *lp) {
  if (mip_sav_write_section) return mip_sav_write_section(env, s, lp);
  return has_mip_data(lp) ? KLVERR_UNSUPPORTED_OPERATION : 0;
}

int write_indicator_section(sav_stream *s, klvlp *lp) {
  const lp_data *d = lp->data;
  if (d->gc_store) {
    if (gc_indicator_count(d->gc_store) > 0)
      return gc_sav_write_indicators ? gc_sav_write_indicators(s, lp)
                                     : KLVERR_UNSUPPORTED_OPERATION;
  }
  if (gc_sav_write_indicator_list) return gc_sav_write_indicator_list(s, lp);
  return d->indicators ? KLVERR_UNSUPPORTED_OPERATION : 0;
}

int write_gc_section(sav_stream *s, klvlp *lp) {
  if (gc_sav_write_section) return gc_sav_write_section(s, lp);
  return lp->data->gc_store ? KLVERR_UNSUPPORTED_OPERATION : 0;
}

}  // namespace

int sav_container_write(klvenv *env, klvlp *lp, chan_file *ch) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!ch) return KLVERR_FAIL_OPEN_WRITE;
  ber_stream *w = ber_write_open(ch, sav_chan_write, sav_chan_flush);
  if (!w) return KLVERR_FAIL_OPEN_WRITE;
  sav_stream *s = (sav_stream *)env_calloc(env, 1, sizeof(sav_stream));
  if (!s) {
    ber_write_close(w);
    return KLVERR_NO_MEMORY;
  }
  s->stream = w;
  s->env = env;
  s->version = SAV_FORMAT_VERSION;
  int st = sav_begin_element(s, 1);
  if (!st) st = sav_begin_element(s, 2);
  if (!st) st = sav_write_int(s, s->version);
  if (!st) st = sav_write_string(s, SAV_IDENTITY_TEXT);
  if (!st) st = sav_write_string(s, env_build_id());
  if (!st) st = sav_end_element(s, 2);
  if (!st) st = sav_write_objname_section(s, lp);
  if (!st) st = sav_write_lp_section(s, lp);
  if (!st) st = write_mip_section(env, s, lp);
  if (!st) st = qp_sav_write_section(s, lp);
  if (!st) st = write_indicator_section(s, lp);
  if (!st) st = sav_write_start_section(s, lp);
  if (!st) st = write_gc_section(s, lp);
  if (!st) st = sav_end_element(s, 1);
  env_free(env, s);
  if (ber_write_close(w) && !st) st = KLVERR_SAV_FILE_WRITE;
  return st;
}

// ---------------------------------------------------------------- reading

namespace {

int read_header(sav_stream *s) {
  char *identity = nullptr, *build = nullptr;
  int st = sav_read_begin_element(s, 1);
  if (!st) st = sav_read_begin_element(s, 2);
  if (!st) st = sav_read_int(s, &s->version);
  if (!st) st = sav_read_string(s, &identity);
  if (!st) st = sav_read_string(s, &build);
  if (!st) st = sav_read_end_element(s, 2);
  if (!st && (s->version < 1 || !identity || strcmp(identity, SAV_IDENTITY_TEXT) != 0))
    st = KLVERR_NOT_SAV_FILE;
  env_free(s->env, identity);
  env_free(s->env, build);
  return st;
}

// A section that another subsystem reads: absent from the build, its element
// cannot be read without losing the data it holds.
template <class Reader> int read_foreign(sav_stream *s, int tag, Reader reader, bool present) {
  if (present) return reader();
  int found = 0;
  if (int st = sav_read_peek_tag(s, tag, &found)) return st;
  return found ? KLVERR_UNSUPPORTED_OPERATION : 0;
}

// Replaces the target's contents by those of the problem read; the target
// keeps its generic callback.
void install_problem(klvenv *env, klvlp *target, klvlp **read) {
  const lp_gcb_triple own = target->gcb_own;
  lp_gcb_triple *in_force = target->gcb;
  const bool uses_own = in_force == &target->gcb_own;
  lp_exchange_contents(env, target, *read);
  target->gcb_own = own;
  target->gcb = uses_own ? &target->gcb_own : in_force;
  (*read)->gcb_own = lp_gcb_triple{};
  (*read)->gcb = &(*read)->gcb_own;
  lp_free(env, read);
}

struct warning_line {
  int bit;
  const char *text;
};
constexpr warning_line WARNING_LINES[] = {
    {0x02, "Warning: - additional names ignored\n"},
    {0x04, "Warning: - additional LP data ignored.\n"},
    {0x08, "Warning: - additional MIP data ignored.\n"},
    {0x10, "Warning: - additional QP data ignored.\n"},
    {0x20, "Warning: - additional indicator information ignored.\n"},
    {0x40, "Warning: - additional starting information ignored.\n"},
};

}  // namespace

int sav_container_read(klvenv *env, klvlp *lp, chan_file *ch) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!ch) return KLVERR_FAIL_OPEN_READ;
  ber_read_stream *rs = ber_read_open(ch, sav_chan_read);
  if (!rs) return KLVERR_FAIL_OPEN_READ;
  sav_stream *s = (sav_stream *)env_calloc(env, 1, sizeof(sav_stream));
  if (!s) {
    ber_read_close(rs);
    return KLVERR_NO_MEMORY;
  }
  s->stream = rs;
  s->env = env;
  klvlp *scratch = nullptr;
  int mask = 0;
  int st = read_header(s);
  if (!st) {
    if (s->extra_data) mask |= 0x01;
    s->extra_data = 0;
    scratch = lp_create(env, &st, lp->data->name);
  }
  auto collect = [&](int bit) {
    if (s->extra_data) mask |= bit;
    s->extra_data = 0;
  };
  if (!st) st = sav_read_objname_section(s, scratch);
  if (!st) collect(0x02);
  if (!st) st = sav_read_lp_section(s, scratch);
  if (!st) collect(0x04);
  if (!st)
    st = read_foreign(s, 5, [&] { return mip_sav_read_section(s, env, scratch); },
                      mip_sav_read_section != nullptr);
  if (!st) collect(0x08);
  if (!st) st = qp_sav_read_section(s, scratch);
  if (!st) collect(0x10);
  if (!st)
    st = read_foreign(s, 7, [&] { return gc_sav_read_indicators(s, scratch); },
                      gc_sav_read_indicators != nullptr);
  if (!st) collect(0x20);
  if (!st) st = sav_read_start_section(s, scratch);
  if (!st) collect(0x40);
  if (!st)
    st = read_foreign(s, 30, [&] { return gc_sav_read_section(s, scratch); },
                      gc_sav_read_section != nullptr);
  if (!st) collect(0x80);
  if (!st) st = sav_read_end_element(s, 1);
  if (!st) collect(0x01);
  ber_read_close(rs);
  env_free(env, s);
  if (st) {
    if (scratch) lp_free(env, &scratch);
    return st;
  }
  install_problem(env, lp, &scratch);
  if (mask && env->chan_warning) {
    msg_printf(env, env->chan_warning, "Warning: Additional data in SAV file ignored.\n");
    for (const warning_line &l : WARNING_LINES)
      if (mask & l.bit) msg_printf(env, env->chan_warning, "%s", l.text);
  }
  return 0;
}

int sav_container_probe(klvenv *, chan_file *ch) {
  if (!ch) return 0;
  ber_read_stream *rs = ber_read_open(ch, sav_chan_read);
  if (!rs) return 0;
  int64_t end = -1;
  const int st = ber_read_begin_element(rs, -1, BER_APPLICATION, 1, &end);
  ber_read_close(rs);
  return st == BER_OK;
}

// ---------------------------------------------------------------- SAV file writer

namespace {

bool needs_preparation(const klvlp *lp) {
  const lp_data *d = lp->data;
  if (d->ctype)
    for (int j = 0; j < d->ncols; j++)
      if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
  const gc_store *g = d->gc_store;
  for (int k = 0; g && g->slots && k < g->nslots; k++)
    if (k != GC_KIND_INDICATOR && k != GC_KIND_PWL && g->slots[k].count > 0) return true;
  return false;
}

// Writes through an open channel and closes it, handing on the status.
int write_and_close(klvenv *env, klvlp *lp, chan_file *ch) {
  klvlp *to_write = lp;
  int st = 0;
  if (sav_prepare_problem) {
    st = sav_prepare_problem(env, lp, &to_write);
  } else {
    st = problem_check(env, lp);
    // Semi-continuous columns and general constraints other than indicator
    // and piecewise-linear ones need the preparation of the general-constraint
    // code; without them the problem is written as it is.
    if (!st && lp_has_semicont(env, lp) && needs_preparation(lp)) st = KLVERR_UNSUPPORTED_OPERATION;
  }
  if (!st && to_write) st = sav_container_write(env, to_write, ch);
  if (sav_release_problem && to_write && to_write != lp) sav_release_problem(env, lp, &to_write);
  return chan_close(env_allocator(env), st, &ch);
}

}  // namespace

int sav_write_problem(klvenv *env, klvlp *lp, const char *filename) {
  if (!filename) return KLVERR_NO_FILENAME;
  chan_file *ch = nullptr;
  if (chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "wb",
                nullptr, 0, nullptr, "no_encoding", CHAN_COMP_AUTO, &ch) != 0 ||
      !ch)
    return error_report_args(env, KLVERR_FAIL_OPEN_WRITE, filename);
  return write_and_close(env, lp, ch);
}

int sav_write_problem_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev) {
  if (!dev) return KLVERR_NULL_POINTER;
  const int kind = chan_compression_from_name(filename, nullptr, nullptr);
  chan_file *ch = nullptr;
  if (chan_open(env_allocator(env), env, nullptr, nullptr, nullptr, nullptr, dev, "w", nullptr,
                0, nullptr, "no_encoding", kind, &ch) != 0 ||
      !ch)
    return error_report_args(env, KLVERR_FAIL_OPEN_WRITE, filename ? filename : "");
  return write_and_close(env, lp, ch);
}
