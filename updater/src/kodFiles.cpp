// File helpers of the downloader: state files, pending-file list, times and
// masks, digests, confinement, plain handles, obsolete copies, unpacking.
#include "kodFiles.h"
#include "koBencode.h"
#include "koDebug.h"
#include "koFs.h"

#include <openssl/evp.h>

#include <atomic>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
enum : size_t
{
  SHA1_LEN = 20,
  // Small enough that what the kernel copies in is still in the core's own
  // cache when the digest reads it; a megabyte spills it, and the copy and
  // the digest both wait on memory.
  READ_CHUNK = 64 << 10,
  // Inflated pieces that stay in cache until write() copies them out.
  UNZIP_CHUNK = 256 << 10,
};

// Fetched once: an implicit fetch per digest would cost more than hashing a
// small piece.
const EVP_MD *sha1Md()
{
  static const EVP_MD *md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}

class DigestCtx
{
public:
  DigestCtx() : ctx(EVP_MD_CTX_new())
  {
    if (!ctx || EVP_DigestInit_ex(ctx, sha1Md(), nullptr) != 1) abort();
  }
  ~DigestCtx() { EVP_MD_CTX_free(ctx); }
  DigestCtx(const DigestCtx &) = delete;
  DigestCtx &operator=(const DigestCtx &) = delete;

  void update(const void *data, size_t length)
  {
    if (length && EVP_DigestUpdate(ctx, data, length) != 1) abort();
  }
  KoBytes final()
  {
    KoBytes out(SHA1_LEN);
    unsigned n = 0;
    if (EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()), &n) != 1 || n != SHA1_LEN) abort();
    return out;
  }

private:
  EVP_MD_CTX *ctx;
};

bool writeAll(int fd, const char *data, size_t size)
{
  while (size > 0)
  {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool within(const std::string &inner, const std::string &outer)
{
  if (inner == outer) return true;
  if (outer == "/") return !inner.empty() && inner[0] == '/';
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// Moves whatever is at `file` into the obsolete area; `moved` gets its new
// path. The caller has checked that the file lies inside the folder.
bool moveAside(const KoPath &file, const KoPath &folder, KoPath &moved)
{
  const KoPath obsolete = KoPath::combine(folder, ".obsolete");
  if (!KoFs::dirExists(obsolete) && !KoFs::createTree(obsolete))
  {
    KoDebug::out("Couldn't create folder %s", obsolete.c_str());
    return false;
  }
  const std::string name = file.file().str();
  char suffix[32];
  struct stat st;
  do {
    snprintf(suffix, sizeof(suffix), ".%d", rand());
    moved = KoPath::combine(obsolete, name + suffix);
  } while (lstat(moved.c_str(), &st) == 0);
  if (!KoFs::moveFile(file, moved, true))
  {
    KoDebug::out("Couldn't rename %s to %s", file.c_str(), moved.c_str());
    return false;
  }
  KoDebug::out("%s renamed to %s", file.c_str(), moved.c_str());
  return true;
}

// Every non-folder entry under `dir` without following links; names that
// begin with "." are left alone, as a "*" search leaves them.
void collectObsolete(const std::string &dir, std::set<KoPath> &out)
{
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d))
  {
    if (e->d_name[0] == '.') continue;
    const std::string entry = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(entry.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      collectObsolete(entry, out);
    else
      out.insert(KoPath::literal(entry));
  }
  closedir(d);
}
} // namespace

// ---- state files beside a manifest

KoPath kod_get_resume_file_path(const KoPath &kop)
{
  return KoPath(kop.str() + ".resume");
}

KoPath kod_get_update_file_path(const KoPath &kop)
{
  return KoPath(kop.str() + ".update");
}

KoPath kod_get_old_kop_path(const KoPath &kop)
{
  KoPath old(kop.noExt().str() + "_old");
  old.setExt(".kop");
  return old;
}

bool kod_save_file_list(const KoPath &kop, const KodStrings &list)
{
  if (list.empty()) return kod_remove_file_list(kop);
  std::string out = "l";
  for (const std::string &path : list.items())
  {
    out += std::to_string(path.size());
    out += ':';
    out += path;
  }
  out += 'e';
  return KoFs::saveFile(kod_get_update_file_path(kop), out);
}

KodStrings *kod_load_file_list(const KoPath &kop)
{
  KoBencode parser;
  if (!parser.decode(kod_get_update_file_path(kop))) return nullptr;
  KodStrings *list = new KodStrings();
  for (const KoParserVal &item : parser.root.a()) list->add(item.s());
  return list;
}

bool kod_remove_file_list(const KoPath &kop)
{
  const KoPath path = kod_get_update_file_path(kop);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true;
  if (!KoFs::removeFile(path))
  {
    KoDebug::out("Couldn't remove file %s", path.c_str());
    return false;
  }
  return true;
}

// ---- comparison and matching

bool kod_is_fat32(const KoPath &)
{
  return false;
}

bool kod_compare_file_time(int64_t expected, int64_t actual, bool fat32)
{
  if (!fat32 || expected % 2 == 0) return expected == actual;
  return actual == expected + 1 || actual == expected - 1;
}

bool kod_mask_match(const KoPath &path, const std::set<std::string> &masks)
{
  if (masks.empty()) return false;
  const KoPath name = path.file();
  for (const std::string &mask : masks)
    if (path.match(mask) || name.match(mask)) return true;
  return false;
}

// ---- digests and text

KoBytes kod_sha1(const char *data, unsigned length)
{
  KoBytes out(SHA1_LEN);
  unsigned n = 0;
  if (EVP_Digest(data, length, reinterpret_cast<unsigned char *>(out.data()), &n, sha1Md(), nullptr) != 1) abort();
  return out;
}

KoBytes kod_zero_filled_sha1(const char *data, unsigned length, unsigned total)
{
  static const char zeros[65536] = {};
  DigestCtx ctx;
  ctx.update(data, length);
  for (unsigned left = total > length ? total - length : 0; left > 0;)
  {
    const unsigned n = left < sizeof(zeros) ? left : unsigned(sizeof(zeros));
    ctx.update(zeros, n);
    left -= n;
  }
  return ctx.final();
}

std::string kod_hex_string(const KoBytes &bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes)
  {
    const unsigned char b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string kod_sha1_string(const char *data, unsigned length)
{
  return kod_hex_string(kod_sha1(data, length));
}

bool kod_sha1_file(const KoPath &path, KoBytes &digest)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buf(READ_CHUNK);
  DigestCtx ctx;
  for (;;)
  {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
    {
      close(fd);
      return false;
    }
    if (n == 0) break;
    ctx.update(buf.data(), size_t(n));
  }
  close(fd);
  digest = ctx.final();
  return true;
}

// ---- confinement

bool kod_is_safe_relative(std::string_view text)
{
  if (text.empty() || text.size() > KOD_MAX_PATH || text[0] == '/' || text[0] == '~') return false;
  if (text.find('\\') != std::string_view::npos || text.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  for (;;)
  {
    const size_t slash = text.find('/', start);
    const std::string_view piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece.empty() || piece == ".." || piece.size() > KOD_MAX_NAME) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool kod_is_inside(const KoPath &folder, const KoPath &full)
{
  const std::string &base = folder.str();
  const std::string &text = full.str();
  if (base.empty()) return false;
  const std::string prefix = base.back() == '/' ? base : base + "/";
  if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
  if (!kod_is_safe_relative(std::string_view(text).substr(prefix.size()))) return false;

  // A link among the parent folders could lead anywhere: the deepest parent
  // that exists must resolve inside the folder. A folder that does not exist
  // yet has no links below it.
  char real[PATH_MAX];
  if (!realpath(base.c_str(), real)) return true;
  const std::string realBase = real;
  std::string parent = text.substr(0, text.rfind('/'));
  struct stat st;
  while (parent.size() > base.size() && lstat(parent.c_str(), &st) != 0) parent.erase(parent.rfind('/'));
  if (parent.empty()) parent.assign(1, '/');
  if (!realpath(parent.c_str(), real)) return false;
  return within(real, realBase);
}

unsigned kod_remove_unzip_leftovers(const KoPath &folder)
{
  if (!KoFs::dirExists(folder)) return 0;
  unsigned removed = 0;
  for (const KoPath &file : KoFs::findFiles(folder, "*", true))
  {
    const std::string name = file.file().str();
    const size_t at = name.rfind(".~unzip");
    unsigned pid = 0, n = 0;
    char end = 0;
    if (at == std::string::npos || sscanf(name.c_str() + at, ".~unzip%x.%x%c", &pid, &n, &end) != 2) continue;
    // This process's own may belong to an unpacking still under way.
    if (pid == unsigned(getpid()) || !kod_is_inside(folder, file)) continue;
    if (KoFs::removeFile(file))
    {
      KoDebug::out("Left-over %s removed", file.c_str());
      ++removed;
    }
    else
      KoDebug::out("Couldn't remove file %s", file.c_str());
  }
  return removed;
}

// ---- plain file handles

bool kod_open_file(KoFileHandle &handle, const KoPath &path, bool write, int64_t offset)
{
  const KoPath dir = path.base();
  if (!dir.empty() && !KoFs::dirExists(dir) && !KoFs::createTree(dir))
  {
    KoDebug::out("Couldn't create folder %s", dir.c_str());
    return false;
  }
  handle.reset(fopen(path.c_str(), write ? "wb" : "rb"));
  if (!handle)
  {
    KoDebug::out("Couldn't save file %s, errno %d", path.c_str(), errno);
    return false;
  }
  if (offset != 0 && fseeko(handle.get(), off_t(offset), SEEK_SET) != 0)
  {
    KoDebug::out("Couldn't set file %s position %lld, error %d", path.c_str(), (long long)offset, errno);
    handle.reset();
    return false;
  }
  return true;
}

bool kod_set_file_pos(KoFileHandle &handle, int64_t offset)
{
  return handle && fseeko(handle.get(), off_t(offset), SEEK_SET) == 0;
}

bool kod_set_file_size(KoFileHandle &handle, int64_t size)
{
  if (!handle || size < 0) return false;
  if (fflush(handle.get()) != 0) return false;
  return ftruncate(fileno(handle.get()), off_t(size)) == 0;
}

bool kod_write_file(KoFileHandle &handle, const KoBytes &data)
{
  if (!handle) return false;
  return fwrite(data.data(), 1, data.size(), handle.get()) == data.size();
}

// ---- replaced files

bool kod_move_to_obsolete(const KoPath &file, const KoPath &folder)
{
  if (!kod_is_inside(folder, file))
  {
    KoDebug::out("Path %s is outside %s", file.c_str(), folder.c_str());
    return false;
  }
  KoPath moved;
  return moveAside(file, folder, moved);
}

bool kod_clear_obsolete(const KoPath &folder)
{
  std::set<KoPath> files;
  collectObsolete(KoPath::combine(folder, ".obsolete").str(), files);
  bool ok = true;
  for (const KoPath &file : files)
  {
    if (unlink(file.c_str()) == 0)
      KoDebug::out("Obsolete %s removed", file.c_str());
    else
    {
      KoDebug::out("Couldn't remove obsolete %s", file.c_str());
      ok = false;
    }
  }
  return ok;
}

// ---- unpacking

bool kod_unzip_file(KoZipEntry &entry, const KoPath &folder, const KoPath &target, uint64_t size, int64_t mtime, bool executable)
{
  KoDebug::out("Unpacking %lld bytes to %s, exe = %d", (long long)size, target.c_str(), executable ? 1 : 0);
  if (!kod_is_inside(folder, target))
  {
    KoDebug::out("Path %s is outside %s", target.c_str(), folder.c_str());
    return false;
  }
  const KoPath dir = target.base();
  if (!KoFs::dirExists(dir) && !KoFs::createTree(dir))
  {
    KoDebug::out("Couldn't create folder %s", dir.c_str());
    return false;
  }

  // The temporary name extends the target's, so the rename stays in one folder.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
  {
    char suffix[48];
    snprintf(suffix, sizeof(suffix), ".~unzip%x.%x", unsigned(getpid()), counter++);
    temp = target.str() + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0)
  {
    KoDebug::out("Couldn't save file %s, errno %d", target.c_str(), errno);
    return false;
  }
  auto fail = [&](bool open)
  {
    if (open) close(fd);
    unlink(temp.c_str());
    return false;
  };

  std::vector<char> buf(size < UNZIP_CHUNK ? size_t(size) : size_t(UNZIP_CHUNK));
  for (uint64_t done = 0; done < size;)
  {
    const uint64_t want = size - done < buf.size() ? size - done : buf.size();
    const zip_int64_t n = zip_fread(entry.get(), buf.data(), want);
    if (n <= 0)
    {
      KoDebug::out("Couldn't unpack file %s", target.c_str());
      return fail(true);
    }
    if (!writeAll(fd, buf.data(), size_t(n)))
    {
      KoDebug::out("Couldn't save file %s", target.c_str());
      return fail(true);
    }
    done += uint64_t(n);
  }
  // Reading on to the end lets libzip check the entry's CRC.
  char tail;
  if (zip_fread(entry.get(), &tail, 1) != 0)
  {
    KoDebug::out("Couldn't unpack file %s", target.c_str());
    return fail(true);
  }

  if (executable)
  {
    struct stat st;
    if (fstat(fd, &st) != 0)
    {
      KoDebug::out("Couldn't get file attributes of %s", target.c_str());
      return fail(true);
    }
    if (fchmod(fd, (st.st_mode & 07777) | 0111) != 0)
    {
      KoDebug::out("Couldn't set Executable attribute to %s", target.c_str());
      return fail(true);
    }
  }
  if (fsync(fd) != 0)
  {
    KoDebug::out("Couldn't save file %s", target.c_str());
    return fail(true);
  }
  if (mtime == 0)
    KoDebug::out("File %s time is 0, nothing to set", target.c_str());
  else
  {
    const timespec times[2] = {{0, 0}, {time_t(mtime), 0}};
    if (futimens(fd, times) == 0)
      KoDebug::out("Set file %s time %lld", target.c_str(), (long long)mtime);
    else
      KoDebug::out("Couldn't set time for file %s", target.c_str());
  }
  if (close(fd) != 0)
  {
    KoDebug::out("Couldn't save file %s", target.c_str());
    return fail(false);
  }

  // Only now, with the new file whole beside it, does the old one move.
  KoPath moved;
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && !moveAside(target, folder, moved)) return fail(false);
  if (rename(temp.c_str(), target.c_str()) != 0)
  {
    KoDebug::out("Couldn't rename %s to %s", temp.c_str(), target.c_str());
    if (!moved.empty()) rename(moved.c_str(), target.c_str());
    return fail(false);
  }
  KoDebug::out("Unpacked %s", target.c_str());
  return true;
}
