// Name table.
#include "env/nameset.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "env/detclock.h"
#include "env/env.h"
#include "env/mem.h"
#include "env/msg.h"
#include "formats/savvalue.h"
#include "kalvo_constants.h"
#include "util/defnames.h"
#include "util/hash.h"
#include "util/matcomp.h"
#include "util/sort.h"
#include "util/text.h"

namespace {

constexpr int64_t TEXT_MAX = NAMESET_TEXT_LIMIT - 1;

inline hash_index *index_of(const nameset *s) {
  return __atomic_load_n(&s->index, __ATOMIC_ACQUIRE);
}

inline int64_t name_len(const char *p) { return (int64_t)std::strlen(p); }

inline bool valid_number(const nameset *s, int64_t i) { return s && i >= 0 && i < s->count; }

// True when some of the texts lies in the set's own buffer: such texts must
// be copied out before the buffer may move or be written.
bool aliases_text(const nameset *s, const char *const *texts, int64_t n) {
  if (!s->text || !texts) return false;
  const uintptr_t lo = (uintptr_t)s->text, hi = lo + (uintptr_t)s->text_capacity;
  for (int64_t i = 0; i < n; ++i) {
    uintptr_t p = (uintptr_t)texts[i];
    if (texts[i] && p >= lo && p < hi) return true;
  }
  return false;
}

// Copies of n texts (null entries stay null) in one block of the allocator.
struct text_copies {
  mem_allocator *a;
  char **ptrs = nullptr;
  ~text_copies() { mem_free(a, ptrs); }
  bool make(const char *const *texts, int64_t n) {
    uint64_t size = 0;
    if (!mem_size_add(&size, {{sizeof(char *), n}})) return false;
    uint64_t text_bytes = 0;
    for (int64_t i = 0; i < n; ++i)
      if (texts[i]) text_bytes += std::strlen(texts[i]) + 1;
    if (!mem_size_add(&size, {{1, (int64_t)text_bytes}})) return false;
    ptrs = (char **)mem_alloc(a, size ? (size_t)size : 1);
    if (!ptrs) return false;
    char *t = (char *)ptrs + mem_round16(sizeof(char *) * (uint64_t)n);
    for (int64_t i = 0; i < n; ++i) {
      if (!texts[i]) {
        ptrs[i] = nullptr;
        continue;
      }
      size_t len = std::strlen(texts[i]) + 1;
      std::memcpy(t, texts[i], len);
      ptrs[i] = t;
      t += len;
    }
    return true;
  }
};

void compact(nameset *s) {
  hash_index *idx = index_of(s);
  int64_t pos = 0;
  for (int i = 0; i < s->count; ++i) {
    char *dst = s->text + pos;
    int64_t len = name_len(s->names[i]) + 1;
    if (s->names[i] != dst) {
      std::memmove(dst, s->names[i], (size_t)len);
      s->names[i] = dst;
      hash_set_key(idx, dst, i);
    }
    pos += len;
  }
  s->text_end = pos;
  s->packed = 1;
  s->dead_bytes = 0;
}

// Growth of the text to hold e bytes.  With reach set the text grows when e
// reaches the capacity, otherwise when it exceeds it.
int grow_text(mem_allocator *a, nameset *s, int64_t e, bool reach) {
  if (e >= NAMESET_TEXT_LIMIT) return KLVERR_LIMITS_TOO_BIG;
  if (reach ? e < s->text_capacity : e <= s->text_capacity) return 0;
  int64_t cap;
  if (s->growth_mode == 1) {
    cap = s->text_increment > TEXT_MAX - e ? TEXT_MAX : s->text_increment + e;
  } else {
    double g = (double)e * 1.2 + 100.0;
    cap = g >= (double)TEXT_MAX ? TEXT_MAX : (int64_t)g;
  }
  if (cap < e) cap = e;
  if (cap >= TEXT_MAX) {
    if (s->text_capacity == TEXT_MAX) return KLVERR_LIMITS_TOO_BIG;
    cap = TEXT_MAX;
  }
  uint64_t size = 0;
  if (!mem_size_add(&size, {{1, cap > 0 ? cap : 1}})) return KLVERR_NO_MEMORY;
  const uintptr_t old = (uintptr_t)s->text;
  char *nt = s->text ? (char *)mem_realloc(a, s->text, (size_t)size) : (char *)mem_alloc(a, (size_t)size);
  if (!nt) return KLVERR_NO_MEMORY;
  if ((uintptr_t)nt != old) {
    hash_index *idx = index_of(s);
    for (int i = 0; i < s->count; ++i) {
      s->names[i] = nt + ((uintptr_t)s->names[i] - old);
      hash_set_key(idx, s->names[i], i);
    }
  }
  s->text = nt;
  s->text_capacity = cap;
  return 0;
}

int grow_names(mem_allocator *a, nameset *s, int64_t c) {
  if (c <= s->name_capacity && s->names) return 0;
  if (c > INT_MAX) return KLVERR_LIMITS_TOO_BIG;
  int64_t cap = s->growth_mode == 1 ? (int64_t)s->name_increment + c : (int64_t)((double)c * 1.2 + 100.0);
  if (cap < c) cap = c;
  if (cap > INT_MAX) cap = INT_MAX;
  if (cap < 1) cap = 1;
  uint64_t size = 0;
  if (!mem_size_add(&size, {{sizeof(char *), cap}})) return KLVERR_NO_MEMORY;
  auto **nn = s->names ? (char **)mem_realloc(a, s->names, (size_t)size) : (char **)mem_alloc(a, (size_t)size);
  if (!nn) return KLVERR_NO_MEMORY;
  s->names = nn;
  s->name_capacity = (int)cap;
  return 0;
}

// Keeps a valid high mark above the default-form numbers of names that the
// caller gave, so that later default names cannot repeat them.
void note_given_names(nameset *s, const char *const *names, int64_t n) {
  if (s->default_high < 0 || !names) return;
  for (int64_t i = 0; i < n; ++i) {
    int64_t v = util_default_name_number(names[i], s->letter);
    if (v > s->default_high) s->default_high = v > INT_MAX ? -1 : (int)v;
    if (s->default_high < 0) return;
  }
}

int init_mutex(nameset *s) {
  if (pthread_mutex_init(&s->mutex_storage, nullptr) != 0) return KLVERR_THREAD_FAILED;
  s->mutex = &s->mutex_storage;
  return 0;
}

// Frees the index, the mutex and the record (not the arrays).
void free_record(mem_allocator *a, nameset *s) {
  hash_free(a, &s->index);
  if (s->mutex) pthread_mutex_destroy(s->mutex);
  mem_free(a, s);
}

int build_index(mem_allocator *a, nameset *s, int capacity) {
  int st = 0;
  hash_index *h = hash_create(a, nullptr, nameset_hash, nameset_equal, capacity, 0, &st);
  if (!h) return st ? st : KLVERR_NO_MEMORY;
  for (int i = 0; i < s->count; ++i) {
    st = hash_insert(a, h, s->names[i], i);
    if (st) {
      hash_free(a, &h);
      return st;
    }
  }
  __atomic_store_n(&s->index, h, __ATOMIC_RELEASE);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hash index functions

int32_t nameset_hash(void *context, const void *key_addr, int32_t nbuckets) {
  (void)context;
  const char *name = *(const char *const *)key_addr;
  uint32_t h = 0;
  for (const signed char *p = (const signed char *)name; *p; ++p) h = h * 31u + (uint32_t)(int32_t)*p;
  return (int32_t)(h % (uint32_t)nbuckets);
}

int nameset_equal(void *context, const void *probe_addr, const void *entry_addr) {
  (void)context;
  const char *a = *(const char *const *)probe_addr;
  const char *b = *(const char *const *)entry_addr;
  return std::strcmp(a, b) == 0;
}

// ---------------------------------------------------------------------------
// Creation and release

nameset *nameset_create(mem_allocator *a, int name_capacity, int64_t text_capacity, int letter,
                        int with_index, int *status) {
  int st = 0;
  nameset *s = (nameset *)mem_calloc(a, 1, sizeof(nameset));
  if (!s) {
    if (status) *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  s->packed = 1;
  s->letter = letter;
  s->growth_mode = 1;
  s->name_increment = 1000;
  s->text_increment = 6000;
  s->default_high = -1;
  st = init_mutex(s);
  if (!st && with_index) {
    s->index = hash_create(a, nullptr, nameset_hash, nameset_equal, std::max(name_capacity, 0), 0, &st);
    if (!s->index && !st) st = KLVERR_NO_MEMORY;
  }
  if (!st && (name_capacity < 0 || text_capacity < 0 || text_capacity > TEXT_MAX)) st = KLVERR_LIMITS_TOO_BIG;
  if (!st) {
    s->name_capacity = std::max(name_capacity, 1);
    s->text_capacity = std::max<int64_t>(text_capacity, 6);
    uint64_t ps = 0, ts = 0;
    if (mem_size_add(&ps, {{sizeof(char *), s->name_capacity}}) &&
        mem_size_add(&ts, {{1, s->text_capacity}})) {
      s->names = (char **)mem_alloc(a, (size_t)ps);
      s->text = (char *)mem_alloc(a, (size_t)ts);
    }
    if (!s->names || !s->text) st = KLVERR_NO_MEMORY;
  }
  if (st) {
    nameset_free(a, &s);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return s;
}

nameset *nameset_adopt(mem_allocator *a, char ***names, char **text, int name_capacity, int count,
                       int64_t text_capacity, int64_t text_end, int letter, int *status) {
  if (!names || !text) {
    if (status) *status = KLVERR_NULL_POINTER;
    return nullptr;
  }
  if (count < 0 || count > name_capacity || text_end < 0 || text_end > text_capacity ||
      text_capacity > TEXT_MAX || (count > 0 && (!*names || !*text))) {
    if (status) *status = KLVERR_INDEX_RANGE;
    return nullptr;
  }
  nameset *s = (nameset *)mem_calloc(a, 1, sizeof(nameset));
  if (!s) {
    if (status) *status = KLVERR_NO_MEMORY;
    return nullptr;
  }
  s->names = *names;
  s->text = *text;
  *names = nullptr;
  *text = nullptr;
  s->packed = 0;
  s->name_increment = 100;
  s->text_increment = 600;
  s->name_capacity = name_capacity;
  s->count = count;
  s->text_capacity = text_capacity;
  s->text_end = text_end;
  s->dead_bytes = text_end;
  s->letter = letter;
  s->growth_mode = 1;
  s->default_high = -1;
  int st = init_mutex(s);
  if (st) {
    nameset_free(a, &s);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return s;
}

void nameset_free(mem_allocator *a, nameset **holder) {
  if (!holder || !*holder) return;
  nameset *s = *holder;
  mem_free_and_null(a, s->names);
  mem_free_and_null(a, s->text);
  free_record(a, s);
  *holder = nullptr;
}

static void give_fields(const nameset *s, int *packed, int *name_capacity, int *count,
                        int64_t *text_capacity, int64_t *text_end) {
  if (packed) *packed = s ? s->packed : 0;
  if (name_capacity) *name_capacity = s ? s->name_capacity : 0;
  if (count) *count = s ? s->count : 0;
  if (text_capacity) *text_capacity = s ? s->text_capacity : 0;
  if (text_end) *text_end = s ? s->text_end : 0;
}

void nameset_release_arrays(mem_allocator *a, nameset **holder, char ***names, char **text,
                            int *packed, int *name_capacity, int *count, int64_t *text_capacity,
                            int64_t *text_end) {
  nameset *s = holder ? *holder : nullptr;
  give_fields(s, packed, name_capacity, count, text_capacity, text_end);
  if (names) *names = s ? s->names : nullptr;
  if (text) *text = s ? s->text : nullptr;
  if (!s) return;
  if (names) s->names = nullptr;
  if (text) s->text = nullptr;
  nameset_free(a, holder);
}

int nameset_take_arrays(mem_allocator *a, nameset **holder, char ***names, char **text,
                         int *packed, int *name_capacity, int *count, int64_t *text_capacity,
                         int64_t *text_end) {
  nameset *s = holder ? *holder : nullptr;
  give_fields(s, packed, name_capacity, count, text_capacity, text_end);
  if (names) *names = nullptr;
  if (text) *text = nullptr;
  if (!s) return 0;
  if (!names || !text) {
    nameset_free(a, holder);
    return KLVERR_NULL_POINTER;
  }
  uint64_t size = 0;
  char **copy = nullptr;
  if (mem_size_add(&size, {{sizeof(char *), std::max(s->count, 1)}}))
    copy = (char **)mem_alloc(a, (size_t)size);
  if (!copy) {
    nameset_free(a, holder);
    return KLVERR_NO_MEMORY;
  }
  for (int i = 0; i < s->count; ++i) copy[i] = s->names[i];
  *names = copy;
  *text = s->text;
  s->text = nullptr;
  if (name_capacity) *name_capacity = s->count;
  nameset_free(a, holder);
  return 0;
}

void nameset_clear(nameset *s) {
  if (!s) return;
  s->count = 0;
  s->text_end = 0;
  s->dead_bytes = 0;
  s->packed = 1;
  s->default_high = -1;
  hash_remove_from(index_of(s), 0);
}

void nameset_truncate(nameset *s, int n) {
  if (!s) return;
  if (n < 0) n = 0;
  if (n >= s->count) return;
  s->count = n;
  s->text_end = n < 1 ? 0 : (s->names[n - 1] - s->text) + name_len(s->names[n - 1]) + 1;
  hash_remove_from(index_of(s), n);
}

// ---------------------------------------------------------------------------
// Adding and finding

int nameset_add(mem_allocator *a, nameset *s, int n, const char *const *names) {
  if (!s) return KLVERR_NULL_POINTER;
  if (n < 0) return KLVERR_INDEX_RANGE;
  if (n == 0) return 0;
  if (aliases_text(s, names, n)) {
    text_copies copies{a};
    if (!copies.make(names, n)) return KLVERR_NO_MEMORY;
    return nameset_add(a, s, n, copies.ptrs);
  }
  hash_index *idx = index_of(s);

  // Scratch arrays of default names, freed on every path.
  struct scratch_t {
    mem_allocator *a;
    char **names = nullptr;
    char *text = nullptr;
    ~scratch_t() {
      mem_free(a, names);
      mem_free(a, text);
    }
  } scratch{a};

  int64_t needed = 0;
  bool some_default = false;
  int new_high = s->default_high;
  if (names) {
    for (int i = 0; i < n; ++i) {
      if (names[i] && names[i][0]) {
        needed += name_len(names[i]) + 1;
      } else {
        needed += 12;
        some_default = true;
      }
    }
  } else {
    int start = s->default_high;
    int64_t block = 0;
    if (s->count == 0) {
      // An empty set takes the new arrays as its own.
      int st = util_make_default_names(a, 0, n, &scratch.names, n, &scratch.text, &block,
                                       s->letter, nullptr, &start);
      if (st) return st;
      mem_free(a, s->names);
      mem_free(a, s->text);
      s->names = scratch.names;
      s->text = scratch.text;
      scratch.names = nullptr;
      scratch.text = nullptr;
      s->name_capacity = n;
      s->text_capacity = block;
      s->text_end = (s->names[n - 1] - s->text) + name_len(s->names[n - 1]) + 1;
      s->dead_bytes = 0;
      s->packed = 1;
      s->default_high = start;
      s->count = n;
      for (int i = 0; idx && i < n; ++i) {
        st = hash_insert(a, idx, s->names[i], i);
        if (st) {
          // The set keeps the names entered before the failure.
          nameset_truncate(s, i);
          return st;
        }
      }
      return 0;
    }
    int st = util_make_default_names(a, s->count, (int64_t)s->count + n, &scratch.names, 0,
                                     &scratch.text, &block, s->letter, s->names, &start);
    if (st) return st;
    needed = (scratch.names[n - 1] - scratch.text) + name_len(scratch.names[n - 1]) + 1;
    new_high = start;
  }

  if (s->text_end + needed > s->text_capacity && !s->packed &&
      (s->dead_bytes > needed || s->dead_bytes / 2 > s->text_end))
    compact(s);
  if ((int64_t)s->count + n > INT_MAX || s->text_end >= NAMESET_TEXT_LIMIT ||
      needed >= NAMESET_TEXT_LIMIT - s->text_end)
    return KLVERR_LIMITS_TOO_BIG;
  int st = grow_text(a, s, s->text_end + needed, false);
  if (!st) st = grow_names(a, s, (int64_t)s->count + n);
  if (st) return st;

  if (some_default) {
    for (int i = 0; i < n; ++i) {
      st = (names[i] && names[i][0]) ? nameset_add(a, s, 1, &names[i]) : nameset_add(a, s, 1, nullptr);
      if (st) return st;
    }
    return 0;
  }

  const char *const *src = names ? names : scratch.names;
  for (int i = 0; i < n; ++i) {
    int64_t len = name_len(src[i]) + 1;
    char *dst = s->text + s->text_end;
    std::memcpy(dst, src[i], (size_t)len);
    s->names[s->count] = dst;
    if (idx) {
      st = hash_insert(a, idx, dst, s->count);
      if (st) return st;
    }
    s->text_end += len;
    s->count++;
  }
  if (names) {
    if (s->default_high >= 0) s->default_high = s->default_high > INT_MAX - n ? -1 : s->default_high + n;
    note_given_names(s, names, n);
  } else {
    s->default_high = new_high;
  }
  return 0;
}

int nameset_find(const nameset *s, const char *name) {
  if (!s || !name) return -1;
  if (hash_index *idx = index_of(s)) return hash_find(idx, name);
  for (int i = s->count - 1; i >= 0; --i)
    if (std::strcmp(s->names[i], name) == 0) return i;
  return -1;
}

int nameset_find_or_add(mem_allocator *a, nameset *s, const char *name, int *status) {
  if (status) *status = 0;
  if (!s || !name || !index_of(s)) return -1;
  int i = nameset_find(s, name);
  if (i >= 0) return i;
  int st = nameset_add(a, s, 1, &name);
  if (st) {
    if (status) *status = st;
    return -1;
  }
  return s->count - 1;
}

int nameset_build_index(mem_allocator *a, nameset *s) {
  if (!s) return KLVERR_NULL_POINTER;
  if (index_of(s)) return 0;
  if (!s->mutex) return nameset_build_index_unlocked(a, s);
  pthread_mutex_lock(s->mutex);
  int st = index_of(s) ? 0 : build_index(a, s, s->name_capacity);
  pthread_mutex_unlock(s->mutex);
  return st;
}

int nameset_build_index_unlocked(mem_allocator *a, nameset *s) {
  if (!s) return KLVERR_NULL_POINTER;
  if (index_of(s)) return 0;
  return build_index(a, s, s->count);
}

// ---------------------------------------------------------------------------
// Reading

int nameset_count(const nameset *s) { return s ? s->count : -1; }
char **nameset_names(const nameset *s) { return s ? s->names : nullptr; }
char *nameset_text(const nameset *s) { return s ? s->text : nullptr; }
int64_t nameset_text_capacity(const nameset *s) { return s ? s->text_capacity : 0; }
int64_t nameset_text_room(const nameset *s) { return s ? s->text_capacity - s->text_end : 0; }

const char *nameset_get(const nameset *s, int64_t i) {
  return valid_number(s, i) ? s->names[i] : nullptr;
}

const char *nameset_get_or_default(const nameset *s, int64_t i, char *buffer) {
  if (valid_number(s, i)) return s->names[i];
  std::snprintf(buffer, NAMESET_DEFAULT_NAME_SIZE, "%c%lld", s ? s->letter : 'x', (long long)i + 1);
  return buffer;
}

const char *nameset_default_name(nameset *s, int64_t i) {
  if (!s || i < 0) return nullptr;
  std::snprintf(s->default_area, sizeof s->default_area, "%c%lld", s->letter, (long long)i + 1);
  return s->default_area;
}

int nameset_copy_name(const nameset *s, char *buffer, int64_t size, int64_t *surplus, int64_t i) {
  const bool valid = valid_number(s, i);
  const char *name = valid ? s->names[i] : "";
  const int64_t len = name_len(name);
  if (size > 0) {
    if (!buffer || !surplus) return KLVERR_NULL_POINTER;
    std::memcpy(buffer, name, (size_t)std::min(len, size));
    if (len < size) buffer[len] = 0;
    *surplus = size - len - 1;
  } else {
    if (!surplus) return KLVERR_NULL_POINTER;
    *surplus = valid ? -(len + 1) : -1;
  }
  return *surplus < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

int nameset_copy_range(const nameset *s, char **out, char *store, int64_t store_size,
                       int64_t *surplus, int64_t begin, int64_t end) {
  if (!s) return KLVERR_NULL_POINTER;
  if (begin < 0 || end >= s->count) return KLVERR_INDEX_RANGE;
  if (end < begin) return 0;
  if (store_size > 0 && (!store || !out)) return KLVERR_NULL_POINTER;
  if (store_size < 0) store_size = 0;
  int64_t pos = 0;
  for (int64_t i = begin; i <= end; ++i) {
    const int64_t len = name_len(s->names[i]) + 1;
    const bool fits = pos <= store_size - len;
    if (fits) std::memcpy(store + pos, s->names[i], (size_t)len);
    if (out) out[i - begin] = fits ? store + pos : nullptr;
    pos += len;
  }
  const int64_t sur = store_size - pos;
  if (!surplus) return 0;
  *surplus = sur;
  return sur < 0 ? KLVERR_NEGATIVE_SURPLUS : 0;
}

int64_t nameset_max_name_length(const nameset *s, int64_t begin, int64_t end) {
  if (!s) return 0;
  begin = std::max<int64_t>(begin, 0);
  end = std::min<int64_t>(end, (int64_t)s->count - 1);
  int64_t longest = 0;
  for (int64_t i = begin; i <= end; ++i) longest = std::max(longest, name_len(s->names[i]));
  return longest;
}

// ---------------------------------------------------------------------------
// Changing

void nameset_delete_range(mem_allocator *a, nameset *s, int begin, int end) {
  if (!s || begin < 0 || begin > end || end >= s->count) return;
  hash_index *idx = index_of(s);
  for (int i = begin; i <= end; ++i) {
    s->dead_bytes += name_len(s->names[i]) + 1;
    hash_remove(idx, i);
  }
  const int gap = end - begin + 1;
  for (int k = end + 1; k < s->count; ++k) {
    s->names[k - gap] = s->names[k];
    hash_move(a, idx, k, k - gap);  // moves down: never needs memory
  }
  s->count -= gap;
  s->packed = 0;
}

void nameset_delete(mem_allocator *a, nameset *s, int i) { nameset_delete_range(a, s, i, i); }

void nameset_delete_marked(mem_allocator *a, nameset *s, int *marks) {
  if (!s || !marks) return;
  hash_index *idx = index_of(s);
  int j = 0;
  for (int i = 0; i < s->count; ++i) {
    if (marks[i] < 0) {
      s->dead_bytes += name_len(s->names[i]) + 1;
      hash_remove(idx, i);
      marks[i] = -1;
      continue;
    }
    if (j != i) {
      s->names[j] = s->names[i];
      hash_move(a, idx, i, j);
    }
    marks[i] = j++;
  }
  s->count = j;
  s->packed = 0;
}

namespace {

struct growth_item {
  int number;
  int order;  // position among the pairs, for a fixed order of equal numbers
  int64_t growth;
  int64_t prefix;
};

}  // namespace

int nameset_rename(mem_allocator *a, nameset *s, int n, const int *numbers,
                   const char *const *new_names) {
  if (!s) return KLVERR_NULL_POINTER;
  if (n < 0) return KLVERR_INDEX_RANGE;
  if (n == 0) return 0;
  if (!numbers || !new_names) return KLVERR_NULL_POINTER;
  for (int k = 0; k < n; ++k)
    if (!valid_number(s, numbers[k])) return KLVERR_INDEX_RANGE;
  if (aliases_text(s, new_names, n)) {
    text_copies copies{a};
    if (!copies.make(new_names, n)) return KLVERR_NO_MEMORY;
    return nameset_rename(a, s, n, numbers, copies.ptrs);
  }
  hash_index *idx = index_of(s);

  growth_item one;
  growth_item *list = &one;
  struct list_guard {
    mem_allocator *a;
    growth_item *p = nullptr;
    ~list_guard() { mem_free(a, p); }
  } guard{a};
  if (n > 1) {
    uint64_t size = 0;
    if (!mem_size_add(&size, {{sizeof(growth_item), n}})) return KLVERR_NO_MEMORY;
    guard.p = list = (growth_item *)mem_alloc(a, (size_t)size);
    if (!list) return KLVERR_NO_MEMORY;
  }
  int m = 0;
  int64_t shrink = 0;
  for (int k = 0; k < n; ++k) {
    const int64_t d = (new_names[k] ? name_len(new_names[k]) : 0) - name_len(s->names[numbers[k]]);
    if (d <= 0)
      shrink -= d;
    else
      list[m++] = {numbers[k], k, d + 1, 0};
  }

  if (m > 0) {
    if (!s->packed && s->text_end < s->dead_bytes / 2) compact(s);
    std::sort(list, list + m, [](const growth_item &x, const growth_item &y) {
      return x.number != y.number ? x.number < y.number : x.order < y.order;
    });
    int64_t total = 0;
    for (int t = 0; t < m; ++t) {
      if (list[t].growth > NAMESET_TEXT_LIMIT - total) return KLVERR_LIMITS_TOO_BIG;
      total += list[t].growth;
      list[t].prefix = total;
    }
    if (total >= NAMESET_TEXT_LIMIT - s->text_end) return KLVERR_LIMITS_TOO_BIG;
    if (s->text_end + total >= s->text_capacity) {
      if (!s->packed && s->text_end + total < s->text_capacity + s->dead_bytes) compact(s);
      int st = grow_text(a, s, s->text_end + total, true);
      if (st) return st;
    }
    // Make room: names above each growing name move up by the growth of all
    // growing names up to it, the highest first so that nothing is overwritten
    // before it has moved.
    s->text_end += total;
    int top = s->count - 1;
    for (int t = m - 1; t >= 0; --t) {
      const int64_t shift = list[t].prefix;
      for (int j = top; j > list[t].number; --j) {
        const int64_t len = name_len(s->names[j]) + 1;
        std::memmove(s->names[j] + shift, s->names[j], (size_t)len);
        s->names[j] += shift;
        hash_set_key(idx, s->names[j], j);
      }
      top = std::min(top, list[t].number);
    }
  }

  for (int k = 0; k < n; ++k) {
    const int i = numbers[k];
    const char *src = new_names[k] ? new_names[k] : "";
    const int64_t len = name_len(src) + 1;
    char *limit = i + 1 < s->count ? s->names[i + 1] : s->text + s->text_end;
    if (len > limit - s->names[i]) return KLVERR_LIMITS_TOO_BIG;  // cannot happen: room was made
    std::memcpy(s->names[i], src, (size_t)len);
    hash_rekey(idx, s->names[i], i);
  }
  s->packed = 0;
  s->dead_bytes += shrink;
  note_given_names(s, new_names, n);
  return 0;
}

int nameset_fill_placeholders(nameset *s, int character, const char *extra,
                             const char *const *others, int64_t other_count, mem_allocator *a) {
  if (!s) return KLVERR_NULL_POINTER;
  bool have_base = false;
  int64_t base = 0;
  for (int i = 0; i < s->count; ++i) {
    if ((unsigned char)s->names[i][0] != (unsigned char)character) continue;
    if (!have_base) {
      int64_t v = 0;
      int st = util_default_name_max(1, s->letter, &extra, &v);
      if (st) return st;
      base = v;
      st = util_default_name_max(other_count, s->letter, others, &v);
      if (st) return st;
      base = std::max(base, v);
      st = util_default_name_max(s->count, s->letter, (const char *const *)s->names, &v);
      if (st) return st;
      base = std::max(base, v);
      have_base = true;
    }
    std::snprintf(s->default_area, sizeof s->default_area, "%c%lld", s->letter,
                  (long long)(i + base + 1));
    const char *name = s->default_area;
    int st = nameset_rename(a, s, 1, &i, &name);
    if (st) return st;
  }
  return 0;
}

void nameset_compact(nameset *s, int force) {
  if (s && !s->packed && (force || s->text_end < s->dead_bytes / 2)) compact(s);
}

int nameset_reserve(mem_allocator *a, nameset *s, int64_t names_wanted, int64_t text_wanted) {
  if (!s) return KLVERR_NULL_POINTER;
  if (!s->packed && s->text_end < s->dead_bytes / 2) compact(s);
  int st = grow_text(a, s, std::max(text_wanted, s->text_end), false);
  if (st) return st;
  return grow_names(a, s, std::max<int64_t>(names_wanted, s->count));
}

// ---------------------------------------------------------------------------
// Compression

void nameset_compress(klvenv *env, nameset *s, lp_matcomp *rec) {
  if (!s || !s->names || !s->text) return;
  if (!s->packed) compact(s);
  for (int i = 0; i < s->count; ++i)
    s->names[i] = reinterpret_cast<char *>(static_cast<uintptr_t>(s->names[i] - s->text));
  if (s->text_capacity > s->text_end)
    std::memset(s->text + s->text_end, 0, (size_t)(s->text_capacity - s->text_end));
  if (s->text_end > 0)
    lp_matcomp_add_array(env, rec, reinterpret_cast<void **>(&s->text), s->text_end,
                         s->text_capacity);
  hash_free(env_allocator(env), &s->index);  // it would hold stale pointers
  detclock_charge(env_clock(env),
                  (uint64_t)s->count + (uint64_t)(s->text_capacity - s->text_end) / 8);
}

void nameset_restore_pointers(klvenv *env, nameset *s) {
  if (!s || !s->names || !s->text) return;
  for (int i = 0; i < s->count; ++i)
    s->names[i] = s->text + reinterpret_cast<uintptr_t>(s->names[i]);
  detclock_charge(env_clock(env), (uint64_t)s->count);
}

// ---------------------------------------------------------------------------
// Settings

void nameset_set_growth_mode(nameset *s, int mode) {
  if (s) s->growth_mode = mode;
}
void nameset_set_name_increment(nameset *s, int inc) {
  if (s) s->name_increment = inc < 0 ? 0 : inc;
}
void nameset_set_text_increment(nameset *s, int64_t inc) {
  if (s) s->text_increment = inc < 0 ? 0 : inc;
}
void nameset_set_default_high(nameset *s, int high) {
  if (s) s->default_high = high;
}
int nameset_name_increment(const nameset *s) { return s ? s->name_increment : -1; }
int64_t nameset_text_increment(const nameset *s) { return s ? s->text_increment : -1; }
int nameset_default_high(const nameset *s) { return s ? s->default_high : -1; }

// ---------------------------------------------------------------------------
// Duplicate warnings

namespace {

int compare_texts(const void *x, const void *y) {
  return std::strcmp(*(const char *const *)x, *(const char *const *)y);
}

// Sorted copy of the non-null texts; null on refusal.
const char **sorted_texts(klvenv *env, const char *const *texts, int64_t n, int64_t *kept) {
  *kept = 0;
  const char **v = env_alloc_array<const char *>(env, n);
  if (!v) return nullptr;
  int64_t k = 0;
  for (int64_t i = 0; i < n; ++i)
    if (texts[i]) v[k++] = texts[i];
  sort_generic(v, k, sizeof(const char *), compare_texts, env_clock(env));
  *kept = k;
  return v;
}

bool sorted_contains(const char *const *v, int64_t n, const char *name, detclock *clock) {
  int64_t lo = 0, hi = n;
  uint64_t steps = 0;
  while (lo < hi) {
    ++steps;
    int64_t mid = lo + (hi - lo) / 2;
    int c = std::strcmp(v[mid], name);
    if (c == 0) {
      detclock_charge(clock, steps);
      return true;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  detclock_charge(clock, steps);
  return false;
}

}  // namespace

int nameset_warn_duplicates(const nameset *s, const char *label, const char *extra,
                            const char *const *others, int64_t other_count, klvenv *env) {
  if (!s || s->count <= 0) return 0;
  if (!label || !label[0]) label = "Name";
  detclock *clock = env_clock(env);
  const char *const *names = (const char *const *)s->names;
  const int64_t n = s->count;
  int64_t repeats = 0;
  auto repeat = [&](const char *name) {
    if (++repeats <= 5 && env) msg_printf(env, env->chan_warning, "%s '%s' repeats.\n", label, name);
  };

  if (hash_index *idx = index_of(s)) {
    for (int64_t i = 0; i < n; ++i)
      if (hash_find(idx, names[i]) != i) repeat(names[i]);
    detclock_charge(clock, (uint64_t)n);
    if (extra && hash_find(idx, extra) >= 0) repeat(extra);
  } else {
    int64_t k = 0;
    const char **v = sorted_texts(env, names, n, &k);
    if (!v) return KLVERR_NO_MEMORY;
    for (int64_t i = 1; i < k; ++i)
      if (std::strcmp(v[i], v[i - 1]) == 0) repeat(v[i]);
    detclock_charge(clock, (uint64_t)k);
    if (extra && sorted_contains(v, k, extra, clock)) repeat(extra);
    env_free(env, v);
  }

  if (others && other_count > 0) {
    int64_t k = 0;
    const char **v = sorted_texts(env, others, other_count, &k);
    if (!v) return KLVERR_NO_MEMORY;
    for (int64_t i = 0; i < n; ++i)
      if (sorted_contains(v, k, names[i], clock)) repeat(names[i]);
    env_free(env, v);
  }

  if (repeats > 5 && env)
    msg_printf(env, env->chan_warning, "%lld repeated %c%s warnings not printed.\n",
               (long long)(repeats - 5), (int)KLVtolowerlookup[(unsigned char)label[0]], label + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Storage in binary SAV files

namespace {

constexpr int SAV_TAG_NAMESET = 20;
constexpr int SAV_TAG_NAMES = 19;

// Room the names take packed one after another with their NULs.
int64_t packed_text_length(int count, const char *const *names) {
  int64_t total = 0;
  for (int i = 0; i < count; i++) total += (int64_t)std::strlen(names[i] ? names[i] : "") + 1;
  return total;
}

// Inner element: INTEGER count; INTEGER text length; SEQUENCE of UTF8String.
int write_names_element(sav_stream *s, int count, const char *const *names, int tag) {
  if (count < 0) count = 0;
  if (count > 0 && !names) return KLVERR_NULL_POINTER;
  for (int i = 0; i < count; i++)
    if (!names[i]) return KLVERR_NULL_POINTER;
  int st = sav_begin_element(s, tag);
  if (!st) st = sav_write_int(s, count);
  if (!st) st = sav_write_long(s, packed_text_length(count, names));
  if (!st) st = sav_write_names(s, count, names);
  if (!st) st = sav_end_element(s, tag);
  return st;
}

int read_names_element(sav_stream *s, int *count, char ***names, int64_t *text_len, char **text,
                       int tag) {
  *count = 0;
  *names = nullptr;
  *text = nullptr;
  *text_len = 0;
  int n = 0;
  int64_t len = 0;
  int st = sav_read_begin_element(s, tag);
  if (!st) st = sav_read_int(s, &n);
  if (!st) st = sav_read_long(s, &len);
  if (!st && n < 0) n = 0;
  if (!st && len < 0) st = KLVERR_SAV_FILE_DATA;
  if (!st) st = sav_read_alloc_string_array(s, n, len, names, text, text_len);
  if (!st) st = sav_read_end_element(s, tag);
  if (st) {
    env_free_and_null(s->env, *names);
    env_free_and_null(s->env, *text);
    *text_len = 0;
    return st;
  }
  *count = n;
  return 0;
}

}  // namespace

int nameset_write_array_sav(sav_stream *s, int count, const char *const *names, int64_t,
                            const void *, int tag) {
  return write_names_element(s, count, names, tag < 0 ? SAV_TAG_NAMES : tag);
}

int nameset_read_array_sav(sav_stream *s, int *count, char ***names, int64_t *text_len,
                           char **text, int tag) {
  return read_names_element(s, count, names, text_len, text, tag < 0 ? SAV_TAG_NAMES : tag);
}

int nameset_write_sav(sav_stream *s, const nameset *set) {
  if (!set) return KLVERR_NULL_POINTER;
  int st = sav_begin_element(s, SAV_TAG_NAMESET);
  if (!st) st = sav_write_int(s, set->name_increment);
  if (!st) st = sav_write_long(s, set->text_increment);
  if (!st) st = sav_write_int(s, set->growth_mode);
  if (!st) st = sav_write_char(s, (char)set->letter);
  if (!st) st = write_names_element(s, set->count, set->names, SAV_TAG_NAMES);
  if (!st) st = sav_end_element(s, SAV_TAG_NAMESET);
  return st;
}

int nameset_read_sav(sav_stream *s, nameset **out) {
  *out = nullptr;
  int name_inc = 0, growth = 0, count = 0;
  int64_t text_inc = 0, text_len = 0;
  char letter = 0;
  char **names = nullptr;
  char *text = nullptr;
  int st = sav_read_begin_element(s, SAV_TAG_NAMESET);
  if (!st) st = sav_read_int(s, &name_inc);
  if (!st) st = sav_read_long(s, &text_inc);
  if (!st) st = sav_read_int(s, &growth);
  if (!st) st = sav_read_char(s, &letter);
  if (!st) st = read_names_element(s, &count, &names, &text_len, &text, SAV_TAG_NAMES);
  if (!st) st = sav_read_end_element(s, SAV_TAG_NAMESET);
  nameset *set = nullptr;
  if (!st) {
    mem_allocator *a = env_allocator(s->env);
    set = nameset_adopt(a, &names, &text, count < 1 ? 1 : count, count,
                        text_len < 1 ? 1 : text_len, text_len, (unsigned char)letter, &st);
  }
  env_free_and_null(s->env, names);
  env_free_and_null(s->env, text);
  if (!set) return st ? st : KLVERR_NO_MEMORY;
  set->packed = 1;
  set->dead_bytes = 0;
  set->default_high = -1;
  nameset_set_name_increment(set, name_inc);
  nameset_set_text_increment(set, text_inc);
  nameset_set_growth_mode(set, growth);
  *out = set;
  return 0;
}
