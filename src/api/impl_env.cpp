// Environment operations of the exported interface and the exports that are
// implemented directly rather than dispatched.
#include <cstdio>
#include <cstring>

#include "api/frame.h"
#include "util/utf8.h"

extern "C" {

// ---------------------------------------------------------------- direct exports

#define KLV_DIRECT_LAYERS(X) X(KLV) X(KLVS) X(KLVL)

#define KLV_DEFINE_OPEN(P)                                                             \
  KLVAPI KLVENVptr P##openKALVO(int *status_p) { return env_open_default(status_p); }  \
  KLVAPI KLVENVptr P##openKALVOruntime(int *status_p, int, const char *) {             \
    return env_open_default(status_p);                                                 \
  }                                                                                    \
  KLVAPI void P##initialize(void) { env_mark_shared_object(); }                        \
  KLVAPI int P##finalize(void) {                                                       \
    env_global_finit();                                                                \
    return 0;                                                                          \
  }                                                                                    \
  KLVAPI KLVFILEptr P##fopen(const char *filename_str, const char *mode) {             \
    return std::fopen(filename_str, mode);                                             \
  }                                                                                    \
  KLVAPI int P##fclose(KLVFILEptr stream) { return std::fclose(stream); }              \
  KLVAPI int P##fputs(const char *s, KLVFILEptr stream) { return std::fputs(s, stream); }
KLV_DIRECT_LAYERS(KLV_DEFINE_OPEN)
#undef KLV_DEFINE_OPEN

KLVAPI KLVENVptr KLVEopenKALVOallocator(KLVALLOCATOR *allocator, int *status_p) {
  int st = 0;
  klvenv *env = env_create(&st, 1, 1, nullptr, reinterpret_cast<mem_allocator *>(allocator));
  if (status_p) *status_p = st < 0 ? -st : st;
  return env;
}

KLVAPI int KLVEgetThreadNumber(KLVCENVptr env) {
  klvenv *e = env_from_handle(env);
  return e ? e->thread_number : -1;
}

KLVAPI int KLVEsetJNI(KLVENVptr env, void *hook) {
  if (klvenv *e = env_from_handle(env)) e->thread_hook = static_cast<env_thread_hook *>(hook);
  return 0;
}

KLVAPI double KLVEgetbigreal(void) { return KLV_INFBOUND_BIG; }

KLVAPI int KLVEsetnamedef(KLVENVptr, int, const char *) { return 0; }

// ---------------------------------------------------------------- dispatched operations

int klvop_closeKALVO(KLVENVptr *env_p) {
  klvenv *e = nullptr;
  if (env_p) {
    e = api_frame_env(*env_p);
    *env_p = nullptr;
  }
  int st = env_close(&e);
  return st < 0 ? -st : st;
}

int klvop_versionnumber(KLVCENVptr env, int *version_p) {
  if (version_p) *version_p = KLV_VERSION_NUMBER;
  return 0;
}

const char *klvop_version(KLVCENVptr env) {
  klvenv *e = api_frame_env(env);
  if (api_frame_check(e)) return nullptr;
  return e->version_text;
}

const char *klvop_geterrorstring(KLVCENVptr env, int errcode, char *buffer_str) {
  if (errcode < 1 || errcode > 99999 || !buffer_str) return nullptr;
  if (!error_string(errcode, buffer_str)) return nullptr;
  klvenv *e = api_frame_env(env);
  if (e && env_is_valid(e) && text_from_utf8_inplace(e, buffer_str) != 0) return nullptr;
  return buffer_str;
}

int klvop_Ehasvmconfig(KLVCENVptr env, int *hasvmconfig_p) {
  klvenv *e = api_frame_env(env);
  int st = api_frame_check(e);
  if (!st && !hasvmconfig_p) st = KLVERR_NULL_POINTER;
  if (!st) st = env_has_vmc(e, hasvmconfig_p);
  return api_reported(e, st);
}

}  // extern "C"
