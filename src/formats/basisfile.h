// Basis files: a simplex basis recorded by names in the style of an MPS
// file (XU, XL, BS, UL, LL, BR, SR and SC records between a NAME line and
// ENDATA), their reader with its tolerant and strict modes, the writers from
// the current simplex basis and from the start basis, the restart basis and
// the loading of a basis file into a problem.
#pragma once
#include <cstdint>

#include "kalvo.h"

struct klvenv;
struct klvlp;
struct chan_file;

// Reader modes.
enum : int { BASIS_READ_TOLERANT = 'b', BASIS_READ_STRICT = 'x' };

// Internal results of the strict mode (no message text).
enum : int {
  BASIS_COUNTS_DIFFER = 9004,  // header counts differ from the problem
  BASIS_UNKNOWN_COLUMN = 9005, // an unknown column (or the row of XU/XL)
  BASIS_UNKNOWN_ROW = 9006,    // an unknown row of an SR or BR record
};

// Reads a basis file.  cstat and rstat (ncols and nrows ints) receive the
// statuses; *xvals and *rowvals receive arrays of the column and row values
// when the file held superbasic values, else null (the caller frees them
// with env_free).  Row values of 'G' rows have their sign changed.  Without
// row senses, value records are refused (1554).  A negative result has been
// printed already.
int basis_file_read(klvenv *env, chan_file *ch, int ncols, int nrows, char *const *colnames,
                    char *const *rownames, int *cstat, int *rstat, double **xvals,
                    double **rowvals, const char *sense, int mode);
// Tolerant mode; a failure is reported at once and returned positive.
int basis_file_read_reported(klvenv *env, chan_file *ch, int ncols, int nrows,
                             char *const *colnames, char *const *rownames, int *cstat, int *rstat,
                             double **xvals, double **rowvals, const char *sense);
// Tolerant mode with arcs as columns and nodes as rows; values are dropped.
int basis_file_read_net(klvenv *env, chan_file *ch, int narcs, int nnodes, char *const *arcnames,
                        char *const *nodenames, int *astat, int *nstat);

// Writers: from the current simplex basis, from the start basis.  With a
// device the name only chooses the compression.
int basis_file_write_soln(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev);
int basis_file_write_start(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev);
// Cores of KLVmbasewrite and KLVEmbasewritedev.
int basis_mbasewrite(klvenv *env, klvlp *lp, const char *filename);
int basis_mbasewrite_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev);

// Loads the restart basis "<problem name without extension>.xxx" (default
// extension ".bas") in strict mode as the problem's start; mode 2 refuses
// values (1554).
int basis_load_restart(klvenv *env, klvlp *lp, int mode);

// Cores of KLVreadcopybase and KLVEreadcopybase: a basis file read against
// the problem's names (default names x1.., c1.. where it has none) and
// stored as its start.  Nothing changes on failure.
int rw_read_copy_base(klvenv *env, klvlp *lp, const char *filename);
int rw_read_copy_base_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length);
