/* Loaded into a test program with LD_PRELOAD, makes the file system refuse
 * open-file-description locks (fcntl F_OFD_SETLK and F_OFD_SETLKW fail with
 * ENOLCK), as a network file system without a lock service does.  Every
 * other fcntl goes through; SQLite's own locks (F_SETLK) keep working, so
 * the program gets as far as the lock it takes on an account's folder. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

typedef int (*fcntl_fn)(int, int, ...);

/* Loaded first, before the sanitizers' runtime, which checks that it comes
 * first unless told not to; their own options (ASAN_OPTIONS) still hold. */
const char *__asan_default_options(void);
const char *__asan_default_options(void) {
  return "verify_asan_link_order=0";
}

static int refused(int cmd) {
  return cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

/* Every fcntl argument fits a pointer: an int, a flag word or an address. */
int fcntl(int fd, int cmd, ...);
int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void *arg = va_arg(args, void *);
  va_end(args);
  if (refused(cmd)) {
    errno = ENOLCK;
    return -1;
  }
  fcntl_fn real = (fcntl_fn)dlsym(RTLD_NEXT, "fcntl");
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, cmd, arg);
}

/* The name that callers built with 64-bit file offsets reach; the same call
 * on a 64-bit system. */
int fcntl64(int fd, int cmd, ...) __attribute__((alias("fcntl")));
