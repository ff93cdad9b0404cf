// The implementation wrapper frame: the steps every wrapper behind a dispatch
// slot takes, shared by the three layers.
//
//   1. internal environment from the handle (both magic words);
//   2. environment check (plain, with problem, callback-tolerant, the combined
//      query and change checks);
//   3. problem checks (valid, single, resolve, MIP type, type refusals,
//      prepared);
//   4. argument checks (negative counts 1003, null pointers 1004, index
//      ranges with the exported name of the caller's layer);
//   5. widening of 32-bit begin arrays and 64-bit scratch for outputs;
//   6. names to NFC UTF-8, then the control-character test of the caller's
//      texts (1236);
//   7. the core call (the wrapper's own code);
//   8. narrowing of 64-bit outputs into the caller's 32-bit variables
//      (1810), run after success and after 1207;
//   9. every scratch block freed on every path (the frame's destructor);
//  10. the result: reported once, silent, value, or pointer with status.
//
// Every step is a member of api_frame that does nothing once a step has
// failed, so a wrapper reads as the list of its steps:
//
//   api_frame f(env);
//   f.check(lp); f.valid(lp); f.single(lp); f.nonnegative(ccnt);
//   const int64_t *beg = f.widen(cmatbeg, ccnt);
//   const char *const *names = f.names(colname, ccnt);
//   if (f.ok()) f.status = lp_add_cols(f.env(), lp, ...);
//   return f.reported();
//
// The layer types (api_layer_plain, api_layer_s, api_layer_l) carry the
// widths of KLVNNZ, KLVCNT and KLVSIZE and the exported-name prefix, so one
// template serves the three layers of an operation.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "api_impl_decls.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "kalvo.h"
#include "util/check.h"
#include "util/text.h"
#include "util/utf8.h"

struct klvlp;

// The internal environment behind a handle when both magic words match.
inline klvenv *api_frame_env(const void *handle) { return env_from_handle(handle); }

// Environment check without problem; 1804 counts as success when tolerant.
inline int api_frame_check(klvenv *env, bool callback_tolerant = false) {
  int st = env_check(env, nullptr);
  if (callback_tolerant && st == KLVERR_IN_INFOCALLBACK) st = 0;
  return st;
}

// Result conventions.
inline int api_reported(klvenv *env, int status) {
  if (status) error_report(env, &status);
  return status;
}
inline int api_silent(int status) { return status < 0 ? -status : status; }
// Surplus convention: 1207 with a space of 0 is returned without a message.
inline int api_reported_surplus(klvenv *env, int status, int64_t space) {
  if (status == KLVERR_NEGATIVE_SURPLUS && space == 0) return status;
  return api_reported(env, status);
}

// Step 6 for wrappers that keep their own status: one name or a list of names
// converted to NFC UTF-8 for the length of a call (freed by the destructor);
// convert() then tests the caller's text for control characters (1236).  A
// null name or list stays null.
struct api_name_in {
  klvenv *env;
  const char *text = nullptr;
  char *owned = nullptr;
  explicit api_name_in(klvenv *e) : env(e) {}
  ~api_name_in() {
    if (env) env_free_and_null(env, owned);
  }
  api_name_in(const api_name_in &) = delete;
  api_name_in &operator=(const api_name_in &) = delete;
  int convert(const char *given) {
    if (!given) return 0;
    int st = text_to_utf8(env, given, &text, &owned);
    if (!st) st = text_is_printable(given);
    return st;
  }
};
struct api_names_in {
  klvenv *env;
  text_utf8_list list{};
  const char *const *names = nullptr;
  explicit api_names_in(klvenv *e) : env(e) {}
  ~api_names_in() {
    if (env) text_utf8_list_free(env, &list);
  }
  api_names_in(const api_names_in &) = delete;
  api_names_in &operator=(const api_names_in &) = delete;
  int convert(const char *const *given, int64_t n) {
    if (!given) return 0;
    if (n < 0) return KLVERR_BAD_ARGUMENT;
    int st = text_names_to_utf8(env, given, n, &list);
    if (!st) st = text_names_are_printable(given, n);
    if (!st) names = list.names;
    return st;
  }
};

// ---------------------------------------------------------------- layers

// Widths of the layer-dependent API types and the prefix of the exported names.
struct api_layer_plain {
  static constexpr int base = 0;
  static constexpr const char *prefix = "KLV";
  using nnz_t = int;
  using cnt_t = int;
  using size_t_ = int;
};
struct api_layer_s {
  static constexpr int base = 12;
  static constexpr const char *prefix = "KLVS";
  using nnz_t = int;
  using cnt_t = KLVLONG;
  using size_t_ = KLVLONG;
};
struct api_layer_l {
  static constexpr int base = 24;
  static constexpr const char *prefix = "KLVL";
  using nnz_t = KLVLONG;
  using cnt_t = KLVLONG;
  using size_t_ = KLVLONG;
};

// Exported name of an operation in a layer, for the messages a wrapper prints
// itself: api_name<api_layer_s>("getcols") is "KLVSgetcols"; with extended
// set, api_name<api_layer_s>("getfoo", true) is "KLVSEgetfoo".
template <class Layer> struct api_name {
  char text[80];
  explicit api_name(const char *op, bool extended = false) {
    std::snprintf(text, sizeof text, "%s%s%s", Layer::prefix, extended ? "E" : "", op);
  }
  operator const char *() const { return text; }
};

// True for the 32-bit integer types that a wrapper widens or narrows.
template <class T> inline constexpr bool api_is_int32 = sizeof(T) == 4 && std::is_integral_v<T>;
template <class T> inline constexpr bool api_is_int64 = sizeof(T) == 8 && std::is_integral_v<T>;

// ---------------------------------------------------------------- frame

class api_frame {
 public:
  explicit api_frame(const void *handle) : env_(api_frame_env(handle)) {}
  // A frame around an environment that the caller already resolved.
  explicit api_frame(klvenv *env, int) : env_(env) {}
  api_frame(const api_frame &) = delete;
  api_frame &operator=(const api_frame &) = delete;
  ~api_frame() { release(); }

  klvenv *env() const { return env_; }
  // 0, or the first failure (negative: already printed).
  int status = 0;
  bool ok() const { return status == 0; }
  // Records a failure unless one is already recorded; returns the status.
  int fail(int code) {
    if (!status) status = code;
    return status;
  }

  // ------------------------------------------------------------ step 2
  // The environment check without or with the problem (1002, 1804, 1806).
  int check(const void *object = nullptr) {
    if (!status) status = env_check(env_, object);
    return status;
  }
  // The same, with 1804 counted as success.
  int check_tolerant(const void *object = nullptr) {
    if (!status) {
      status = env_check(env_, object);
      if (status == KLVERR_IN_INFOCALLBACK) status = 0;
    }
    return status;
  }
  // env_check_lp_query: the environment steps, then the resolved problem
  // (1009); *work receives the problem that holds the data.
  int check_query(const klvlp *lp, klvlp **work);
  // E (E' when tolerant) and Q: the problem that answers a query, or null
  // with the status set.
  klvlp *query_problem(const klvlp *lp, bool tolerant = false) {
    klvlp *w = const_cast<klvlp *>(lp);
    if (tolerant)
      check_tolerant(lp);
    else
      check(lp);
    resolve_query(lp, &w);
    return ok() ? w : nullptr;
  }
  // env_check_lp_change: the environment steps, 1009 and 1023.
  int check_change(const klvlp *lp);

  // ------------------------------------------------------------ step 3
  int valid(const klvlp *lp);                         // 1009
  int single(const klvlp *lp);                        // 1023
  int resolve_query(const klvlp *lp, klvlp **work);   // 1009
  int resolve_action(klvlp *lp, klvlp **work);        // 1009
  int mip_type(const klvlp *lp);                      // 3003
  // Type refusals in this order: a MIP 1017, a QP 1018, a QCP 1031.
  int refuse_types(const klvlp *lp, bool mip, bool qp, bool qcp);
  int prepared(klvlp *lp);                            // problem_check

  // ------------------------------------------------------------ step 4
  int nonnegative(int64_t n) {
    if (!status && n < 0) status = KLVERR_BAD_ARGUMENT;
    return status;
  }
  int required(const void *p) {
    if (!status && !p) status = KLVERR_NULL_POINTER;
    return status;
  }
  // begin and end against 0 .. count-1, with the 'begin' and 'end' messages
  // naming `name`; 1200 after the message(s).
  int range(const char *name, int64_t begin, int64_t end, int64_t count) {
    if (!status && !range_check(env_, name, begin, end, 0, count)) status = KLVERR_INDEX_RANGE;
    return status;
  }

  // ------------------------------------------------------------ step 5
  // A begin array going in: a 32-bit array is copied into 64-bit scratch of n
  // entries; a 64-bit array is handed on as it is.  Null stays null.
  template <class T> const int64_t *widen(const T *in, int64_t n) {
    static_assert(api_is_int32<T> || api_is_int64<T>);
    if (status || !in) return nullptr;
    if constexpr (api_is_int64<T>) {
      return reinterpret_cast<const int64_t *>(in);
    } else {
      int64_t *out = nullptr;
      status = mem_widen_int_array(env_, &out, reinterpret_cast<const int *>(in), n);
      if (!status) keep(out);
      return out;
    }
  }
  // An array the core fills with 64-bit values: scratch of n entries for a
  // caller's 32-bit array (narrowed back by narrow), the caller's array
  // itself when it is 64-bit.  Null stays null.
  template <class T> int64_t *out64(T *caller, int64_t n) {
    static_assert(api_is_int32<T> || api_is_int64<T>);
    if (status || !caller) return nullptr;
    if constexpr (api_is_int64<T>)
      return reinterpret_cast<int64_t *>(caller);
    else
      return scratch64(n);
  }
  // n zeroed 64-bit values of scratch (at least one), freed with the frame.
  int64_t *scratch64(int64_t n);
  // Step 8 for an array of out64: copies n values into the caller's 32-bit
  // array with saturation (1810 replaces the status).  Runs after success and
  // after 1207; nothing to do for a 64-bit caller array.
  template <class T> void narrow(T *caller, const int64_t *scratch, int64_t n) {
    if constexpr (api_is_int32<T>) {
      if (!narrowing() || !caller || !scratch) return;
      bool over = false;
      for (int64_t i = 0; i < n; i++) {
        int v;
        if (util_int64_to_int(scratch[i], &v)) over = true;
        caller[i] = v;
      }
      if (over) status = KLVERR_OVERFLOW;
    }
  }
  // Step 8 for one value: stores a 64-bit count or surplus into the caller's
  // variable of its layer's width (util_int64_to_int for a 32-bit one).
  template <class T> void store(T *caller, int64_t value) {
    if (!narrowing() || !caller) return;
    if constexpr (api_is_int32<T>) {
      int v;
      if (util_int64_to_int(value, &v)) status = KLVERR_OVERFLOW;
      *caller = v;
    } else {
      *caller = static_cast<T>(value);
    }
  }
  // True while step 8 runs: after success and after 1207.
  bool narrowing() const { return status == 0 || status == KLVERR_NEGATIVE_SURPLUS; }
  // n bytes of scratch on the environment's allocator, freed with the frame
  // (1001 on failure or overflow).
  void *scratch(uint64_t bytes);
  // Several arrays in one block: each part rounded to 16 bytes
  // (mem_size_add); parts[i] receives the start of part i.
  int scratch_parts(std::initializer_list<mem_size_pair> sizes, void **parts);
  template <class T> T *scratch_array(int64_t n) {
    if (status) return nullptr;
    if (n < 0) {
      status = KLVERR_BAD_ARGUMENT;
      return nullptr;
    }
    uint64_t bytes = 0;
    if (!mem_size_add(&bytes, {{sizeof(T), n}})) {
      status = KLVERR_NO_MEMORY;
      return nullptr;
    }
    return static_cast<T *>(scratch(bytes));
  }

  // ------------------------------------------------------------ step 6
  // One name: converted to NFC UTF-8 (1001, 1235, 1810), then the caller's
  // text is tested for control characters (1236).  Null stays null.
  const char *name(const char *text);
  // The first n entries of an array of names (null entries stay null, a null
  // array stays null).
  const char *const *names(const char *const *list, int64_t n);
  // The conversion without the control-character test (message texts).
  const char *text(const char *text);

  // ------------------------------------------------------------ step 10
  // Reported: a non-zero status is printed once and returned positive.
  int reported() {
    release();
    if (!status) return 0;
    if (!env_) return std::abs(status);
    error_report(env_, &status);
    return status;
  }
  // Reported, except 1207 with a space of 0 (the size query of a caller).
  int reported_surplus(int64_t space) {
    if (status == KLVERR_NEGATIVE_SURPLUS && space == 0) {
      release();
      return status;
    }
    return reported();
  }
  // Silent: the absolute value, nothing printed.
  int silent() {
    release();
    return std::abs(status);
  }
  // Value: the failure is reported and `failed` returned; otherwise the value,
  // narrowed to R where R is 32-bit (1810 message and saturation,
  // error_check_int32).
  template <class R> R value(int64_t v, R failed = 0) {
    if (status) {
      reported();
      return failed;
    }
    release();
    if constexpr (api_is_int32<R>)
      return static_cast<R>(error_check_int32(env_, v));
    else
      return static_cast<R>(v);
  }
  // Pointer with status: reported; the status (0 or positive) through the
  // caller's variable; the object or null.
  template <class P> P pointer(P object, int *status_p) {
    int st = reported();
    if (status_p) *status_p = st;
    return st ? nullptr : object;
  }

  // Frees every scratch block and converted name now (also done by the
  // destructor).
  void release();

 private:
  static constexpr int MAX_BLOCKS = 12;
  static constexpr int MAX_LISTS = 4;
  void keep(void *block);

  klvenv *env_;
  void *blocks_[MAX_BLOCKS] = {};
  int nblocks_ = 0;
  text_utf8_list lists_[MAX_LISTS] = {};
  int nlists_ = 0;
};

// ---------------------------------------------------------------- optimizer frame

// The steps around an optimization (after the wrapper's own checks):
// the non-default parameters at the top level, the model-assistance check
// before, the callback-mix check (1060), `run` (the conversions and the
// trampoline), the model-assistance check after success.  The status ends
// up in the frame; the wrapper then reports it.
int api_optimizer_prologue(api_frame &f, klvlp *lp);
void api_optimizer_epilogue(api_frame &f, klvlp *lp);
template <class Run> int api_optimize(api_frame &f, klvlp *lp, Run &&run) {
  if (f.status) return f.status;
  if (api_optimizer_prologue(f, lp)) return f.status;
  f.status = run();
  api_optimizer_epilogue(f, lp);
  return f.status;
}
