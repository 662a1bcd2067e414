// A stand-in for xclip in the clipboard read benchmark. `xclip ... -o`
// writes the file named by KOVA_FAKE_CLIP_TEXT to standard output, then
// appends one line to the file named by KOVA_FAKE_CLIP_LOG: its own start and
// end on CLOCK_MONOTONIC, in ns (the clock the harness reads). Any other call
// (a write to the clipboard) takes its input and exits 0.
//
// Compiled, and statically linked where the C library allows it, so that the
// run time it reports is the tool's own work: reading its text and writing it
// into the pipe until the reader has taken the last byte. Starting and ending
// the process fall outside it, as they fall outside any tool's own figure.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

// The whole file, in one allocation.
static int read_file(const char* path, char** data, size_t* size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  const size_t want = (size_t)st.st_size;
  *data = malloc(want + 1);
  *size = 0;
  while (*data != NULL && *size < want) {
    const ssize_t n = read(fd, *data + *size, want - *size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    *size += (size_t)n;
  }
  close(fd);
  return *data != NULL && *size == want ? 0 : -1;
}

int main(int argc, char** argv) {
  const long long start = now_ns();
  int output = 0;
  for (int i = 1; i < argc; ++i) output |= strcmp(argv[i], "-o") == 0;
  if (!output) {
    char block[1 << 16];
    while (read(0, block, sizeof block) > 0) {
    }
    return 0;
  }
  const char* text_path = getenv("KOVA_FAKE_CLIP_TEXT");
  const char* log_path = getenv("KOVA_FAKE_CLIP_LOG");
  if (text_path == NULL || log_path == NULL) return 2;
  // opened before the clock stops, so that the end is the last byte's write
  const int log = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  char* text = NULL;
  size_t size = 0;
  if (log < 0 || read_file(text_path, &text, &size) != 0) return 2;
  if (write_all(1, text, size) != 0) return 1;
  const long long end = now_ns();
  char line[64];
  const int n = snprintf(line, sizeof line, "%lld %lld\n", start, end);
  write_all(log, line, (size_t)n);
  return 0;
}
