// Name table: the names of one family of objects (rows, columns, SOS,
// indicator and quadratic constraints, MIP starts, pool solutions and filters,
// network nodes and arcs).  A pointer array indexed by object number points
// into one shared text buffer; an optional hash index maps names to numbers;
// objects without a name get default names "%c%lld" (a letter and i + 1).
//
// Invariants: the names lie in the text buffer in index order (gaps of dead
// bytes may lie between them); every name is NUL-terminated and inside the
// buffer; an index, when present, maps exactly the current names.
//
// A set is not locked for its changes (its owner's operations are not
// concurrent); its mutex serializes only the lazy building of the index, since
// lookups by name may run in several threads.
#pragma once
#include <pthread.h>

#include <cstdint>

struct klvenv;
struct mem_allocator;
struct hash_index;
struct lp_matcomp;
struct sav_stream;

// Text ends and capacities stay below this value.
constexpr int64_t NAMESET_TEXT_LIMIT = 9223372036800000000LL;
// Room for one default name: the letter, up to 20 digits and the NUL.
constexpr int NAMESET_DEFAULT_NAME_SIZE = 24;

struct nameset {
  hash_index *index;  // name -> number, or null
  char **names;       // entry i points at the name of object i in text
  char *text;
  int packed;  // 1: names one after the other in index order, no gaps
  int name_increment;
  int64_t text_increment;
  int name_capacity;
  int count;
  int64_t text_capacity;
  int64_t text_end;    // offset just past the NUL of the last name
  int64_t dead_bytes;  // text of deleted or shortened names not yet reclaimed
  int letter;          // letter of default names
  char default_area[NAMESET_DEFAULT_NAME_SIZE];
  int growth_mode;   // 1: grow by the increments; otherwise geometrically
  int default_high;  // highest default number used so far, -1 when unknown
  pthread_mutex_t *mutex;
  pthread_mutex_t mutex_storage;
};

// Creation and release.  The allocator is the environment's.
nameset *nameset_create(mem_allocator *a, int name_capacity, int64_t text_capacity, int letter,
                        int with_index, int *status);
// Takes over the caller's arrays (the caller's variables are nulled).
nameset *nameset_adopt(mem_allocator *a, char ***names, char **text, int name_capacity, int count,
                       int64_t text_capacity, int64_t text_end, int letter, int *status);
void nameset_free(mem_allocator *a, nameset **holder);
// Hands the pointer array and the text to the caller and frees the rest.  The
// trailing outputs may be null.
void nameset_release_arrays(mem_allocator *a, nameset **holder, char ***names, char **text,
                            int *packed, int *name_capacity, int *count, int64_t *text_capacity,
                            int64_t *text_end);
// Hands the text and a new pointer array of exactly count entries; the set is
// freed in every case (with its text when that was not handed out).
int nameset_take_arrays(mem_allocator *a, nameset **holder, char ***names, char **text,
                         int *packed, int *name_capacity, int *count, int64_t *text_capacity,
                         int64_t *text_end);
void nameset_clear(nameset *s);
void nameset_truncate(nameset *s, int n);

// Adding and finding.
// Appends n names; null or empty names, or all n when names is null, get
// default names numbered above the highest default number in use.
int nameset_add(mem_allocator *a, nameset *s, int n, const char *const *names);
// Number of a name or -1; the highest-numbered of equal names without index.
int nameset_find(const nameset *s, const char *name);
// Only with an index (else -1): the name's number, adding it when missing.
int nameset_find_or_add(mem_allocator *a, nameset *s, const char *name, int *status);
int nameset_build_index(mem_allocator *a, nameset *s);
int nameset_build_index_unlocked(mem_allocator *a, nameset *s);

// Reading.
int nameset_count(const nameset *s);  // -1 without a set
char **nameset_names(const nameset *s);
char *nameset_text(const nameset *s);
int64_t nameset_text_capacity(const nameset *s);
int64_t nameset_text_room(const nameset *s);
const char *nameset_get(const nameset *s, int64_t i);
// The name, or for i outside 0..count-1 the default name written into the
// buffer (NAMESET_DEFAULT_NAME_SIZE bytes).
const char *nameset_get_or_default(const nameset *s, int64_t i, char *buffer);
// Default name of i in the set's own area (overwritten by the next call); null for i < 0.
const char *nameset_default_name(nameset *s, int64_t i);
int nameset_copy_name(const nameset *s, char *buffer, int64_t size, int64_t *surplus, int64_t i);
int nameset_copy_range(const nameset *s, char **out, char *store, int64_t store_size,
                       int64_t *surplus, int64_t begin, int64_t end);
int64_t nameset_max_name_length(const nameset *s, int64_t begin, int64_t end);

// Changing.
void nameset_delete(mem_allocator *a, nameset *s, int i);
void nameset_delete_range(mem_allocator *a, nameset *s, int begin, int end);
// marks has count entries: < 0 deletes the name (the mark becomes -1); every
// kept name's mark receives its new number.
void nameset_delete_marked(mem_allocator *a, nameset *s, int *marks);
int nameset_rename(mem_allocator *a, nameset *s, int n, const int *numbers,
                   const char *const *new_names);
// Replaces every name that begins with the character by a default name
// numbered above every default number among the extra name, the other names
// and the set's own names.
int nameset_fill_placeholders(nameset *s, int character, const char *extra,
                             const char *const *others, int64_t other_count, mem_allocator *a);
void nameset_compact(nameset *s, int force);
int nameset_reserve(mem_allocator *a, nameset *s, int64_t names_wanted, int64_t text_wanted);

// Settings.
void nameset_set_growth_mode(nameset *s, int mode);
void nameset_set_name_increment(nameset *s, int inc);
void nameset_set_text_increment(nameset *s, int64_t inc);
void nameset_set_default_high(nameset *s, int high);
int nameset_name_increment(const nameset *s);
int64_t nameset_text_increment(const nameset *s);
int nameset_default_high(const nameset *s);

// Compression of the text while a solve holds the problem's data compressed:
// the set is compacted, its name pointers become offsets, the text goes to
// the compression record (which may replace it by a compressed block) and the
// index is dropped.  Until nameset_restore_pointers (after the record has
// restored the text) the set must not be used.
void nameset_compress(klvenv *env, nameset *s, lp_matcomp *rec);
void nameset_restore_pointers(klvenv *env, nameset *s);

// Duplicate warnings: prints "<label> '<name>' repeats." on the warning
// channel for the first five names that repeat within the set, equal the
// extra name or appear among the other names, then a count of the rest.
int nameset_warn_duplicates(const nameset *s, const char *label, const char *extra,
                            const char *const *others, int64_t other_count, klvenv *env);

// Storage in binary SAV files.  A whole set is [APPLICATION 20] { INTEGER
// name increment; INTEGER text increment; INTEGER growth mode; default letter;
// [APPLICATION 19] { INTEGER count; INTEGER text length; SEQUENCE of
// UTF8String } }; a bare name array is the inner element alone under the given
// tag (19 when the tag is negative).  The text length written is the room the
// names take packed one after another with their NULs; a set read back is
// packed, has no dead bytes and no index.
int nameset_write_sav(sav_stream *s, const nameset *set);
int nameset_read_sav(sav_stream *s, nameset **out);
int nameset_write_array_sav(sav_stream *s, int count, const char *const *names, int64_t text_len,
                            const void *unused, int tag);
// Reads a bare name array into a new pointer array (count entries, at least
// one) and a new text on the environment's allocator.
int nameset_read_array_sav(sav_stream *s, int *count, char ***names, int64_t *text_len,
                           char **text, int tag);

// Hash and equality of the index (keys are name pointers).
int32_t nameset_hash(void *context, const void *key_addr, int32_t nbuckets);
int nameset_equal(void *context, const void *probe_addr, const void *entry_addr);
