// Out-of-line steps of the implementation wrapper frame and the optimizer
// frame around every optimization.
#include "api/frame.h"

#include <cstring>

#include "env/callbacks.h"
#include "env/params.h"
#include "lp/lp.h"
#include "tools/modelasst.h"

// Model-assistance checks belong to the diagnostics subsystem; while it is not
// linked in there is nothing to check.
#pragma weak diag_check_model_before_solve
#pragma weak diag_check_model_after_solve

int api_frame::check_query(const klvlp *lp, klvlp **work) {
  if (!status) status = env_check_lp_query(env_, lp, work);
  return status;
}

int api_frame::check_change(const klvlp *lp) {
  if (!status) status = env_check_lp_change(env_, lp);
  return status;
}

int api_frame::valid(const klvlp *lp) {
  if (!status && !lp_is_valid(lp)) status = KLVERR_NO_PROBLEM;
  return status;
}

int api_frame::single(const klvlp *lp) {
  if (!status && !lp_is_single(lp)) status = KLVERR_NOT_ONE_PROBLEM;
  return status;
}

int api_frame::resolve_query(const klvlp *lp, klvlp **work) {
  // The working problem is the caller's problem unless it has a fixed type.
  if (work) *work = const_cast<klvlp *>(lp);
  if (!status && !lp_resolve_query(lp, work)) status = KLVERR_NO_PROBLEM;
  return status;
}

int api_frame::resolve_action(klvlp *lp, klvlp **work) {
  if (work) *work = lp;
  if (!status && !lp_resolve_action(lp, work)) status = KLVERR_NO_PROBLEM;
  return status;
}

int api_frame::mip_type(const klvlp *lp) {
  if (!status) status = lp_check_mip_type(lp);
  return status;
}

int api_frame::refuse_types(const klvlp *lp, bool mip, bool qp, bool qcp) {
  if (status) return status;
  if (mip && lp_is_mip_type(lp))
    status = KLVERR_NOT_FOR_MIP;
  else if (qp && lp_is_qp_type(lp))
    status = KLVERR_NOT_FOR_QP;
  else if (qcp && lp_is_qcp_type(lp))
    status = KLVERR_NOT_FOR_QCP;
  return status;
}

int api_frame::prepared(klvlp *lp) {
  if (!status) status = problem_check(env_, lp);
  return status;
}

void api_frame::keep(void *block) {
  if (nblocks_ < MAX_BLOCKS) {
    blocks_[nblocks_++] = block;
    return;
  }
  // More scratch than any wrapper takes: refuse rather than lose the block.
  env_free(env_, block);
  status = KLVERR_NO_MEMORY;
}

void *api_frame::scratch(uint64_t bytes) {
  if (status) return nullptr;
  if (!env_ || bytes > (uint64_t)SIZE_MAX - 16) {
    status = env_ ? KLVERR_NO_MEMORY : KLVERR_NO_ENVIRONMENT;
    return nullptr;
  }
  void *p = env_alloc(env_, bytes ? (size_t)bytes : 1);
  if (!p) {
    status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  keep(p);
  return status ? nullptr : p;
}

int64_t *api_frame::scratch64(int64_t n) {
  int64_t *p = scratch_array<int64_t>(n);
  if (p && n > 0) std::memset(p, 0, (size_t)n * sizeof(int64_t));
  return p;
}

int api_frame::scratch_parts(std::initializer_list<mem_size_pair> sizes, void **parts) {
  if (status) return status;
  uint64_t total = 0;
  for (const mem_size_pair &s : sizes) {
    if (s.count < 0) return status = KLVERR_BAD_ARGUMENT;
  }
  if (!mem_size_add(&total, sizes)) return status = KLVERR_NO_MEMORY;  // overflow
  char *block = static_cast<char *>(scratch(total));
  if (!block) return status;
  uint64_t at = 0;
  int i = 0;
  for (const mem_size_pair &s : sizes) {
    parts[i++] = block + at;
    at += mem_round16(s.elem_size * (uint64_t)s.count);
  }
  return 0;
}

const char *api_frame::text(const char *text) {
  if (status || !text) return nullptr;
  const char *out = nullptr;
  char *owned = nullptr;
  status = text_to_utf8(env_, text, &out, &owned);
  if (owned) keep(owned);
  return status ? nullptr : out;
}

const char *api_frame::name(const char *text) {
  const char *out = this->text(text);
  if (!status && text) status = text_is_printable(text);
  return status ? nullptr : out;
}

const char *const *api_frame::names(const char *const *list, int64_t n) {
  if (status || !list) return nullptr;
  if (n < 0) {
    status = KLVERR_BAD_ARGUMENT;
    return nullptr;
  }
  if (nlists_ >= MAX_LISTS) {
    status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  text_utf8_list *l = &lists_[nlists_++];
  status = text_names_to_utf8(env_, list, n, l);
  if (!status) status = text_names_are_printable(list, n);
  return status ? nullptr : l->names;
}

void api_frame::release() {
  for (int i = nlists_ - 1; i >= 0; --i) text_utf8_list_free(env_, &lists_[i]);
  nlists_ = 0;
  for (int i = nblocks_ - 1; i >= 0; --i) env_free_and_null(env_, blocks_[i]);
  nblocks_ = 0;
}

// ---------------------------------------------------------------- optimizer frame

int api_optimizer_prologue(api_frame &f, klvlp *lp) {
  klvenv *env = f.env();
  if (f.status) return f.status;
  if (env_is_top_level(env)) {
    klvchannel *results = nullptr;
    env_get_channels(env, &results, nullptr, nullptr, nullptr);
    if (int st = param_display_nondefault(env, results, 1, 0, nullptr)) return f.fail(st);
  }
  if (diag_check_model_before_solve) {
    if (int st = diag_check_model_before_solve(env, lp)) return f.fail(st);
  }
  if (int st = env_check_callback_mix(env, lp)) return f.fail(st);
  return 0;
}

void api_optimizer_epilogue(api_frame &f, klvlp *lp) {
  if (f.status || !diag_check_model_after_solve) return;
  f.status = diag_check_model_after_solve(f.env(), lp);
}
