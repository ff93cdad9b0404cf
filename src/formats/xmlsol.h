// XML solution and MIP-start files.
//
// A solution document holds one KALVOSolution, or a KALVOSolutions element
// with one KALVOSolution per solution: a header, quality measures and the
// slacks, duals, values, reduced costs and basis statuses that the write
// level (KLV_PARAM_WRITELEVEL) admits.  MIP-start files use the same
// document with a header of their own and variables only.
//
// The readers treat their file as untrusted: entries are matched to the
// problem by name (when both sides have names) or by an index that is
// checked against the problem's counts; they fill arrays that the caller
// owns only after the whole document was read.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;
struct chan_file;
#include "kalvo.h"

// Solution index -1: the present solution (a MIP's incumbent) with the MIP
// counts; -2: the same without them; 0 and above: solution pool members.
constexpr int XMLSOL_CURRENT = -1;
constexpr int XMLSOL_GIVEN = -2;

// One solution into a file (or, with a device, onto the device; the name
// then chooses the compression only).
int xmlsol_write_file(klvenv *env, klvlp *lp, int index, const char *filename);
int xmlsol_write_dev(klvenv *env, klvlp *lp, int index, const char *filename,
                     KLVIODEVICE *device);
// The present solution and every pool member.
int xmlsol_write_pool_all(klvenv *env, klvlp *lp, const char *filename);
int xmlsol_write_pool_all_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *device);
// A given vector of column values (null: the present solution), index -2;
// the MIP driver writes its incumbent files with it.
int xmlsol_write_x(klvenv *env, klvlp *lp, const char *filename, const double *x);

// Reads the first solution of a document.  Each output receives an array
// (environment's allocator, the caller's from then on) or null when the
// document gave nothing of that kind: column and row basis statuses, column
// values, row slacks, reduced costs and duals.
int xmlsol_read(klvenv *env, chan_file *ch, int ncols, int nrows, char *const *colnames,
                char *const *rownames, int **cstat, int **rstat, double **x, double **slack,
                double **dj, double **pi);

// MIP starts begin..end of the problem's start store.
int xmlmst_write_file(klvenv *env, klvlp *lp, const char *filename, int begin, int end);
int xmlmst_write_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *device,
                     int begin, int end);

// The MIP starts of a document (every KALVOSolution is one start).
struct xmlmst_starts {
  int count;          // starts
  int64_t nentries;   // entries of all starts
  int64_t *begin;     // per start: its first entry
  int *effort;        // per start: effort level (0 when the header gives none)
  int *writelevel;    // per start: write level (1 when the header gives none)
  char **names;       // per start: its name (the header's, or "m<number>")
  char *nametext;     // the texts behind names
  int *column;        // per entry
  double *value;      // per entry; 1e20 for an entry without a value
};
// Reads every start of a document into *out (arrays owned by the caller
// afterwards, freed with xmlmst_starts_free).  On failure nothing is handed
// out.
int xmlmst_read(klvenv *env, chan_file *ch, int ncols, char *const *colnames, xmlmst_starts *out);
void xmlmst_starts_free(klvenv *env, xmlmst_starts *s);

// Column types (n of them) with the continuous members of special ordered
// sets marked as discrete; null without column types (*status 0) or on
// failure (*status 1001).  The caller frees the copy.
char *xmlsol_discrete_types(klvenv *env, klvlp *lp, int n, int *status);

// Loaders of solution and MIP-start files into a problem (a file by name or
// a buffer of length bytes).  A continuous problem takes the first solution
// as its start; a mixed-integer problem takes every solution as a MIP start,
// replacing its MIP starts once the whole file was read.
int rw_read_copy_sol(klvenv *env, klvlp *lp, const char *filename);
int rw_read_copy_sol_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length);
int rw_read_copy_mipstarts(klvenv *env, klvlp *lp, const char *filename);
int rw_read_copy_mipstarts_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length);
int rw_load_mipstarts(klvenv *env, klvlp *lp, chan_file *ch);
