// Parameter access by number and name: typed operations, names and types,
// resetting, the list of changed parameters, fixed parameters and the
// adapters behind the exported parameter operations.
#include <climits>
#include <cstring>

#include "env/env.h"
#include "env/msg.h"
#include "env/params.h"
#include "kalvo.h"
#include "util/check.h"
#include "util/sort.h"
#include "util/text.h"

// Creates the recording database of an environment whose dispatch was switched
// to the recording array.  Provided by the recording subsystem; while that is
// not linked in, recording cannot be switched on.
int rec_db_create(klvenv *env) __attribute__((weak));

namespace {

enum : int {
  P_SCRIND = 1035,
  P_RANDOMSEED = 1124,
  P_RECORD = 1162,
  P_CPUMASK = 1144,
  P_NOT_LISTED = 1053,  // never listed as changed nor written to files
};

// Kept by param_reset_all(env, 0).
constexpr int reset_kept[] = {1035, 1039, 1110, 1111, 1112, 1113, 1119, 1124, 1127, 1139};

bool in_api_range(int number) { return number > KLV_PARAM_ALL_MIN && number < KLV_PARAM_ALL_MAX; }

int type_of(const param_desc *d) { return d->typeword & PARAM_TYPE_MASK; }

const param_desc *typed(int number, int type) {
  const param_desc *d = param_lookup(number);
  return d && type_of(d) == type ? d : nullptr;
}

int narrow_int(int64_t v) {
  if (v < INT_MIN) return INT_MIN;
  if (v > INT_MAX) return INT_MAX;
  return static_cast<int>(v);
}

void apply_screen(klvenv *env, int on) {
  klvchannel *const chans[] = {env->chan_results, env->chan_warning, env->chan_error};
  for (klvchannel *ch : chans) {
    if (!ch) continue;
    if (on)
      msg_channel_attach_screen(ch);
    else
      msg_channel_detach_screen(ch);
  }
}

void apply_seed(klvenv *env, int seed) {
  env->random_state = env->random_seed = static_cast<uint64_t>(static_cast<int64_t>(seed));
}

// Recording, once on, stays on for the environment: the dispatch is switched
// to the recording array, then the database is created (its failure is
// returned while the dispatch stays switched).
int apply_record(klvenv *env, int value) {
  if (value == 0 || env_is_recording(env)) return 0;
  if (int status = env_install_recording(env)) return status;
  return rec_db_create ? rec_db_create(env) : KLVERR_UNSUPPORTED_OPERATION;
}

}  // namespace

// ---------------------------------------------------------------- typed operations

int param_info_int(klvenv *env, int number, int *dflt, int *min, int *max) {
  const param_desc *d = typed(number, PARAM_TYPE_INT);
  return d ? d->methods->info(d, env, dflt, min, max) : KLVERR_BAD_PARAM_NUM;
}
int param_info_long(klvenv *env, int number, int64_t *dflt, int64_t *min, int64_t *max) {
  const param_desc *d = typed(number, PARAM_TYPE_LONG);
  return d ? d->methods->info(d, env, dflt, min, max) : KLVERR_BAD_PARAM_NUM;
}
int param_info_dbl(klvenv *env, int number, double *dflt, double *min, double *max) {
  const param_desc *d = typed(number, PARAM_TYPE_DOUBLE);
  return d ? d->methods->info(d, env, dflt, min, max) : KLVERR_BAD_PARAM_NUM;
}
int param_info_str(klvenv *env, int number, char *dflt) {
  const param_desc *d = typed(number, PARAM_TYPE_STRING);
  return d ? d->methods->info(d, env, dflt, nullptr, nullptr) : KLVERR_BAD_PARAM_NUM;
}

int param_get_int(klvenv *env, int number, int *out) {
  const param_desc *d = typed(number, PARAM_TYPE_INT);
  return d ? d->methods->get(d, env, out) : KLVERR_BAD_PARAM_NUM;
}
int param_get_long(klvenv *env, int number, int64_t *out) {
  const param_desc *d = typed(number, PARAM_TYPE_LONG);
  return d ? d->methods->get(d, env, out) : KLVERR_BAD_PARAM_NUM;
}
int param_get_dbl(klvenv *env, int number, double *out) {
  const param_desc *d = typed(number, PARAM_TYPE_DOUBLE);
  return d ? d->methods->get(d, env, out) : KLVERR_BAD_PARAM_NUM;
}
int param_get_str(klvenv *env, int number, char *out) {
  const param_desc *d = typed(number, PARAM_TYPE_STRING);
  return d ? d->methods->get(d, env, out) : KLVERR_BAD_PARAM_NUM;
}

int param_set_int(klvenv *env, int number, int value) {
  const param_desc *d = typed(number, PARAM_TYPE_INT);
  if (!d) return KLVERR_BAD_PARAM_NUM;
  if (int status = d->methods->set(d, env, &value)) return status;
  switch (number) {
    case P_SCRIND: apply_screen(env, value); break;
    case P_RECORD: return apply_record(env, value);
    case P_RANDOMSEED: apply_seed(env, value); break;
  }
  return 0;
}
int param_set_long(klvenv *env, int number, int64_t value) {
  const param_desc *d = typed(number, PARAM_TYPE_LONG);
  return d ? d->methods->set(d, env, &value) : KLVERR_BAD_PARAM_NUM;
}
int param_set_dbl(klvenv *env, int number, double value) {
  const param_desc *d = typed(number, PARAM_TYPE_DOUBLE);
  return d ? d->methods->set(d, env, &value) : KLVERR_BAD_PARAM_NUM;
}
int param_set_str(klvenv *env, int number, const char *value) {
  const param_desc *d = typed(number, PARAM_TYPE_STRING);
  if (!d) return KLVERR_BAD_PARAM_NUM;
  if (number == P_CPUMASK) {
    if (int status = text_is_printable(value)) return status;
  }
  return d->methods->set(d, env, value);
}

int param_set_int_if_default(klvenv *env, int number, const int *compare, int value,
                             int *changed) {
  if (changed) *changed = 0;
  const param_desc *d = typed(number, PARAM_TYPE_INT);
  return d ? d->methods->set_if_default(d, env, compare, &value, changed) : 0;
}
int param_set_long_if_default(klvenv *env, int number, const int64_t *compare, int64_t value,
                              int *changed) {
  if (changed) *changed = 0;
  const param_desc *d = typed(number, PARAM_TYPE_LONG);
  return d ? d->methods->set_if_default(d, env, compare, &value, changed) : 0;
}
int param_set_dbl_if_default(klvenv *env, int number, const double *compare, double value,
                             int *changed) {
  if (changed) *changed = 0;
  const param_desc *d = typed(number, PARAM_TYPE_DOUBLE);
  return d ? d->methods->set_if_default(d, env, compare, &value, changed) : 0;
}

bool param_is_default_dbl(klvenv *env, int number, double value) {
  const param_desc *d = typed(number, PARAM_TYPE_DOUBLE);
  return d && d->methods->is_default(d, env, &value);
}

int param_set_to_max(klvenv *env, int number) {
  const param_desc *d = param_lookup(number);
  if (!d || !d->methods->set_max) return KLVERR_BAD_PARAM_NUM;
  d->methods->set_max(d, env);
  return 0;
}

// Value holder large enough for every type's `get`.
union param_value_buffer {
  int i;
  int64_t l;
  double d;
  char s[PARAM_STRING_CAPACITY];
};

static bool desc_is_default(klvenv *env, const param_desc *d) {
  param_value_buffer v;
  if (d->methods->get(d, env, &v) != 0) return false;
  return d->methods->is_default(d, env, &v) != 0;
}

bool param_current_is_default(klvenv *env, int number) {
  const param_desc *d = param_lookup(number);
  return d && desc_is_default(env, d);
}

// ---------------------------------------------------------------- names and types

static int cmp_short(const void *key, const void *elem) {
  return std::strcmp(static_cast<const char *>(key),
                     (*static_cast<const param_desc *const *>(elem))->short_name);
}
static int cmp_long(const void *key, const void *elem) {
  return std::strcmp(static_cast<const char *>(key),
                     (*static_cast<const param_desc *const *>(elem))->long_name);
}

int param_number_by_name(const char *name, int *number) {
  if (!name) return KLVERR_BAD_PARAM_NAME;
  const bool is_long = std::strncmp(name, "KLVPARAM_", 9) == 0;
  const void *hit = bsearch_generic(name, is_long ? param_by_long : param_by_short, 0,
                                    PARAM_PUBLIC_COUNT - 1, sizeof(const param_desc *),
                                    is_long ? cmp_long : cmp_short);
  if (!hit) return KLVERR_BAD_PARAM_NAME;
  if (number) *number = (*static_cast<const param_desc *const *>(hit))->number;
  return 0;
}

static int copy_name(const char *name, char *buffer, int64_t size) {
  if (!buffer || size <= 0) return 0;
  const char *t = name ? name : "";
  const size_t n = std::strlen(t);
  if (static_cast<uint64_t>(size) <= n) {
    buffer[0] = '\0';
    return KLVERR_NEGATIVE_SURPLUS;
  }
  std::memcpy(buffer, t, n + 1);
  return 0;
}

int param_short_name(int number, char *buffer, int64_t size) {
  const param_desc *d = param_lookup(number);
  if (!d) {
    copy_name("", buffer, size);
    return KLVERR_BAD_PARAM_NUM;
  }
  return copy_name(d->short_name, buffer, size);
}
int param_long_name(int number, char *buffer, int64_t size) {
  const param_desc *d = param_lookup(number);
  if (!d) {
    copy_name("", buffer, size);
    return KLVERR_BAD_PARAM_NUM;
  }
  return copy_name(d->long_name, buffer, size);
}

int param_type(int number, int *type) {
  const param_desc *d = param_lookup(number);
  if (!d) return KLVERR_BAD_PARAM_NUM;
  if (type) *type = type_of(d);
  return 0;
}

int param_is_hidden(int number) {
  const param_desc *d = param_lookup(number);
  if (!d) return KLVERR_BAD_PARAM_NUM;
  return (d->typeword & PARAM_HIDDEN) ? 1 : 0;
}

bool param_is_cpumask(int number) { return number == P_CPUMASK; }

int param_is_encoded_str(klvenv *, int number, int *out) {
  if (!out) return KLVERR_NULL_POINTER;
  *out = param_is_cpumask(number) ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------- resetting

int param_reset_all(klvenv *env, int all) {
  for (int k = 0; k < PARAM_TABLE_SIZE; ++k) {
    const param_desc *d = &param_table[k];
    if (param_is_fixed(env, d->number)) continue;
    if (!all) {
      bool kept = false;
      for (int n : reset_kept) kept = kept || n == d->number;
      if (kept) continue;
    }
    d->methods->set_default(d, env);
  }
  apply_screen(env, param_int(env, P_SCRIND));
  apply_seed(env, param_int(env, P_RANDOMSEED));
  return 0;
}

int param_reset_all_api(klvenv *env) { return param_reset_all(env, 1); }

int param_reset_for_tuning(klvenv *env) {
  if (int status = env_check(env, nullptr)) return status;
  return param_reset_all(env, 0);
}

// ---------------------------------------------------------------- changed parameters

static int list_nondefault(klvenv *env, bool public_only, int *count, int *numbers, int space,
                           int *surplus) {
  int64_t total = 0;
  int stored = 0;
  for (int k = 0; k < PARAM_TABLE_SIZE; ++k) {
    const param_desc *d = &param_table[k];
    if (d->number == P_NOT_LISTED) continue;
    if (public_only && ((d->typeword & PARAM_HIDDEN) || param_is_fixed(env, d->number))) continue;
    if (desc_is_default(env, d)) continue;
    if (total < space && numbers) numbers[stored++] = d->number;
    ++total;
  }
  const int64_t s = static_cast<int64_t>(space) - total;
  if (count) *count = stored;
  if (surplus) *surplus = narrow_int(s);
  return s < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

int param_list_changed(klvenv *env, int *count, int *numbers, int space, int *surplus) {
  return list_nondefault(env, true, count, numbers, space, surplus);
}
int param_list_nondefault(klvenv *env, int *count, int *numbers, int space, int *surplus) {
  return list_nondefault(env, false, count, numbers, space, surplus);
}

// ---------------------------------------------------------------- fixed parameters

int param_fix(klvenv *env, int number) {
  if (env->nfixed_params >= env->cap_fixed_params) {
    const int64_t cap = env->cap_fixed_params ? 2 * int64_t(env->cap_fixed_params) : 8;
    if (cap > INT_MAX) return KLVERR_NO_MEMORY;
    const size_t bytes = size_t(cap) * sizeof(int);
    int *grown = static_cast<int *>(env->fixed_params ? env_realloc(env, env->fixed_params, bytes)
                                                      : env_alloc(env, bytes));
    if (!grown) return KLVERR_NO_MEMORY;
    env->fixed_params = grown;
    env->cap_fixed_params = static_cast<int>(cap);
  }
  env->fixed_params[env->nfixed_params++] = number;
  return 0;
}

bool param_is_fixed(const klvenv *env, int number) {
  for (int k = 0; k < env->nfixed_params; ++k)
    if (env->fixed_params[k] == number) return true;
  return false;
}

void param_fixed_free(klvenv *env) {
  env_free_and_null(env, env->fixed_params);
  env->nfixed_params = 0;
  env->cap_fixed_params = 0;
}

// ---------------------------------------------------------------- API adapters

int param_api_set_int(klvenv *env, int number, int value) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  int status = param_set_int(env, number, value);
  if (status != KLVERR_BAD_PARAM_NUM) return status;
  int64_t wide = value;
  if (value >= KLV_BIGINT) wide = KLV_BIGLONG;
  else if (value < -(KLV_BIGINT - 1)) wide = -KLV_BIGLONG;
  return param_set_long(env, number, wide);
}

int param_api_set_long(klvenv *env, int number, int64_t value) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  int type = 0;
  if (param_type(number, &type)) return KLVERR_BAD_PARAM_NUM;
  if (type == PARAM_TYPE_INT) {
    if (value < INT_MIN) return KLVERR_PARAM_TOO_SMALL;
    if (value > INT_MAX) return KLVERR_PARAM_TOO_BIG;
    return param_set_int(env, number, static_cast<int>(value));
  }
  if (type == PARAM_TYPE_LONG) return param_set_long(env, number, value);
  return KLVERR_BAD_PARAM_NUM;
}

int param_api_set_dbl(klvenv *env, int number, double value) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  return param_set_dbl(env, number, value);
}
int param_api_set_str(klvenv *env, int number, const char *value) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  return param_set_str(env, number, value);
}

int param_api_get_int(klvenv *env, int number, int *out) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  int status = param_get_int(env, number, out);
  if (status != KLVERR_BAD_PARAM_NUM) return status;
  int64_t v = 0;
  if ((status = param_get_long(env, number, &v))) return status;
  *out = narrow_int(v);
  return 0;
}

int param_api_get_long(klvenv *env, int number, int64_t *out) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  int type = 0;
  if (param_type(number, &type)) return KLVERR_BAD_PARAM_NUM;
  if (type == PARAM_TYPE_INT) {
    int v = 0;
    int status = param_get_int(env, number, &v);
    if (!status) *out = v;
    return status;
  }
  if (type == PARAM_TYPE_LONG) return param_get_long(env, number, out);
  return KLVERR_BAD_PARAM_NUM;
}

int param_api_get_dbl(klvenv *env, int number, double *out) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  return param_get_dbl(env, number, out);
}
int param_api_get_str(klvenv *env, int number, char *out) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  return param_get_str(env, number, out);
}

int param_api_info_int(klvenv *env, int number, int *dflt, int *min, int *max) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  int status = param_info_int(env, number, dflt, min, max);
  if (status != KLVERR_BAD_PARAM_NUM) return status;
  int64_t ld = 0, lmin = 0, lmax = 0;
  if ((status = param_info_long(env, number, &ld, &lmin, &lmax))) return status;
  if (dflt) *dflt = narrow_int(ld);
  if (min) *min = narrow_int(lmin);
  if (max) *max = narrow_int(lmax);
  return 0;
}

int param_api_info_long(klvenv *env, int number, int64_t *dflt, int64_t *min, int64_t *max) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  int type = 0;
  if (param_type(number, &type)) return KLVERR_BAD_PARAM_NUM;
  if (type == PARAM_TYPE_INT) {
    int id = 0, imin = 0, imax = 0;
    int status = param_info_int(env, number, &id, &imin, &imax);
    if (status) return status;
    if (dflt) *dflt = id;
    if (min) *min = imin;
    if (max) *max = imax;
    return 0;
  }
  if (type == PARAM_TYPE_LONG) return param_info_long(env, number, dflt, min, max);
  return KLVERR_BAD_PARAM_NUM;
}

int param_api_info_dbl(klvenv *env, int number, double *dflt, double *min, double *max) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  return param_info_dbl(env, number, dflt, min, max);
}
int param_api_info_str(klvenv *env, int number, char *dflt) {
  if (!in_api_range(number)) return KLVERR_BAD_PARAM_NUM;
  return param_info_str(env, number, dflt);
}

int param_api_name(klvenv *, int number, char *buffer, int64_t size) {
  if (!in_api_range(number)) {
    copy_name("", buffer, size);
    return KLVERR_BAD_PARAM_NUM;
  }
  return param_short_name(number, buffer, size);
}

int param_api_number(klvenv *, const char *name, int *number) {
  return param_number_by_name(name, number);
}

int param_api_type(klvenv *, int number, int *type) { return param_type(number, type); }

void param_display_state_clear(param_display_state *record) {
  if (record)
    for (int &v : record->values) v = 0;
}

void param_copy_value(klvenv *to, const klvenv *from, int number) {
  const param_desc *d = param_lookup(number);
  if (!d) return;
  switch (d->typeword & PARAM_TYPE_MASK) {
    case PARAM_TYPE_INT: *param_int_slot(to, d) = *param_int_slot(from, d); break;
    case PARAM_TYPE_LONG: *param_long_slot(to, d) = *param_long_slot(from, d); break;
    case PARAM_TYPE_DOUBLE: *param_dbl_slot(to, d) = *param_dbl_slot(from, d); break;
    case PARAM_TYPE_STRING:
      std::memcpy(param_str_slot(to, d), param_str_slot(from, d), PARAM_STRING_CAPACITY);
      break;
  }
}
