// The front door to problem files: the choice of a reader by type string,
// file name or first bytes, the reader dispatcher that loads the reader
// problem data into a problem object, and the choice of a writer.
#pragma once
#include <cstdint>

#include "kalvo.h"

struct klvenv;
struct klvlp;
struct chan_file;
struct rw_problem_data;

// Format letters.
enum : char { RW_FMT_LP = 'l', RW_FMT_MPS = 'm', RW_FMT_SAV = 's', RW_FMT_NET = 'n', RW_FMT_UNKNOWN = '?' };

// Letter from a type string ("LP", "MPS", "SAV", "MIN", "NET"; case ignored,
// the keyword a prefix of the string), else from the name's extension after
// a compression suffix.  Never looks at content.
int rw_detect_format_by_name(klvenv *env, const char *name, const char *filetype, char *letter,
                             int *text, const char **default_ext);
// As above, then from the first bytes of the channels (either may be null)
// when the letter is still unknown.  0, KLVERR_BAD_FILETYPE (empty file) or
// a channel's error.
int rw_detect_format(klvenv *env, const char *name, const char *filetype, chan_file *raw,
                     chan_file *encoded, char *letter, int *text, const char **default_ext);

// Reads a problem file into an existing problem, replacing its contents; on
// any failure the problem is left as it was.  The problem takes the file's
// name (from ISO-8859-1 to UTF-8).
int rw_read_copy_problem(klvenv *env, klvlp *lp, const char *filename, const char *filetype);
// The same from a block of memory; a null name gives an empty problem name.
int rw_read_copy_problem_buffer(klvenv *env, klvlp *lp, const char *name, const void *buffer,
                                int64_t length, const char *filetype);
// Runs the reader of the letter on the channel and loads the result into
// the problem (named probname, UTF-8, may be null).
int rw_read_problem(klvenv *env, klvlp *lp, const char *filename, chan_file *ch, char letter,
                    const char *probname);
// Loads reader problem data into a problem atomically: a new problem is built
// from the data and its contents then replace the problem's.  Parts whose
// owners are not part of this build are refused with
// KLVERR_UNSUPPORTED_OPERATION before anything changes.  The record's arrays
// may be taken over (the record is released by the caller in every case).
int rw_load_problem_data(klvenv *env, klvlp *lp, rw_problem_data *rd, char letter,
                         const char *probname);

// Writer choice by type string or extension ("MPS", "RMP"/"REW", "LP",
// "RLP", "ALP", "SAV").
int rw_write_problem(klvenv *env, klvlp *lp, const char *filename, const char *filetype);
int rw_write_problem_dev(klvenv *env, klvlp *lp, const char *filename, KLVIODEVICE *dev,
                         const char *filetype);
