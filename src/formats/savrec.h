// The reader of SAV files in the older record format: a flat sequence of
// binary records (numbers in the byte order of the writing machine, arrays
// as runs of numbers, texts as length-prefixed strings, name tables as
// offsets into a text) read into the reader problem data.
//
// The file is untrusted: every count, offset and index is checked before it
// is used, and no array is allocated beyond what the file has been seen to
// hold; a malformed file gives KLVERR_SAV_FILE_DATA and an empty record.
#pragma once

struct klvenv;
struct chan_file;
struct rw_problem_data;

// Reads the file on the channel (positioned at its start) into rd, which is
// emptied first.  The file name serves only the messages.  Returns 0 or an
// error code; -1560 (not a SAV file) and -1563 (a header that makes sense in
// neither byte order) have been printed already.  After a failure rd holds
// nothing.
int savrec_read_problem(klvenv *env, const char *filename, chan_file *ch, rw_problem_data *rd);
