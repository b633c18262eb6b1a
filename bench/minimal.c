/* The least a disc splitter must do, as a reference for benchmarks: walk the
 * tree with fstatat, plan largest first (one sweep per disc), create each
 * missing folder once, move with renameat2 (no replace), and write one log
 * line per file with one write call; and the checks that moving people's
 * files safely needs, the same that discmix makes: the log opened without
 * following a link and locked, each file's own folder and its destination
 * folder resolved from the root without following a link (openat2), and the
 * file measured again at its move. No texts, no checks beyond that.
 *
 * With --unchecked it is the floor under those checks: each file renamed by
 * its path from the root's descriptor (renameat2, no replace), its folders
 * made once (mkdirat), its log line written; no folder held, nothing
 * measured again.
 *
 *     cc -O2 -o minimal bench/minimal.c && ./minimal [--unchecked] ROOT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define DVD 4693641820.0

struct rec {
  char *rel; /* path below the root */
  double size;
  int disc;
};

static struct rec *recs;
static size_t nrecs, caprecs;

static void walk(int dirfd, const char *rel) {
  DIR *d = fdopendir(dirfd);
  if (!d)
    return;
  struct dirent *e;
  while ((e = readdir(d))) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
      continue;
    char *path;
    if (asprintf(&path, "%s%s%s", rel, *rel ? "/" : "", e->d_name) < 0)
      exit(1);
    struct stat st;
    if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      free(path);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0)
        walk(sub, path);
      free(path);
    } else if (S_ISREG(st.st_mode)) {
      if (nrecs == caprecs) {
        caprecs = caprecs ? caprecs * 2 : 1024;
        recs = realloc(recs, caprecs * sizeof *recs);
      }
      recs[nrecs].rel = path;
      recs[nrecs].size = (double)st.st_size;
      recs[nrecs].disc = 0;
      nrecs++;
    } else {
      free(path);
    }
  }
  closedir(d);
}

static int bysize(const void *a, const void *b) {
  double x = ((const struct rec *)a)->size, y = ((const struct rec *)b)->size;
  return x < y ? 1 : x > y ? -1 : 0;
}

/* Folders made so far, as one string per folder (a small open hash set). */
static char **made;
static size_t madecap = 1 << 16, madecount;

static int seen(const char *s) {
  size_t h = 5381;
  for (const char *p = s; *p; p++)
    h = h * 33 + (unsigned char)*p;
  for (size_t i = h & (madecap - 1);; i = (i + 1) & (madecap - 1)) {
    if (!made[i]) {
      made[i] = strdup(s);
      if (++madecount * 2 > madecap) {
        /* grow */
        char **old = made;
        size_t oldcap = madecap;
        madecap *= 2;
        made = calloc(madecap, sizeof *made);
        madecount = 0;
        for (size_t j = 0; j < oldcap; j++)
          if (old[j]) {
            size_t g = 5381;
            for (const char *p = old[j]; *p; p++)
              g = g * 33 + (unsigned char)*p;
            size_t k = g & (madecap - 1);
            while (made[k])
              k = (k + 1) & (madecap - 1);
            made[k] = old[j];
            madecount++;
          }
        free(old);
      }
      return 0;
    }
    if (!strcmp(made[i], s))
      return 1;
  }
}

/* The folder `rel` (possibly "") below `root`, never through a link. */
static int beneath(int root, const char *rel) {
  struct open_how how = {0};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return (int)syscall(SYS_openat2, root, *rel ? rel : ".", &how, sizeof how);
}

int main(int argc, char **argv) {
  const int unchecked = argc == 3 && !strcmp(argv[1], "--unchecked");
  if (argc != 2 && !unchecked)
    return 1;
  int root = open(argv[argc - 1], O_RDONLY | O_DIRECTORY);
  if (root < 0 || fchdir(root) != 0)
    return 1;
  walk(dup(root), "");
  qsort(recs, nrecs, sizeof *recs, bysize);

  int disc = 0;
  size_t left = nrecs;
  while (left > 0) {
    double total = 0;
    disc++;
    for (size_t i = 0; i < nrecs; i++) {
      if (recs[i].disc != 0)
        continue;
      if (recs[i].size > DVD) {
        recs[i].disc = -1;
        left--;
      } else if (recs[i].size <= DVD - total) {
        recs[i].disc = disc;
        total += recs[i].size;
        left--;
      }
    }
  }

  int log = open("discmix_log.txt", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (log < 0 || flock(log, LOCK_EX | LOCK_NB) != 0 || ftruncate(log, 0) != 0)
    return 1;
  made = calloc(madecap, sizeof *made);
  char dest[8192], line[8192];
  for (int d = 1; d <= disc; d++) {
    for (size_t i = 0; i < nrecs; i++) {
      if (recs[i].disc != d)
        continue;
      int n = snprintf(line, sizeof line, "%s : %.0f : %zu\n", recs[i].rel, recs[i].size, i + 1);
      if (write(log, line, (size_t)n) != n)
        return 2;
      snprintf(dest, sizeof dest, "Disc%d/%s", d, recs[i].rel);
      /* Each folder of the destination's chain, made once. */
      for (char *p = strchr(dest, '/'); p; p = strchr(p + 1, '/')) {
        *p = 0;
        if (!seen(dest))
          mkdir(dest, 0777);
        *p = '/';
      }
      if (unchecked) {
        renameat2(root, recs[i].rel, root, dest, RENAME_NOREPLACE);
        continue;
      }
      /* Both folders from the root, the file measured again, then the move. */
      char *slash = strrchr(dest, '/');
      *slash = 0;
      int to = beneath(root, dest);
      char *name = strrchr(recs[i].rel, '/');
      int from;
      if (name) {
        *name = 0;
        from = beneath(root, recs[i].rel);
        *name++ = '/';
      } else {
        name = recs[i].rel;
        from = beneath(root, "");
      }
      struct stat st;
      if (from >= 0 && to >= 0 && fstatat(from, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode) && (double)st.st_size == recs[i].size)
        renameat2(from, name, to, name, RENAME_NOREPLACE);
      close(from);
      close(to);
    }
  }
  close(log);
  return 0;
}
