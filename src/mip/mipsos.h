// Column types, special ordered sets, priority orders and the user-cut and
// lazy-constraint lists of a problem: the cores behind the MIP data
// operations of the API and the file readers.  Statuses: 0 or an error code;
// a negative code was already printed.
#pragma once
#include <cstddef>
#include <cstdint>

struct klvenv;
struct klvlp;
struct chan_file;
struct klviodevice;
struct sos_store;
struct cut_list;

// ---------------------------------------------------------------- column types
// A new type array of the column capacity, every column 'C'.
int mip_ctype_alloc(klvenv *env, klvlp *lp);
// Types of the listed columns (the problem gets a type array when it has none).
int mip_chg_ctype(klvenv *env, klvlp *lp, int count, const int *indices, const char *types);
// Types of columns begin..end (the range is checked by the caller).
void mip_get_ctype_range(const klvlp *lp, char *out, int begin, int end);
// Number of columns of one type letter ('I', 'B', 'S', 'N'), 0 without types.
int mip_count_ctype(const klvlp *lp, char letter);

// ---------------------------------------------------------------- SOS
// Set k has the members beg[k] .. beg[k+1]-1, the last up to nzcnt-1.
// sos_install builds a new list; sos_add appends with the argument checks and
// keeps the sets as they were on failure; sos_append is the same without
// checks and change notification.
int sos_install(klvenv *env, klvlp *lp, int count, int64_t nz, const char *types,
                const int64_t *beg, const int *members, const double *weights,
                const char *const *names);
int sos_add(klvenv *env, klvlp *lp, int count, int64_t nzcnt, const char *types,
            const int64_t *beg, const int *members, const double *weights,
            const char *const *names);
int sos_append(klvenv *env, klvlp *lp, int count, int64_t nzcnt, const char *types,
               const int64_t *beg, const int *members, const double *weights,
               const char *const *names);
int sos_count(const klvlp *lp);
// Sets first..last (checked by the caller; an invalid range does nothing).
void sos_delete_range(klvenv *env, klvlp *lp, int first, int last);
// flags: one per set, non-zero deletes; on return -1 for a deleted set and
// the new index of a kept one.
int sos_delete_set(klvenv *env, klvlp *lp, int *flags);
int sos_change_names(klvenv *env, klvlp *lp, int count, const int *indices,
                     const char *const *names);
// Sets begin..end with the space protocol (1207 with the surplus space - need).
int sos_get(klvenv *env, klvlp *lp, int64_t *nz_out, char *types, int64_t *beg, int *members,
            double *weights, int64_t space, int64_t *surplus, int begin, int end);
// The stored name of set index or "s<index+1>" written into the buffer.
const char *sos_name_or_default(const klvlp *lp, int index, char *buffer, size_t size);
// Infeasibility of set k at the column values x.
double sos_set_infeasibility(const sos_store *s, int k, const double *x);

// ---------------------------------------------------------------- priority order
// The stored order with the space protocol; with KLV_PARAM_MIPORDTYPE
// positive and no stored order a generated one is reported.
int mip_get_order(klvenv *env, klvlp *lp, int *count, int *indices, int *priorities,
                  int *directions, int space, int *surplus);
// A fresh order of the given type (1 cost, 2 bounds, 3 cost per coefficient);
// the three arrays are the caller's (env_free).
int mip_order_generate(klvenv *env, klvlp *lp, int type, int *count, int **indices,
                       int **priorities, int **directions);

// ---------------------------------------------------------------- ORD files
// ord_read_channel is declared in mip/mipext.h.
int ord_read(klvenv *env, const char *filename, int ncols, char *const *colnames, int *count,
             int *indices, int *priorities, int *directions);
int ord_read_buffer(klvenv *env, const void *buffer, int64_t length, int ncols,
                    char *const *colnames, int *count, int *indices, int *priorities,
                    int *directions);
int ord_write(klvenv *env, klvlp *lp, const char *filename);
int ord_write_device(klvenv *env, klvlp *lp, const char *name, klviodevice *device);

// ---------------------------------------------------------------- cut lists
int cut_num_user_cuts(const klvlp *lp);
int cut_num_lazy_constraints(const klvlp *lp);
void cut_free_user_cuts(klvenv *env, klvlp *lp);
void cut_free_lazy_constraints(klvenv *env, klvlp *lp);
// Name of row `which` of a list (buffer protocol of the name sets).
int cut_row_name(klvenv *env, klvlp *lp, bool lazy, char *buffer, int64_t size,
                 int64_t *surplus, int which);
// Appends rows to a list slot (the common core of both additions and of the
// SAV readers); letter 'u' or 'l' for default names.
int cut_append_rows(klvenv *env, klvlp *lp, cut_list **slot, int count, int64_t nnz,
                    const double *rhs, const char *sense, const int64_t *beg, const int *ind,
                    const double *val, const char *const *names, int letter);
