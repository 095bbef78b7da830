/* Loaded before the C library (LD_PRELOAD), flock fails as it does on a
   file system without a lock service, such as an NFS home whose server
   runs no lock manager. */
#include <errno.h>
#include <sys/file.h>

int flock(int descriptor, int operation) {
  (void)descriptor;
  (void)operation;
  errno = ENOLCK;
  return -1;
}
