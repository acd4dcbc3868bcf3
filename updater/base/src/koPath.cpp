// Path normalisation and path algebra of the updater library.
#include "koPath.h"
#include "koFs.h"
#include "koStr.h"

#include <fnmatch.h>

KoPath::KoPath(const std::string &text) : path(text)
{
  normalise(true);
}

KoPath::KoPath(const char *text) : path(text ? text : "")
{
  normalise(true);
}

KoPath &KoPath::operator=(const std::string &text)
{
  path = text;
  normalise(true);
  return *this;
}

KoPath &KoPath::operator=(const char *text)
{
  path = text ? text : "";
  normalise(true);
  return *this;
}

KoPath KoPath::literal(std::string text)
{
  KoPath p;
  p.path = std::move(text);
  return p;
}

KoPath KoPath::part(std::string text)
{
  KoPath p;
  p.path = std::move(text);
  p.normalise(false);
  return p;
}

void KoPath::normalise(bool expandHome)
{
  if (path.empty()) return;
  if (expandHome && path[0] == '~')
  {
    // combine() normalises the joined text; a home folder never starts with
    // "~" (KoFs::getHomeDir makes sure), so this does not recurse further.
    std::string rest = path.substr(1);
    path = combine(KoFs::getHomeDir(), rest).path;
    return;
  }
  for (char &c : path)
    if (c == '\\') c = '/';
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  // "./" goes only when no "/" follows it, so ".//a" stays relative.
  if (path.size() > 2 && path[0] == '.' && path[1] == '/' && path[2] != '/') path.erase(0, 2);
}

void KoPath::correctPath()
{
  normalise(true);
}

std::string KoPath::unify() const
{
  return KoStr::replace(path, '\\', '/');
}

void KoPath::popSlash()
{
  if (!path.empty() && path.back() == '/') path.pop_back();
}

KoPath KoPath::file() const
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? part(path) : part(path.substr(slash + 1));
}

KoPath KoPath::base() const
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return KoPath();
  if (slash == 0) return part("/");
  return part(path.substr(0, slash));
}

KoPath KoPath::shift() const
{
  if (path.empty()) return KoPath();
  if (path[0] == '/') return part(path.substr(1));
  const size_t slash = path.find('/');
  return slash == std::string::npos ? KoPath() : part(path.substr(slash + 1));
}

namespace
{
// The position of the extension's dot, or npos when there is no extension.
size_t extDot(const std::string &path)
{
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string::npos;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > dot) return std::string::npos;
  return dot;
}

void joinPiece(std::string &text, const std::string &piece)
{
  if (!text.empty() && text.back() != '/') text.push_back('/');
  text.append(piece);
}
} // namespace

std::string KoPath::ext() const
{
  const size_t dot = extDot(path);
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

KoPath KoPath::noExt() const
{
  const size_t dot = extDot(path);
  return dot == std::string::npos ? part(path) : part(path.substr(0, dot));
}

KoPath &KoPath::setExt(const std::string &e)
{
  KoPath stem = noExt();
  if (!(stem == *this)) path = stem.path;
  if (e.empty() || e[0] != '.') path.push_back('.');
  path.append(e);
  return *this;
}

bool KoPath::match(const std::string &pattern) const
{
  KoPath pat(pattern);
  return fnmatch(pat.path.c_str(), path.c_str(), FNM_NOESCAPE) == 0;
}

KoPath &KoPath::simplify()
{
  if (path.empty()) return *this;
  const bool absolute = path[0] == '/';
  std::vector<std::string> kept;
  for (std::string &piece : KoStr::explode(path, '/'))
  {
    if (piece == ".") continue;
    if (piece == "..")
    {
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(piece);
      continue;
    }
    kept.push_back(std::move(piece));
  }
  std::string joined = KoStr::implode(kept, '/');
  path = absolute ? "/" + joined : joined;
  return *this;
}

KoPath KoPath::combine(const KoPath &p, const std::string &text)
{
  if (text.empty()) return p;
  std::string joined = p.path;
  joinPiece(joined, text);
  return KoPath(joined);
}

KoPath &KoPath::append(const std::string &text)
{
  if (text.empty()) return *this;
  joinPiece(path, text);
  normalise(true);
  return *this;
}

KoPath &KoPath::prepend(const std::string &text)
{
  KoPath head(text);
  if (path.empty())
  {
    *this = head;
    return *this;
  }
  joinPiece(head.path, path);
  path = std::move(head.path);
  normalise(true);
  return *this;
}

KoPath &KoPath::relative(const KoPath &basePath)
{
  std::vector<std::string> own = KoStr::explode(path, '/');
  std::vector<std::string> other = KoStr::explode(basePath.path, '/');
  size_t common = 0;
  while (common < own.size() && common < other.size() && own[common] == other[common]) ++common;
  KoPath result;
  for (size_t i = common; i < other.size(); ++i)
  {
    joinPiece(result.path, "..");
    result.normalise(false);
  }
  for (size_t i = common; i < own.size(); ++i)
    if (!own[i].empty())
    {
      joinPiece(result.path, own[i]);
      result.normalise(false);
    }
  path = std::move(result.path);
  return *this;
}

KoPath KoPath::relative(const KoPath &p, const KoPath &basePath)
{
  KoPath copy(p);
  copy.relative(basePath);
  return copy;
}

std::vector<KoPath> KoPath::tree() const
{
  std::vector<std::string> pieces = KoStr::explode(path, '/');
  std::vector<KoPath> result;
  if (pieces.empty())
  {
    result.push_back(*this);
    return result;
  }
  KoPath acc;
  if (!path.empty() && path[0] == '/') acc.path = "/";
  for (const std::string &piece : pieces)
  {
    if (!piece.empty())
    {
      joinPiece(acc.path, piece);
      acc.normalise(false);
    }
    result.push_back(acc);
  }
  return result;
}
