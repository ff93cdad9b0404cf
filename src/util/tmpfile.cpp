// Temporary files and directories.  See tmpfile.h.
#include "util/tmpfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "env/errors.h"
#include "kalvo_constants.h"
#include "util/text.h"

namespace {
constexpr int TEMP_DIR_ATTEMPTS = 1000;
constexpr const char *TEMP_SUFFIX = "XXXXXX";
}  // namespace

int util_make_temp_dir(klvenv *env, const char *parent, const char *prefix, int64_t path_size,
                       char *path) {
  if (!parent || !*parent) parent = ".";
  if (!prefix) prefix = "";
  // The prefix names an entry of the parent: it must not lead anywhere else.
  if (std::strchr(prefix, '/') || std::strcmp(prefix, ".") == 0 || std::strcmp(prefix, "..") == 0)
    return KLVERR_BAD_ARGUMENT;
  int64_t needed = text_strlen_or_zero(parent) + 1 + text_strlen_or_zero(prefix) +
                   (int64_t)std::strlen(TEMP_SUFFIX);
  if (!path || needed >= path_size) return KLVERR_FAIL_OPEN_WRITE;

  const size_t size = (size_t)needed + 1;
  for (int attempt = 0; attempt < TEMP_DIR_ATTEMPTS; attempt++) {
    std::snprintf(path, size, "%s/%s%s", parent, prefix, TEMP_SUFFIX);
    int fd = mkstemp(path);
    if (fd < 0) {
      std::snprintf(path, size, "%s/%s%s", parent, prefix, TEMP_SUFFIX);
      break;
    }
    if (close(fd) != 0) {
      unlink(path);
      break;
    }
    unlink(path);
    if (mkdir(path, 0700) == 0) return 0;
    // Another process took the name in between: try a new one.
  }
  int status = error_report_args(env, KLVERR_FAIL_OPEN_WRITE, path);
  path[0] = '\0';
  return status;
}

int util_rmdir(const char *path) {
  if (!path) return 0;
  return rmdir(path);
}

int util_unlink(const char *path) { return unlink(path); }

int util_chmod_private(const char *path) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    int r = fchmod(fd, 0600);
    close(fd);
    return r;
  }
  if (errno == ELOOP) return -1;
  // Not readable by its owner (yet): change it by name unless it is a link.
  struct stat st;
  if (lstat(path, &st) != 0) return -1;
  if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  return chmod(path, 0600);
}
