// Problem file reader and writer choice, and the reader dispatcher.
#include "formats/rwchoice.h"

#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/lpfile.h"
#include "formats/mpsread.h"
#include "formats/mpsscan.h"
#include "formats/mpswrite.h"
#include "formats/readerdata.h"
#include "formats/savfile.h"
#include "formats/savrec.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "lp/lpquery.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/startcopy.h"
#include "util/utf8.h"

// Services of the subsystems that own the special parts of a problem; while
// one is not linked in, data that needs it is refused.
#pragma weak sos_copy
#pragma weak cut_add_user_cuts
#pragma weak cut_add_lazy_constraints
#pragma weak qp_copy_quad
#pragma weak qp_copy_separable

namespace {

// Hidden parameters of the reader dispatcher.
constexpr int P_PERMUTE_SEED = 1088;
constexpr int P_PERTURB_SEED = 1108;

void letter_facts(char letter, int *text, const char **ext) {
  switch (letter) {
    case RW_FMT_LP: *text = 1, *ext = ".lp"; break;
    case RW_FMT_MPS: *text = 1, *ext = ".mps"; break;
    case RW_FMT_SAV: *text = 0, *ext = ".sav"; break;
    case RW_FMT_NET: *text = 1, *ext = ".net"; break;
    default: *text = 0, *ext = nullptr; break;
  }
}

char letter_from_type(const char *t) {
  if (mps_keyword(t, "LP")) return RW_FMT_LP;
  if (mps_keyword(t, "MPS")) return RW_FMT_MPS;
  if (mps_keyword(t, "SAV")) return RW_FMT_SAV;
  if (mps_keyword(t, "MIN") || mps_keyword(t, "NET")) return RW_FMT_NET;
  return RW_FMT_UNKNOWN;
}

char letter_from_name(const char *name) {
  if (!name) return RW_FMT_UNKNOWN;
  int64_t len = 0, suffix = 0;
  chan_compression_from_name(name, &len, &suffix);
  int64_t base = len - suffix;
  if (base > 2 && mps_keyword(name + base - 3, ".LP")) return RW_FMT_LP;
  if (base > 3) {
    const char *e = name + base - 4;
    if (mps_keyword(e, ".MPS") || mps_keyword(e, ".QPS")) return RW_FMT_MPS;
    if (mps_keyword(e, ".SAV")) return RW_FMT_SAV;
    if (mps_keyword(e, ".NET") || mps_keyword(e, ".MIN")) return RW_FMT_NET;
  }
  return RW_FMT_UNKNOWN;
}

const char *file_encoding(klvenv *env) { return param_str(env, KLV_PARAM_FILEENCODING); }

}  // namespace

int rw_detect_format_by_name(klvenv *env, const char *name, const char *filetype, char *letter,
                             int *text, const char **default_ext) {
  (void)env;
  *letter = filetype ? letter_from_type(filetype) : letter_from_name(name);
  letter_facts(*letter, text, default_ext);
  return 0;
}

int rw_detect_format(klvenv *env, const char *name, const char *filetype, chan_file *raw,
                     chan_file *encoded, char *letter, int *text, const char **default_ext) {
  int st = rw_detect_format_by_name(env, name, filetype, letter, text, default_ext);
  if (filetype || *letter != RW_FMT_UNKNOWN) return st;
  if (raw && sav_container_probe(env, raw)) {
    *letter = RW_FMT_SAV;
  } else if (raw) {
    // A record-format SAV file begins with a length byte and the product tag.
    st = chan_rewind(raw);
    if (st) return st;
    unsigned char head[256];
    if (chan_read(head, 1, 1, raw) == 1 && (signed char)head[0] >= 5) {
      size_t n = head[0];
      const char *tag = env && env->product_tag ? env->product_tag : "KALVO";
      if (chan_read(head + 1, 1, n, raw) == n && std::memcmp(head + 1, tag, 5) == 0)
        *letter = RW_FMT_SAV;
    }
  }
  if (*letter == RW_FMT_UNKNOWN && encoded && chan_rewind(encoded) == 0) {
    int c = -1;
    st = chan_getc(encoded, &c);
    if (st) return st;
    if (c == -1) return KLVERR_BAD_FILETYPE;
    if (c == '\n') *letter = RW_FMT_LP;
    else if (c < 32) *letter = RW_FMT_SAV;
    else if (c == ' ' || c == 'M' || c == 'm' || c == '\\') *letter = RW_FMT_LP;
    else if (c == '*' || c == 'N' || c == 'n') *letter = RW_FMT_MPS;
  }
  letter_facts(*letter, text, default_ext);
  return 0;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

bool rows_in(const rw_rowtable *b) { return b && b->rows > 0; }

// Parts of the data whose loading needs a service that this build does not
// hold (the services are linked in with the subsystems that own the data).
bool unsupported_parts(klvenv *, const rw_problem_data *rd) {
  return (rd->numsos > 0 && !sos_copy) || (rows_in(rd->usercuts) && !cut_add_user_cuts) ||
         (rows_in(rd->lazycons) && !cut_add_lazy_constraints) || (rd->qnz > 0 && !qp_copy_quad);
}

// User cuts or lazy constraints of a row block.
int load_cut_rows(klvenv *env, klvlp *lp, const rw_rowtable *b, bool lazy) {
  if (!rows_in(b)) return 0;
  const char *const *names = (const char *const *)nameset_names(b->names);
  return lazy ? cut_add_lazy_constraints(env, lp, b->rows, b->nnz, b->rhs, b->sense, b->beg, b->ind,
                                         b->val, names)
              : cut_add_user_cuts(env, lp, b->rows, b->nnz, b->rhs, b->sense, b->beg, b->ind, b->val,
                                  names);
}

// One piecewise-linear record, its columns looked up by name.
int load_pwl(klvenv *env, klvlp *lp, const lpf_pwl_record &r) {
  int arg = -1, res = -1;
  int st = lp_get_colindex(env, lp, r.incol, &arg);
  if (st == KLVERR_NAME_NOT_FOUND)
    msg_printf(env, env->chan_error, "Error: variable name %s in piecewise liner expression %s is not found.\n",
               r.incol, r.name);
  if (!st) {
    st = lp_get_colindex(env, lp, r.outcol, &res);
    if (st == KLVERR_NAME_NOT_FOUND)
      msg_printf(env, env->chan_error,
                 "Error: variable name %s in piecewise linear expression %s is not found.\n", r.outcol, r.name);
  }
  if (!st && (r.npoints < 0 || r.npoints > INT32_MAX)) st = KLVERR_LIMITS_TOO_BIG;
  if (!st)
    st = gc_add_pwl(env, lp, res, arg, r.first_slope, r.last_slope, (int)r.npoints, r.x, r.y, r.name);
  detclock_charge(env_clock(env), 1);
  return st;
}

// The parts beyond the linear data, in the order of the dispatcher.
int load_special_parts(klvenv *env, klvlp *lp, rw_problem_data *rd) {
  int st = 0;
  if (rd->numsos > 0)
    st = sos_copy(env, lp, rd->numsos, rd->numsosnz, rd->sostype, rd->sosbeg, rd->sosind, rd->soswt,
                  (const char *const *)nameset_names(rd->sosname));
  // A reader may hand rows that name a column more than once (the grammar
  // reader keeps them as written); one entry per column, summed, is what the
  // problem's row checks accept.
  for (rw_rowtable *b : {rd->usercuts, rd->lazycons, rd->indicators})
    if (!st && rows_in(b)) st = rw_rowtable_merge_duplicates(env, b, rd->ncols);
  if (!st) st = load_cut_rows(env, lp, rd->usercuts, false);
  if (!st) st = load_cut_rows(env, lp, rd->lazycons, true);
  // Values without begins are a diagonal, one value per column.
  if (!st && rd->qnz > 0)
    st = rd->qmatbeg ? qp_copy_quad(env, lp, rd->qmatbeg, rd->qmatcnt, rd->qmatind, rd->qmatval)
                     : qp_copy_separable(env, lp, rd->qmatval);
  if (!st && rd->qcons && rd->qcons->count > 0) {
    for (int c = 0; c < rd->qcons->count && !st; c++) {
      const rw_qconstr &q = rd->qcons->cons[c];
      if (q.qnz > INT32_MAX) st = KLVERR_LIMITS_TOO_BIG;
      else
        st = qcp_add_constraint(env, lp, q.linnz, (int)q.qnz, q.rhs, q.sense, q.linind, q.linval, q.qrow,
                                q.qcol, q.qval, nameset_get(rd->qcons->names, c));
    }
    if (!st) lp_set_type_from_data(lp);
  }
  if (!st && rows_in(rd->indicators)) {
    const rw_rowtable *b = rd->indicators;
    for (int i = 0; i < b->rows && !st; i++) {
      const int64_t rb = b->beg[i], re = b->beg[i + 1];
      if (rb < 0 || re < rb || re > b->nnz || re - rb > INT32_MAX) {
        st = KLVERR_BAD_ARGUMENT;
        break;
      }
      const int t = b->indtype[i];
      st = gc_add_indicator(env, lp, b->indvar[i], t <= 0, (int)(re - rb), b->sense[i], b->rhs[i],
                            b->indval ? b->indval[i] : 0.0, b->ind + rb, b->val + rb, t < 0 ? -t : t,
                            nameset_get(b->names, i));
    }
    if (!st) {
      detclock_charge(env_clock(env), 7 * (uint64_t)b->rows);
      lp_set_type_from_data(lp);
    }
  }
  for (int k = 0; k < rd->npwl && !st; k++) st = load_pwl(env, lp, rd->pwl[k]);
  return st;
}

// Keeps the caller's generic callback across the exchange of contents.
void exchange_keeping_callbacks(klvenv *env, klvlp *target, klvlp *fresh) {
  lp_gcb_triple own = target->gcb_own;
  lp_gcb_triple *in_force = target->gcb;
  bool was_own = in_force == &target->gcb_own;
  lp_exchange_contents(env, target, fresh);
  target->gcb_own = own;
  target->gcb = was_own ? &target->gcb_own : in_force;
  fresh->gcb_own = lp_gcb_triple{};
  fresh->gcb = &fresh->gcb_own;
}

}  // namespace

int rw_load_problem_data(klvenv *env, klvlp *lp, rw_problem_data *rd, char letter,
                         const char *probname) {
  // Column types that say nothing.
  bool plain = rd->numsos <= 0 && !rd->indicators && !rd->usercuts && !rd->lazycons;
  if (plain && rd->ctype) {
    for (int j = 0; j < rd->ncols && plain; j++)
      if (rd->ctype[j] != 'C') plain = false;
  }
  if (plain && letter != RW_FMT_SAV) {
    env_free_and_null(env, rd->ctype);
    env_free_and_null(env, rd->sostype);
    env_free_and_null(env, rd->sosbeg);
    env_free_and_null(env, rd->sosind);
    env_free_and_null(env, rd->soswt);
    env_free_and_null(env, rd->sosextra);
    rd->numsosnz = 0;
  }
  if (unsupported_parts(env, rd)) return KLVERR_UNSUPPORTED_OPERATION;

  // The new contents are built in a problem of their own and then exchanged
  // with the problem's, so that a failure leaves the problem as it was.
  int st = 0;
  klvlp *fresh = lp_create(env, &st, probname ? probname : "");
  if (!fresh) return st ? st : KLVERR_NO_MEMORY;
  st = lp_copy_lp(env, fresh, rd->ncols, rd->nrows, rd->objsense, rd->obj, rd->rhs, rd->sense,
                  rd->matbeg, rd->matcnt, rd->matind, rd->matval, rd->lb, rd->ub, rd->rngval,
                  rd->colname, rd->rowname);
  if (!st) {
    fresh->data->objoffset = rd->objconst;
    st = lp_copy_objname(env, fresh, rd->objname);
  }
  if (!st && rd->ctype) {
    char *types = env_alloc_array<char>(env, fresh->data->colspace);
    if (!types) {
      st = KLVERR_NO_MEMORY;
    } else {
      std::memcpy(types, rd->ctype, (size_t)rd->ncols);
      st = mip_set_ctype_array(env, fresh, &types);
      env_free_and_null(env, types);
    }
  }
  if (!st) st = load_special_parts(env, fresh, rd);
  if (!st && rd->cstat && rd->rstat) {
    // A starting basis that does not suit the problem is only warned about.
    if (basis_copy_base(env, fresh, rd->cstat, rd->rstat)) {
      msg_printf(env, env->chan_warning, "Warning:  File contains basis.  Basis not loaded.\n");
    } else {
      msg_printf(env, env->chan_warning, "Warning:  File contains basis.  Basis is loaded.\n");
      if (param_int(env, KLV_PARAM_ADVIND) == 0)
        msg_printf(env, env->chan_warning, "Warning:  Advanced indicator is not set.\n");
    }
  }
  if (!st) exchange_keeping_callbacks(env, lp, fresh);
  lp_free(env, &fresh);
  return st;
}

int rw_read_problem(klvenv *env, klvlp *lp, const char *filename, chan_file *ch, char letter,
                    const char *probname) {
  rw_problem_data rd;
  rw_problem_data_init(env, &rd);
  int st;
  switch (letter) {
    case RW_FMT_MPS: st = mps_read_problem(env, filename ? filename : "", ch, &rd); break;
    case RW_FMT_SAV:
      // A BER SAV file loads the problem itself; the older record format
      // goes through the reader problem data.
      if (sav_version_from_env() >= 1 && sav_container_probe(env, ch)) {
        st = chan_rewind(ch);
        if (!st) st = sav_container_read(env, lp, ch);
        if (!st) {
          const size_t len = probname ? std::strlen(probname) : 0;
          char *nm = env_alloc_array<char>(env, (int64_t)len + 1);
          if (!nm) {
            st = KLVERR_NO_MEMORY;
          } else {
            if (len) std::memcpy(nm, probname, len);
            nm[len] = 0;
            env_free(env, lp->data->name);
            lp->data->name = nm;
          }
        }
        rw_problem_data_release(env, &rd);
        return st;
      }
      st = chan_rewind(ch);
      if (!st) st = savrec_read_problem(env, filename, ch, &rd);
      break;
    case RW_FMT_LP:
      // Hidden parameter 1152 selects the grammar-driven reader.
      st = param_int(env, 1152) == 1 ? lpg_read(env, ch, &rd)
                                     : lpf_read(env, nullptr, filename, ch, 0, &rd);
      break;
    default: st = KLVERR_BAD_FILETYPE; break;
  }
  if (st == 0) st = rw_load_problem_data(env, lp, &rd, letter, probname);
  rw_problem_data_release(env, &rd);
  return st;
}

namespace {

// Steps after the format is known: the final open, the reader, the name.
int read_opened(klvenv *env, klvlp *lp, const char *filename, const char *name, const void *mem,
                uint64_t mem_len, char letter, int text, const char *ext) {
  mem_allocator *a = env_allocator(env);
  chan_file *ch = nullptr;
  const char *encoding = text ? file_encoding(env) : "no_encoding";
  int st = chan_open(a, env, mem ? nullptr : filename, mem, nullptr, nullptr, nullptr, "rb",
                     mem ? nullptr : ext, mem_len, nullptr, encoding, CHAN_COMP_AUTO, &ch);
  if (st) return st;
  char *utf8 = nullptr;
  st = text_latin1_to_utf8(env, name ? name : "", &utf8);
  if (!st) {
    if (letter == RW_FMT_NET) st = KLVERR_UNSUPPORTED_OPERATION;
    else st = rw_read_problem(env, lp, filename, ch, letter, utf8);
  }
  // Hidden seeds: perturb the data, then permute rows and columns at random.
  if (!st && param_int(env, P_PERTURB_SEED) > 0) lp_perturb(env, lp);
  if (!st && param_int(env, P_PERMUTE_SEED) > 0) st = lp_permute(env, lp);
  env_free_and_null(env, utf8);
  return chan_close(a, st, &ch);
}

}  // namespace

int rw_read_copy_problem(klvenv *env, klvlp *lp, const char *filename, const char *filetype) {
  if (!filename) return KLVERR_NULL_POINTER;
  mem_allocator *a = env_allocator(env);
  char letter = RW_FMT_UNKNOWN;
  int text = 0;
  const char *ext = nullptr;
  int st = 0;
  if (!filetype) {
    // Two quiet opens for the look at the content; either may fail.
    chan_file *raw = nullptr, *enc = nullptr;
    chan_open(a, nullptr, filename, nullptr, nullptr, nullptr, nullptr, "rb", ".sav", 0, nullptr,
              "no_encoding", CHAN_COMP_AUTO, &raw);
    chan_open(a, nullptr, filename, nullptr, nullptr, nullptr, nullptr, "rb", nullptr, 0, nullptr,
              file_encoding(env), CHAN_COMP_AUTO, &enc);
    st = rw_detect_format(env, filename, nullptr, raw, enc, &letter, &text, &ext);
    st = chan_close(a, st, &enc);
    st = chan_close(a, st, &raw);
  } else {
    st = rw_detect_format_by_name(env, filename, filetype, &letter, &text, &ext);
  }
  if (st) return st;
  return read_opened(env, lp, filename, filename, nullptr, 0, letter, text, ext);
}

int rw_read_copy_problem_buffer(klvenv *env, klvlp *lp, const char *name, const void *buffer,
                                int64_t length, const char *filetype) {
  static const unsigned char empty[1] = {0};
  if (length < 0) length = 0;
  if (!buffer && length > 0) return KLVERR_NULL_POINTER;
  if (!buffer) buffer = empty;
  mem_allocator *a = env_allocator(env);
  chan_file *raw = nullptr, *enc = nullptr;
  chan_open(a, nullptr, nullptr, buffer, nullptr, nullptr, nullptr, "rb", nullptr, (uint64_t)length,
            nullptr, "no_encoding", CHAN_COMP_AUTO, &raw);
  chan_open(a, nullptr, nullptr, buffer, nullptr, nullptr, nullptr, "rb", nullptr, (uint64_t)length,
            nullptr, file_encoding(env), CHAN_COMP_AUTO, &enc);
  char letter = RW_FMT_UNKNOWN;
  int text = 0;
  const char *ext = nullptr;
  int st = rw_detect_format(env, name, filetype, raw, enc, &letter, &text, &ext);
  st = chan_close(a, st, &enc);
  st = chan_close(a, st, &raw);
  if (st) return st;
  return read_opened(env, lp, name ? name : "", name, buffer, (uint64_t)length, letter, text, ext);
}

// ---------------------------------------------------------------------------
// Writer choice

namespace {

enum writer_kind { W_MPS, W_RMP, W_LP, W_RLP, W_ALP, W_SAV, W_NONE };

int writer_type(const char *filename, const char *filetype, char *type) {
  if (filetype) {
    size_t n = std::strlen(filetype);
    if (n > 3) return KLVERR_BAD_FILETYPE;
    std::memcpy(type, filetype, n + 1);
    return 0;
  }
  int64_t len = 0, suffix = 0;
  int kind = chan_compression_from_name(filename, &len, &suffix);
  const char *end = filename + len;
  if (kind != CHAN_COMP_NONE) end = filename + (len - suffix);  // the '.' of the suffix
  const char *dot = nullptr;
  for (const char *p = filename; p < end; p++)
    if (*p == '.') dot = p;
  if (!dot) return KLVERR_BAD_FILETYPE;
  size_t n = (size_t)(end - dot - 1);
  if (n > 3) return KLVERR_BAD_FILETYPE;
  std::memcpy(type, dot + 1, n);
  type[n] = '\0';
  return 0;
}

writer_kind writer_of(const char *type) {
  if (mps_keyword(type, "MPS")) return W_MPS;
  if (mps_keyword(type, "RMP") || mps_keyword(type, "REW")) return W_RMP;
  if (mps_keyword(type, "LP")) return W_LP;
  if (mps_keyword(type, "RLP")) return W_RLP;
  if (mps_keyword(type, "ALP")) return W_ALP;
  if (mps_keyword(type, "SAV")) return W_SAV;
  return W_NONE;
}

int write_chosen(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev,
                 const char *filetype) {
  int st = problem_check(env, lp);
  if (st) return st;
  if (!filename) return KLVERR_NO_FILENAME;
  char type[8];
  st = writer_type(filename, filetype, type);
  if (st) return st;
  switch (writer_of(type)) {
    case W_MPS: return mps_write_problem(env, lp, filename, dev, 0);
    case W_RMP: return mps_write_problem(env, lp, filename, dev, 1);
    case W_LP: return lpf_write_problem(env, lp, filename, dev, LPF_NAMES_OWN, 0);
    case W_RLP: return lpf_write_problem(env, lp, filename, dev, LPF_NAMES_GENERIC, 0);
    case W_ALP: return lpf_write_problem(env, lp, filename, dev, LPF_NAMES_ANNOTATED, 0);
    case W_SAV:
      return dev ? sav_write_problem_dev(env, lp, filename, dev)
                 : sav_write_problem(env, lp, filename);
    default: return KLVERR_BAD_FILETYPE;
  }
}

}  // namespace

int rw_write_problem(klvenv *env, klvlp *lp, const char *filename, const char *filetype) {
  return write_chosen(env, lp, filename, nullptr, filetype);
}

int rw_write_problem_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev,
                         const char *filetype) {
  if (!dev) return KLVERR_NULL_POINTER;
  return write_chosen(env, lp, filename, dev, filetype);
}
