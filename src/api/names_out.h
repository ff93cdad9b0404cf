// Names of a range of items handed out in the API encoding: the core writes
// them in UTF-8 into scratch of the frame, and they are converted into the
// caller's array and store with the surplus rule of the name queries.
#pragma once
#include <cstdint>

#include "api/frame.h"
#include "kalvo.h"
#include "util/utf8.h"

// `core` is called as core(env, problem, names, store, store size, &surplus,
// begin, end) when the frame is still good.
template <class Size, class Core>
int api_names_out(api_frame &f, klvlp *w, char **names, char *store, int64_t space,
                  Size *surplus_p, int begin, int end, Core core) {
  const int64_t n = end >= begin ? (int64_t)end - begin + 1 : 0;
  char **inames = nullptr;
  char *istore = nullptr;
  int64_t istore_size = 0;
  if (f.ok() && names && space != 0) {
    inames = f.scratch_array<char *>(n);
    istore_size = 4 * ((space > 0 ? space : 0) + 10 * n);
    if (istore_size > 0) istore = f.scratch_array<char>(istore_size);
  }
  int64_t isur = 0;
  if (f.ok()) f.status = core(f.env(), w, inames, istore, istore ? istore_size : 0, &isur, begin, end);
  if (f.narrowing()) {
    int64_t surplus = 0;
    const bool have = inames && istore && isur >= 0;
    int st = text_names_from_utf8(f.env(), names, store, space, &surplus, have ? inames : nullptr, n,
                                  have ? istore : nullptr, istore ? istore_size : 0, isur);
    if (names && !have)
      for (int64_t k = 0; k < n; k++) names[k] = nullptr;
    f.status = st;
    if (!st || st == KLVERR_NEGATIVE_SURPLUS) f.store(surplus_p, surplus);
  }
  return f.reported_surplus(space);
}

// One name (problem, objective, piecewise-linear constraint) handed out in
// the API encoding with its surplus, after the checks E and Q: the core
// writes the UTF-8 name into scratch of 4 x size + 40 bytes, called as
// core(env, problem, buffer, size, &surplus); without a buffer it answers a
// size query (or 1004 for a length that is not 0).
template <class Size, class Core>
int api_single_name_out(KLVCENVptr env, KLVCLPptr lp, char *buf, Size bufspace, Size *surplus_p,
                        Core core) {
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = f.query_problem(lp);
  const int64_t space = bufspace;
  const int64_t scratch_size = 4 * space + 40;
  char *utf8 = nullptr;
  if (f.ok() && space != 0 && buf && scratch_size > 0)
    utf8 = static_cast<char *>(f.scratch((uint64_t)scratch_size));
  int64_t isur = 0;
  if (f.ok())
    f.status = utf8 ? core(f.env(), w, utf8, scratch_size, &isur)
                    : core(f.env(), w, nullptr, buf ? 0 : space, &isur);
  if (f.narrowing()) {
    int64_t surplus = 0;
    const bool converted = utf8 && isur >= 0;
    int st = text_from_utf8(f.env(), buf, space, &surplus, converted ? utf8 : nullptr,
                            utf8 ? scratch_size : 0, isur);
    f.status = st;
    if (!st || st == KLVERR_NEGATIVE_SURPLUS) f.store(surplus_p, surplus);
  }
  return f.reported_surplus(space);
}
