// Loading a priority-order file into a mixed-integer problem: the file is
// read against the problem's column names and stored as the problem's
// branching order.  A file that cannot be read changes nothing.
#pragma once
#include <cstdint>

struct klvenv;
struct klvlp;

// From a file (default extension ".ord") or from length bytes of memory
// (a negative length counts as 0), in the file encoding.  1219 when the
// problem has no column names.
int rw_read_copy_order(klvenv *env, klvlp *lp, const char *filename);
int rw_read_copy_order_buffer(klvenv *env, klvlp *lp, const void *buffer, int64_t length);
