/* Opens an environment, changes a few parameters, writes them to a parameter
   file and reads it back, then reads a model, prints its size and writes it
   out again in MPS and SAV form. */
#include <stdio.h>
#include <stdlib.h>

#include "kalvo.h"

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "demo.prm";
  const char *model = argc > 2 ? argv[2] : "afiro.mps";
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

  KLVLPptr lp = KLVcreateprob(env, &status, "demo");
  if (lp) status = KLVreadcopyprob(env, lp, model, NULL);
  if (lp && status == 0) {
    printf("Model %s: %d rows, %d columns, %d nonzeros.\n", model, KLVgetnumrows(env, lp),
           KLVgetnumcols(env, lp), KLVgetnumnz(env, lp));
    status = KLVlpopt(env, lp);
    if (status == 0) {
      double obj = 0;
      char text[512];
      int solstat = KLVgetstat(env, lp);
      KLVgetobjval(env, lp, &obj);
      printf("Solved: %s, objective %.10g after %d iterations.\n",
             KLVgetstatstring(env, solstat, text) ? text : "unknown status", obj,
             KLVgetitcnt(env, lp));
    }
    if (status == 0) status = KLVwriteprob(env, lp, "demo-out.mps.gz", NULL);
    if (status == 0) status = KLVwriteprob(env, lp, "demo-out.sav", NULL);
    if (status == 0) printf("Written as demo-out.mps.gz and demo-out.sav.\n");
  }
  KLVfreeprob(env, &lp);
  KLVcloseKALVO(&env);
  return status ? 1 : 0;
}
