// Parameter operations of the exported interface: typed get, set and info by
// number, names, numbers and types, defaults, the list of changed parameters,
// fixed parameters and parameter files.
#include <cstring>

#include "api/frame.h"
#include "env/params.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

constexpr int64_t SCRATCH_SIZE = 2088;  // internal UTF-8 copy of a name or value
constexpr int64_t API_TEXT_SIZE = KLV_STR_PARAM_MAX;

// Frame of the typed operations: environment check, then the fixed list.
int param_frame(klvenv *env, int number) {
  if (int st = api_frame_check(env)) return st;
  if (param_is_fixed(env, number)) return KLVERR_BAD_PARAM_NUM;
  return 0;
}

// Hands an internal UTF-8 text to the caller's buffer of KLV_STR_PARAM_MAX
// bytes in the API encoding.
int text_out(klvenv *env, char *dest, const char *utf8) {
  const int64_t used = static_cast<int64_t>(std::strlen(utf8)) + 1;
  return text_from_utf8(env, dest, API_TEXT_SIZE, nullptr, utf8, SCRATCH_SIZE,
                        SCRATCH_SIZE - used);
}

// A string value read into scratch and converted for the CPU mask; every other
// string parameter is copied directly.
template <class Read> int string_out(klvenv *env, int number, char *dest, Read read) {
  if (!param_is_cpumask(number)) return read(dest);
  char scratch[SCRATCH_SIZE];
  scratch[0] = '\0';
  int st = read(scratch);
  if (!st) st = text_out(env, dest, scratch);
  return st;
}

// Frame of the typed operations: environment, fixed number, then the
// required pointer (`have_required` false gives 1004), then the core.
template <class Core> int typed_op(KLVCENVptr h, int number, bool have_required, Core core) {
  klvenv *env = api_frame_env(h);
  int st = param_frame(env, number);
  if (!st && !have_required) st = KLVERR_NULL_POINTER;
  if (!st) st = core(env);
  return api_reported(env, st);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- get

int klvop_getintparam(KLVCENVptr h, int number, KLVINT *value_p) {
  return typed_op(h, number, value_p != nullptr,
                  [&](klvenv *env) { return param_api_get_int(env, number, value_p); });
}
int klvop_getlongparam(KLVCENVptr h, int number, KLVLONG *value_p) {
  return typed_op(h, number, value_p != nullptr, [&](klvenv *env) {
    int64_t v = 0;
    int st = param_api_get_long(env, number, &v);
    if (!st) *value_p = v;
    return st;
  });
}
int klvop_getdblparam(KLVCENVptr h, int number, double *value_p) {
  return typed_op(h, number, value_p != nullptr,
                  [&](klvenv *env) { return param_api_get_dbl(env, number, value_p); });
}
int klvop_getstrparam(KLVCENVptr h, int number, char *value_str) {
  return typed_op(h, number, value_str != nullptr, [&](klvenv *env) {
    return string_out(env, number, value_str,
                      [&](char *out) { return param_api_get_str(env, number, out); });
  });
}

// ---------------------------------------------------------------- info

int klvop_infointparam(KLVCENVptr h, int number, KLVINT *d, KLVINT *lo, KLVINT *hi) {
  return typed_op(h, number, true,
                  [&](klvenv *env) { return param_api_info_int(env, number, d, lo, hi); });
}
int klvop_infolongparam(KLVCENVptr h, int number, KLVLONG *d, KLVLONG *lo, KLVLONG *hi) {
  return typed_op(h, number, true, [&](klvenv *env) {
    int64_t vd = 0, vlo = 0, vhi = 0;
    int st = param_api_info_long(env, number, &vd, &vlo, &vhi);
    if (!st) {
      if (d) *d = vd;
      if (lo) *lo = vlo;
      if (hi) *hi = vhi;
    }
    return st;
  });
}
int klvop_infodblparam(KLVCENVptr h, int number, double *d, double *lo, double *hi) {
  return typed_op(h, number, true,
                  [&](klvenv *env) { return param_api_info_dbl(env, number, d, lo, hi); });
}
int klvop_infostrparam(KLVCENVptr h, int number, char *defvalue_str) {
  return typed_op(h, number, defvalue_str != nullptr, [&](klvenv *env) {
    return string_out(env, number, defvalue_str,
                      [&](char *out) { return param_api_info_str(env, number, out); });
  });
}

// ---------------------------------------------------------------- set

int klvop_setintparam(KLVENVptr h, int number, KLVINT value) {
  return typed_op(h, number, true,
                  [&](klvenv *env) { return param_api_set_int(env, number, value); });
}
int klvop_setlongparam(KLVENVptr h, int number, KLVLONG value) {
  return typed_op(h, number, true,
                  [&](klvenv *env) { return param_api_set_long(env, number, value); });
}
int klvop_setdblparam(KLVENVptr h, int number, double value) {
  return typed_op(h, number, true,
                  [&](klvenv *env) { return param_api_set_dbl(env, number, value); });
}
int klvop_setstrparam(KLVENVptr h, int number, char const *value) {
  return typed_op(h, number, value != nullptr, [&](klvenv *env) {
    int st = 0;
    if (param_is_cpumask(number)) {
      const char *utf8 = nullptr;
      char *owned = nullptr;
      st = text_to_utf8(env, value, &utf8, &owned);
      if (!st) st = text_is_printable(value);
      if (!st) st = param_api_set_str(env, number, utf8);
      env_free_and_null(env, owned);
      return st;
    }
    st = text_is_printable(value);
    if (!st) st = param_api_set_str(env, number, value);
    return st;
  });
}

int klvop_setdefaults(KLVENVptr h) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st) st = param_reset_all_api(env);
  return api_silent(st);
}

// ---------------------------------------------------------------- names, numbers and types

int klvop_getparamname(KLVCENVptr h, int number, char *name_str) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st && !name_str) st = KLVERR_NULL_POINTER;
  if (!st) {
    char scratch[SCRATCH_SIZE];
    scratch[0] = '\0';
    st = param_api_name(env, number, scratch, SCRATCH_SIZE);
    if (st == 0 || st == KLVERR_NEGATIVE_SURPLUS) {
      if (int cs = text_out(env, name_str, scratch)) st = cs;
    } else {
      name_str[0] = '\0';
    }
  }
  return api_reported(env, st);
}

int klvop_getparamnum(KLVCENVptr h, char const *name_str, int *whichparam_p) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st && (!whichparam_p || !name_str)) st = KLVERR_NULL_POINTER;
  if (!st) {
    const char *utf8 = nullptr;
    char *owned = nullptr;
    st = text_to_utf8(env, name_str, &utf8, &owned);
    if (!st) st = text_is_printable(name_str);
    int number = 0;
    if (!st) st = param_api_number(env, utf8, &number);
    if (!st && param_is_fixed(env, number)) st = KLVERR_BAD_PARAM_NUM;
    if (!st) *whichparam_p = number;
    env_free_and_null(env, owned);
  }
  return api_reported(env, st);
}

int klvop_getparamtype(KLVCENVptr h, int number, int *paramtype) {
  return typed_op(h, number, paramtype != nullptr,
                  [&](klvenv *env) { return param_api_type(env, number, paramtype); });
}

// ---------------------------------------------------------------- changed parameters

int klvop_getchgparam(KLVCENVptr h, int *cnt_p, int *paramnum, int pspace, int *surplus_p) {
  if (surplus_p) *surplus_p = 0;
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st && pspace < 0) st = KLVERR_BAD_ARGUMENT;
  if (!st && (!cnt_p || !surplus_p || (pspace > 0 && !paramnum))) st = KLVERR_NULL_POINTER;
  if (!st) st = param_list_changed(env, cnt_p, paramnum, pspace, surplus_p);
  return api_reported_surplus(env, st, pspace);
}

// ---------------------------------------------------------------- files

int klvop_readcopyparam(KLVENVptr h, char const *filename_str) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st && !filename_str) st = KLVERR_NULL_POINTER;
  if (!st) st = paramfile_read_path(env, filename_str);
  return api_reported(env, st);
}

int klvop_writeparam(KLVCENVptr h, char const *filename_str) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st) st = paramfile_write_path(env, filename_str);
  return api_reported(env, st);
}

// ---------------------------------------------------------------- extended group

int klvop_Efixparam(KLVENVptr h, int paramnum) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st) st = param_fix(env, paramnum);
  return api_reported(env, st);
}

int klvop_Eencodedstrparam(KLVCENVptr h, int paramnum, int *isencoded_p) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st) st = param_is_encoded_str(env, paramnum, isencoded_p);
  return api_reported(env, st);
}

int klvop_Ewriteparam(KLVCENVptr h, char const *filename_str) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st) st = paramfile_write(env, filename_str);
  return api_reported(env, st);
}

int klvop_Ewriteparamdev(KLVCENVptr h, char const *filename_str, KLVIODEVICE *device) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st && !device) st = KLVERR_NULL_POINTER;
  if (!st) st = paramfile_write_dev(env, filename_str, device);
  return api_reported(env, st);
}

// Not dispatched: reads a parameter file held in memory.
KLVAPI int KLVEreadcopyparam(KLVENVptr h, char const *filename_str, KLVBYTE const *buffer,
                             KLVLONG length) {
  klvenv *env = api_frame_env(h);
  int st = api_frame_check(env);
  if (!st && !filename_str) st = KLVERR_NULL_POINTER;
  if (!st) st = paramfile_read_buffer(env, filename_str, buffer, length);
  return api_reported(env, st);
}

}  // extern "C"
