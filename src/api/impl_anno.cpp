// Exported annotation operations: create, delete, find, name, defaults,
// counts and values of the long and double annotations of a problem.
#include <cstring>

#include "api/frame.h"
#include "formats/anno.h"
#include "lp/lp.h"

namespace {

// The number of annotations of a type on a problem.
int count_of(const klvlp *lp, int type) {
  return type == ANNO_LONG ? anno_num_long(nullptr, lp) : anno_num_dbl(nullptr, lp);
}

void index_in_range(api_frame &f, const klvlp *lp, int type, int64_t idx) {
  if (f.ok() && (idx < 0 || idx >= count_of(lp, type))) f.fail(KLVERR_INDEX_RANGE);
}

// Creating: a usable problem, a name (NFC UTF-8, no control characters).
template <class Core>
int new_annotation(KLVCENVptr env, KLVLPptr lp, const char *name, Core core) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.required(name);
  const char *n = f.name(name);
  if (f.ok()) f.status = core(f.env(), n);
  return f.reported();
}

template <class Core>
int find_annotation(KLVCENVptr env, KLVCLPptr lp, const char *name, int *index_p, Core core) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.required(name);
  const char *n = f.name(name);
  if (f.ok()) f.status = core(f.env(), lp, n, index_p);
  return f.reported();
}

// Deleting annotations begin..end of a type (a single one: begin == end).
int delete_annotations(KLVCENVptr env, KLVLPptr lp, int type, int begin, int end, bool single) {
  api_frame f(env);
  f.check_change(lp);
  if (f.ok()) {
    const int n = count_of(lp, type);
    if (begin < 0 || begin >= n || end < 0 || end >= n || end < begin)
      f.fail(KLVERR_INDEX_RANGE);
  }
  if (f.ok()) {
    if (type == ANNO_LONG)
      f.status = single ? anno_del_long(f.env(), lp, begin)
                        : anno_del_long_range(f.env(), lp, begin, end);
    else
      f.status = single ? anno_del_dbl(f.env(), lp, begin)
                        : anno_del_dbl_range(f.env(), lp, begin, end);
  }
  return f.reported();
}

// The name in the API encoding into the caller's buffer, with the surplus.
template <class Size>
int annotation_name(KLVCENVptr env, KLVCLPptr lp, int type, int idx, char *buf, Size bufspace,
                    Size *surplus_p) {
  if (surplus_p) *surplus_p = 0;
  api_frame f(env);
  klvlp *w = const_cast<klvlp *>(lp);  // the fixed sub-problem of a fixed type
  f.check_query(lp, &w);
  index_in_range(f, w, type, idx);
  const int64_t space = bufspace;
  if (f.ok() && space < 0) f.fail(KLVERR_BAD_ARGUMENT);
  if (f.ok() && space > 0 && !buf) f.fail(KLVERR_NULL_POINTER);
  if (f.ok()) {
    const char *name = type == ANNO_LONG ? anno_long_name(w, idx) : anno_dbl_name(w, idx);
    int64_t surplus = 0;
    f.status = text_from_utf8(f.env(), buf, space, &surplus, name,
                              (int64_t)std::strlen(name) + 1, 0);
    if (f.status == KLVERR_NEGATIVE_SURPLUS && space > 0) buf[space - 1] = '\0';
    if (!surplus_p && f.status == KLVERR_NEGATIVE_SURPLUS) f.status = 0;
    if (f.narrowing()) f.store(surplus_p, surplus);
  }
  return f.reported_surplus(space);
}

template <class T, class Core>
int set_values(KLVCENVptr env, KLVLPptr lp, int type, int idx, int objtype, int cnt,
               const int *indices, const T *values, Core core) {
  api_frame f(env);
  f.check_change(lp);
  index_in_range(f, lp, type, idx);
  if (f.ok() && (objtype < 0 || objtype >= ANNO_NKINDS)) f.fail(KLVERR_BAD_ARGUMENT);
  f.nonnegative(cnt);
  f.required(indices);
  f.required(values);
  if (f.ok()) f.status = core(f.env(), lp, idx, objtype, cnt, indices, values);
  return f.reported();
}

template <class T, class Core>
int get_values(KLVCENVptr env, KLVCLPptr lp, int type, int idx, int objtype, T *out, int begin,
               int end, Core core) {
  api_frame f(env);
  klvlp *w = const_cast<klvlp *>(lp);  // the fixed sub-problem of a fixed type
  f.check_query(lp, &w);
  index_in_range(f, w, type, idx);
  if (f.ok() && (objtype < 0 || objtype >= ANNO_NKINDS)) f.fail(KLVERR_BAD_ARGUMENT);
  f.required(out);
  if (f.ok()) f.status = core(f.env(), w, idx, objtype, out, begin, end);
  return f.reported();
}

template <class T, class Core>
int get_default(KLVCENVptr env, KLVCLPptr lp, int type, int idx, T *defval_p, Core core) {
  api_frame f(env);
  klvlp *w = const_cast<klvlp *>(lp);  // the fixed sub-problem of a fixed type
  f.check_query(lp, &w);
  index_in_range(f, w, type, idx);
  if (f.ok()) f.status = core(f.env(), w, idx, defval_p);
  return f.reported();
}

int num_annotations(KLVCENVptr env, KLVCLPptr lp, int type) {
  api_frame f(env);
  klvlp *w = const_cast<klvlp *>(lp);  // the fixed sub-problem of a fixed type
  f.check_query(lp, &w);
  return f.value<int>(f.ok() ? count_of(w, type) : 0, 0);
}

// The name of a long or double annotation, for every layer's size types.
template <int Kind> struct annotation_name_of {
  template <class Size>
  int operator()(KLVCENVptr env, KLVCLPptr lp, int idx, char *buf, Size space,
                 Size *surplus_p) const {
    return annotation_name(env, lp, Kind, idx, buf, space, surplus_p);
  }
};
constexpr annotation_name_of<ANNO_LONG> long_annotation_name{};
constexpr annotation_name_of<ANNO_DOUBLE> dbl_annotation_name{};

}  // namespace

extern "C" {

int klvop_newlongannotation(KLVCENVptr env, KLVLPptr lp, char const *name, KLVLONG defval) {
  return new_annotation(env, lp, name,
                        [&](klvenv *e, const char *n) { return anno_new_long(e, lp, n, defval); });
}
int klvop_newdblannotation(KLVCENVptr env, KLVLPptr lp, char const *name, double defval) {
  return new_annotation(env, lp, name,
                        [&](klvenv *e, const char *n) { return anno_new_dbl(e, lp, n, defval); });
}
int klvop_dellongannotation(KLVCENVptr env, KLVLPptr lp, int idx) {
  return delete_annotations(env, lp, ANNO_LONG, idx, idx, true);
}
int klvop_deldblannotation(KLVCENVptr env, KLVLPptr lp, int idx) {
  return delete_annotations(env, lp, ANNO_DOUBLE, idx, idx, true);
}
int klvop_dellongannotations(KLVCENVptr env, KLVLPptr lp, int begin, int end) {
  return delete_annotations(env, lp, ANNO_LONG, begin, end, false);
}
int klvop_deldblannotations(KLVCENVptr env, KLVLPptr lp, int begin, int end) {
  return delete_annotations(env, lp, ANNO_DOUBLE, begin, end, false);
}
int klvop_getlongannotationindex(KLVCENVptr env, KLVCLPptr lp, char const *name, int *index_p) {
  return find_annotation(env, lp, name, index_p, anno_find_long);
}
int klvop_getdblannotationindex(KLVCENVptr env, KLVCLPptr lp, char const *name, int *index_p) {
  return find_annotation(env, lp, name, index_p, anno_find_dbl);
}
KLVOP_LAYERED_getlongannotationname(long_annotation_name)
KLVOP_LAYERED_getdblannotationname(dbl_annotation_name)
int klvop_getlongannotationdefval(KLVCENVptr env, KLVCLPptr lp, int idx, KLVLONG *defval_p) {
  return get_default(env, lp, ANNO_LONG, idx, defval_p,
                     [](klvenv *e, klvlp *w, int i, KLVLONG *out) {
                       int64_t v = 0;
                       int st = anno_get_long_default(e, w, i, &v);
                       if (out) *out = v;
                       return st;
                     });
}
int klvop_getdblannotationdefval(KLVCENVptr env, KLVCLPptr lp, int idx, double *defval_p) {
  return get_default(env, lp, ANNO_DOUBLE, idx, defval_p, anno_get_dbl_default);
}
int klvop_getnumlongannotations(KLVCENVptr env, KLVCLPptr lp) {
  return num_annotations(env, lp, ANNO_LONG);
}
int klvop_getnumdblannotations(KLVCENVptr env, KLVCLPptr lp) {
  return num_annotations(env, lp, ANNO_DOUBLE);
}
int klvop_setlongannotations(KLVCENVptr env, KLVLPptr lp, int idx, int objtype, int cnt,
                             int const *indices, KLVLONG const *values) {
  static_assert(sizeof(KLVLONG) == sizeof(int64_t));
  return set_values(env, lp, ANNO_LONG, idx, objtype, cnt, indices, values,
                    [](klvenv *e, klvlp *l, int i, int k, int c, const int *ind,
                       const KLVLONG *v) {
                      return anno_set_long_values(e, l, i, k, c, ind,
                                                  reinterpret_cast<const int64_t *>(v));
                    });
}
int klvop_setdblannotations(KLVCENVptr env, KLVLPptr lp, int idx, int objtype, int cnt,
                            int const *indices, double const *values) {
  return set_values(env, lp, ANNO_DOUBLE, idx, objtype, cnt, indices, values,
                    anno_set_dbl_values);
}
int klvop_getlongannotations(KLVCENVptr env, KLVCLPptr lp, int idx, int objtype,
                             KLVLONG *annotation, int begin, int end) {
  return get_values(env, lp, ANNO_LONG, idx, objtype, annotation, begin, end,
                    [](klvenv *e, klvlp *w, int i, int k, KLVLONG *out, int b, int en) {
                      return anno_get_long_values(e, w, i, k, reinterpret_cast<int64_t *>(out),
                                                  b, en);
                    });
}
int klvop_getdblannotations(KLVCENVptr env, KLVCLPptr lp, int idx, int objtype,
                            double *annotation, int begin, int end) {
  return get_values(env, lp, ANNO_DOUBLE, idx, objtype, annotation, begin, end,
                    anno_get_dbl_values);
}

}  // extern "C"

// ---------------------------------------------------------------- files

namespace {

template <class Core>
int anno_file_op(KLVCENVptr env, const klvlp *lp, const char *filename, Core core) {
  api_frame f(env);
  f.check(lp);
  f.valid(lp);
  f.required(filename);
  if (f.ok()) f.status = core(f.env());
  return f.reported();
}

}  // namespace

extern "C" {

int klvop_writeannotations(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  return anno_file_op(env, lp, filename_str, [&](klvenv *e) {
    return anno_write_file(e, const_cast<klvlp *>(lp), filename_str);
  });
}
int klvop_writebendersannotation(KLVCENVptr env, KLVCLPptr lp, char const *filename_str) {
  return anno_file_op(env, lp, filename_str, [&](klvenv *e) {
    return anno_write_benders_file(e, const_cast<klvlp *>(lp), filename_str);
  });
}
int klvop_readcopyannotations(KLVCENVptr env, KLVLPptr lp, char const *filename_str) {
  return anno_file_op(env, lp, filename_str,
                      [&](klvenv *e) { return anno_read_copy_file(e, lp, filename_str); });
}
int klvop_Ereadcopyannotations(KLVCENVptr env, KLVLPptr lp, char const *, KLVBYTE const *buffer,
                               KLVLONG length) {
  api_frame f(env);
  if (!f.env()) return KLVERR_NO_ENVIRONMENT;
  f.check(lp);
  f.valid(lp);
  if (f.ok()) f.status = anno_read_copy_buffer(f.env(), lp, buffer, length);
  return f.reported();
}

}  // extern "C"
