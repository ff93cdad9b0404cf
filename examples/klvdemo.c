/* Opens an environment, changes a few parameters, writes them to a parameter
   file and reads it back. */
#include <stdio.h>
#include <stdlib.h>

#include "kalvo.h"

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "demo.prm";
  int status = 0;
  KLVENVptr env = KLVopenKALVO(&status);
  if (!env) {
    fprintf(stderr, "Could not open an environment (%d).\n", status);
    return 1;
  }
  int version = 0;
  KLVversionnumber(env, &version);
  printf("kalvo %s (%d)\n", KLVversion(env), version);

  KLVsetintparam(env, KLV_PARAM_SCRIND, 1);
  KLVsetdblparam(env, KLV_PARAM_TILIM, 60.0);
  KLVsetintparam(env, KLV_PARAM_THREADS, 2);
  KLVsetstrparam(env, KLV_PARAM_WORKDIR, "/tmp");
  /* An out-of-range value is refused with a message on the error channel. */
  status = KLVsetintparam(env, KLV_PARAM_ADVIND, 7);
  printf("Setting KLV_PARAM_ADVIND to 7 answered %d.\n", status);

  status = KLVwriteparam(env, path);
  if (status == 0) {
    KLVsetdefaults(env);
    status = KLVreadcopyparam(env, path);
  }
  double tilim = 0;
  KLVgetdblparam(env, KLV_PARAM_TILIM, &tilim);
  printf("Parameter file %s written and read back: time limit %g.\n", path, tilim);
  KLVcloseKALVO(&env);
  return status ? 1 : 0;
}
