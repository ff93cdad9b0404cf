// The quadratic-constraint store of a problem: adding, reading and copying
// quadratic constraints.
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "qp/qp.h"

namespace {

// One block for the record and its arrays; the arrays are left unfilled.
qcp_constr *constr_alloc(klvenv *env, int linnz, int64_t quadnz) {
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(qcp_constr), 1},
                            {sizeof(int), linnz},
                            {sizeof(double), linnz},
                            {sizeof(int), quadnz},
                            {sizeof(int), quadnz},
                            {sizeof(double), quadnz}}))
    return nullptr;
  auto *base = (char *)env_alloc(env, (size_t)size);
  if (!base) return nullptr;
  auto *c = (qcp_constr *)base;
  std::memset(c, 0, sizeof *c);
  c->linnz = linnz;
  c->quadnz = quadnz;
  uint64_t at = mem_round16(sizeof(qcp_constr));
  auto take = [&](uint64_t bytes) {
    char *p = bytes ? base + at : nullptr;
    at += mem_round16(bytes);
    return p;
  };
  c->linind = (int *)take(sizeof(int) * (uint64_t)linnz);
  c->linval = (double *)take(sizeof(double) * (uint64_t)linnz);
  c->quadrow = (int *)take(sizeof(int) * (uint64_t)quadnz);
  c->quadcol = (int *)take(sizeof(int) * (uint64_t)quadnz);
  c->quadval = (double *)take(sizeof(double) * (uint64_t)quadnz);
  return c;
}

// Room for at least n constraint pointers: max(n, (n + 10) * 1.2), new slots null.
int store_reserve(klvenv *env, qcp_store *s, int n) {
  if (n <= s->capacity) return 0;
  int64_t cap = (int64_t)((double)(n + 10) * 1.2);
  if (cap < n) cap = n;
  if (cap > INT32_MAX) cap = INT32_MAX;
  auto *p = (void **)(s->constraints ? env_realloc(env, s->constraints, (size_t)cap * sizeof(void *))
                                     : env_alloc(env, (size_t)cap * sizeof(void *)));
  if (!p) return KLVERR_NO_MEMORY;
  for (int64_t i = s->capacity; i < cap; i++) p[i] = nullptr;
  s->constraints = p;
  s->capacity = (int)cap;
  return 0;
}

// Gives the store a name set holding default names for its constraints.
int ensure_names(klvenv *env, qcp_store *s) {
  if (s->names) return 0;
  int st = 0;
  s->names = nameset_create(env_allocator(env), s->count + 1, 16 * (int64_t)s->count + 16, 'q', 1, &st);
  if (!s->names) return st ? st : KLVERR_NO_MEMORY;
  if (s->count > 0) st = nameset_add(env_allocator(env), s->names, s->count, nullptr);
  if (st) nameset_free(env_allocator(env), &s->names);
  return st;
}

}  // namespace

const qcp_constr *qcp_constraint_at(const klvlp *lp, int index) {
  if (!lp || !lp->qcp || index < 0 || index >= lp->qcp->count || !lp->qcp->constraints) return nullptr;
  return (const qcp_constr *)lp->qcp->constraints[index];
}

int qcp_add_constraint(klvenv *env, klvlp *lp, int linnz, int quadnz, double rhs, int sense,
                       const int *linind, const double *linval, const int *quadrow,
                       const int *quadcol, const double *quadval, const char *name) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  if (linnz < 0 || quadnz < 0) return KLVERR_BAD_ARGUMENT;
  if ((linnz > 0 && (!linind || !linval)) || (quadnz > 0 && (!quadrow || !quadcol || !quadval)))
    return KLVERR_NULL_POINTER;
  if (sense != 'L' && sense != 'G' && sense != 'E') return KLVERR_BAD_ARGUMENT;
  const int n = lp->data->ncols;
  for (int k = 0; k < linnz; k++)
    if (linind[k] < 0 || linind[k] >= n) return KLVERR_INDEX_RANGE;
  for (int k = 0; k < quadnz; k++)
    if (quadrow[k] < 0 || quadrow[k] >= n || quadcol[k] < 0 || quadcol[k] >= n) return KLVERR_INDEX_RANGE;

  const bool fresh = lp->qcp == nullptr;
  if (fresh) {
    lp->qcp = (qcp_store *)env_calloc(env, 1, sizeof(qcp_store));
    if (!lp->qcp) return KLVERR_NO_MEMORY;
  }
  qcp_store *s = lp->qcp;
  const bool named = name && name[0];
  const bool had_names = s->names != nullptr;
  qcp_constr *c = nullptr;
  int st = s->count == INT32_MAX ? KLVERR_NO_MEMORY : 0;
  if (!st) st = store_reserve(env, s, s->count + 1);
  if (!st && named) st = ensure_names(env, s);
  if (!st) {
    c = constr_alloc(env, linnz, quadnz);
    if (!c) st = KLVERR_NO_MEMORY;
  }
  if (!st && s->names) st = nameset_add(env_allocator(env), s->names, 1, named ? &name : nullptr);
  if (st) {
    env_free_and_null(env, c);
    if (!had_names) nameset_free(env_allocator(env), &s->names);
    if (fresh) qcp_free_problem_constraints(env, lp);
    return st;
  }
  c->rhs = rhs;
  c->sense = (char)sense;
  if (linnz > 0) {
    std::memcpy(c->linind, linind, sizeof(int) * (size_t)linnz);
    std::memcpy(c->linval, linval, sizeof(double) * (size_t)linnz);
  }
  if (quadnz > 0) {
    std::memcpy(c->quadrow, quadrow, sizeof(int) * (size_t)quadnz);
    std::memcpy(c->quadcol, quadcol, sizeof(int) * (size_t)quadnz);
    std::memcpy(c->quadval, quadval, sizeof(double) * (size_t)quadnz);
  }
  s->constraints[s->count++] = c;
  detclock_charge(env_clock(env), (uint64_t)linnz + (uint64_t)quadnz + 1);
  lp_discard_derived(env, lp, LPCHG_QUAD);
  lp_set_type_from_data(lp);
  return 0;
}

int qcp_get_constraint(klvenv *env, klvlp *lp, int *linnz, int *quadnz, double *rhs, char *sense,
                       int *linind, double *linval, int linspace, int *linsurplus, int *quadrow,
                       int *quadcol, double *quadval, int quadspace, int *quadsurplus, int which) {
  if (!lp_is_valid(lp)) return KLVERR_NO_PROBLEM;
  const qcp_constr *c = qcp_constraint_at(lp, which);
  if (!c) return KLVERR_INDEX_RANGE;
  if (c->quadnz > INT32_MAX) return KLVERR_LIMITS_TOO_BIG;
  const int qn = (int)c->quadnz;
  if (linnz) *linnz = c->linnz;
  if (quadnz) *quadnz = qn;
  if (rhs) *rhs = c->rhs;
  if (sense) *sense = c->sense;
  if (linspace < 0) linspace = 0;
  if (quadspace < 0) quadspace = 0;
  if (linsurplus) *linsurplus = linspace - c->linnz;
  if (quadsurplus) *quadsurplus = quadspace - qn;
  if (linspace < c->linnz || quadspace < qn) return KLVERR_NEGATIVE_SURPLUS;
  if (c->linnz > 0) {
    if (linind) std::memcpy(linind, c->linind, sizeof(int) * (size_t)c->linnz);
    if (linval) std::memcpy(linval, c->linval, sizeof(double) * (size_t)c->linnz);
  }
  if (qn > 0) {
    if (quadrow) std::memcpy(quadrow, c->quadrow, sizeof(int) * (size_t)qn);
    if (quadcol) std::memcpy(quadcol, c->quadcol, sizeof(int) * (size_t)qn);
    if (quadval) std::memcpy(quadval, c->quadval, sizeof(double) * (size_t)qn);
  }
  detclock_charge(env_clock(env), (uint64_t)c->linnz + (uint64_t)qn + 1);
  return 0;
}

int qcp_copy_constraints(klvenv *env, klvlp *dst, const klvlp *src, int with_names) {
  if (!dst) return KLVERR_NO_PROBLEM;
  qcp_free_problem_constraints(env, dst);
  if (!src || !src->qcp) return 0;
  const qcp_store *s = src->qcp;
  auto *d = (qcp_store *)env_calloc(env, 1, sizeof(qcp_store));
  if (!d) return KLVERR_NO_MEMORY;
  dst->qcp = d;
  int st = store_reserve(env, d, s->count > 0 ? s->count : 1);
  if (!st && with_names && s->names) {
    d->names = nameset_create(env_allocator(env), s->count + 1, 16 * (int64_t)s->count + 16, 'q', 1, &st);
    if (!d->names && !st) st = KLVERR_NO_MEMORY;
    if (!st && s->count > 0)
      st = nameset_add(env_allocator(env), d->names, s->count, (const char *const *)nameset_names(s->names));
  }
  uint64_t work = 0;
  for (int i = 0; i < s->count && !st; i++) {
    const auto *c = (const qcp_constr *)s->constraints[i];
    qcp_constr *k = constr_alloc(env, c->linnz, c->quadnz);
    if (!k) {
      st = KLVERR_NO_MEMORY;
      break;
    }
    k->rhs = c->rhs;
    k->sense = c->sense;
    if (c->linnz > 0) {
      std::memcpy(k->linind, c->linind, sizeof(int) * (size_t)c->linnz);
      std::memcpy(k->linval, c->linval, sizeof(double) * (size_t)c->linnz);
    }
    if (c->quadnz > 0) {
      std::memcpy(k->quadrow, c->quadrow, sizeof(int) * (size_t)c->quadnz);
      std::memcpy(k->quadcol, c->quadcol, sizeof(int) * (size_t)c->quadnz);
      std::memcpy(k->quadval, c->quadval, sizeof(double) * (size_t)c->quadnz);
    }
    d->constraints[d->count++] = k;
    work += (uint64_t)c->linnz + (uint64_t)c->quadnz + 1;
  }
  detclock_charge(env_clock(env), work);
  if (st) qcp_free_problem_constraints(env, dst);
  return st;
}
