// Exported writers of XML solution and MIP-start files.
#include "api/frame.h"
#include "formats/xmlsol.h"
#include "lp/lp.h"

namespace {

template <class Core> int sol_op(KLVCENVptr env, KLVCLPptr lp, Core core) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  if (f.ok()) f.status = core(f.env(), const_cast<klvlp *>(lp));
  return f.reported();
}

}  // namespace

extern "C" {

int klvop_solwrite(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  return sol_op(env, lp, [&](klvenv *e, klvlp *l) {
    return xmlsol_write_file(e, l, XMLSOL_CURRENT, filename_str);
  });
}
int klvop_solwritesolnpool(KLVCENVptr env, KLVCLPptr lp, int soln, char const *filename_str) {
  return sol_op(env, lp,
                [&](klvenv *e, klvlp *l) { return xmlsol_write_file(e, l, soln, filename_str); });
}
int klvop_solwritesolnpoolall(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  return sol_op(env, lp,
                [&](klvenv *e, klvlp *l) { return xmlsol_write_pool_all(e, l, filename_str); });
}
int klvop_Esolwritedev(KLVCENVptr env, KLVCLPptr lp, char const *filename_str,
                       KLVIODEVICE *device) {
  return sol_op(env, lp, [&](klvenv *e, klvlp *l) {
    return xmlsol_write_dev(e, l, XMLSOL_CURRENT, filename_str, device);
  });
}
int klvop_Esolwritesolnpooldev(KLVCENVptr env, KLVCLPptr lp, int soln, char const *filename_str,
                               KLVIODEVICE *device) {
  return sol_op(env, lp, [&](klvenv *e, klvlp *l) {
    return xmlsol_write_dev(e, l, soln, filename_str, device);
  });
}
int klvop_Esolwritesolnpoolalldev(KLVCENVptr env, KLVCLPptr lp, char const *filename_str,
                                  KLVIODEVICE *device) {
  return sol_op(env, lp, [&](klvenv *e, klvlp *l) {
    return xmlsol_write_pool_all_dev(e, l, filename_str, device);
  });
}

}  // extern "C"

extern "C" {

int klvop_writemipstarts(KLVCENVptr env, KLVCLPptr lp, char const *filename_str, int begin,
                         int end) {
  return sol_op(env, lp, [&](klvenv *e, klvlp *l) {
    return xmlmst_write_file(e, l, filename_str, begin, end);
  });
}
int klvop_Ewritemipstartsdev(KLVCENVptr env, KLVCLPptr lp, char const *filename_str,
                             KLVIODEVICE *device, int begin, int end) {
  return sol_op(env, lp, [&](klvenv *e, klvlp *l) {
    return xmlmst_write_dev(e, l, filename_str, device, begin, end);
  });
}

}  // extern "C"

// ---------------------------------------------------------------- loaders

namespace {

// File forms: environment, the problem (its fixed sub-problem for a fixed
// type), a file name, optionally the mixed-integer type.
template <class Core>
int load_file(KLVCENVptr env, KLVLPptr lp, const char *filename, bool mip, Core core) {
  api_frame f(env);
  klvlp *w = lp;
  f.check(lp);
  f.resolve_action(lp, &w);
  if (mip) f.mip_type(w);
  f.required(filename);
  if (f.ok()) f.status = core(f.env(), w);
  return f.reported();
}

// Memory forms: the same with the name required but unused.
template <class Core>
int load_buffer(KLVCENVptr env, KLVLPptr lp, const char *name, bool mip, Core core) {
  api_frame f(env);
  if (!f.env()) return KLVERR_NO_ENVIRONMENT;
  klvlp *w = lp;
  f.check(lp);
  f.resolve_action(lp, &w);
  if (mip) f.mip_type(w);
  f.required(name);
  if (f.ok()) f.status = core(f.env(), w);
  return f.reported();
}

}  // namespace

extern "C" {

int klvop_readcopysol(KLVCENVptr env, KLVLPptr lp, char const *filename_str) {
  return load_file(env, lp, filename_str, false,
                   [&](klvenv *e, klvlp *w) { return rw_read_copy_sol(e, w, filename_str); });
}
int klvop_readcopymipstarts(KLVCENVptr env, KLVLPptr lp, char const *filename_str) {
  return load_file(env, lp, filename_str, true, [&](klvenv *e, klvlp *w) {
    return rw_read_copy_mipstarts(e, w, filename_str);
  });
}
KLVAPI int KLVEreadcopysol(KLVCENVptr env, KLVLPptr lp, char const *filename_str,
                           KLVBYTE const *buffer, KLVLONG length) {
  return load_buffer(env, lp, filename_str, false, [&](klvenv *e, klvlp *w) {
    return rw_read_copy_sol_buffer(e, w, buffer, length);
  });
}
KLVAPI int KLVEreadcopymipstarts(KLVCENVptr env, KLVLPptr lp, char const *filename_str,
                                 KLVBYTE const *buffer, KLVLONG length) {
  return load_buffer(env, lp, filename_str, true, [&](klvenv *e, klvlp *w) {
    return rw_read_copy_mipstarts_buffer(e, w, buffer, length);
  });
}

}  // extern "C"
