// Fuzz target of the XML readers: the input is parsed as a generic document
// (every attribute read through the typed readers), as a solution and as a
// MIP-start document against three named columns and two rows, and as an
// annotation document into a small problem.  A failed annotation read must
// leave the problem's annotation as it was; a solution read hands out arrays
// only on success.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../support/fuzz_target.h"
#include "env/env.h"
#include "env/mem.h"
#include "formats/anno.h"
#include "formats/xmlread.h"
#include "formats/xmlsol.h"
#include "lp/lp.h"
#include "util/chanfile.h"

namespace {

int on_start(xml_doc_context *ctx, void *user, const char *name, const char **attrs) {
  auto *a = static_cast<mem_allocator *>(user);
  (void)xml_doc_line(ctx);
  (void)xml_doc_lookup_tag(name, nullptr);
  for (int i = 0; attrs[i]; i += 2) {
    int ok = 0;
    int64_t v = 0;
    double d = 0;
    if (xml_doc_attr_int(a, attrs[i + 1], 0, 0, &ok, &v)) return 1001;
    if (xml_doc_attr_double(a, attrs[i + 1], 0, &ok, &d)) return 1001;
    char *s = xml_doc_attr_string(a, attrs[i + 1], 0);
    if (!s) return 1001;
    mem_free(a, s);
  }
  return 0;
}

int on_text(xml_doc_context *, void *, const char *text, int len) {
  unsigned sum = 0;
  for (int i = 0; i < len; i++) sum += (unsigned char)text[i];
  return sum == 0xFFFFFFFFu ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static klvenv *env = kalvo_fuzz::quiet_env();
  if (!env) return 0;
  mem_allocator *a = env_allocator(env);
  chan_file *ch = nullptr;
  if (chan_open(a, env, nullptr, data, nullptr, nullptr, nullptr, "r", nullptr, size, nullptr,
                "no_encoding", CHAN_COMP_NONE, &ch) == 0) {
    xml_doc_handlers h{};
    h.user = a;
    h.start = on_start;
    h.text = on_text;
    (void)xml_doc_parse(a, env, ch, &h);
    chan_close(a, 0, &ch);
  }

  static char *cols[] = {const_cast<char *>("x"), const_cast<char *>("y"),
                         const_cast<char *>("z")};
  static char *rows[] = {const_cast<char *>("c1"), const_cast<char *>("c2")};
  if (chan_open(a, env, nullptr, data, nullptr, nullptr, nullptr, "r", nullptr, size, nullptr,
                "no_encoding", CHAN_COMP_NONE, &ch) == 0) {
    int *cs = nullptr, *rs = nullptr;
    double *x = nullptr, *sl = nullptr, *dj = nullptr, *pi = nullptr;
    int st = xmlsol_read(env, ch, 3, 2, (size & 1) ? cols : nullptr, rows, &cs, &rs, &x, &sl,
                         &dj, &pi);
    if (st && (cs || rs || x || sl || dj || pi)) abort();
    for (void *p : {(void *)cs, (void *)rs, (void *)x, (void *)sl, (void *)dj, (void *)pi})
      if (p) env_free(env, p);
    chan_close(a, 0, &ch);
  }
  if (chan_open(a, env, nullptr, data, nullptr, nullptr, nullptr, "r", nullptr, size, nullptr,
                "no_encoding", CHAN_COMP_NONE, &ch) == 0) {
    xmlmst_starts s{};
    if (xmlmst_read(env, ch, 3, (size & 2) ? cols : nullptr, &s) == 0) {
      for (int64_t e = 0; e < s.nentries; e++)
        if (s.column[e] < 0 || s.column[e] >= 3) abort();
      xmlmst_starts_free(env, &s);
    } else if (s.begin || s.column) {
      abort();
    }
    chan_close(a, 0, &ch);
  }

  int st = 0;
  klvlp *lp = lp_create(env, &st, "fuzz");
  if (!lp) return 0;
  if (anno_new_long(env, lp, "keep", 3) == 0) {
    if (anno_read_copy_buffer(env, lp, data, (int64_t)size) != 0) {
      int64_t v = 0;
      if (anno_num_long(env, lp) != 1 || anno_num_dbl(env, lp) != 0) abort();
      anno_get_long_default(env, lp, 0, &v);
      if (v != 3) abort();
    }
  }
  lp_free(env, &lp);
  return 0;
}
