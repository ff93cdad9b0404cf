// Name operations of the exported interface: the zero-byte width of API texts
// and the addition of names to a name table.
#include "api/frame.h"
#include "env/nameset.h"
#include "util/text.h"
#include "util/utf8.h"

extern "C" {

int klvop_Egetnulbytes(KLVCENVptr env, int *nulbytes_p) {
  klvenv *e = api_frame_env(env);
  return api_reported(e, text_nul_bytes(e, nulbytes_p));
}

// Converts the caller's names from the API encoding, refuses control
// characters and appends the names to the set.  Nothing is reported on the
// error channel.
KLVAPI int KLVEnsAddNames(KLVENVptr env, void *nameset_p, int n, char const *const *names) {
  klvenv *e = api_frame_env(env);
  if (!e) return KLVERR_NO_ENVIRONMENT;
  if (n < 0) return KLVERR_INDEX_RANGE;
  text_utf8_list list{};
  int st = text_names_to_utf8(e, names, n, &list);
  // Tested after conversion, so that wide API encodings (UTF-16, UTF-32) are
  // tested character by character too.
  if (!st && names) st = text_names_are_printable(list.names, n);
  if (!st)
    st = nameset_add(env_allocator(e), static_cast<nameset *>(nameset_p), n,
                     names ? list.names : nullptr);
  text_utf8_list_free(e, &list);
  return st < 0 ? -st : st;
}

}  // extern "C"
