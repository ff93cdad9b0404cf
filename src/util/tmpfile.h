// Scratch storage on disk: private temporary directories and the removal and
// permission operations for the files placed in them.
#pragma once
#include <cstdint>

struct klvenv;

// Creates a new directory "<parent>/<prefix>XXXXXX" (the X's replaced by unique
// characters) with mode 0700 and leaves its path in `path`.  Returns 0;
// KLVERR_FAIL_OPEN_WRITE (1422, not reported) when the path would not fit in
// `path_size` bytes (the buffer is then untouched); KLVERR_BAD_ARGUMENT (1003)
// for a prefix that is not a plain name; or -1422 after reporting the failure
// on the error channel, with an empty `path`.  A null or empty parent means
// the current directory.
int util_make_temp_dir(klvenv *env, const char *parent, const char *prefix, int64_t path_size,
                       char *path);
// Removes an empty directory; a null path does nothing and gives 0.
int util_rmdir(const char *path);
// Removes a file (a symbolic link itself, never its target).
int util_unlink(const char *path);
// Makes a file private (mode 0600).  A symbolic link is refused (-1, ELOOP)
// rather than followed.
int util_chmod_private(const char *path);
