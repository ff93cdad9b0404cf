// Reader of record-format SAV files.
#include "formats/savrec.h"

#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/mem.h"
#include "env/msg.h"
#include "env/nameset.h"
#include "env/params.h"
#include "formats/mpsscan.h"
#include "formats/readerdata.h"
#include "kalvo.h"
#include "util/chanfile.h"
#include "util/check.h"
#include "util/utf8.h"

namespace {

constexpr int P_REVERSE = 1032;
// Arrays are read in pieces of this many bytes, so that a count in a short
// file never turns into a large allocation.
constexpr size_t READ_PIECE = (size_t)1 << 20;

struct reader {
  klvenv *env;
  chan_file *ch;
  int reverse;
  UConverter *conv;
  bool ascii_conv;
};

// ------------------------------------------------------------------ primitives

int read_bytes(reader &r, void *dst, size_t n) {
  if (n == 0) return 0;
  size_t got = chan_read(dst, 1, n, r.ch);
  detclock_charge(env_clock(r.env), (uint64_t)n);
  return got == n ? 0 : KLVERR_SAV_FILE_DATA;
}

void swap_bytes(void *p, size_t width, size_t count) {
  unsigned char *b = (unsigned char *)p;
  for (size_t k = 0; k < count; k++, b += width)
    for (size_t i = 0; i < width / 2; i++) {
      unsigned char t = b[i];
      b[i] = b[width - 1 - i];
      b[width - 1 - i] = t;
    }
}

template <class T> int read_num(reader &r, T *out) {
  int st = read_bytes(r, out, sizeof(T));
  if (!st && r.reverse) swap_bytes(out, sizeof(T), 1);
  return st;
}

int read_i32(reader &r, int *out) { return read_num(r, out); }
int read_u32(reader &r, uint32_t *out) { return read_num(r, out); }
int read_f64(reader &r, double *out) { return read_num(r, out); }

// A non-negative count.
int read_count(reader &r, int *out) {
  int st = read_i32(r, out);
  if (!st && *out < 0) st = KLVERR_SAV_FILE_DATA;
  return st;
}

// n items of the given width into a new block of max(n * width, minimum)
// bytes (null when that is 0).  The block grows as the data arrives.
int read_array(reader &r, int64_t n, size_t width, size_t minimum, void **out) {
  *out = nullptr;
  if (n < 0) return KLVERR_SAV_FILE_DATA;
  if ((uint64_t)n > (SIZE_MAX / 2) / width) return KLVERR_SAV_FILE_DATA;
  size_t total = (size_t)n * width;
  size_t want = total > minimum ? total : minimum;
  if (want == 0) return 0;
  size_t have = total < READ_PIECE ? want : READ_PIECE;
  char *p = (char *)env_alloc(r.env, have);
  if (!p) return KLVERR_NO_MEMORY;
  size_t done = 0;
  while (done < total) {
    if (done == have) {
      size_t next = have * 2 < total ? have * 2 : want;
      char *q = (char *)env_realloc(r.env, p, next);
      if (!q) {
        env_free(r.env, p);
        return KLVERR_NO_MEMORY;
      }
      p = q;
      have = next;
    }
    size_t piece = (have < total ? have : total) - done;
    int st = read_bytes(r, p + done, piece);
    if (st) {
      env_free(r.env, p);
      return st;
    }
    done += piece;
  }
  if (have < want) {
    char *q = (char *)env_realloc(r.env, p, want);
    if (!q) {
      env_free(r.env, p);
      return KLVERR_NO_MEMORY;
    }
    p = q;
  }
  if (want > total) std::memset(p + total, 0, want - total);
  if (r.reverse && width > 1) swap_bytes(p, width, (size_t)n);
  *out = p;
  return 0;
}

template <class T> int read_items(reader &r, int64_t n, size_t minimum, T **out) {
  return read_array(r, n, sizeof(T), minimum, (void **)out);
}

// n int32 widened into a new 64-bit array of max(8n, minimum) bytes; extra
// entries of the array are 0.
int read_ints_wide(reader &r, int64_t n, size_t minimum, int64_t **out) {
  *out = nullptr;
  int *tmp = nullptr;
  int st = read_items(r, n, 0, &tmp);
  if (st) return st;
  size_t want = (size_t)n * 8 > minimum ? (size_t)n * 8 : minimum;
  if (want > 0) {
    int64_t *w = (int64_t *)env_calloc(r.env, 1, want);
    if (!w) st = KLVERR_NO_MEMORY;
    else
      for (int64_t k = 0; k < n; k++) w[k] = tmp[k];
    *out = w;
  }
  env_free(r.env, tmp);
  return st;
}

// One length byte L, then L bytes ending in a zero byte; null for L = 0.
int read_string(reader &r, char **out) {
  *out = nullptr;
  unsigned char len = 0;
  int st = read_bytes(r, &len, 1);
  if (st || len == 0) return st;
  char *s = (char *)env_alloc(r.env, len);
  if (!s) return KLVERR_NO_MEMORY;
  st = read_bytes(r, s, len);
  if (!st && s[len - 1] != '\0') st = KLVERR_SAV_FILE_DATA;
  if (st) {
    env_free(r.env, s);
    return st;
  }
  *out = s;
  return 0;
}

// ------------------------------------------------------------------ texts

bool is_ascii(const char *s, size_t n) {
  for (size_t k = 0; k < n; k++)
    if ((unsigned char)s[k] >= 0x80) return false;
  return true;
}

// Converts n bytes of the file encoding to NFC UTF-8 appended at out (room
// for 4n + 1 bytes); *len receives the bytes written (the NUL not counted).
int convert_text(reader &r, const char *s, size_t n, char *out, size_t *len) {
  if (r.ascii_conv && is_ascii(s, n)) {
    std::memcpy(out, s, n);
    out[n] = '\0';
    *len = n;
    return 0;
  }
  if (n > (size_t)INT32_MAX / 4) return KLVERR_ENCODING_CONVERSION;
  int32_t cap = 2 * (int32_t)n + 2;
  UChar *u = (UChar *)env_alloc(r.env, sizeof(UChar) * (size_t)cap * 2);
  if (!u) return KLVERR_NO_MEMORY;
  UChar *nf = u + cap;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_reset(r.conv);
  int32_t ulen = ucnv_toUChars(r.conv, u, cap, s, (int32_t)n, &err);
  int32_t nlen = 0;
  if (U_SUCCESS(err)) {
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&err);
    if (U_SUCCESS(err)) nlen = unorm2_normalize(nfc, u, ulen, nf, cap, &err);
  }
  int32_t blen = 0;
  if (U_SUCCESS(err)) u_strToUTF8(out, (int32_t)(4 * n + 1), &blen, nf, nlen, &err);
  env_free(r.env, u);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) return KLVERR_ENCODING_CONVERSION;
  out[blen] = '\0';
  *len = (size_t)blen;
  return 0;
}

// Replaces a string by its conversion.
int convert_string(reader &r, char **text) {
  if (!*text) return 0;
  size_t n = std::strlen(*text);
  char *out = (char *)env_alloc(r.env, 4 * n + 1);
  if (!out) return KLVERR_NO_MEMORY;
  size_t len = 0;
  int st = convert_text(r, *text, n, out, &len);
  if (st) {
    env_free(r.env, out);
    return st;
  }
  env_free(r.env, *text);
  *text = out;
  return 0;
}

// The c names found at the offsets of a text of `size` bytes become one new
// text of converted names with the pointers set.  Every offset must lie
// inside the text and every name must end inside it.
int convert_names(reader &r, int c, char **names, int64_t *size, char **text, const int *offsets) {
  if (c == 0) return 0;
  if (!*text || *size <= 0) return KLVERR_SAV_FILE_DATA;
  const char *old = *text;
  const int64_t n = *size;
  for (int i = 0; i < c; i++) {
    if (offsets[i] < 0 || offsets[i] >= n) return KLVERR_SAV_FILE_DATA;
  }
  if (old[n - 1] != '\0') return KLVERR_SAV_FILE_DATA;  // every name ends inside the text
  if ((uint64_t)n > (SIZE_MAX - 16) / 4) return KLVERR_SAV_FILE_DATA;
  // Room for every name once converted (a name may be referenced more than
  // once, so the room is counted name by name).
  uint64_t room = 1;
  for (int i = 0; i < c; i++) room += 4 * std::strlen(old + offsets[i]) + 1;
  char *out = (char *)env_alloc(r.env, (size_t)room);
  if (!out) return KLVERR_NO_MEMORY;
  int64_t *pos = env_alloc_array<int64_t>(r.env, c);
  if (!pos) {
    env_free(r.env, out);
    return KLVERR_NO_MEMORY;
  }
  size_t used = 0;
  int st = 0;
  for (int i = 0; i < c && !st; i++) {
    const char *s = old + offsets[i];
    size_t len = 0;
    st = convert_text(r, s, std::strlen(s), out + used, &len);
    pos[i] = (int64_t)used;
    used += len + 1;
  }
  if (!st) {
    char *shrunk = (char *)env_realloc(r.env, out, used > 0 ? used : 1);
    if (shrunk) out = shrunk;
    for (int i = 0; i < c; i++) names[i] = out + pos[i];
    env_free(r.env, *text);
    *text = out;
    *size = (int64_t)used;
  } else {
    env_free(r.env, out);
  }
  env_free(r.env, pos);
  return st;
}

// A name table: null when its present flag is 0.  The table must hold
// exactly `expected` names.
int read_name_table(reader &r, int expected, nameset **out) {
  *out = nullptr;
  int present = 0, compact = 0, name_inc = 0, count = 0, letter = 0, growth = 0, unused = 0;
  uint32_t text_inc = 0, tsize = 0;
  int st = read_i32(r, &present);
  if (st || !present) return st;
  st = read_i32(r, &compact);
  if (!st) st = read_i32(r, &name_inc);
  if (!st) st = read_u32(r, &text_inc);
  if (!st) st = read_count(r, &count);
  if (!st) st = read_u32(r, &tsize);
  if (!st) st = read_i32(r, &letter);
  if (!st) st = read_i32(r, &growth);
  if (!st) st = read_i32(r, &unused);
  if (st) return st;
  int *offs = nullptr;
  char *text = nullptr;
  char **names = nullptr;
  int64_t size = tsize;
  st = read_items(r, count, 0, &offs);
  if (!st) st = read_items(r, (int64_t)tsize, 0, &text);
  if (!st && count != expected) st = KLVERR_SAV_FILE_DATA;
  if (!st && count > 0) {
    names = env_alloc_array<char *>(r.env, count);
    if (!names) st = KLVERR_NO_MEMORY;
  }
  if (!st) st = convert_names(r, count, names, &size, &text, offs);
  if (!st) {
    int l = letter > 0 && letter < 128 ? letter : '?';
    *out = nameset_create(env_allocator(r.env), count > 0 ? count : 1, size > 0 ? size : 1, l, 0, &st);
    if (*out && count > 0) st = nameset_add(env_allocator(r.env), *out, count, names);
    if (!*out && !st) st = KLVERR_NO_MEMORY;
    if (st) nameset_free(env_allocator(r.env), out);
  }
  env_free(r.env, offs);
  env_free(r.env, text);
  env_free(r.env, names);
  return st;
}

// ------------------------------------------------------------------ checks

// Column j holds beg[j] .. beg[j] + cnt[j] - 1 of an array of nz entries,
// with indices in [0, limit).
bool matrix_ok(int ncols, const int64_t *beg, const int *cnt, const int *ind, int64_t nz, int limit) {
  for (int j = 0; j < ncols; j++) {
    if (beg[j] < 0 || cnt[j] < 0 || beg[j] > nz || cnt[j] > nz - beg[j]) return false;
    for (int64_t k = beg[j]; k < beg[j] + cnt[j]; k++)
      if (ind[k] < 0 || ind[k] >= limit) return false;
  }
  return true;
}

// Begin-only rows: beg ascending within [0, nz], indices in [0, limit).
bool rows_ok(int rows, const int64_t *beg, const int *ind, int64_t nz, int limit) {
  int64_t prev = 0;
  for (int i = 0; i < rows; i++) {
    if (beg[i] < prev || beg[i] > nz) return false;
    prev = beg[i];
  }
  for (int64_t k = 0; k < nz; k++)
    if (ind[k] < 0 || ind[k] >= limit) return false;
  return true;
}

bool indices_ok(const int *ind, int64_t n, int limit) {
  for (int64_t k = 0; k < n; k++)
    if (ind[k] < 0 || ind[k] >= limit) return false;
  return true;
}

// ------------------------------------------------------------------ sections

// Replaces an array of a row block by one read from the file.
template <class T> void install(klvenv *env, T *&field, T *fresh) {
  env_free(env, field);
  field = fresh;
}

// One user-cut or lazy-constraint block.
int read_row_block(reader &r, int ncols, rw_rowtable **out) {
  *out = nullptr;
  int present = 0, rows = 0, nz = 0;
  int st = read_i32(r, &present);
  if (!st) st = read_count(r, &rows);
  if (!st) st = read_count(r, &nz);
  if (st || !present) return st;
  double *rhs = nullptr, *val = nullptr;
  char *sense = nullptr;
  int *ind = nullptr;
  int64_t *beg = nullptr;
  st = read_items(r, rows, 0, &rhs);
  if (!st) st = read_items(r, rows, 0, &sense);
  if (!st) st = read_ints_wide(r, rows, 8 * ((size_t)rows + 1), &beg);
  if (!st) st = read_items(r, nz, 0, &ind);
  if (!st) st = read_items(r, nz, 0, &val);
  if (!st) {
    beg[rows] = nz;
    if (!rows_ok(rows, beg, ind, nz, ncols)) st = KLVERR_SAV_FILE_DATA;
    for (int i = 0; i < rows && !st; i++)
      if (sense[i] != 'L' && sense[i] != 'E' && sense[i] != 'G') st = KLVERR_SAV_FILE_DATA;
  }
  rw_rowtable *b = nullptr;
  if (!st) b = rw_rowtable_create(r.env, 1, 1, '?', RW_ROWS_LINEAR, &st);
  if (b) {
    install(r.env, b->rhs, rhs), rhs = nullptr;
    install(r.env, b->sense, sense), sense = nullptr;
    install(r.env, b->beg, beg), beg = nullptr;
    install(r.env, b->ind, ind), ind = nullptr;
    install(r.env, b->val, val), val = nullptr;
    b->rows = rows;
    b->nnz = nz;
    b->rowspace = rows > 0 ? rows : 1;
    b->nzspace = nz > 0 ? nz : 1;
    *out = b;
  }
  env_free(r.env, rhs);
  env_free(r.env, val);
  env_free(r.env, sense);
  env_free(r.env, ind);
  env_free(r.env, beg);
  return st;
}

// The names of one cut block; an absent block has one int32 instead.
int read_block_names(reader &r, rw_rowtable *b) {
  if (!b) {
    int ignored = 0;
    return read_i32(r, &ignored);
  }
  nameset *names = nullptr;
  int st = read_name_table(r, b->rows, &names);
  if (st) return st;
  nameset_free(env_allocator(r.env), &b->names);
  b->names = names;
  return 0;
}

int read_qc_section(reader &r, int ncols, rw_qc_store **out) {
  *out = nullptr;
  int present = 0, keep = 0, k = 0;
  int st = read_i32(r, &present);
  if (st || !present) return st;
  st = read_i32(r, &keep);
  if (!st) st = read_count(r, &k);
  if (st) return st;
  rw_qc_store *s = (rw_qc_store *)env_calloc(r.env, 1, sizeof(rw_qc_store));
  if (!s) return KLVERR_NO_MEMORY;
  for (int c = 0; c < k && !st; c++) {
    if (s->count == s->capacity) {
      int cap = s->capacity < 8 ? 8 : (s->capacity > INT_MAX / 2 ? INT_MAX : 2 * s->capacity);
      rw_qconstr *grown = (rw_qconstr *)(s->cons ? env_realloc(r.env, s->cons, sizeof(rw_qconstr) * (size_t)cap)
                                                 : env_alloc(r.env, sizeof(rw_qconstr) * (size_t)cap));
      if (!grown) {
        st = KLVERR_NO_MEMORY;
        break;
      }
      s->cons = grown;
      s->capacity = cap;
    }
    rw_qconstr &q = s->cons[s->count++];
    std::memset(&q, 0, sizeof q);
    int l = 0, sense = 0;
    st = read_count(r, &l);
    int qn = 0;
    if (!st) st = read_count(r, &qn);
    if (!st) st = read_f64(r, &q.rhs);
    if (!st) st = read_i32(r, &sense);
    if (st) break;
    q.sense = (char)(sense & 0xFF);
    q.linnz = l;
    q.qnz = qn;
    q.qcap = qn;
    st = read_items(r, l, 0, &q.linind);
    if (!st) st = read_items(r, l, 0, &q.linval);
    if (!st) st = read_items(r, qn, 0, &q.qrow);
    if (!st) st = read_items(r, qn, 0, &q.qcol);
    if (!st) st = read_items(r, qn, 0, &q.qval);
    if (!st && (!indices_ok(q.linind, l, ncols) || !indices_ok(q.qrow, qn, ncols) ||
                !indices_ok(q.qcol, qn, ncols) || (q.sense != 'L' && q.sense != 'G' && q.sense != 'E')))
      st = KLVERR_SAV_FILE_DATA;
  }
  if (!st && keep) st = read_name_table(r, k, &s->names);
  if (st || !keep) {
    rw_qc_store_free(r.env, &s);
    return st;
  }
  *out = s;
  return 0;
}

int read_indicators(reader &r, int ncols, rw_rowtable **out) {
  *out = nullptr;
  int present = 0, n = 0, z = 0;
  int st = read_i32(r, &present);
  if (st || !present) return st;
  st = read_count(r, &n);
  if (!st) st = read_count(r, &z);
  if (st) return st;
  int *indvar = nullptr, *indtype = nullptr, *ind = nullptr, *begin = nullptr, *end = nullptr;
  double *rhs = nullptr, *val = nullptr, *indval = nullptr;
  char *sense = nullptr;
  int64_t *beg = nullptr;
  st = read_items(r, n, 0, &indvar);
  if (!st) st = read_items(r, n, 0, &indtype);
  if (!st) st = read_items(r, n, 0, &rhs);
  if (!st) st = read_items(r, n, 0, &sense);
  if (!st) st = read_items(r, n, 0, &begin);
  if (!st) st = read_items(r, n, 0, &end);
  if (!st) st = read_items(r, z, 0, &ind);
  if (!st) st = read_items(r, z, 0, &val);
  if (!st) {
    // Rows in ascending, non-overlapping ranges inside [0, z].
    int prev = 0;
    for (int i = 0; i < n && !st; i++) {
      if (begin[i] < prev || begin[i] > z || end[i] > z) st = KLVERR_SAV_FILE_DATA;
      else if (end[i] > begin[i]) prev = end[i];
      if (!st && (indvar[i] < -1 || indvar[i] >= ncols)) st = KLVERR_SAV_FILE_DATA;
      int t = indtype[i] < 0 ? -indtype[i] : indtype[i];
      if (!st && (indtype[i] == INT_MIN || t > 3)) st = KLVERR_SAV_FILE_DATA;
      if (!st && sense[i] != 'L' && sense[i] != 'E' && sense[i] != 'G') st = KLVERR_SAV_FILE_DATA;
    }
  }
  if (!st) {
    beg = env_alloc_array<int64_t>(r.env, (int64_t)n + 1);
    indval = env_calloc_array<double>(r.env, n > 0 ? n : 1);
    if (!beg || !indval) st = KLVERR_NO_MEMORY;
  }
  if (!st) {
    // Packs the rows; entries outside every row's range are dropped.
    int64_t p = 0;
    for (int i = 0; i < n; i++) {
      beg[i] = p;
      for (int k = begin[i]; k < end[i]; k++) {
        if (ind[k] < 0 || ind[k] >= ncols) {
          st = KLVERR_SAV_FILE_DATA;
          break;
        }
        ind[p] = ind[k];
        val[p++] = val[k];
      }
      if (st) break;
    }
    beg[n] = p;
    z = (int)p;
  }
  nameset *names = nullptr;
  if (!st) st = read_name_table(r, n, &names);
  rw_rowtable *b = nullptr;
  if (!st) b = rw_rowtable_create(r.env, 1, 1, '?', RW_ROWS_INDICATOR, &st);
  if (b) {
    install(r.env, b->indvar, indvar), indvar = nullptr;
    install(r.env, b->indtype, indtype), indtype = nullptr;
    install(r.env, b->rhs, rhs), rhs = nullptr;
    install(r.env, b->sense, sense), sense = nullptr;
    install(r.env, b->beg, beg), beg = nullptr;
    install(r.env, b->ind, ind), ind = nullptr;
    install(r.env, b->val, val), val = nullptr;
    install(r.env, b->indval, indval), indval = nullptr;
    nameset_free(env_allocator(r.env), &b->names);
    b->names = names, names = nullptr;
    b->rows = n;
    b->nnz = z;
    b->rowspace = n > 0 ? n : 1;
    b->nzspace = z > 0 ? z : 1;
    *out = b;
  }
  for (void *p : {(void *)indvar, (void *)indtype, (void *)ind, (void *)begin, (void *)end, (void *)rhs,
                  (void *)val, (void *)indval, (void *)sense, (void *)beg})
    env_free(r.env, p);
  nameset_free(env_allocator(r.env), &names);
  return st;
}

// ------------------------------------------------------------------ problem

struct header {
  int basis, range, colnames, rownames, setnames;
  int ncols, nrows, nsets, objsense, colspace, rowspace, nzspace, setspace, setnzspace;
  uint32_t colnamesize, rownamesize, setnamesize;
};

int read_header(reader &r, rw_problem_data *rd, header &h) {
  int st = 0;
  char **texts[5] = {&rd->probname, &rd->objname, &rd->rhsname, &rd->rngname, &rd->bndname};
  for (char **t : texts)
    if (!st) st = read_string(r, t);
  int *ints[14] = {&h.basis,    &h.range,    &h.colnames, &h.rownames, &h.setnames,
                   &h.ncols,    &h.nrows,    &h.nsets,    &h.objsense, &h.colspace,
                   &h.rowspace, &h.nzspace,  &h.setspace, &h.setnzspace};
  for (int *p : ints)
    if (!st) st = read_i32(r, p);
  if (!st) st = read_u32(r, &h.colnamesize);
  if (!st) st = read_u32(r, &h.rownamesize);
  if (!st) st = read_u32(r, &h.setnamesize);
  return st;
}

bool header_sane(const header &h) {
  auto flag = [](int v) { return v == 0 || v == 1; };
  return flag(h.basis) && flag(h.range) && flag(h.colnames) && flag(h.rownames) && h.ncols >= 0 &&
         h.nrows >= 0 && h.colspace >= 0 && h.rowspace >= 0 && h.nzspace >= 0 &&
         (h.objsense == 1 || h.objsense == -1);
}

void free_texts(klvenv *env, rw_problem_data *rd) {
  for (char **t : {&rd->probname, &rd->objname, &rd->rhsname, &rd->rngname, &rd->bndname})
    env_free_and_null(env, *t);
}

// The format number held by the last six characters of the identity text.
int format_version(const char *id) {
  size_t n = std::strlen(id);
  const char *p = id + (n > 6 ? n - 6 : 0);
  while (*p == ' ') p++;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  int v = 0;
  for (; *p >= '0' && *p <= '9'; p++) v = v > 100000000 ? v : v * 10 + (*p - '0');
  return neg ? -v : v;
}

int read_body(reader &r, const char *fname, const char *id, const header &h, rw_problem_data *rd) {
  klvenv *env = r.env;
  size_t idlen = std::strlen(id);
  const bool mip = idlen >= 8 && std::memcmp(id + 5, "MIP", 3) == 0;
  const bool quad = mip && idlen >= 9 && id[8] == 'Q';
  const bool cuts = quad && idlen >= 10 && id[9] == 'C';
  const bool qcons = cuts && idlen >= 11 && id[10] == 'Q';
  const bool v920 = qcons && format_version(id) >= 920;
  const bool old_sos = mip && idlen >= 3 && std::strcmp(id + idlen - 3, "2.0") == 0;

  // Well-formedness of the header.
  if (h.ncols > h.colspace || h.nrows > h.rowspace || h.nsets < 0 || h.setspace < 0 ||
      h.nsets > h.setspace || h.setnzspace < 0)
    return KLVERR_SAV_FILE_DATA;
  rd->ncols = h.ncols;
  rd->nrows = h.nrows;
  rd->nsets = h.nsets;
  rd->objsense = h.objsense;
  rd->colspace = h.colspace;
  rd->rowspace = h.rowspace;
  rd->nzspace = h.nzspace;
  rd->setspace = h.setspace;
  rd->setnzspace = h.setnzspace;
  rd->colnamespace = h.colnamesize;
  rd->rownamespace = h.rownamesize;
  rd->setnamespace = h.setnamesize;
  rd->objconst = 0;

  int st = read_items(r, h.colspace, 8, &rd->obj);
  for (char **t : {&rd->probname, &rd->objname, &rd->rhsname, &rd->rngname, &rd->bndname})
    if (!st) st = convert_string(r, t);
  if (!st) st = read_items(r, h.rowspace, 8, &rd->rhs);
  if (!st) st = read_items(r, h.colspace, 8, &rd->lb);
  if (!st) st = read_items(r, h.colspace, 8, &rd->ub);
  if (!st) st = read_items(r, h.nzspace, 8, &rd->matval);
  if (!st) st = read_items(r, h.rowspace, 1, &rd->sense);
  if (!st) st = read_ints_wide(r, h.colspace, 8, &rd->matbeg);
  if (!st) st = read_items(r, h.colspace, 4, &rd->matcnt);
  if (!st) st = read_items(r, h.nzspace, 4, &rd->matind);
  if (!st && h.range) st = read_items(r, h.rowspace, 0, &rd->rngval);
  if (!st) st = read_items(r, h.setspace, 0, &rd->setmark);
  if (!st) st = read_items(r, h.setspace, 0, &rd->setkind);
  if (!st) st = read_ints_wide(r, h.setspace, 0, &rd->setbeg);
  if (!st) st = read_items(r, h.setspace, 0, &rd->setcnt);
  if (!st) st = read_items(r, h.setnzspace, 0, &rd->setind);
  if (!st) st = read_items(r, h.setnzspace, 0, &rd->setval);
  if (st) return st;
  if (!matrix_ok(h.ncols, rd->matbeg, rd->matcnt, rd->matind, h.nzspace, h.nrows)) return KLVERR_SAV_FILE_DATA;

  // Names.
  struct name_part {
    int flag, count, space;
    uint32_t size;
    char ***names;
    char **text;
    int64_t *textsize;
  } parts[3] = {
      {h.colnames, h.ncols, h.colspace, h.colnamesize, &rd->colname, &rd->colnamestore, &rd->colnamespace},
      {h.rownames, h.nrows, h.rowspace, h.rownamesize, &rd->rowname, &rd->rownamestore, &rd->rownamespace},
      {h.setnames, h.nsets, h.setspace, h.setnamesize, &rd->setname, &rd->setnamestore, &rd->setnamespace},
  };
  int *offsets[3] = {nullptr, nullptr, nullptr};
  for (int k = 0; k < 3 && !st; k++) {
    name_part &p = parts[k];
    if (p.flag) st = read_items(r, p.count, 0, &offsets[k]);
    if (!st) st = read_items(r, (int64_t)p.size, 0, p.text);
  }
  for (int k = 0; k < 3 && !st; k++) {
    name_part &p = parts[k];
    if (!p.flag) continue;
    *p.names = env_calloc_array<char *>(env, p.space > 0 ? p.space : 1);
    if (!*p.names) st = KLVERR_NO_MEMORY;
    else st = convert_names(r, p.count, *p.names, p.textsize, p.text, offsets[k]);
  }
  for (int *o : offsets) env_free(env, o);
  if (!st && h.basis) {
    st = read_items(r, h.ncols, 0, &rd->cstat);
    if (!st) st = read_items(r, h.nrows, 0, &rd->rstat);
  }
  if (st) return st;

  if (mip) {
    int ctype_flag = 0, extra = 0, numsos = 0, numsosnz = 0;
    st = read_i32(r, &ctype_flag);
    if (!st && !old_sos) st = read_i32(r, &extra);
    if (!st) st = read_count(r, &numsos);
    if (!st) st = read_count(r, &numsosnz);
    if (!st && ctype_flag) st = read_items(r, h.colspace, 1, &rd->ctype);
    if (!st) st = read_items(r, numsos, 0, &rd->sostype);
    if (!st && !old_sos && extra) st = read_items(r, numsos, 0, &rd->sosextra);
    if (!st) st = read_ints_wide(r, numsos, 8 * ((size_t)numsos + 1), &rd->sosbeg);
    if (old_sos) {
      if (!st) st = read_items(r, numsos, 0, &rd->sosind);
    } else {
      if (!st) st = read_items(r, numsosnz, 4, &rd->sosind);
      if (!st) st = read_items(r, numsosnz, 8, &rd->soswt);
    }
    if (st) return st;
    rd->numsos = numsos;
    rd->numsosnz = numsosnz;
    if (old_sos && numsos != 0) {
      rd->numsos = 0;
      rd->numsosnz = 0;
      env_free_and_null(env, rd->sostype);
      env_free_and_null(env, rd->sosbeg);
      env_free_and_null(env, rd->sosind);
      mps_printf(env, MPS_CH_WARNING, "File '%s' has old format SOS definitions.\n", fname);
      mps_printf(env, MPS_CH_WARNING, "They will be ignored.\n");
    } else if (numsos > 0) {
      rd->sosbeg[numsos] = numsosnz;
      if (!rows_ok(numsos, rd->sosbeg, rd->sosind, numsosnz, h.ncols)) return KLVERR_SAV_FILE_DATA;
      for (int s = 0; s < numsos; s++)
        if (rd->sostype[s] != '1' && rd->sostype[s] != '2') return KLVERR_SAV_FILE_DATA;
    }
    if (rd->ctype) {
      for (int j = 0; j < h.ncols; j++) {
        char t = rd->ctype[j];
        if (t != 'C' && t != 'B' && t != 'I' && t != 'S' && t != 'N') return KLVERR_SAV_FILE_DATA;
      }
    }
  }

  if (quad) {
    int qnz = 0, matrix = 0;
    st = read_count(r, &qnz);
    if (!st) st = read_i32(r, &matrix);
    if (st) return st;
    if (qnz < 1) matrix = 0;
    rd->qnz = qnz;
    if (qnz >= 1) {
      if (matrix) {
        st = read_ints_wide(r, h.colspace, 8, &rd->qmatbeg);
        if (!st) st = read_items(r, h.colspace, 4, &rd->qmatcnt);
        if (!st) st = read_items(r, qnz, 4, &rd->qmatind);
      }
      if (!st) st = read_items(r, qnz, 8, &rd->qmatval);
      if (st) return st;
      if (matrix) {
        if (!matrix_ok(h.ncols, rd->qmatbeg, rd->qmatcnt, rd->qmatind, qnz, h.ncols)) return KLVERR_SAV_FILE_DATA;
      } else {
        // One diagonal value per column: held as a column-wise matrix.
        if (qnz < h.ncols) return KLVERR_SAV_FILE_DATA;
        rd->qmatbeg = env_alloc_array<int64_t>(env, h.colspace > 0 ? h.colspace : 1);
        rd->qmatcnt = env_alloc_array<int>(env, h.colspace > 0 ? h.colspace : 1);
        rd->qmatind = env_alloc_array<int>(env, qnz);
        if (!rd->qmatbeg || !rd->qmatcnt || !rd->qmatind) return KLVERR_NO_MEMORY;
        for (int j = 0; j < h.ncols; j++) rd->qmatbeg[j] = j, rd->qmatcnt[j] = 1, rd->qmatind[j] = j;
      }
    }
  }
  if (cuts) {
    st = read_row_block(r, h.ncols, &rd->usercuts);
    if (!st) st = read_row_block(r, h.ncols, &rd->lazycons);
    if (st) return st;
  }
  if (qcons) {
    st = read_qc_section(r, h.ncols, &rd->qcons);
    if (st) return st;
  }
  if (v920) {
    st = read_block_names(r, rd->usercuts);
    if (!st) st = read_block_names(r, rd->lazycons);
    if (!st) st = read_indicators(r, h.ncols, &rd->indicators);
    if (!st) st = read_name_table(r, rd->numsos, &rd->sosname);
    if (st) return st;
  } else {
    for (rw_rowtable *b : {rd->usercuts, rd->lazycons})
      if (b) nameset_free(env_allocator(env), &b->names);
  }
  if (rd->colspace == 0) rd->colspace = 1;
  if (rd->rowspace == 0) rd->rowspace = 1;
  if (rd->nzspace == 0) rd->nzspace = 1;
  return 0;
}

}  // namespace

int savrec_read_problem(klvenv *env, const char *filename, chan_file *ch, rw_problem_data *rd) {
  if (env_check(env, nullptr)) return KLVERR_NO_ENVIRONMENT;
  if (!ch || !rd) return KLVERR_NULL_POINTER;
  std::memset(rd, 0, sizeof *rd);
  const char *fname = filename ? filename : "";
  reader r{env, ch, param_int(env, P_REVERSE) != 0, nullptr, false};
  char *id = nullptr;
  header h{};
  int st = 0;
  const char *tag = env->product_tag ? env->product_tag : "KALVO";
  for (int attempt = 0;; attempt++) {
    int icu = 0;
    r.conv = text_open_converter(param_str(env, KLV_PARAM_FILEENCODING), &icu);
    if (!r.conv) {
      st = KLVERR_ENCODING_CONVERSION;
      break;
    }
    r.ascii_conv = text_converter_is_ascii(r.conv);
    st = read_string(r, &id);
    if (st == KLVERR_NO_MEMORY) break;
    if (st || !id || std::strlen(id) < 5 || std::memcmp(id, tag, 5) != 0) {
      st = mps_error(env, KLVERR_NOT_SAV_FILE, fname);
      break;
    }
    st = read_header(r, rd, h);
    if (st == KLVERR_NO_MEMORY) break;
    if (!st && header_sane(h)) break;
    if (attempt > 0) {
      st = st ? st : mps_error(env, KLVERR_FILE_FORMAT, fname);
      break;
    }
    r.reverse = !r.reverse;
    text_close_converter(r.conv);
    r.conv = nullptr;
    env_free_and_null(env, id);
    free_texts(env, rd);
    st = chan_rewind(ch);
    if (st) break;
  }
  if (!st) st = read_body(r, fname, id, h, rd);
  if (r.conv) text_close_converter(r.conv);
  env_free_and_null(env, id);
  if (st) rw_problem_data_release(env, rd);
  return st;
}
