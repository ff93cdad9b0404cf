// Annotation files: the XML document of a problem's long and double
// annotations, its writer (also for the automatic Benders partition) and its
// reader, which replaces the problem's annotations only when the whole
// document was read.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/nameset.h"
#include "formats/anno.h"
#include "formats/mpsscan.h"
#include "formats/xmlread.h"
#include "formats/xmlwrite.h"
#include "kalvo.h"
#include "lp/lp.h"
#include "mip/benders.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/tmpfile.h"
#include "env/detclock.h"

// The automatic partition belongs to Benders decomposition; without it the
// Benders writer answers 1811.
#pragma weak benders_auto_partition

namespace {
// Reallocation that also serves a first allocation.
void *grow_block(klvenv *env, void *block, size_t size) {
  return block ? env_realloc(env, block, size) : env_alloc(env, size);
}
}  // namespace

namespace {

// ---------------------------------------------------------------- writing

bool differs(const anno_entry &e, const anno_value &v) {
  if (e.type == ANNO_LONG) return v.l != e.defval.l;
  if (std::isnan(v.d) && std::isnan(e.defval.d)) return false;
  return !(v.d == e.defval.d);
}

int write_annotation(klvenv *env, chan_file *ch, const klvlp *lp, const anno_entry &e) {
  const bool is_long = e.type == ANNO_LONG;
  xmlw_attr head[3] = {xmlw_text("name", e.name), xmlw_text("type", is_long ? "long" : "double"),
                       is_long ? xmlw_long("default", e.defval.l)
                               : xmlw_double("default", e.defval.d)};
  if (int st = xmlw_open_element(env, ch, 0, "KALVOAnnotation", 3, head)) return st;
  for (int k = 0; k < ANNO_NKINDS; k++) {
    const anno_object_values &v = e.objs[k];
    if (v.count <= 0) continue;
    xmlw_attr type = xmlw_int("type", k);
    if (int st = xmlw_open_element(env, ch, 0, "object", 1, &type)) return st;
    for (int i = 0; i < v.count; i++) {
      if (!differs(e, v.values[i])) continue;
      const char *name = anno_object_name(lp, k, i);
      xmlw_attr a[3];
      int n = 0;
      if (name) a[n++] = xmlw_text("name", name);
      a[n++] = xmlw_int("index", i);
      a[n++] = is_long ? xmlw_long("value", v.values[i].l) : xmlw_double("value", v.values[i].d);
      if (int st = xmlw_open_element(env, ch, 1, "anno", n, a)) return st;
    }
    if (int st = xmlw_close_element(env, ch, "object")) return st;
  }
  return xmlw_close_element(env, ch, "KALVOAnnotation");
}

int write_document(klvenv *env, chan_file *ch, klvlp *lp) {
  if (int st = problem_check(env, lp)) return st;
  const size_t len = std::strlen(XMLW_DECL_ANNOTATION);
  if (chan_write(XMLW_DECL_ANNOTATION, 1, len, ch) != len || chan_write("\n", 1, 1, ch) != 1)
    return KLVERR_FILE_IO;
  if (int st = xmlw_open_element(env, ch, 0, "KALVOAnnotations", 0, nullptr)) return st;
  for (const anno_store *s : {lp->anno_dbl, lp->anno_long}) {
    for (int i = 0; s && i < s->count; i++)
      if (int st = write_annotation(env, ch, lp, s->entries[i])) return st;
  }
  return xmlw_close_element(env, ch, "KALVOAnnotations");
}

}  // namespace

int anno_write_file(klvenv *env, klvlp *lp, const char *filename) {
  if (!filename) return KLVERR_NULL_POINTER;
  chan_file *ch = nullptr;
  int st = chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "w",
                     nullptr, 0, nullptr, "no_encoding", CHAN_COMP_AUTO, &ch);
  if (st) return st;
  st = write_document(env, ch, lp);
  st = chan_close(env_allocator(env), st, &ch);
  if (st) util_unlink(filename);
  return st;
}

int anno_write_benders_file(klvenv *env, klvlp *lp, const char *filename) {
  if (!lp) return KLVERR_NO_PROBLEM;
  if (!benders_auto_partition) return KLVERR_UNSUPPORTED_OPERATION;
  anno_store *saved_long = lp->anno_long, *saved_dbl = lp->anno_dbl;
  lp->anno_long = nullptr;
  lp->anno_dbl = nullptr;
  int st = benders_auto_partition(env, lp);
  if (!st) st = anno_write_file(env, lp, filename);
  anno_store_free(env, &lp->anno_long);
  anno_store_free(env, &lp->anno_dbl);
  lp->anno_long = saved_long;
  lp->anno_dbl = saved_dbl;
  return st;
}

// ---------------------------------------------------------------- reading

namespace {

enum : int64_t { TAG_NONE = 0, TAG_ROOT = 1, TAG_ANNOTATION = 2, TAG_OBJECT = 3, TAG_ANNO = 4 };

const xml_doc_keyword kTags[] = {{"KALVOAnnotations", TAG_ROOT},
                                 {"KALVOAnnotation", TAG_ANNOTATION},
                                 {"object", TAG_OBJECT},
                                 {"anno", TAG_ANNO},
                                 {nullptr, TAG_NONE}};

struct read_state {
  klvenv *env;
  klvlp *lp;
  int element = 0;
  int annotation = -1;
  int type = -1;
  int kind = -1;
  int *pending_index = nullptr;
  anno_value *pending_value = nullptr;
  int pending = 0;
  int capacity = 0;
  int error = 0;
  // Positions of the named columns and rows sorted by name, built at the
  // first lookup (count: entries of the order).
  int *order[2] = {nullptr, nullptr};
  int ordered[2] = {-1, -1};
};

void free_pending(read_state &s) {
  env_free_and_null(s.env, s.pending_index);
  env_free_and_null(s.env, s.pending_value);
  s.pending = s.capacity = 0;
}

int xml_error(read_state &s, xml_doc_context *ctx, const char *message) {
  return error_report_args(s.env, KLVERR_XMLPARSE, (long long)xml_doc_line(ctx), message);
}

// Column (which 0) or row (which 1) position of a name; 1219, 1210, 1001.
int sorted_lookup(read_state &s, int which, const char *name, int *index) {
  const int kind = which == 0 ? ANNO_COLUMNS : ANNO_ROWS;
  const nameset *set = which == 0 ? s.lp->data->colnames : s.lp->data->rownames;
  if (!anno_object_has_names(s.lp, kind)) return KLVERR_NO_NAMES;
  char *const *names = nameset_names(set);
  if (s.ordered[which] < 0) {
    int n = std::min(nameset_count(set), anno_object_count(s.env, s.lp, kind));
    int *order = env_alloc_array<int>(s.env, n);
    if (!order) return KLVERR_NO_MEMORY;
    int m = 0;
    for (int i = 0; i < n; i++)
      if (names[i]) order[m++] = i;
    mps_sort_names(m, names, order, env_clock(s.env));
    s.order[which] = order;
    s.ordered[which] = m;
  }
  int i = mps_sorted_find(s.env, names, name, s.order[which], s.ordered[which]);
  if (i < 0) return KLVERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}

// Position of a named object of a kind: 0, 1210 when it is not there, or
// another failure.
int index_by_name(read_state &s, int kind, const char *name, int *index) {
  *index = -1;
  switch (kind) {
    case ANNO_OBJECTIVE:
      if (anno_object_has_names(s.lp, kind) && std::strcmp(s.lp->data->objname, name) == 0) {
        *index = 0;
        return 0;
      }
      return KLVERR_NAME_NOT_FOUND;
    case ANNO_COLUMNS: return sorted_lookup(s, 0, name, index);
    case ANNO_ROWS: return sorted_lookup(s, 1, name, index);
    default: {
      const int n = anno_object_count(s.env, s.lp, kind);
      for (int i = n - 1; i >= 0; i--) {
        const char *o = anno_object_name(s.lp, kind, i);
        if (o && std::strcmp(o, name) == 0) {
          *index = i;
          return 0;
        }
      }
      return KLVERR_NAME_NOT_FOUND;
    }
  }
}

int start_annotation(read_state &s, xml_doc_context *ctx, const char **attrs) {
  const char *name = xml_doc_attr("name", nullptr, attrs);
  const char *type = xml_doc_attr("type", nullptr, attrs);
  const char *def = xml_doc_attr("default", nullptr, attrs);
  if (!name) return xml_error(s, ctx, "missing name attribute");
  if (!type) return xml_error(s, ctx, "missing type attribute");
  if (!def) return xml_error(s, ctx, "missing default attribute");
  mem_allocator *a = env_allocator(s.env);
  int ok = 0, st = 0, index = -1, vtype = -1;
  if (std::strcmp(type, "long") == 0) {
    int64_t v = 0;
    if ((st = xml_doc_attr_int(a, def, 0, 0, &ok, &v))) return st;
    if (!ok) return xml_error(s, ctx, "invalid default attribute");
    index = anno_num_long(s.env, s.lp);
    st = anno_new_long(s.env, s.lp, name, v);
    vtype = ANNO_LONG;
  } else if (std::strcmp(type, "double") == 0) {
    double v = 0;
    if ((st = xml_doc_attr_double(a, def, 0, &ok, &v))) return st;
    if (!ok) return xml_error(s, ctx, "invalid default attribute");
    index = anno_num_dbl(s.env, s.lp);
    st = anno_new_dbl(s.env, s.lp, name, v);
    vtype = ANNO_DOUBLE;
  } else {
    return xml_error(s, ctx, "invalid type attribute");
  }
  if (st) return st;
  s.annotation = index;
  s.type = vtype;
  return 0;
}

int start_object(read_state &s, xml_doc_context *ctx, const char **attrs) {
  const char *type = xml_doc_attr("type", nullptr, attrs);
  if (!type) return xml_error(s, ctx, "missing type attribute");
  int ok = 0;
  int64_t v = 0;
  if (int st = xml_doc_attr_int(env_allocator(s.env), type, 0, 0, &ok, &v)) return st;
  if (!ok || v < 0 || v >= ANNO_NKINDS) return xml_error(s, ctx, "invalid type attribute");
  s.kind = (int)v;
  return 0;
}

int start_anno(read_state &s, xml_doc_context *ctx, const char **attrs) {
  const char *value = xml_doc_attr("value", nullptr, attrs);
  if (!value) return xml_error(s, ctx, "missing value attribute");
  const char *name = xml_doc_attr("name", nullptr, attrs);
  const char *index = xml_doc_attr("index", nullptr, attrs);
  mem_allocator *a = env_allocator(s.env);
  int i = -1;
  if (name && anno_object_has_names(s.lp, s.kind)) {
    int st = index_by_name(s, s.kind, name, &i);
    if (st && st != KLVERR_NAME_NOT_FOUND) return st;
  }
  if (i < 0) {
    if (!index)
      return xml_error(s, ctx,
                       name ? "invalid name or index attribute" : "missing name or index attribute");
    int ok = 0;
    int64_t v = 0;
    if (int st = xml_doc_attr_int(a, index, 0, 0, &ok, &v)) return st;
    if (!ok || v < 0 || v >= anno_object_count(s.env, s.lp, s.kind))
      return xml_error(s, ctx, "invalid name or index attribute");
    i = (int)v;
  }
  anno_value val;
  int ok = 0;
  if (s.type == ANNO_LONG) {
    if (int st = xml_doc_attr_int(a, value, 0, 0, &ok, &val.l)) return st;
  } else {
    if (int st = xml_doc_attr_double(a, value, 0, &ok, &val.d)) return st;
  }
  if (!ok) return xml_error(s, ctx, "invalid value attribute");
  if (s.pending == s.capacity) {
    if (s.capacity > (1 << 28)) return KLVERR_NO_MEMORY;
    int cap = s.capacity ? 2 * s.capacity : 128;
    auto *ind = static_cast<int *>(grow_block(s.env, s.pending_index, (size_t)cap * sizeof(int)));
    if (!ind) return KLVERR_NO_MEMORY;
    s.pending_index = ind;
    auto *vals = static_cast<anno_value *>(
        grow_block(s.env, s.pending_value, (size_t)cap * sizeof(anno_value)));
    if (!vals) return KLVERR_NO_MEMORY;
    s.pending_value = vals;
    s.capacity = cap;
  }
  s.pending_index[s.pending] = i;
  s.pending_value[s.pending] = val;
  s.pending++;
  return 0;
}

int on_start(xml_doc_context *ctx, void *user, const char *name, const char **attrs) {
  read_state &s = *static_cast<read_state *>(user);
  const int code = (int)xml_doc_lookup_tag(name, kTags);
  int r = 0;
  switch (code) {
    case TAG_ROOT:
      r = s.element == TAG_NONE ? 0 : xml_error(s, ctx, "unexpected <KALVOAnnotations> tag");
      break;
    case TAG_ANNOTATION:
      r = s.element == TAG_ROOT ? start_annotation(s, ctx, attrs)
                                : xml_error(s, ctx, "unexpected <KALVOAnnotation> tag");
      break;
    case TAG_OBJECT:
      r = s.element == TAG_ANNOTATION ? start_object(s, ctx, attrs)
                                      : xml_error(s, ctx, "unexpected <object> tag");
      break;
    case TAG_ANNO:
      r = s.element == TAG_OBJECT ? start_anno(s, ctx, attrs)
                                  : xml_error(s, ctx, "unexpected <anno> tag");
      break;
    default: r = xml_error(s, ctx, "unknown tag"); break;
  }
  if (code != TAG_NONE) s.element = code;
  if (r) s.error = 1;
  return r;
}

int on_end(xml_doc_context *, void *user, const char *name) {
  read_state &s = *static_cast<read_state *>(user);
  int r = 0;
  switch (xml_doc_lookup_tag(name, kTags)) {
    case TAG_ROOT: s.element = TAG_NONE; break;
    case TAG_ANNOTATION:
      s.annotation = s.type = -1;
      s.element = TAG_ROOT;
      break;
    case TAG_OBJECT: {
      s.element = TAG_ANNOTATION;
      const int kind = s.kind;
      s.kind = -1;
      if (!s.error && s.pending > 0) {
        // Long and double values share one 8-byte array: gather them typed.
        if (s.type == ANNO_LONG) {
          static_assert(sizeof(anno_value) == sizeof(int64_t));
          r = anno_set_long_values(s.env, s.lp, s.annotation, kind, s.pending, s.pending_index,
                                   reinterpret_cast<const int64_t *>(s.pending_value));
        } else {
          r = anno_set_dbl_values(s.env, s.lp, s.annotation, kind, s.pending, s.pending_index,
                                  reinterpret_cast<const double *>(s.pending_value));
        }
      }
      free_pending(s);
      break;
    }
    case TAG_ANNO: s.element = TAG_OBJECT; break;
    default: break;
  }
  if (r) s.error = 1;
  return r;
}

// Reads a document from an open channel into fresh stores; on success they
// replace the problem's stores, on failure the problem keeps its own.
int read_channel(klvenv *env, klvlp *lp, chan_file *ch) {
  // Pending rows and columns join the problem first, so that their names
  // can be found.
  if (int st = problem_check(env, lp)) return st;
  anno_store *saved_long = lp->anno_long, *saved_dbl = lp->anno_dbl;
  lp->anno_long = nullptr;
  lp->anno_dbl = nullptr;
  read_state s{};
  s.env = env;
  s.lp = lp;
  xml_doc_handlers h{};
  h.user = &s;
  h.start = on_start;
  h.end = on_end;
  int st = xml_doc_parse(env_allocator(env), env, ch, &h);
  free_pending(s);
  env_free_and_null(env, s.order[0]);
  env_free_and_null(env, s.order[1]);
  anno_store **drop_long = st ? &lp->anno_long : &saved_long;
  anno_store **drop_dbl = st ? &lp->anno_dbl : &saved_dbl;
  anno_store_free(env, drop_dbl);
  anno_store_free(env, drop_long);
  if (st) {
    lp->anno_long = saved_long;
    lp->anno_dbl = saved_dbl;
  }
  return st;
}

}  // namespace

int anno_read_copy_file(klvenv *env, klvlp *lp, const char *filename) {
  if (!lp || !lp->data) return KLVERR_NO_PROBLEM;
  if (!filename) return KLVERR_NULL_POINTER;
  if (!filename[0]) return KLVERR_BAD_ARGUMENT;
  chan_file *ch = nullptr;
  int st = chan_open(env_allocator(env), env, filename, nullptr, nullptr, nullptr, nullptr, "r",
                     nullptr, 0, nullptr, "no_encoding", CHAN_COMP_AUTO, &ch);
  if (st) return st;
  st = read_channel(env, lp, ch);
  return chan_close(env_allocator(env), st, &ch);
}

int anno_read_copy_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length) {
  if (!env) return KLVERR_NO_ENVIRONMENT;
  if (!lp || !lp->data) return KLVERR_NO_PROBLEM;
  if (length < 0) length = 0;
  if (!buffer && length > 0) return KLVERR_NULL_POINTER;
  static const char empty = 0;
  chan_file *ch = nullptr;
  int st = chan_open(env_allocator(env), env, nullptr, buffer ? buffer : &empty, nullptr, nullptr,
                     nullptr, "r", nullptr, (uint64_t)length, nullptr, "no_encoding",
                     CHAN_COMP_AUTO, &ch);
  if (st) return st;
  st = read_channel(env, lp, ch);
  return chan_close(env_allocator(env), st, &ch);
}
