// The MIP section of binary SAV files, [APPLICATION 5]: user cuts
// [APPLICATION 13], lazy constraints [APPLICATION 14], special ordered sets
// [APPLICATION 12] and, only while a problem file for distributed-MIP
// workers is written, the MIP starts [APPLICATION 27].
//
// Reading treats the file as untrusted: every count, offset and column index
// read is checked against the data that follows and the problem's columns
// before it is used (1564 otherwise), and arrays grow with the data that
// actually arrives.  The container reads into a problem of its own and
// installs it only when the whole file was read.
#include <cstring>

#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/savfile.h"
#include "formats/savvalue.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipstart.h"

// Services of the MIP data code: absent from a build, a section that needs
// them cannot be read (KLVERR_UNSUPPORTED_OPERATION).
int mip_ext_ensure(klvenv *env, klvlp *lp);
#pragma weak mip_ext_ensure
#pragma weak sos_copy
#pragma weak cut_add_user_cuts
#pragma weak cut_add_lazy_constraints

namespace {

constexpr int TAG_MIP = 5, TAG_SOS = 12, TAG_USERCUTS = 13, TAG_LAZY = 14, TAG_NAMESET = 20,
              TAG_START = 26, TAG_STARTS = 27;

// Vectors k = 0..count-1 at beg[k] .. beg[k+1]-1 (the last up to total-1)
// over ncols columns: offsets ascending inside 0..total, indices in range.
bool valid_vectors(int64_t count, int64_t total, const int64_t *beg, const int *ind, int ncols) {
  if (count < 0 || total < 0) return false;
  if (count == 0) return true;
  if (!beg) return false;
  int64_t prev = 0;
  for (int64_t k = 0; k < count; k++) {
    if (beg[k] < prev || beg[k] > total) return false;
    prev = beg[k];
  }
  if (total > beg[0] && !ind) return false;
  for (int64_t p = beg[0]; p < total; p++)
    if (ind[p] < 0 || ind[p] >= ncols) return false;
  return true;
}

// Reads a name set when the next element is one.
int read_optional_names(sav_stream *s, nameset **out) {
  *out = nullptr;
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_NAMESET, &found);
  if (!st && found) st = nameset_read_sav(s, out);
  return st;
}

// Names of a name set read from a file for count objects (null without a
// set); a set of another size cannot be meant for them.
int names_for(const nameset *set, int64_t count, const char *const **names) {
  *names = nullptr;
  if (!set) return 0;
  if (nameset_count(set) != count) return KLVERR_SAV_FILE_VALUE;
  *names = nameset_names(set);
  return 0;
}

// Arrays of one element while it is read; freed on every path.
struct scratch {
  klvenv *env;
  int64_t *beg = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
  double *rhs = nullptr;
  char *chars = nullptr;
  nameset *names = nullptr;
  explicit scratch(klvenv *e) : env(e) {}
  ~scratch() {
    for (void *p : {(void *)beg, (void *)ind, (void *)val, (void *)rhs, (void *)chars})
      env_free(env, p);
    nameset_free(env_allocator(env), &names);
  }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
};

// ---------------------------------------------------------------- user cuts and lazy constraints

int write_rows(sav_stream *s, const cut_list *c, int tag) {
  const int64_t nnz = c->begins ? c->begins[c->count] : 0;
  int st = sav_begin_element(s, tag);
  if (!st)
    st = sav_write_row_set(s, c->count, nnz, c->begins, c->indices, c->values, c->sense, c->rhs);
  if (!st && c->names) st = nameset_write_sav(s, c->names);
  if (!st) st = sav_end_element(s, tag);
  return st;
}

int read_rows(sav_stream *s, klvenv *env, klvlp *lp, int tag) {
  const bool lazy = tag == TAG_LAZY;
  if (!(lazy ? (void *)cut_add_lazy_constraints : (void *)cut_add_user_cuts))
    return KLVERR_UNSUPPORTED_OPERATION;
  scratch a(env);
  int32_t m = 0;
  int64_t z = 0;
  int st = sav_read_begin_element(s, tag);
  if (!st) st = sav_read_row_set(s, &m, &z, &a.beg, &a.ind, &a.val, &a.chars, &a.rhs);
  if (!st) st = read_optional_names(s, &a.names);
  if (!st) st = sav_read_end_element(s, tag);
  if (st) return st;
  if (!valid_vectors(m, z, a.beg, a.ind, lp->data->ncols)) return KLVERR_SAV_FILE_VALUE;
  const char *const *names = nullptr;
  if ((st = names_for(a.names, m, &names))) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (lazy) return cut_add_lazy_constraints(env, lp, m, z, a.rhs, a.chars, a.beg, a.ind, a.val, names);
  if (m <= 0 || z <= 0) return 0;
  return cut_add_user_cuts(env, lp, m, z, a.rhs, a.chars, a.beg, a.ind, a.val, names);
}

// ---------------------------------------------------------------- special ordered sets

int write_sos(sav_stream *s, const sos_store *sos) {
  const int64_t total = sos->begins[sos->count];
  int st = sav_begin_element(s, TAG_SOS);
  if (!st) st = sav_write_int(s, sos->count);
  if (!st) st = sav_write_int64(s, total);
  if (!st) st = sav_write_char_array(s, (uint64_t)sos->count, sos->types, -1);
  if (!st) st = sav_write_int64_array(s, (uint64_t)sos->count, sos->begins);
  if (!st) st = sav_write_int_array(s, (uint64_t)total, sos->members);
  if (!st) st = sav_write_double_array(s, (uint64_t)total, sos->weights, -1);
  if (!st && sos->names) st = nameset_write_sav(s, sos->names);
  if (!st) st = sav_end_element(s, TAG_SOS);
  return st;
}

int read_sos(sav_stream *s, klvenv *env, klvlp *lp) {
  if (!sos_copy) return KLVERR_UNSUPPORTED_OPERATION;
  scratch a(env);
  int32_t count = 0;
  int64_t total = 0;
  int st = sav_read_begin_element(s, TAG_SOS);
  if (!st) st = sav_read_int(s, &count);
  if (!st && count < 0) st = KLVERR_NO_MEMORY;  // its arrays cannot be sized
  if (!st) st = sav_read_int64(s, &total);
  if (!st && total < 0) st = KLVERR_SAV_FILE_VALUE;
  if (!st) st = sav_read_alloc_char_array(s, count, -1, 0, &a.chars);
  if (!st) st = sav_read_alloc_int64_array(s, count, -1, &a.beg);
  if (!st) st = sav_read_alloc_int_array(s, total, -1, &a.ind);
  if (!st) st = sav_read_alloc_double_array(s, total, -1, &a.val);
  if (!st) st = read_optional_names(s, &a.names);
  if (!st) st = sav_read_end_element(s, TAG_SOS);
  if (st) return st;
  if (!valid_vectors(count, total, a.beg, a.ind, lp->data->ncols)) return KLVERR_SAV_FILE_VALUE;
  const char *const *names = nullptr;
  if ((st = names_for(a.names, count, &names))) return st;
  return sos_copy(env, lp, count, total, a.chars, a.beg, a.ind, a.val, names);
}

// ---------------------------------------------------------------- MIP starts

int write_one_start(sav_stream *s, int64_t k, void *user) {
  const mipstart_store *store = (const mipstart_store *)user;
  const int e = store->entries[k];
  int st = sav_begin_element(s, TAG_START);
  if (!st)
    st = sav_write_sparse_vector(s, e, e > 0 ? store->indices[k] : nullptr,
                                 e > 0 ? store->values[k] : nullptr);
  if (!st) st = sav_write_int(s, store->effort[k]);
  if (!st) st = sav_end_element(s, TAG_START);
  return st;
}

struct start_reading {
  klvenv *env;
  int ncols;
  mipstart_store *store;
};

int read_one_start(sav_stream *s, int64_t, void *user) {
  start_reading *r = (start_reading *)user;
  int32_t n = 0, effort = 0;
  int32_t *ind = nullptr;
  double *val = nullptr;
  int st = sav_read_begin_element(s, TAG_START);
  if (!st) st = sav_read_sparse_vector(s, &n, &ind, &val);
  if (!st) st = sav_read_int(s, &effort);
  if (!st) st = sav_read_end_element(s, TAG_START);
  const int64_t zero = 0;
  if (!st && !valid_vectors(1, n, &zero, ind, r->ncols)) st = KLVERR_SAV_FILE_VALUE;
  if (!st) st = mipstart_store_append(r->env, r->store, r->ncols, 1, n, &zero, ind, val, &effort);
  env_free(r->env, ind);
  env_free(r->env, val);
  return st;
}

}  // namespace

int mipstart_write_sav(sav_stream *s, const mipstart_store *store) {
  if (!store || store->count <= 0) return 0;
  int st = sav_begin_element(s, TAG_STARTS);
  if (!st) st = sav_write_int(s, store->count);
  if (!st) st = sav_write_seq_of(s, store->count, write_one_start, (void *)store);
  if (!st && store->names) st = nameset_write_sav(s, store->names);
  if (!st) st = sav_end_element(s, TAG_STARTS);
  return st;
}

int mipstart_read_sav(sav_stream *s, klvenv *env, int ncols, mipstart_store **out) {
  *out = nullptr;
  start_reading r{env, ncols, env_calloc_array<mipstart_store>(env, 1)};
  if (!r.store) return KLVERR_NO_MEMORY;
  int32_t count = 0;
  nameset *names = nullptr;
  int st = sav_read_begin_element(s, TAG_STARTS);
  if (!st) st = sav_read_int(s, &count);
  if (!st && count < 0) st = KLVERR_SAV_FILE_VALUE;
  if (!st) st = sav_read_seq_of(s, count, read_one_start, &r);
  if (!st) st = read_optional_names(s, &names);
  if (!st) st = sav_read_end_element(s, TAG_STARTS);
  if (!st && names && nameset_count(names) != r.store->count) st = KLVERR_SAV_FILE_VALUE;
  if (!st) st = mipstart_set_nameset(env, r.store, &names);
  nameset_free(env_allocator(env), &names);
  if (st) {
    mipstart_store_free(env, &r.store);
    return st;
  }
  *out = r.store;
  return 0;
}

// ---------------------------------------------------------------- the section

int mip_sav_write_section(klvenv *env, sav_stream *s, klvlp *lp) {
  if (!lp || !lp->data) return 0;
  const lp_data *d = lp->data;
  const cut_list *cuts = d->usercuts && d->usercuts->count > 0 ? d->usercuts : nullptr;
  const cut_list *lazy = d->lazycons && d->lazycons->count > 0 ? d->lazycons : nullptr;
  const sos_store *sos = d->sos && d->sos->count > 0 ? d->sos : nullptr;
  const mipstart_store *starts = lp->mip ? lp->mip->starts : nullptr;
  if (!cuts && !lazy && !sos && !starts) return 0;
  int st = sav_begin_element(s, TAG_MIP);
  if (!st && cuts) st = write_rows(s, cuts, TAG_USERCUTS);
  if (!st && lazy) st = write_rows(s, lazy, TAG_LAZY);
  if (!st && sos) st = write_sos(s, sos);
  if (!st && starts && env && env->sav_ship_mipstarts) st = mipstart_write_sav(s, starts);
  if (!st) st = sav_end_element(s, TAG_MIP);
  return st;
}

int mip_sav_read_section(sav_stream *s, klvenv *env, klvlp *lp) {
  int found = 0;
  int st = sav_read_peek_tag(s, TAG_MIP, &found);
  if (st || !found) return st;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if ((st = sav_read_begin_element(s, TAG_MIP))) return st;
  for (int tag : {TAG_USERCUTS, TAG_LAZY}) {
    if ((st = sav_read_peek_tag(s, tag, &found))) return st;
    if (found && (st = read_rows(s, env, lp, tag))) return st;
  }
  if ((st = sav_read_peek_tag(s, TAG_SOS, &found))) return st;
  if (found && (st = read_sos(s, env, lp))) return st;
  if ((st = sav_read_peek_tag(s, TAG_STARTS, &found))) return st;
  if (found) {
    if (!mip_ext_ensure) return KLVERR_UNSUPPORTED_OPERATION;
    mipstart_store *store = nullptr;
    if ((st = mipstart_read_sav(s, env, lp->data->ncols, &store))) return st;
    if ((st = mip_ext_ensure(env, lp))) {
      mipstart_store_free(env, &store);
      return st;
    }
    mipstart_store_free(env, &lp->mip->starts);
    lp->mip->starts = store;
  }
  return sav_read_end_element(s, TAG_MIP);
}
