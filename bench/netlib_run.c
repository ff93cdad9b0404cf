/* Solves MPS models with the dual simplex (presolve off, one thread) and
   prints one line per model: name, status, objective, iterations, seconds.
   Usage: netlib_run [-v] [-m method] file.mps[.gz] ... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kalvo.h"

/* Processor time of the process: on a loaded machine wall time measures the
   load, and clp reports processor time as well. */
static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

static const char *base_name(const char *p) {
  const char *s = strrchr(p, '/');
  return s ? s + 1 : p;
}

int main(int argc, char **argv) {
  int status = 0, verbose = 0, method = KLV_ALG_DUAL, first = 1;
  while (first < argc && argv[first][0] == '-') {
    if (strcmp(argv[first], "-v") == 0) {
      verbose = 1;
      first++;
    } else if (strcmp(argv[first], "-m") == 0 && first + 1 < argc) {
      method = atoi(argv[first + 1]);
      first += 2;
    } else {
      break;
    }
  }
  KLVENVptr env = KLVopenKALVO(&status);
  if (!env) {
    fprintf(stderr, "cannot open an environment (%d)\n", status);
    return 1;
  }
  KLVsetintparam(env, KLV_PARAM_PREIND, 0);
  KLVsetintparam(env, KLV_PARAM_THREADS, 1);
  KLVsetintparam(env, KLV_PARAM_SIMDISPLAY, verbose ? 1 : 0);
  KLVsetintparam(env, KLV_PARAM_LPMETHOD, method);
  for (int k = first; k < argc; k++) {
    char name[256];
    snprintf(name, sizeof name, "%s", base_name(argv[k]));
    char *dot = strchr(name, '.');
    if (dot) *dot = 0;
    KLVLPptr lp = KLVcreateprob(env, &status, name);
    if (!lp || KLVreadcopyprob(env, lp, argv[k], NULL)) {
      printf("%-12s read-error\n", name);
      if (lp) KLVfreeprob(env, &lp);
      continue;
    }
    double t0 = now();
    int st = KLVlpopt(env, lp);
    double t = now() - t0;
    double obj = 0;
    int stat = KLVgetstat(env, lp);
    KLVgetobjval(env, lp, &obj);
    printf("%-12s %d %d %.10e %d %.4f\n", name, st, stat, obj, KLVgetitcnt(env, lp), t);
    fflush(stdout);
    KLVfreeprob(env, &lp);
  }
  KLVcloseKALVO(&env);
  return 0;
}
