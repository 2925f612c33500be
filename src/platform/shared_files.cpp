// DOS-style files on POSIX: fopen-like modes, DOS text mode (CR LF <-> '\n',
// Ctrl-Z ends a text file), and the case-insensitive lookup of existing
// files that boards moved from DOS need (DORINFO1.DEF, MSGAREAS.LQR, ...).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/shared_files_hook.h"

void (*shared_file_change_hook)() = nullptr;

namespace {

constexpr size_t READ_BUFFER_SIZE = 8192;

}  // namespace

struct PlatFile {
  int fd;
  bool text;
  bool append;
  bool at_end;       // a read found the end (feof)
  bool ctrl_z_seen;  // text mode: the file ended at a Ctrl-Z
  // Read buffer; the file position of the descriptor is ahead of the
  // logical position by (read_length - read_pos).
  unsigned char buffer[READ_BUFFER_SIZE];
  size_t read_pos;
  size_t read_length;
};

namespace {

bool refill(PlatFile* f) {
  for (;;) {
    ssize_t n = read(f->fd, f->buffer, READ_BUFFER_SIZE);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f->read_pos = f->read_length = 0;
      return false;
    }
    f->read_pos = 0;
    f->read_length = static_cast<size_t>(n);
    return true;
  }
}

int next_raw(PlatFile* f) {
  if (f->read_pos >= f->read_length && !refill(f)) return -1;
  return f->buffer[f->read_pos++];
}

int peek_raw(PlatFile* f) {
  if (f->read_pos >= f->read_length && !refill(f)) return -1;
  return f->buffer[f->read_pos];
}

// Gives back what the read buffer holds beyond the logical position, so
// that the descriptor's position is the logical one again.
bool drop_read_buffer(PlatFile* f) {
  size_t ahead = f->read_length - f->read_pos;
  f->read_pos = f->read_length = 0;
  if (ahead == 0) return true;
  return lseek(f->fd, -static_cast<off_t>(ahead), SEEK_CUR) >= 0;
}

void before_change() {
  if (shared_file_change_hook != nullptr) shared_file_change_hook();
}

bool write_all(int fd, const unsigned char* data, size_t count) {
  before_change();
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The directory part and the name part of a path.
void split_path(const char* path, std::string* dir, std::string* name) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    // One character by count: GCC 12 misreads the literal copy here as
    // overlapping (-Wrestrict) in release builds.
    dir->assign(1, '.');
    *name = path;
  } else if (slash == path) {
    dir->assign(1, '/');
    *name = slash + 1;
  } else {
    dir->assign(path, static_cast<size_t>(slash - path));
    *name = slash + 1;
  }
}

// Finds an existing entry whose name matches case-insensitively. The first
// match in name order is taken, so the choice does not depend on the order
// the directory happens to list its entries in.
bool find_case_insensitive(const char* path, std::string* found) {
  std::string dir, name;
  split_path(path, &dir, &name);
  if (name.empty()) return false;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  std::string best;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (best.empty() || strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  closedir(d);
  if (best.empty()) return false;
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    *found = best;
  } else {
    found->assign(path, static_cast<size_t>(slash - path) + 1);
    *found += best;
  }
  return true;
}

int open_flags(const char* mode, bool* text, bool* append, bool* creates) {
  bool plus = strchr(mode, '+') != nullptr;
  *text = strchr(mode, 'b') == nullptr;
  *append = false;
  *creates = false;
  switch (mode[0]) {
    case 'r':
      return plus ? O_RDWR : O_RDONLY;
    case 'w':
      *creates = true;
      // "wx": create only when no file of that name exists yet.
      if (strchr(mode, 'x') != nullptr) return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL;
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
      *append = true;
      return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
      return -1;
  }
}

// A write through a symbolic link that another user planted (in a shared
// or world-writable directory) would reach that user's choice of file.
void refuse_link(const char* path, uid_t owner) {
  char text[400];
  snprintf(text, sizeof text,
           "refused to write %.300s: a symbolic link owned by user %u, not by the door's user",
           path, static_cast<unsigned>(owner));
  for (char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 32 || *p == 127) *p = '?';
  }
  plat_sysop_line(text);
}

// open() for a file that is written: a symbolic link is followed only when
// the door's own user owns it (the sysop's link to a shared log, say).
int open_for_writing(const char* path, int flags, mode_t mode) {
  int fd = open(path, flags | O_NOFOLLOW, mode);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat link;
  if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  if (link.st_uid != geteuid()) {
    refuse_link(path, link.st_uid);
    errno = EACCES;
    return -1;
  }
  fd = open(path, flags, mode);
  if (fd < 0) return fd;
  // The link must still be the one looked at: not swapped in between.
  struct stat again;
  if (lstat(path, &again) != 0 || again.st_dev != link.st_dev || again.st_ino != link.st_ino ||
      again.st_uid != link.st_uid) {
    close(fd);
    refuse_link(path, again.st_uid);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int open_path(const char* path, int flags, mode_t mode) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if ((flags & (O_CREAT | O_TRUNC)) != 0) before_change();
  return writes ? open_for_writing(path, flags, mode) : open(path, flags, mode);
}

PlatFile* open_file(const char* path, const char* mode, bool owner_only) {
  if (path == nullptr || mode == nullptr || path[0] == '\0') return nullptr;
  bool text, append, creates;
  int flags = open_flags(mode, &text, &append, &creates);
  if (flags < 0) return nullptr;
  flags |= O_CLOEXEC;
  const mode_t permissions = owner_only ? 0600 : 0666;

  int fd = -1;
  if (creates) {
    fd = open_path(path, flags, permissions);
  } else {
    // An existing file under the exact name, else under another case.
    fd = open_path(path, flags & ~O_CREAT, permissions);
    if (fd < 0 && errno == ENOENT) {
      std::string found;
      if (find_case_insensitive(path, &found)) {
        fd = open_path(found.c_str(), flags & ~O_CREAT, permissions);
      } else if (flags & O_CREAT) {
        fd = open_path(path, flags, permissions);
      }
    }
  }
  if (fd < 0) return nullptr;

  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int reason = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    errno = reason;
    return nullptr;
  }
  // A private file left from before keeps no permissions for others; one
  // reached through the sysop's own link is the sysop's to set.
  struct stat entry;
  if (owner_only && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0 &&
      lstat(path, &entry) == 0 && !S_ISLNK(entry.st_mode)) {
    fchmod(fd, st.st_mode & 0700);
  }

  PlatFile* f = static_cast<PlatFile*>(malloc(sizeof(PlatFile)));
  if (f == nullptr) {
    close(fd);
    return nullptr;
  }
  f->fd = fd;
  f->text = text;
  f->append = append;
  f->at_end = false;
  f->ctrl_z_seen = false;
  f->read_pos = f->read_length = 0;
  return f;
}

// The system's reason for the last file call that failed.
int last_file_errno = 0;

template <typename T>
T recorded(T result, bool failed) {
  if (failed) last_file_errno = errno != 0 ? errno : EIO;
  return result;
}

}  // namespace

PlatFile* plat_fopen(const char* path, const char* mode) {
  errno = 0;
  PlatFile* f = open_file(path, mode, false);
  return recorded(f, f == nullptr);
}

PlatFile* plat_fopen_private(const char* path, const char* mode) {
  errno = 0;
  PlatFile* f = open_file(path, mode, true);
  return recorded(f, f == nullptr);
}

const char* plat_file_error() { return last_file_errno != 0 ? strerror(last_file_errno) : ""; }

bool plat_fclose(PlatFile* f) {
  if (f == nullptr) return false;
  int rc = close(f->fd);
  free(f);
  return rc == 0;
}

int plat_fgetc(PlatFile* f) {
  if (f == nullptr) return -1;
  if (f->ctrl_z_seen) {
    f->at_end = true;
    return -1;
  }
  int c = next_raw(f);
  if (c < 0) {
    f->at_end = true;
    return -1;
  }
  if (f->text) {
    if (c == 0x1A) {
      f->ctrl_z_seen = true;
      f->at_end = true;
      return -1;
    }
    if (c == '\r' && peek_raw(f) == '\n') {
      next_raw(f);
      return '\n';
    }
  }
  return c;
}

bool plat_feof(PlatFile* f) { return f != nullptr && f->at_end; }

size_t plat_fread(void* buffer, size_t count, PlatFile* f) {
  if (f == nullptr) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  if (f->text) {
    size_t n = 0;
    while (n < count) {
      int c = plat_fgetc(f);
      if (c < 0) break;
      out[n++] = static_cast<unsigned char>(c);
    }
    return n;
  }
  size_t n = 0;
  // First what the read buffer holds, then straight from the descriptor.
  size_t buffered = f->read_length - f->read_pos;
  if (buffered > 0) {
    size_t take = buffered < count ? buffered : count;
    memcpy(out, f->buffer + f->read_pos, take);
    f->read_pos += take;
    n = take;
  }
  while (n < count) {
    ssize_t r = read(f->fd, out + n, count - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      f->at_end = true;
      break;
    }
    n += static_cast<size_t>(r);
  }
  return n;
}

static bool plat_fwrite_unrecorded(const void* data, size_t count, PlatFile* f) {
  if (f == nullptr) return false;
  if (!drop_read_buffer(f)) return false;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  if (!f->text) return write_all(f->fd, in, count);
  // Text mode: each '\n' goes out as CR LF; built in chunks so a line is
  // one write.
  unsigned char chunk[4096];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (used + 2 > sizeof chunk) {
      if (!write_all(f->fd, chunk, used)) return false;
      used = 0;
    }
    if (in[i] == '\n') chunk[used++] = '\r';
    chunk[used++] = in[i];
  }
  return write_all(f->fd, chunk, used);
}

bool plat_fseek(PlatFile* f, int64_t offset, int whence) {
  if (f == nullptr) return false;
  int64_t base_adjust = 0;
  if (whence == PLAT_SEEK_CUR) {
    base_adjust = -static_cast<int64_t>(f->read_length - f->read_pos);
  }
  f->read_pos = f->read_length = 0;
  int w = whence == PLAT_SEEK_SET ? SEEK_SET : whence == PLAT_SEEK_CUR ? SEEK_CUR : SEEK_END;
  if (lseek(f->fd, static_cast<off_t>(offset + base_adjust), w) < 0) return false;
  f->at_end = false;
  f->ctrl_z_seen = false;
  return true;
}

int64_t plat_ftell(PlatFile* f) {
  if (f == nullptr) return -1;
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0) return -1;
  return static_cast<int64_t>(pos) - static_cast<int64_t>(f->read_length - f->read_pos);
}

int64_t plat_fsize(PlatFile* f) {
  if (f == nullptr) return -1;
  struct stat st;
  if (fstat(f->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool plat_fsync(PlatFile* f) {
  if (f == nullptr) return false;
  return fsync(f->fd) == 0;
}

bool plat_ftruncate(PlatFile* f, int64_t length) {
  if (f == nullptr || length < 0) return false;
  if (!drop_read_buffer(f)) return false;
  before_change();
  int rc;
  do {
    rc = ftruncate(f->fd, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool plat_flock(PlatFile* f) {
  if (f == nullptr) return false;
  int rc;
  do {
    rc = flock(f->fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

PlatLock plat_flock_try(PlatFile* f) {
  if (f == nullptr) return PlatLock::FAILED;
  int rc;
  do {
    rc = flock(f->fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return PlatLock::LOCKED;
  return errno == EWOULDBLOCK ? PlatLock::BUSY : PlatLock::FAILED;
}

bool plat_funlock(PlatFile* f) {
  if (f == nullptr) return false;
  return flock(f->fd, LOCK_UN) == 0;
}

static bool plat_remove_unrecorded(const char* path) {
  if (path == nullptr) return false;
  before_change();
  if (unlink(path) == 0) return true;
  std::string found;
  if (errno == ENOENT && find_case_insensitive(path, &found)) return unlink(found.c_str()) == 0;
  return false;
}

bool plat_file_exists(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  struct stat st;
  if (stat(path, &st) == 0) return !S_ISDIR(st.st_mode);
  std::string found;
  if (!find_case_insensitive(path, &found)) return false;
  return stat(found.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool plat_file_exists_exactly(const char* path) {
  struct stat st;
  return path != nullptr && path[0] != '\0' && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

// stat() of the file the name leads to, with the case-insensitive lookup.
bool stat_existing(const char* path, struct stat* st, std::string* name) {
  if (path == nullptr || path[0] == '\0') return false;
  if (stat(path, st) == 0) {
    *name = path;
    return true;
  }
  return errno == ENOENT && find_case_insensitive(path, name) && stat(name->c_str(), st) == 0;
}

}  // namespace

bool plat_same_file(PlatFile* f, const char* path) {
  if (f == nullptr) return false;
  struct stat open_st, path_st;
  std::string name;
  if (fstat(f->fd, &open_st) != 0 || !stat_existing(path, &path_st, &name)) return false;
  return open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

bool plat_existing_name(const char* path, char* out, size_t size) {
  struct stat st;
  std::string name;
  if (!stat_existing(path, &st, &name) || S_ISDIR(st.st_mode) || name.size() >= size) return false;
  memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

namespace {

bool write_durably(int fd, const void* data, size_t count) {
  bool ok = write_all(fd, static_cast<const unsigned char*>(data), count) && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

bool sync_dir_of(const char* path) {
  std::string dir, name;
  split_path(path, &dir, &name);
  return plat_sync_dir(dir.c_str());
}

}  // namespace

static PlatCreate plat_create_whole_unrecorded(const char* path, const void* data, size_t count) {
  if (path == nullptr || path[0] == '\0') return PlatCreate::FAILED;
  const std::string aside = std::string(path) + ".new" + std::to_string(getpid());
  unlink(aside.c_str());  // this process's own, left by a run that ended early
  int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return PlatCreate::FAILED;
  if (!write_durably(fd, data, count)) {
    unlink(aside.c_str());
    return PlatCreate::FAILED;
  }
  before_change();
  const bool linked = link(aside.c_str(), path) == 0;
  const int link_error = errno;
  unlink(aside.c_str());
  if (!linked) {
    if (link_error == EEXIST) return PlatCreate::EXISTS;
    // No links here: created in place, and only written once it is ours.
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? PlatCreate::EXISTS : PlatCreate::FAILED;
    if (!write_durably(fd, data, count)) return PlatCreate::FAILED;
  }
  return sync_dir_of(path) ? PlatCreate::CREATED : PlatCreate::FAILED;
}

static bool plat_rename_unrecorded(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return false;
  before_change();
  return rename(from, to) == 0;
}

bool plat_copy_mode(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return false;
  struct stat old_file;
  if (stat(from, &old_file) != 0) return false;
  // Only root may give a file away; anyone may give it a group of their
  // own. Either failing leaves the new file this process's.
  if (chown(to, old_file.st_uid, old_file.st_gid) != 0 &&
      chown(to, static_cast<uid_t>(-1), old_file.st_gid) != 0) {
    errno = 0;
  }
  return chmod(to, old_file.st_mode & 07777) == 0;
}

bool plat_sync_dir(const char* path) {
  if (path == nullptr) return false;
  int fd = open(path[0] != '\0' ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

struct PlatDir {
  DIR* dir;
  std::string path;
};

static PlatDir* plat_opendir_unrecorded(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  DIR* d = opendir(path);
  if (d == nullptr) return nullptr;
  return new PlatDir{d, path};
}

bool plat_readdir(PlatDir* dir, char* name, size_t size) {
  if (dir == nullptr || size == 0) return false;
  while (struct dirent* e = readdir(dir->dir)) {
    const size_t length = strlen(e->d_name);
    if (length >= size) continue;  // a name that does not fit is not listed
    struct stat st;
    const std::string full = dir->path + "/" + e->d_name;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    memcpy(name, e->d_name, length + 1);
    return true;
  }
  return false;
}

void plat_closedir(PlatDir* dir) {
  if (dir == nullptr) return;
  closedir(dir->dir);
  delete dir;
}

bool plat_make_dir(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (mkdir(path, 0777) == 0) return true;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The calls whose failures the sysop's lines explain.
bool plat_fwrite(const void* data, size_t count, PlatFile* f) {
  errno = 0;
  const bool ok = plat_fwrite_unrecorded(data, count, f);
  return recorded(ok, !ok);
}

PlatCreate plat_create_whole(const char* path, const void* data, size_t count) {
  errno = 0;
  const PlatCreate result = plat_create_whole_unrecorded(path, data, count);
  return recorded(result, result == PlatCreate::FAILED);
}

bool plat_rename(const char* from, const char* to) {
  errno = 0;
  const bool ok = plat_rename_unrecorded(from, to);
  return recorded(ok, !ok);
}

bool plat_remove(const char* path) {
  errno = 0;
  const bool ok = plat_remove_unrecorded(path);
  return recorded(ok, !ok);
}

PlatDir* plat_opendir(const char* path) {
  errno = 0;
  PlatDir* dir = plat_opendir_unrecorded(path);
  return recorded(dir, dir == nullptr);
}
