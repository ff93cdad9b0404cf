// Loading XML solution and MIP-start files into a problem: a continuous
// problem takes the first solution as its start, a mixed-integer problem
// takes every solution of the file as a MIP start.  A file that cannot be
// read completely changes nothing.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "formats/xmlsol.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/mipext.h"
#include "mip/mipstart.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/startcopy.h"

namespace {

const char kNoValues[] = "Warning: no MIP start values read, no MIP start loaded.\n";

void warn(klvenv *env, const char *text) {
  if (env->chan_warning) msg_printf(env, env->chan_warning, "%s", text);
}

// The problem's names of a kind when there is one for every object, else null.
char *const *names_of(const nameset *s, int n) {
  return n > 0 && nameset_count(s) >= n ? nameset_names(s) : nullptr;
}

int open_channel(klvenv *env, const char *filename, const void *buffer, int64_t length,
                 const char *ext, chan_file **ch) {
  static const char empty = 0;
  if (filename)
    return chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "r",
                     ext, 0, nullptr, "no_encoding", CHAN_COMP_AUTO, ch);
  if (length < 0) length = 0;
  return chan_open(env_allocator(env), env, nullptr, buffer ? buffer : &empty, nullptr, nullptr,
                   nullptr, "r", nullptr, (uint64_t)length, nullptr, "no_encoding",
                   CHAN_COMP_AUTO, ch);
}

// Adds one start, completing starts written at levels 3 and 4 with the
// zero values that those levels leave out.
int add_start(klvenv *env, klvlp *lp, const xmlmst_starts &s, int k, int n, int *ind,
              double *val, char *mark) {
  const int64_t b = s.begin[k], e = k + 1 < s.count ? s.begin[k + 1] : s.nentries;
  int64_t m = 0;
  for (int64_t p = b; p < e; p++) {
    ind[m] = s.column[p];
    val[m] = s.value[p];
    m++;
  }
  const int level = s.writelevel[k];
  if (level == 3 || level == 4) {
    for (int64_t p = 0; p < m; p++) mark[ind[p]] = 1;
    const char *ctype = lp->data->ctype;
    for (int j = 0; j < n && m < n; j++) {
      if (mark[j]) continue;
      if (level == 4 && (!ctype || j >= lp->data->ncols || ctype[j] == 'C')) continue;
      ind[m] = j;
      val[m] = 0.0;
      m++;
    }
    for (int64_t p = 0; p < m; p++) mark[ind[p]] = 0;
  }
  const int64_t zero = 0;
  const char *name = s.names ? s.names[k] : nullptr;
  return mipstart_add(env, lp, 1, m, &zero, ind, val, &s.effort[k], &name);
}

}  // namespace

int rw_load_mipstarts(klvenv *env, klvlp *lp, chan_file *ch) {
  if (int st = problem_check(env, lp)) return st;
  const int n = lp_get_numcols(env, lp);
  xmlmst_starts s{};
  int st = xmlmst_read(env, ch, n, names_of(lp->data->colnames, n), &s);
  if (st) return st;
  // Every start is in memory now.  The new starts are built in a store of
  // their own while the problem's starts are set aside; they take the place
  // of the old ones only when all of them were added.
  int *ind = env_alloc_array<int>(env, n);
  double *val = env_alloc_array<double>(env, n);
  char *mark = env_calloc_array<char>(env, n);
  if (!ind || !val || !mark) st = KLVERR_NO_MEMORY;
  mipstart_store *saved = nullptr;
  if (!st && lp->mip) {
    saved = lp->mip->starts;
    lp->mip->starts = nullptr;
  }
  if (!st && s.count == 0) warn(env, kNoValues);
  for (int k = 0; !st && k < s.count; k++) st = add_start(env, lp, s, k, n, ind, val, mark);
  if (st) {
    if (lp->mip) {
      mipstart_store_free(env, &lp->mip->starts);
      lp->mip->starts = saved;
      saved = nullptr;
    }
  }
  mipstart_store_free(env, &saved);
  const int64_t first_entries = s.count > 1 ? s.begin[1] : s.nentries;
  if (!st && s.count > 0 && first_entries == 0) warn(env, kNoValues);
  env_free(env, ind);
  env_free(env, val);
  env_free(env, mark);
  xmlmst_starts_free(env, &s);
  return st;
}

namespace {

int read_sol(klvenv *env, klvlp *lp, const char *filename, const void *buffer, int64_t length) {
  if (int st = problem_check(env, lp)) return st;
  const bool mip = lp_is_mip_type(lp);
  chan_file *ch = nullptr;
  int st = open_channel(env, filename, buffer, length, mip ? ".mst" : ".sol", &ch);
  if (st) return st;
  if (mip) {
    st = rw_load_mipstarts(env, lp, ch);
  } else {
    const int n = lp_get_numcols(env, lp), m = lp_get_numrows(env, lp);
    int *cstat = nullptr, *rstat = nullptr;
    double *x = nullptr, *slack = nullptr, *dj = nullptr, *pi = nullptr;
    st = xmlsol_read(env, ch, n, m, names_of(lp->data->colnames, n),
                     names_of(lp->data->rownames, m), &cstat, &rstat, &x, &slack, &dj, &pi);
    if (!st) {
      if (!cstat && !rstat && !x && !slack && !dj && !pi && filename)
        warn(env, kNoValues);
      else
        st = basis_copy_start(env, lp, cstat, rstat, x, slack, dj, pi);
    }
    env_free(env, cstat);
    env_free(env, rstat);
    env_free(env, x);
    env_free(env, slack);
    env_free(env, dj);
    env_free(env, pi);
  }
  return chan_close(env_allocator(env), st, &ch);
}

int read_mst(klvenv *env, klvlp *lp, const char *filename, const void *buffer, int64_t length) {
  chan_file *ch = nullptr;
  int st = open_channel(env, filename, buffer, length, ".mst", &ch);
  if (st) return st;
  st = rw_load_mipstarts(env, lp, ch);
  return chan_close(env_allocator(env), st, &ch);
}

}  // namespace

int rw_read_copy_sol(klvenv *env, klvlp *lp, const char *filename) {
  if (!filename) return KLVERR_NULL_POINTER;
  return read_sol(env, lp, filename, nullptr, 0);
}
int rw_read_copy_sol_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length) {
  return read_sol(env, lp, nullptr, buffer, length);
}
int rw_read_copy_mipstarts(klvenv *env, klvlp *lp, const char *filename) {
  if (!filename) return KLVERR_NULL_POINTER;
  return read_mst(env, lp, filename, nullptr, 0);
}
int rw_read_copy_mipstarts_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length) {
  return read_mst(env, lp, nullptr, buffer, length);
}
