// MIP starts: the store a problem's MIP extension holds (record in
// mip/mipext.h), the operations behind the MIP-start API, the maintenance
// that column deletion calls, and the store's element in SAV files.
//
// A start is a sparse list of (column, value) entries, ascending by column
// with no column twice, at most one entry per column of the problem, plus an
// effort level (KLV_MIPSTART_AUTO ... KLV_MIPSTART_NOCHECK as given by the
// user; -1 for starts the system made, reported as 0) and an optional name.
// Names exist only once some start was given one; start k is then named by
// the name set (default names "m<k+1>"), and before that only by its default.
//
// Adding and changing are atomic: every index and offset that decides where
// memory is read or written is checked whatever KLV_PARAM_DATACHECK says
// (the parameter adds the value and repeat checks), and a call that fails
// leaves the store as it was.
#pragma once
#include <cstdint>

#include "mip/mipext.h"

struct klvenv;
struct klvlp;
struct nameset;
struct sav_stream;

// ---------------------------------------------------------------- API cores
// Each takes a valid problem (the wrapper checked handle and type).

// Appends m starts; start j has the entries beg[j] .. beg[j+1]-1 (the last up
// to nnz-1) of ind/val.  Creates the MIP extension and the store when
// missing (also for m = 0).  effort and names may be null.
int mipstart_add(klvenv *env, klvlp *lp, int m, int64_t nnz, const int64_t *beg,
                 const int *ind, const double *val, const int *effort,
                 const char *const *names);
// Merges entries into the listed starts (a new value replaces the start's
// value of the same column) and sets their effort levels when given.
int mipstart_change(klvenv *env, klvlp *lp, int m, const int *starts, int64_t nnz,
                    const int64_t *beg, const int *ind, const double *val, const int *effort);
// Starts first..last: total entries, begins, columns, values and effort
// levels (-1 reported as 0) with the space and surplus convention (1207).
int mipstart_get(klvenv *env, klvlp *lp, int64_t *nzcnt, int64_t *begin, int *indices,
                 double *values, int *effort, int64_t space, int64_t *surplus, int first,
                 int last);
// Number of starts after the problem check (0 on failure, with *status set
// when given, or without a store).
int mipstart_count_checked(klvenv *env, klvlp *lp, int *status);
int mipstart_delete_range(klvenv *env, klvlp *lp, int first, int last);
// status[k] != 0 deletes start k; on return status[k] is the new index of a
// kept start and -1 for a deleted one.  Deleting every start frees the store.
int mipstart_delete_set(klvenv *env, klvlp *lp, int *status);
// Names of starts first..last (UTF-8) with the name-set range rule.
int mipstart_get_names(klvenv *env, klvlp *lp, char **names, char *store, int64_t store_size,
                       int64_t *surplus, int first, int last);
// Index of the start of that name: 3020 without starts, 1219 without names,
// 1210 when no start has it.
int mipstart_find_name(klvenv *env, klvlp *lp, const char *name, int *index);

// ---------------------------------------------------------------- services

// Frees every start, the arrays, the name set and the store; nulls the pointer.
void mipstart_store_free(klvenv *env, mipstart_store **holder);
// Puts a new empty store on the problem, replacing one it has: 1004 without a
// valid problem or MIP extension, 1001.
int mipstart_store_create_empty(klvenv *env, klvlp *lp);
// Frees the store's name set and attaches the given one (taken over; its
// count must equal the number of starts, else 1003 and the set is freed).
int mipstart_set_nameset(klvenv *env, mipstart_store *store, nameset **names);
// Appends m starts to a store over ncols columns with their effort levels
// as given (-1 kept; null: 0); the structure of the data is checked.
int mipstart_store_append(klvenv *env, mipstart_store *store, int ncols, int m, int64_t nnz,
                          const int64_t *beg, const int *ind, const double *val,
                          const int *effort);
// Replaces every start of the problem by one start (no name, effort 0).
int mipstart_replace_with_one(klvenv *env, klvlp *lp, int nnz, const int *ind,
                              const double *val);

// Plain accessors (a null store counts as empty; indices are checked).
int mipstart_store_count(const mipstart_store *store);
int mipstart_entry_count(const mipstart_store *store, int k);
int mipstart_effort_level(const mipstart_store *store, int k);  // -1 outside the range
void mipstart_set_effort(mipstart_store *store, int k, int effort);
int mipstart_has_names(const mipstart_store *store);
int mipstart_set_refine_mode(mipstart_store *store, int mode);  // the previous mode
// Name of start k: the stored one, or "m<k+1>" written into the buffer of at
// least 32 bytes.
const char *mipstart_name_or_default(const klvlp *lp, int k, char *buffer);
// The same from a store into a caller's buffer of the given size.
const char *mipstart_log_name(const mipstart_store *store, int k, char *buffer, int size);

// After the deletion of columns begin..end (mip_starts_del_cols) or of a set
// of columns (mip_starts_del_setcols, map[j] the new index of old column j or
// -1): entries of deleted columns go, the others are renumbered.  Declared in
// mip/mipext.h.

// ---------------------------------------------------------------- SAV element
// [APPLICATION 27] { INTEGER count; SEQUENCE OF [APPLICATION 26] { sparse
// vector; INTEGER effort }; name set [APPLICATION 20] when named }.
int mipstart_write_sav(sav_stream *s, const mipstart_store *store);
// Reads the element into a new store for a problem of ncols columns; every
// column index is checked (1564).  *out receives the store only on success.
int mipstart_read_sav(sav_stream *s, klvenv *env, int ncols, mipstart_store **out);
