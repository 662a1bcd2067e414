#include "input/terminal/history_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "input/document/history_format.h"
#include "platform/posix.h"

namespace input {

namespace {

using platform::retry_on_eintr;
using platform::write_all;

std::string failure(const std::string& path, const char* what) {
  return "history file " + path + ": " + what + ": " + std::strerror(errno);
}

// What the process read of a file, and how the file stood then: a file
// with the same identity and size is the same file.
struct Known {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified = {};
  off_t taken = 0;  // bytes read into the entries: whole lines only
  HistoryEntries entries;
};

std::mutex known_mutex;
std::map<std::string, Known> known_files;

bool same_file(const Known& k, const struct stat& st) { return k.device == st.st_dev && k.inode == st.st_ino; }

bool unchanged(const Known& k, const struct stat& st) {
  return same_file(k, st) && k.size == st.st_size && k.modified.tv_sec == st.st_mtim.tv_sec &&
         k.modified.tv_nsec == st.st_mtim.tv_nsec;
}

void note_stat(Known& k, const struct stat& st) {
  k.device = st.st_dev;
  k.inode = st.st_ino;
  k.size = st.st_size;
  k.modified = st.st_mtim;
}

// the bytes [from, to) of the file, or fewer when it was cut short meanwhile
struct Bytes {
  std::shared_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

bool read_from(int fd, off_t from, off_t to, Bytes& bytes) {
  const auto want = static_cast<std::size_t>(to - from);
  // not zeroed first: a file of megabytes is written over once
  bytes.data = std::make_shared_for_overwrite<char[]>(want);
  while (bytes.size < want) {
    const ssize_t n = retry_on_eintr([&] {
      return pread(fd, bytes.data.get() + bytes.size, want - bytes.size, from + static_cast<off_t>(bytes.size));
    });
    if (n < 0) return false;
    if (n == 0) break;
    bytes.size += static_cast<std::size_t>(n);
  }
  return true;
}

// Brings what is known of the open file up to date: only the bytes after
// those taken when the file only grew, the whole file otherwise.
bool refresh(Known& k, int fd, const struct stat& st) {
  if (unchanged(k, st)) return true;
  const bool grew = same_file(k, st) && st.st_size >= k.size && k.taken <= st.st_size;
  if (!grew) {
    k.entries = {};
    k.taken = 0;
  }
  Bytes bytes;
  if (!read_from(fd, k.taken, st.st_size, bytes)) return false;
  // the entries are views of the bytes read, kept with them
  k.taken += static_cast<off_t>(read_history_lines(bytes.view(), k.entries, true));
  k.entries.texts.keep(bytes.data);
  note_stat(k, st);
  // bytes that came after the stat are read next time
  k.size = std::min(k.size, k.taken + static_cast<off_t>(bytes.size));
  return true;
}

void copy_newest(const HistoryEntries& from, std::size_t limit, HistoryEntries& out) {
  const std::size_t skip = from.texts.size() > limit ? from.texts.size() - limit : 0;
  const std::size_t base = out.texts.size();
  out.texts.append(from.texts, skip);
  for (const EntryPastes& p : from.pastes) {
    if (p.entry >= skip) out.pastes.push_back({p.entry - skip + base, p.pastes});
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// the file a rename must replace: the target of a link, not the link
std::string real_path(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// Writes the newest `limit` entries to a new file beside the old one and
// renames it into place; the caller holds the old file's lock, so no append
// goes to the old file meanwhile (a waiting writer sees the new file).
bool trim(const std::string& path, Known& k, std::size_t limit, int old_fd, std::string& error) {
  HistoryEntries newest;
  copy_newest(k.entries, limit, newest);
  std::string bytes;
  std::size_t p = 0;
  for (std::size_t i = 0; i < newest.texts.size(); ++i) {
    const bool has = p < newest.pastes.size() && newest.pastes[p].entry == i;
    append_history_line(bytes, newest.texts[i], has ? newest.pastes[p++].pastes : CollapsedPastes{});
  }
  struct stat old_st {};
  if (fstat(old_fd, &old_st) != 0) {
    error = failure(path, "fstat");
    return false;
  }
  const std::string target = real_path(path);
  const std::string temporary = target + "." + std::to_string(getpid()) + ".new";
  const Descriptor fd(retry_on_eintr(
      [&] { return open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600); }));
  if (fd.get() < 0) {
    error = failure(path, "open");
    return false;
  }
  // the old file's permissions stay; a sync first, so a crash leaves the old file or the whole new one
  const bool written =
      fchmod(fd.get(), old_st.st_mode & 07777) == 0 && write_all(fd.get(), bytes) && fsync(fd.get()) == 0;
  if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
    error = failure(path, written ? "rename" : "write");
    unlink(temporary.c_str());
    return false;
  }
  // read afresh next time: what was kept of the old file is let go
  k = {};
  return true;
}

// Opens the file for appending and takes its lock, the file the path names
// when the lock is held: one renamed into place meanwhile is opened again.
int open_locked(const std::string& path, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd =
        retry_on_eintr([&] { return open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600); });
    if (fd < 0) {
      error = failure(path, "open");
      return -1;
    }
    struct stat held {};
    struct stat named {};
    if (retry_on_eintr([&] { return flock(fd, LOCK_EX); }) != 0 || fstat(fd, &held) != 0) {
      error = failure(path, "flock");
      close(fd);
      return -1;
    }
    if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
    close(fd);
  }
  errno = EAGAIN;
  error = failure(path, "open");
  return -1;
}

}  // namespace

bool read_history_file(const std::string& path, std::size_t limit, HistoryEntries& out, std::string& error) {
  const std::lock_guard lock(known_mutex);
  Known& k = known_files[path];
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      k = {};
      return true;
    }
    error = failure(path, "stat");
    return false;
  }
  if (!unchanged(k, st)) {
    const Descriptor fd(retry_on_eintr([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
      error = failure(path, "open");
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "history file " + path + ": not a regular file";
      return false;
    }
    if (!refresh(k, fd.get(), st)) {
      error = failure(path, "read");
      k = {};
      return false;
    }
  }
  copy_newest(k.entries, limit, out);
  return true;
}

bool append_history_file(const std::string& path, std::size_t limit, std::string_view text,
                         const CollapsedPastes& pastes, std::string& error) {
  if (text.empty()) return true;
  const std::lock_guard lock(known_mutex);
  const Descriptor fd(open_locked(path, error));
  if (fd.get() < 0) return false;
  Known& k = known_files[path];
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !refresh(k, fd.get(), st)) {
    error = failure(path, "read");
    k = {};
    return false;
  }
  if (!k.entries.texts.empty() && k.entries.texts.back() == text) return true;
  std::string line;
  // a line a crash left unfinished is ended first, so that it is skipped and this one stays whole
  if (k.taken < st.st_size) line.append(torn_line_end);
  append_history_line(line, text, pastes);
  if (!write_all(fd.get(), line)) {
    error = failure(path, "write");
    k = {};
    return false;
  }
  // what was read stays good: the file only grew, by this line
  if (!pastes.empty()) k.entries.pastes.push_back({k.entries.texts.size(), pastes});
  k.entries.texts.push_back(text);
  struct stat after {};
  if (fstat(fd.get(), &after) != 0) {
    k = {};
  } else {
    note_stat(k, after);
    k.taken = st.st_size + static_cast<off_t>(line.size());
    // an append by a writer that holds no lock came between: read again next time
    if (after.st_size != k.taken) k = {};
  }
  if (k.entries.texts.size() >= limit + std::max<std::size_t>(1, limit / 10)) {
    return trim(path, k, limit, fd.get(), error);
  }
  return true;
}

void forget_history_files() {
  const std::lock_guard lock(known_mutex);
  known_files.clear();
}

}  // namespace input
