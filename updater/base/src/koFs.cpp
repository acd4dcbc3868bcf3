// File-system helpers of the updater library.
//
// Sections: whole files; well-known folders; tests, sizes and times; folders,
// copy and move; search and tree removal; the temporary-file holder.
#include "koFs.h"
#include "koDebug.h"

#include <atomic>
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace
{
enum
{
  PATH_BUF = 4096,
  COPY_CHUNK = 65536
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

bool saveBytes(const KoPath &path, const char *data, size_t size, mode_t mode = 0666)
{
  // The temporary name extends the target's own text, so it lies in the
  // same folder and the rename below stays within one file system.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
  {
    char suffix[48];
    snprintf(suffix, sizeof(suffix), ".~%x.%x", unsigned(getpid()), counter++);
    temp = path.str() + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  // A failure leaves its errno for the caller, who may name the reason.
  if (fd < 0)
  {
    const int err = errno;
    KoDebug::out("Couldn't save file %s, errno %d", path.c_str(), err);
    errno = err;
    return false;
  }
  struct stat old;
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
  bool ok = writeAll(fd, data, size) && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok)
  {
    unlink(temp.c_str());
    KoDebug::out("Couldn't save file %s, errno %d", path.c_str(), err);
    errno = err;
  }
  return ok;
}
} // namespace

bool KoFs::isSaveTemp(const KoPath &path)
{
  // The name ends in ".~<hex>.<hex>", the suffix saveBytes adds.
  const std::string &s = path.str();
  const size_t mark = s.rfind(".~");
  if (mark == std::string::npos || s.find('/', mark) != std::string::npos) return false;
  const size_t dot = s.find('.', mark + 2);
  if (dot == std::string::npos || dot == mark + 2 || dot + 1 == s.size()) return false;
  for (size_t i = mark + 2; i < s.size(); ++i)
    if (i != dot && !isxdigit((unsigned char)s[i])) return false;
  return true;
}

// ---- whole files

bool KoFs::loadFile(const KoPath &path, KoBytes &bytes)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.resize(size_t(st.st_size));
  const size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return got == bytes.size();
}

bool KoFs::saveFile(const KoPath &path, const KoBytes &bytes)
{
  return saveBytes(path, bytes.data(), bytes.size());
}

bool KoFs::saveFile(const KoPath &path, const std::string &text)
{
  return saveBytes(path, text.data(), text.size());
}

// ---- well-known folders

KoPath KoFs::getTempDir()
{
  const char *dir = getenv("TMPDIR");
  return dir ? KoPath(dir) : KoPath("/tmp");
}

KoPath KoFs::getTempFilePath(const std::string &name)
{
  return KoPath::combine(getTempDir(), name);
}

KoPath KoFs::getRandomTempFilePath()
{
  for (;;)
  {
    char name[9];
    for (int i = 0; i < 8; ++i) name[i] = char('a' + rand() % 26);
    name[8] = '\0';
    KoPath path = KoPath::combine(getTempDir(), name);
    if (!fileExists(path)) return path;
  }
}

KoPath KoFs::getCurrentDir()
{
  char buf[PATH_BUF + 1];
  memset(buf, 0, sizeof(buf));
  if (!getcwd(buf, PATH_BUF)) return KoPath(".");
  return KoPath::literal(buf);
}

KoPath KoFs::getHomeDir()
{
  std::vector<char> buf(16384);
  passwd entry;
  passwd *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return KoPath();
  // KoPath expands a leading "~" through this function; a home folder
  // spelled that way would never end.
  if (found->pw_dir[0] == '~') return KoPath();
  return KoPath(found->pw_dir);
}

bool KoFs::setCurrentDir(const KoPath &path)
{
  return chdir(path.c_str()) == 0;
}

KoPath KoFs::getCurrentExePath()
{
  char link[64];
  snprintf(link, sizeof(link), "/proc/%d/exe", int(getpid()));
  char buf[PATH_BUF + 1];
  memset(buf, 0, sizeof(buf));
  const ssize_t n = readlink(link, buf, PATH_BUF);
  // A target that fills the buffer may be cut short: no path is better than
  // a wrong one.
  if (n < 1 || n >= PATH_BUF) return KoPath();
  return KoPath::literal(buf);
}

// ---- tests, sizes and times

bool KoFs::fileExists(const KoPath &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool KoFs::dirExists(const KoPath &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool KoFs::isDir(const KoPath &path)
{
  return dirExists(path);
}

bool KoFs::isWritable(const KoPath &path)
{
  return access(path.c_str(), W_OK) == 0;
}

int64_t KoFs::getFileSize(const KoPath &path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
  {
    KoDebug::out("Couldn't get stat for file %s", path.c_str());
    return -1;
  }
  return int64_t(st.st_size);
}

int64_t KoFs::getFileTime(const KoPath &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : 0;
}

bool KoFs::setFileTime(const KoPath &path, int64_t time)
{
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = 0;
  times[1].tv_sec = time_t(time);
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

uint64_t KoFs::getFreeDiskSpace(const KoPath &path)
{
  struct statvfs st;
  if (statvfs(path.c_str(), &st) != 0) return 0;
  return uint64_t(st.f_frsize) * uint64_t(st.f_bavail);
}

// ---- folders, copy and move

bool KoFs::removeFile(const KoPath &path)
{
  return unlink(path.c_str()) == 0;
}

bool KoFs::removeDir(const KoPath &path)
{
  return rmdir(path.c_str()) == 0;
}

bool KoFs::createDir(const KoPath &path)
{
  return mkdir(path.c_str(), 0777) == 0;
}

bool KoFs::createTree(const KoPath &path)
{
  for (const KoPath &folder : path.tree())
  {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (mkdir(folder.c_str(), 0777) != 0)
    {
      KoDebug::out("Couldn't create folder %s", folder.c_str());
      return false;
    }
  }
  return true;
}

namespace
{
bool prepareTargetFolder(const KoPath &target, bool createFolders)
{
  const KoPath folder = target.base();
  if (folder.empty() || KoFs::dirExists(folder)) return true;
  return createFolders && KoFs::createTree(folder);
}
} // namespace

bool KoFs::copyFile(const KoPath &source, const KoPath &target, bool createFolders)
{
  if (!fileExists(source)) return false;
  if (!prepareTargetFolder(target, createFolders)) return false;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // Opened without O_TRUNC: copying a file onto itself (or onto a hard link
  // of it) must be refused before its contents are gone.
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (out < 0)
  {
    close(in);
    return false;
  }
  struct stat inStat, outStat;
  const bool haveStats = fstat(in, &inStat) == 0 && fstat(out, &outStat) == 0;
  if (haveStats && inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino)
  {
    KoDebug::out("Couldn't copy file %s onto itself", source.c_str());
    close(in);
    close(out);
    return false;
  }
  const bool regularTarget = haveStats && S_ISREG(outStat.st_mode);
  if (regularTarget && ftruncate(out, 0) != 0)
  {
    close(in);
    close(out);
    return false;
  }

  std::vector<char> buf(COPY_CHUNK);
  bool ok = true;
  int err = 0;
  for (;;)
  {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
    {
      ok = false, err = errno;
      break;
    }
    if (n == 0) break;
    if (!writeAll(out, buf.data(), size_t(n)))
    {
      ok = false, err = errno;
      break;
    }
  }
  close(in);
  if (close(out) != 0 && ok) ok = false, err = errno;
  if (!ok)
  {
    KoDebug::out("Couldn't copy file %s to %s, errno %d", source.c_str(), target.c_str(), err);
    // Only a plain file we wrote is ours to remove: never a device or the
    // like that a caller named as the target.
    if (regularTarget) unlink(target.c_str());
  }
  return ok;
}

bool KoFs::moveFile(const KoPath &source, const KoPath &target, bool createFolders)
{
  if (!prepareTargetFolder(target, createFolders)) return false;
  return rename(source.c_str(), target.c_str()) == 0;
}

// ---- search and tree removal

namespace
{
struct Search
{
  std::set<KoPath> &result;
  const std::set<std::string> &exclusions;
  bool wantDirs;
  // Tree removal reads entries without following links, so a link is an
  // entry of its own and never leads the search outside the tree.
  bool followLinks;
  std::set<KoPath> visited;
};

std::string escapeGlob(const std::string &text)
{
  std::string out;
  for (char c : text)
  {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void findEntries(Search &s, const KoPath &folder, const std::string &mask, bool recursive);

// One match of the mask. typeKnown carries the type from the folder listing
// where it is reliable, sparing a status call per plain file.
void visitEntry(Search &s, const KoPath &entry, const std::string &mask, bool recursive, unsigned char dtype)
{
  bool isFolder;
  bool isLink = false;
  if (dtype != DT_UNKNOWN && dtype != DT_LNK)
    isFolder = dtype == DT_DIR;
  else
  {
    struct stat st;
    const int rc = s.followLinks ? stat(entry.c_str(), &st) : lstat(entry.c_str(), &st);
    if (rc != 0)
    {
      KoDebug::out("Couldn't read FS stat for %s", entry.c_str());
      return;
    }
    isFolder = S_ISDIR(st.st_mode);
    if (s.followLinks && isFolder)
    {
      struct stat lst;
      isLink = dtype == DT_LNK || (lstat(entry.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode));
    }
  }

  if (recursive && isFolder)
  {
    bool descend = true;
    if (s.visited.count(entry))
    {
      KoDebug::out("Folder %s was already visited during search", entry.c_str());
      descend = false;
    }
    else
    {
      s.visited.insert(entry);
      if (isLink)
      {
        char buf[PATH_BUF + 1];
        memset(buf, 0, sizeof(buf));
        const ssize_t n = readlink(entry.c_str(), buf, PATH_BUF);
        if (n >= PATH_BUF)
          descend = false; // a cut target cannot be told apart from others
        else if (n >= 1)
        {
          const KoPath target = KoPath::literal(buf);
          if (s.visited.count(target))
          {
            KoDebug::out("Symlink %s pointed to %s was already visited during search", entry.c_str(), target.c_str());
            descend = false;
          }
          else
            s.visited.insert(target);
        }
      }
    }
    if (descend) findEntries(s, entry, mask, true);
  }

  if (isFolder != s.wantDirs) return;
  for (const std::string &pattern : s.exclusions)
    if (entry.match(pattern)) return;
  s.result.insert(entry);
}

void findEntries(Search &s, const KoPath &folder, const std::string &mask, bool recursive)
{
  KoPath pattern(folder);
  pattern.append(mask);
  const std::string &dir = folder.str();
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const std::string &whole = pattern.str();
  const bool prefixKept = whole.size() > prefix.size() && whole.compare(0, prefix.size(), prefix) == 0;
  const std::string nameMask = prefixKept ? whole.substr(prefix.size()) : std::string();

  if (prefixKept && nameMask.find('/') == std::string::npos)
  {
    // The usual case, a mask for names in one folder: list the folder and
    // match each name, as glob would without sorting.
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    while (dirent *e = readdir(d))
    {
      const char *name = e->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (fnmatch(nameMask.c_str(), name, FNM_PERIOD) != 0) continue;
      visitEntry(s, KoPath::literal(prefix + name), mask, recursive, e->d_type);
    }
    closedir(d);
    return;
  }

  // A mask that spans folders (or text that normalisation rewrote): let glob
  // expand it, with the folder's own text escaped.
  const std::string globPattern = prefixKept ? escapeGlob(prefix) + nameMask : escapeGlob(whole);
  glob_t g;
  memset(&g, 0, sizeof(g));
  if (glob(globPattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0)
  {
    for (size_t i = 0; i < g.gl_pathc; ++i)
    {
      const KoPath entry = KoPath::literal(g.gl_pathv[i]);
      const std::string name = entry.file().str();
      if (name == "." || name == "..") continue;
      visitEntry(s, entry, mask, recursive, DT_UNKNOWN);
    }
  }
  globfree(&g);
}

std::set<KoPath> search(const KoPath &folder, const std::string &mask, const std::set<std::string> &exclusions, bool recursive,
                        bool wantDirs, bool followLinks)
{
  std::set<KoPath> result;
  Search s{result, exclusions, wantDirs, followLinks, {}};
  findEntries(s, folder, mask, recursive);
  return result;
}

const std::set<std::string> noExclusions;
} // namespace

std::set<KoPath> KoFs::findFiles(const KoPath &folder, const std::string &mask, const std::set<std::string> &exclusions,
                                 bool recursive)
{
  return search(folder, mask, exclusions, recursive, false, true);
}

std::set<KoPath> KoFs::findDirs(const KoPath &folder, const std::string &mask, const std::set<std::string> &exclusions,
                                bool recursive)
{
  return search(folder, mask, exclusions, recursive, true, true);
}

std::set<KoPath> KoFs::findFiles(const KoPath &folder, const std::string &mask, bool recursive)
{
  return search(folder, mask, noExclusions, recursive, false, true);
}

std::set<KoPath> KoFs::findDirs(const KoPath &folder, const std::string &mask, bool recursive)
{
  return search(folder, mask, noExclusions, recursive, true, true);
}

bool KoFs::removeTree(const KoPath &path, bool keepTop)
{
  struct stat top;
  if (lstat(path.c_str(), &top) == 0 && S_ISLNK(top.st_mode))
  {
    // The link's folder is not ours: drop the link, keep what it points to.
    if (keepTop) return true;
    if (unlink(path.c_str()) == 0) return true;
    KoDebug::out("Couldn't remove file %s", path.c_str());
    return false;
  }

  const std::set<KoPath> files = search(path, "*", noExclusions, true, false, false);
  const std::set<KoPath> folders = search(path, "*", noExclusions, true, true, false);
  bool ok = true;
  for (const KoPath &f : files)
  {
    if (unlink(f.c_str()) == 0)
      KoDebug::out("File %s removed", f.c_str());
    else
    {
      KoDebug::out("Couldn't remove file %s", f.c_str());
      ok = false;
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
  {
    if (rmdir(it->c_str()) == 0)
      KoDebug::out("Folder %s removed", it->c_str());
    else
    {
      KoDebug::out("Couldn't remove folder %s", it->c_str());
      ok = false;
    }
  }
  if (!keepTop && rmdir(path.c_str()) != 0)
  {
    KoDebug::out("Couldn't remove folder %s", path.c_str());
    ok = false;
  }
  return ok;
}

// ---- temporary-file holder

bool KoTempHolder::init(const KoBytes &bytes)
{
  if (!path.empty())
  {
    KoDebug::out("Temp holder already created");
    return false;
  }
  path = KoFs::getRandomTempFilePath();
  // The holder carries client keys: readable by this user only.
  return saveBytes(path, bytes.data(), bytes.size(), 0600);
}

KoTempHolder::~KoTempHolder()
{
  if (!path.empty() && !KoFs::removeFile(path)) KoDebug::out("Couldn't remove temp holder %s", path.c_str());
}
