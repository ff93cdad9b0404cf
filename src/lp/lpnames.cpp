// Renaming rows and columns (stored and pending ones) and deleting all names
// of a problem.
#include "env/detclock.h"
#include "env/nameset.h"
#include "lp/lpmodify.h"
#include "mip/gcstore.h"
#include "mip/mipext.h"
#include "qp/qp.h"
#include "util/argcheck.h"
#include "util/cache.h"

namespace {

using namespace lpmod;

// Rows or columns: the pieces that differ between the two.
struct item_kind {
  int check_kind;
  int (*fit)(klvenv *, klvlp *);
  nameset *lp_data::*set;
  int lp_data::*stored;
  int (*pending_rename)(klvenv *, klvlp *, lp_pending *, int, const nameset *, int, const int *,
                        const char *const *);
  int (*count)(klvenv *, const klvlp *);
};

const item_kind ROWS{CHECK_KIND_ROW, lp_fit_rownames, &lp_data::rownames, &lp_data::nrows,
                     cache_rename_rows, lp_get_numrows};
const item_kind COLS{CHECK_KIND_COL, lp_fit_colnames, &lp_data::colnames, &lp_data::ncols,
                     cache_rename_cols, lp_get_numcols};

// Renames the listed items: stored ones in the problem's name set, pending
// ones in the pending-additions record.  The indices are checked already.
int rename_items(klvenv *env, klvlp *lp, const item_kind &kind, int cnt, const int *ind,
                 const char *const *names) {
  lp_data *d = lp->data;
  int n = d->*kind.stored;
  int st = kind.fit(env, lp);
  if (st) return st;
  nameset *set = d->*kind.set;
  if (!set && n > 0) return KLVERR_NO_NAMES;
  mem_allocator *a = env_allocator(env);
  int pending = 0;
  for (int k = 0; k < cnt; k++)
    if (ind[k] >= n) pending++;
  detclock_charge(env_clock(env), (uint64_t)cnt);
  if (pending == 0) return nameset_rename(a, set, cnt, ind, names);
  if (pending == cnt) return kind.pending_rename(env, lp, d->pending, n, set, cnt, ind, names);
  // Both kinds: the pending part first, then the stored part, in list order.
  work_array<int> pind(env), sind(env);
  work_array<const char *> pname(env), sname(env);
  if (!pind.alloc(pending) || !pname.alloc(pending) || !sind.alloc(cnt - pending) ||
      !sname.alloc(cnt - pending))
    return KLVERR_NO_MEMORY;
  int p = 0, s = 0;
  for (int k = 0; k < cnt; k++) {
    if (ind[k] >= n) {
      pind[p] = ind[k];
      pname[p++] = names[k];
    } else {
      sind[s] = ind[k];
      sname[s++] = names[k];
    }
  }
  detclock_charge(env_clock(env), 4 * (uint64_t)cnt);
  st = kind.pending_rename(env, lp, d->pending, n, set, p, pind.data, pname.data);
  if (!st) st = nameset_rename(a, set, s, sind.data, sname.data);
  return st;
}

int rename_list(klvenv *env, klvlp *lp, const item_kind &kind, int cnt, const int *ind,
                const char *const *names) {
  int st = check_start(env, lp, cnt);
  if (st || cnt == 0) return st;
  if (!ind || !names) return KLVERR_NULL_POINTER;
  int total = kind.count(env, lp);
  if ((st = check_index_range(env, kind.check_kind, total, cnt, ind))) return st;
  if (check_data_enabled(env) && (st = check_index_list(env, kind.check_kind, total, cnt, ind)))
    return st;
  lp_discard_derived(env, lp, LPCHG_NAMES);
  return rename_items(env, lp, kind, cnt, ind, names);
}

// The four checks that precede each step of deleting the names.
int names_checks(klvenv *env, klvlp *lp) {
  if (!env_is_valid(env)) return KLVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (!lp_is_single(lp)) return KLVERR_NOT_ONE_PROBLEM;
  return problem_check(env, lp);
}

}  // namespace

int lp_chg_rowname(klvenv *env, klvlp *lp, int cnt, const int *ind, const char *const *names) {
  return rename_list(env, lp, ROWS, cnt, ind, names);
}

int lp_chg_colname(klvenv *env, klvlp *lp, int cnt, const int *ind, const char *const *names) {
  return rename_list(env, lp, COLS, cnt, ind, names);
}

int lp_chg_name(klvenv *env, klvlp *lp, int key, int index, const char *name) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (key != 'r' && key != 'c') {
    lp_discard_derived(env, lp, LPCHG_NAMES);
    return 0;
  }
  // A rejected rename changes nothing: the checks come before the kind.
  const item_kind &kind = key == 'r' ? ROWS : COLS;
  int st = check_start(env, lp, 0);
  if (st) return st;
  int total = kind.count(env, lp);
  if ((st = check_index_range(env, kind.check_kind, total, 1, &index))) return st;
  lp_discard_derived(env, lp, LPCHG_NAMES);
  detclock_charge(env_clock(env), 1);
  return rename_items(env, lp, kind, 1, &index, &name);
}

int lp_del_names(klvenv *env, klvlp *lp) {
  int st = problem_check(env, lp);
  if (st) return st;
  lp_discard_derived(env, lp, LPCHG_NAMES);
  mem_allocator *a = env_allocator(env);
  if ((st = names_checks(env, lp))) return st;
  nameset_free(a, &lp->data->rownames);
  if ((st = names_checks(env, lp))) return st;
  nameset_free(a, &lp->data->colnames);
  // Names of quadratic constraints, SOS and general constraints.
  if (lp->qcp) {
    if ((st = names_checks(env, lp))) return st;
    nameset_free(a, &lp->qcp->names);
  }
  lp_data *d = lp->data;
  if (d->sos) {
    if ((st = names_checks(env, lp))) return st;
    nameset_free(a, &d->sos->names);
  }
  if (gc_store *g = d->gc_store)
    for (int k = 0; g->slots && k < g->nslots; k++) nameset_free(a, &g->slots[k].names);
  if (d->indicators) nameset_free(a, &d->indicators->names);
  return 0;
}
