// Subgradient ascent with step-factor control and deflection.  See subgrad.h.
#include "util/subgrad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/detclock.h"
#include "env/limits.h"
#include "env/mem.h"
#include "env/params.h"
#include "kalvo_constants.h"

namespace {

constexpr double SUBGRAD_INF = 1e75;
constexpr int SUBGRAD_WINDOW = 20;  // iterations between step-factor checks

double dot(int n, const double *a, const double *b) {
  double s = 0.0;
  for (int j = 0; j < n; j++) s += a[j] * b[j];
  return s;
}

}  // namespace

int subgradient_ascent(klvenv *env, subgrad_eval_fn eval, void *data, int n, double *multipliers,
                       const char *sign, double target, double *best, double *factor,
                       int64_t iteration_limit) {
  *best = -SUBGRAD_INF;
  uint64_t size = 0;
  if (n < 0 || !mem_size_add(&size, {{sizeof(double), n}, {sizeof(double), n},
                                     {sizeof(double), n}, {sizeof(double), n}}))
    return KLVERR_NO_MEMORY;
  auto *block = (unsigned char *)env_alloc(env, size ? (size_t)size : 1);
  if (!block) return KLVERR_NO_MEMORY;
  const uint64_t stride = mem_round16(sizeof(double) * (uint64_t)n);
  double *X = (double *)block;               // current multipliers
  double *B = (double *)(block + stride);    // subgradient at the best point
  double *G = (double *)(block + 2 * stride);  // current subgradient
  double *D = (double *)(block + 3 * stride);  // previous direction

  detclock *clock = env_clock(env);
  const uint64_t un = (uint64_t)n;
  const double tol = env ? param_dbl(env, KLV_PARAM_EPOPT) : 1e-6;
  double f = factor ? *factor : 0.1;
  double high = -SUBGRAD_INF, low = SUBGRAD_INF;
  bool have_direction = false;
  int status = 0;
  if (n > 0) std::memcpy(X, multipliers, sizeof(double) * un);
  detclock_charge(clock, 2 * un);

  for (int64_t k = 0; k < iteration_limit; k++) {
    int stop = env_check_terminate(env);
    if (stop) {
      status = status_abort_to_mip(stop);
      break;
    }
    double v = 0.0;
    status = eval(data, n, X, sign, G, &v, clock);
    if (status) break;
    if (v > *best) {
      *best = v;
      if (n > 0) {
        std::memcpy(multipliers, X, sizeof(double) * un);
        std::memcpy(B, G, sizeof(double) * un);
      }
      detclock_charge(clock, 2 * un);
    }
    high = std::max(high, v);
    low = std::min(low, v);

    if (k > 0 && k % SUBGRAD_WINDOW == 0) {
      double r = std::fabs(high - low) / std::max(1.0, std::fabs(high));
      if (r > 0.1) {
        // Oscillating: smaller steps, restart from the best point.
        f *= 0.5;
        have_direction = false;
        if (n > 0) {
          std::memcpy(X, multipliers, sizeof(double) * un);
          std::memcpy(G, B, sizeof(double) * un);
        }
        v = *best;
        detclock_charge(clock, 2 * un);
      } else if (r < 0.001) {
        f = std::min(f * 1.5, 0.1);
      }
      high = -SUBGRAD_INF;
      low = SUBGRAD_INF;
    }

    // Projection: a multiplier at its sign bound cannot move across it.
    bool zeroed = false;
    uint64_t tested = 0;
    for (int j = 0; j < n; j++) {
      if (std::fabs(X[j]) > tol) continue;
      tested++;
      char s = sign ? sign[j] : 0;
      if ((s == 'P' && G[j] < tol) || (s == 'N' && G[j] > tol)) {
        G[j] = 0.0;
        zeroed = true;
      }
    }
    detclock_charge(clock, un + 2 * tested);

    // Deflection against the previous direction.
    if (!zeroed && have_direction) {
      double gd = dot(n, G, D);
      detclock_charge(clock, 2 * un);
      if (gd < -tol) {
        double h = -1.5 * gd / dot(n, D, D);
        for (int j = 0; j < n; j++) G[j] += h * D[j];
        detclock_charge(clock, 3 * un);
      }
    }
    if (n > 0) std::memcpy(D, G, sizeof(double) * un);
    have_direction = true;

    double gg = dot(n, G, G);
    detclock_charge(clock, un);
    double step = 0.0;
    if (gg >= tol) step = std::min(0.1 * std::max(1.0, std::fabs(target)), (target - v) * f / gg);
    if (step <= tol) break;

    for (int j = 0; j < n; j++) {
      double x = X[j] + step * G[j];
      char s = sign ? sign[j] : 0;
      if (s == 'P' && x < 0.0) x = 0.0;
      if (s == 'N' && x > 0.0) x = 0.0;
      X[j] = x;
    }
    detclock_charge(clock, 3 * un);
  }

  if (factor) *factor = f;
  env_free(env, block);
  return status;
}
