// Parameter table, name indexes, value slots and the per-type methods.
#include "env/params.h"

#include <unicode/ucnv.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/thread.h"
#include "kalvo.h"
#include "util/chanfile.h"
#include "util/sort.h"
#include "util/utf8.h"

#include "params_table.inc"  // param_table, param_by_short, param_by_long

static_assert(sizeof(param_table) / sizeof(param_table[0]) == PARAM_TABLE_SIZE);

// ---------------------------------------------------------------- lookup

static int param_cmp_number(const void *key, const void *elem) {
  const int k = *static_cast<const int *>(key);
  const int n = static_cast<const param_desc *>(elem)->number;
  return (k > n) - (k < n);
}

const param_desc *param_lookup(int number) {
  return static_cast<const param_desc *>(bsearch_generic(
      &number, param_table, 0, PARAM_TABLE_SIZE - 1, sizeof(param_desc), param_cmp_number));
}

// ---------------------------------------------------------------- slots

static void *param_values(const klvenv *env, const param_desc *d) {
  switch (d->block) {
    case PARAM_BLOCK_GENERAL: return &env->pgen->v;
    case PARAM_BLOCK_MIP: return &env->pmip->v;
    case PARAM_BLOCK_BARRIER: return &env->pbar->v;
    case PARAM_BLOCK_QP: return &env->pqp->v;
    case PARAM_BLOCK_NETWORK: return &env->pnet->v;
    case PARAM_BLOCK_BENDERS: return &env->pbenders->v;
  }
  return nullptr;
}

// The slot arrays of one block type; the generator sizes them from the same
// table, so a descriptor's slot always lies inside its block.
template <class V> static int32_t *slot_i(void *v, int s) { return &static_cast<V *>(v)->i[s]; }
template <class V> static int64_t *slot_l(void *v, int s) { return &static_cast<V *>(v)->l[s]; }
template <class V> static double *slot_d(void *v, int s) { return &static_cast<V *>(v)->d[s]; }
template <class V> static char *slot_s(void *v, int s) { return static_cast<V *>(v)->s[s]; }

#define PARAM_SLOT_SWITCH(fn, d, v)                                                     \
  switch ((d)->block) {                                                                 \
    case PARAM_BLOCK_GENERAL: return fn<param_values_general>((v), (d)->slot);          \
    case PARAM_BLOCK_MIP: return fn<param_values_mip>((v), (d)->slot);                  \
    case PARAM_BLOCK_BARRIER: return fn<param_values_barrier>((v), (d)->slot);          \
    case PARAM_BLOCK_QP: return fn<param_values_qp>((v), (d)->slot);                    \
    case PARAM_BLOCK_NETWORK: return fn<param_values_network>((v), (d)->slot);          \
    case PARAM_BLOCK_BENDERS: return fn<param_values_benders>((v), (d)->slot);          \
  }                                                                                     \
  return nullptr

int32_t *param_int_slot(const klvenv *env, const param_desc *d) {
  assert((d->typeword & PARAM_TYPE_MASK) == PARAM_TYPE_INT);
  void *v = param_values(env, d);
  PARAM_SLOT_SWITCH(slot_i, d, v);
}
int64_t *param_long_slot(const klvenv *env, const param_desc *d) {
  assert((d->typeword & PARAM_TYPE_MASK) == PARAM_TYPE_LONG);
  void *v = param_values(env, d);
  PARAM_SLOT_SWITCH(slot_l, d, v);
}
double *param_dbl_slot(const klvenv *env, const param_desc *d) {
  assert((d->typeword & PARAM_TYPE_MASK) == PARAM_TYPE_DOUBLE);
  void *v = param_values(env, d);
  PARAM_SLOT_SWITCH(slot_d, d, v);
}
char *param_str_slot(const klvenv *env, const param_desc *d) {
  assert((d->typeword & PARAM_TYPE_MASK) == PARAM_TYPE_STRING);
  void *v = param_values(env, d);
  PARAM_SLOT_SWITCH(slot_s, d, v);
}
#undef PARAM_SLOT_SWITCH

static const param_desc *param_typed(int number, int type) {
  const param_desc *d = param_lookup(number);
  if (!d || (d->typeword & PARAM_TYPE_MASK) != type) return nullptr;
  return d;
}

// Internal reads.  A wrong number is a programming error: it is caught by the
// assertion in debug builds and reads as 0 (or "") otherwise.
int param_int(const klvenv *env, int number) {
  const param_desc *d = param_typed(number, PARAM_TYPE_INT);
  assert(d);
  return d ? *param_int_slot(env, d) : 0;
}
int64_t param_long(const klvenv *env, int number) {
  const param_desc *d = param_typed(number, PARAM_TYPE_LONG);
  assert(d);
  return d ? *param_long_slot(env, d) : 0;
}
double param_dbl(const klvenv *env, int number) {
  const param_desc *d = param_typed(number, PARAM_TYPE_DOUBLE);
  assert(d);
  return d ? *param_dbl_slot(env, d) : 0.0;
}
const char *param_str(const klvenv *env, int number) {
  const param_desc *d = param_typed(number, PARAM_TYPE_STRING);
  assert(d);
  return d ? param_str_slot(env, d) : "";
}

// ---------------------------------------------------------------- symbolic values

int param_resolve_symbolic(const klvenv *env, int value) {
  if (value >= 2147483547 && value <= 2147483552) return env->thread_limit;
  return 0;
}

static int resolve_int(const klvenv *env, const param_desc *d, int value, int flag) {
  return (d->typeword & flag) ? param_resolve_symbolic(env, value) : value;
}
static int64_t resolve_long(const param_desc *d, int64_t value, int flag) {
  return (d->typeword & flag) ? 0 : value;
}

// ---------------------------------------------------------------- incompatibility rules

enum : int {
  P_TUNINGTILIM = 1112,
  P_TUNINGDETTILIM = 1139,
  P_SOLUTIONTYPE = 1147,
  P_POLISHTIME = 2066,
  P_POLISHAFTEREPAGAP = 2126,
  P_POLISHAFTEREPGAP = 2127,
  P_POLISHAFTERNODE = 2128,
  P_POLISHAFTERINTSOL = 2129,
  P_POLISHAFTERTIME = 2130,
  P_POLISHAFTERDETTIME = 2151,
  P_BARCROSSALG = 3018,
  P_FILEENCODING = 1129,
  P_APIENCODING = 1130,
  P_CPUMASK = 1144,
};

// True when one of the polish-after conditions is set.
static bool polish_after_requested(const klvenv *env) {
  return param_dbl(env, P_POLISHAFTEREPAGAP) != 0.0 || param_dbl(env, P_POLISHAFTEREPGAP) != 0.0 ||
         param_long(env, P_POLISHAFTERNODE) <= 209999999 ||
         param_long(env, P_POLISHAFTERINTSOL) <= 209999999 ||
         param_dbl(env, P_POLISHAFTERTIME) < 1e74 || param_dbl(env, P_POLISHAFTERDETTIME) < 1e74;
}

static bool int_incompatible(const klvenv *env, int number, int value) {
  switch (number) {
    case P_SOLUTIONTYPE: return value != 0 && param_int(env, P_BARCROSSALG) == -1;
    case P_BARCROSSALG: return value == -1 && param_int(env, P_SOLUTIONTYPE) != 0;
  }
  return false;
}

static bool dbl_incompatible(const klvenv *env, int number, double value) {
  switch (number) {
    case P_POLISHTIME: return value > 0.0 && polish_after_requested(env);
    case P_POLISHAFTEREPAGAP:
    case P_POLISHAFTEREPGAP: return value > 0.0 && param_dbl(env, P_POLISHTIME) > 0.0;
    case P_POLISHAFTERTIME:
    case P_POLISHAFTERDETTIME: return value < 1e75 && param_dbl(env, P_POLISHTIME) > 0.0;
    case P_TUNINGTILIM: return value < 1e75 && param_dbl(env, P_TUNINGDETTILIM) < 1e75;
    case P_TUNINGDETTILIM: return value < 1e75 && param_dbl(env, P_TUNINGTILIM) < 1e75;
  }
  return false;
}

// ---------------------------------------------------------------- int methods

static int int_check(const param_desc *d, klvenv *env, int value) {
  if (value < resolve_int(env, d, d->imin, PARAM_SYMBOLIC_MIN)) return KLVERR_PARAM_TOO_SMALL;
  if (value > resolve_int(env, d, d->imax, PARAM_SYMBOLIC_MAX)) return KLVERR_PARAM_TOO_BIG;
  if (int_incompatible(env, d->number, value)) return KLVERR_PARAM_INCOMPATIBLE;
  return 0;
}

static int int_info(const param_desc *d, klvenv *env, void *dflt, void *min, void *max) {
  if (dflt) *static_cast<int *>(dflt) = resolve_int(env, d, d->idef, PARAM_SYMBOLIC_DEFAULT);
  if (min) *static_cast<int *>(min) = resolve_int(env, d, d->imin, PARAM_SYMBOLIC_MIN);
  if (max) *static_cast<int *>(max) = resolve_int(env, d, d->imax, PARAM_SYMBOLIC_MAX);
  return 0;
}
static int int_get(const param_desc *d, klvenv *env, void *out) {
  *static_cast<int *>(out) = *param_int_slot(env, d);
  return 0;
}
static int int_set(const param_desc *d, klvenv *env, const void *value) {
  const int v = *static_cast<const int *>(value);
  if (int status = int_check(d, env, v)) return status;
  *param_int_slot(env, d) = v;
  return 0;
}
static void int_set_default(const param_desc *d, klvenv *env) {
  *param_int_slot(env, d) = resolve_int(env, d, d->idef, PARAM_SYMBOLIC_DEFAULT);
}
static void int_set_min(const param_desc *d, klvenv *env) {
  *param_int_slot(env, d) = resolve_int(env, d, d->imin, PARAM_SYMBOLIC_MIN);
}
static void int_set_max(const param_desc *d, klvenv *env) {
  *param_int_slot(env, d) = resolve_int(env, d, d->imax, PARAM_SYMBOLIC_MAX);
}
static int int_is_default(const param_desc *d, klvenv *env, const void *value) {
  return *static_cast<const int *>(value) == resolve_int(env, d, d->idef, PARAM_SYMBOLIC_DEFAULT);
}
static int int_set_if_default(const param_desc *d, klvenv *env, const void *compare,
                              const void *value, int *changed) {
  if (changed) *changed = 0;
  const int cur = compare ? *static_cast<const int *>(compare) : *param_int_slot(env, d);
  if (!int_is_default(d, env, &cur)) return 0;
  if (int status = int_set(d, env, value)) return status;
  if (changed) *changed = 1;
  return 0;
}

// ---------------------------------------------------------------- 64-bit methods

static int long_check(const param_desc *d, int64_t value) {
  if (value < resolve_long(d, d->lmin, PARAM_SYMBOLIC_MIN)) return KLVERR_PARAM_TOO_SMALL;
  if (value > resolve_long(d, d->lmax, PARAM_SYMBOLIC_MAX)) return KLVERR_PARAM_TOO_BIG;
  return 0;
}
static int long_info(const param_desc *d, klvenv *, void *dflt, void *min, void *max) {
  if (dflt) *static_cast<int64_t *>(dflt) = resolve_long(d, d->ldef, PARAM_SYMBOLIC_DEFAULT);
  if (min) *static_cast<int64_t *>(min) = resolve_long(d, d->lmin, PARAM_SYMBOLIC_MIN);
  if (max) *static_cast<int64_t *>(max) = resolve_long(d, d->lmax, PARAM_SYMBOLIC_MAX);
  return 0;
}
static int long_get(const param_desc *d, klvenv *env, void *out) {
  *static_cast<int64_t *>(out) = *param_long_slot(env, d);
  return 0;
}
static int long_set(const param_desc *d, klvenv *env, const void *value) {
  const int64_t v = *static_cast<const int64_t *>(value);
  if (int status = long_check(d, v)) return status;
  *param_long_slot(env, d) = v;
  return 0;
}
static void long_set_default(const param_desc *d, klvenv *env) {
  *param_long_slot(env, d) = resolve_long(d, d->ldef, PARAM_SYMBOLIC_DEFAULT);
}
static void long_set_min(const param_desc *d, klvenv *env) {
  *param_long_slot(env, d) = resolve_long(d, d->lmin, PARAM_SYMBOLIC_MIN);
}
static void long_set_max(const param_desc *d, klvenv *env) {
  *param_long_slot(env, d) = resolve_long(d, d->lmax, PARAM_SYMBOLIC_MAX);
}
static int long_is_default(const param_desc *d, klvenv *, const void *value) {
  return *static_cast<const int64_t *>(value) == resolve_long(d, d->ldef, PARAM_SYMBOLIC_DEFAULT);
}
static int long_set_if_default(const param_desc *d, klvenv *env, const void *compare,
                               const void *value, int *changed) {
  if (changed) *changed = 0;
  const int64_t cur =
      compare ? *static_cast<const int64_t *>(compare) : *param_long_slot(env, d);
  if (!long_is_default(d, env, &cur)) return 0;
  if (int status = long_set(d, env, value)) return status;
  if (changed) *changed = 1;
  return 0;
}

// ---------------------------------------------------------------- double methods

static int dbl_check(const param_desc *d, klvenv *env, double value) {
  if (d->dmin != d->dmax) {  // equal bounds: no range test
    if (value < d->dmin) return KLVERR_PARAM_TOO_SMALL;
    if (value > d->dmax) return KLVERR_PARAM_TOO_BIG;
  }
  if (dbl_incompatible(env, d->number, value)) return KLVERR_PARAM_INCOMPATIBLE;
  return 0;
}
static int dbl_info(const param_desc *d, klvenv *, void *dflt, void *min, void *max) {
  if (dflt) *static_cast<double *>(dflt) = d->ddef;
  if (min) *static_cast<double *>(min) = d->dmin;
  if (max) *static_cast<double *>(max) = d->dmax;
  return 0;
}
static int dbl_get(const param_desc *d, klvenv *env, void *out) {
  *static_cast<double *>(out) = *param_dbl_slot(env, d);
  return 0;
}
static int dbl_set(const param_desc *d, klvenv *env, const void *value) {
  const double v = *static_cast<const double *>(value);
  if (int status = dbl_check(d, env, v)) return status;
  *param_dbl_slot(env, d) = v;
  return 0;
}
static void dbl_set_default(const param_desc *d, klvenv *env) { *param_dbl_slot(env, d) = d->ddef; }
static void dbl_set_min(const param_desc *d, klvenv *env) { *param_dbl_slot(env, d) = d->dmin; }
static void dbl_set_max(const param_desc *d, klvenv *env) { *param_dbl_slot(env, d) = d->dmax; }
static int dbl_is_default(const param_desc *d, klvenv *, const void *value) {
  return *static_cast<const double *>(value) == d->ddef;
}
static int dbl_set_if_default(const param_desc *d, klvenv *env, const void *compare,
                              const void *value, int *changed) {
  if (changed) *changed = 0;
  const double cur = compare ? *static_cast<const double *>(compare) : *param_dbl_slot(env, d);
  if (!dbl_is_default(d, env, &cur)) return 0;
  if (int status = dbl_set(d, env, value)) return status;
  if (changed) *changed = 1;
  return 0;
}

// ---------------------------------------------------------------- string methods

// Checks of a new text in the fixed order; the encoding parameters open (and
// for the API encoding install) their converter here.
static int str_check(const param_desc *d, klvenv *env, const char *text) {
  const char *t = text ? text : "";
  if ((d->number == P_FILEENCODING || d->number == P_APIENCODING) &&
      std::strcmp(t, param_str_slot(env, d)) != 0) {
    int err = U_ZERO_ERROR;
    UConverter *conv = text_open_converter(text, &err);
    if (!conv || U_FAILURE(static_cast<UErrorCode>(err))) {
      if (conv) text_close_converter(conv);
      return KLVERR_BAD_ARGUMENT;
    }
    if (d->number == P_FILEENCODING) {
      text_close_converter(conv);  // only its validity matters
    } else {
      if (env->api_converter) text_close_converter(env->api_converter);
      env->api_converter = conv;
      env->api_ascii = text_converter_is_ascii(conv) ? 1 : 0;
    }
  }
  if (std::strlen(t) > PARAM_STRING_CAPACITY - 1) return KLVERR_STR_PARAM_TOO_LONG;
  if (d->number == P_CPUMASK) {
    if (int status = thr_cpu_mask_check(t)) return status;
  }
  return 0;
}

static void str_store(const param_desc *d, klvenv *env, const char *text) {
  char *slot = param_str_slot(env, d);
  const char *t = text ? text : "";
  const size_t n = std::strlen(t);  // at most 511 after str_check
  if (slot != t) std::memmove(slot, t, n + 1);
}

static int str_info(const param_desc *d, klvenv *, void *dflt, void *min, void *max) {
  if (min || max) return KLVERR_BAD_ARGUMENT;
  if (dflt) std::memcpy(dflt, d->sdef, std::strlen(d->sdef) + 1);
  return 0;
}
static int str_get(const param_desc *d, klvenv *env, void *out) {
  if (out) {
    const char *slot = param_str_slot(env, d);
    const size_t n = strnlen(slot, PARAM_STRING_CAPACITY - 1);
    std::memcpy(out, slot, n);
    static_cast<char *>(out)[n] = '\0';
  }
  return 0;
}
static int str_set(const param_desc *d, klvenv *env, const void *value) {
  const char *text = static_cast<const char *>(value);
  if (int status = str_check(d, env, text)) return status;
  str_store(d, env, text);
  return 0;
}
static void str_set_default(const param_desc *d, klvenv *env) { str_store(d, env, d->sdef); }
static int str_is_default(const param_desc *d, klvenv *, const void *value) {
  return value && std::strcmp(static_cast<const char *>(value), d->sdef) == 0;
}
static int str_set_if_default(const param_desc *d, klvenv *env, const void *compare,
                              const void *value, int *changed) {
  if (changed) *changed = 0;
  const void *cur = compare ? compare : param_str_slot(env, d);
  if (!str_is_default(d, env, cur)) return 0;
  if (int status = str_set(d, env, value)) return status;
  if (changed) *changed = 1;
  return 0;
}

// ---------------------------------------------------------------- method tables

const param_methods param_methods_int = {int_info,        int_get,     int_set,
                                         int_set_default, int_set_min, int_set_max,
                                         int_is_default,  int_set_if_default};
const param_methods param_methods_long = {long_info,        long_get,     long_set,
                                          long_set_default, long_set_min, long_set_max,
                                          long_is_default,  long_set_if_default};
const param_methods param_methods_double = {dbl_info,        dbl_get,     dbl_set,
                                            dbl_set_default, dbl_set_min, dbl_set_max,
                                            dbl_is_default,  dbl_set_if_default};
const param_methods param_methods_string = {str_info,       str_get, str_set, str_set_default,
                                            nullptr,        nullptr, str_is_default,
                                            str_set_if_default};
