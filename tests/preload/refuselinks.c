/* Loaded into a test program with LD_PRELOAD, makes the file system answer
 * as a FAT or exFAT stick does: no unnamed files (open with O_TMPFILE fails
 * with EOPNOTSUPP) and no hard links (link and linkat fail with EPERM).  The
 * program's own writers then run on what they do where a person exports to
 * such a stick.
 *
 * Two more answers, each asked by an environment variable:
 *   QVTEST_REFUSE_NOREPLACE=1  renameat2 with RENAME_NOREPLACE fails with
 *                              EINVAL, as on a file system without it;
 *   QVTEST_PLANT_LINK=<path>   every other new file whose name starts with
 *                              ".quivet." finds a symbolic link to <path>
 *                              under its name as it is made, as if another
 *                              process had put it there first; the link goes
 *                              again once the making is over. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*renameat2_fn)(int, const char *, int, const char *, unsigned int);

/* Loaded first, before the sanitizers' runtime, which checks that it comes
 * first unless told not to; their own options (ASAN_OPTIONS) still hold. */
const char *__asan_default_options(void);
const char *__asan_default_options(void) {
  return "verify_asan_link_order=0";
}

static atomic_uint planted_turn;

static int takes_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

static int unnamed(int flags) {
  return (flags & O_TMPFILE) == O_TMPFILE;
}

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

/* A link planted under a new temporary name of the writer's, every other
 * time; 1 when one was planted. */
static int plant(int dirfd, const char *path, int flags) {
  const char *target = getenv("QVTEST_PLANT_LINK");
  if (!target || !(flags & O_CREAT) || strncmp(base_name(path), ".quivet.", 8) != 0)
    return 0;
  if (atomic_fetch_add(&planted_turn, 1) % 2 != 0)
    return 0;
  return symlinkat(target, dirfd, path) == 0;
}

static int open_in(const char *name, int dirfd, const char *path, int flags, mode_t mode) {
  if (unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int planted = plant(dirfd, path, flags);
  int fd;
  if (dirfd == AT_FDCWD && strncmp(name, "openat", 6) != 0)
    fd = ((open_fn)dlsym(RTLD_NEXT, name))(path, flags, mode);
  else
    fd = ((openat_fn)dlsym(RTLD_NEXT, name))(dirfd, path, flags, mode);
  if (planted) {
    const int error = errno;
    unlinkat(dirfd, path, 0);
    errno = error;
  }
  return fd;
}

#define MODE_ARG(flags, mode)                                                                      \
  mode_t mode = 0;                                                                                 \
  if (takes_mode(flags)) {                                                                         \
    va_list args;                                                                                  \
    va_start(args, flags);                                                                         \
    mode = va_arg(args, mode_t);                                                                   \
    va_end(args);                                                                                  \
  }

int open(const char *path, int flags, ...) {
  MODE_ARG(flags, mode)
  return open_in("open", AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  MODE_ARG(flags, mode)
  return open_in("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  MODE_ARG(flags, mode)
  return open_in("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  MODE_ARG(flags, mode)
  return open_in("openat64", dirfd, path, flags, mode);
}

int link(const char *from, const char *to) {
  (void)from;
  (void)to;
  errno = EPERM;
  return -1;
}

int linkat(int fromdir, const char *from, int todir, const char *to, int flags) {
  (void)fromdir;
  (void)from;
  (void)todir;
  (void)to;
  (void)flags;
  errno = EPERM;
  return -1;
}

int renameat2(int fromdir, const char *from, int todir, const char *to, unsigned int flags) {
  if ((flags & RENAME_NOREPLACE) && getenv("QVTEST_REFUSE_NOREPLACE")) {
    errno = EINVAL;
    return -1;
  }
  return ((renameat2_fn)dlsym(RTLD_NEXT, "renameat2"))(fromdir, from, todir, to, flags);
}
