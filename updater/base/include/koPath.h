// KoPath: the path type of the updater library and its downloader.
//
// A value holding one byte string kept in a normalised form, so that
// different spellings of one place compare and combine the same way: a
// leading "~" is expanded to the user's home folder, backslashes become "/",
// one trailing "/" and one leading "./" are dropped. Text from outside is
// normalised on construction, assignment and in combine/append/prepend.
//
// Parts taken from a path (file, base, shift, noExt, relative, tree) are
// normalised without the "~" expansion: a file called "~x" inside a game
// folder must stay a name and never turn into the user's home folder.
#pragma once

#include <string>
#include <vector>

class KoPath
{
public:
  KoPath() = default;
  KoPath(const std::string &text);
  KoPath(const char *text);
  KoPath(const KoPath &) = default;
  KoPath(KoPath &&) = default;
  KoPath &operator=(const KoPath &) = default;
  KoPath &operator=(KoPath &&) = default;
  KoPath &operator=(const std::string &text);
  KoPath &operator=(const char *text);

  // Byte-wise comparisons of the text; the argument is not normalised.
  bool operator==(const std::string &text) const { return path == text; }
  bool operator==(const char *text) const { return path == (text ? text : ""); }
  bool operator==(const KoPath &other) const { return path == other.path; }
  bool operator<(const KoPath &other) const { return path < other.path; }

  const std::string &str() const { return path; }
  const char *c_str() const { return path.c_str(); }
  bool empty() const { return path.empty(); }

  bool full() const { return !path.empty() && path[0] == '/'; }
  std::string unify() const;
  KoPath root() const { return KoPath("/"); }
  void correctPath();
  void popSlash();

  KoPath file() const;
  KoPath base() const;
  KoPath shift() const;
  std::string ext() const;
  KoPath noExt() const;
  KoPath &setExt(const std::string &ext);

  // Shell wildcards over the whole text; "*" and "?" also match "/".
  bool match(const std::string &pattern) const;
  // Drops "." and resolves ".." components. A ".." with nothing left to
  // remove stays in a relative path and is dropped at the root.
  KoPath &simplify();

  static KoPath combine(const KoPath &path, const std::string &text);
  KoPath &append(const std::string &text);
  KoPath &prepend(const std::string &text);
  KoPath &relative(const KoPath &base);
  static KoPath relative(const KoPath &path, const KoPath &base);

  // The ancestors from the top down to the path itself.
  std::vector<KoPath> tree() const;

  // A path holding exactly the given text, which names a real entry (a
  // folder joined with a name read from the disk, a link's target). Nothing
  // is rewritten: a name with a backslash or a leading "~" must keep naming
  // that entry, never another place.
  static KoPath literal(std::string text);

private:
  // Text taken from a normalised path: normalised, without the "~" expansion.
  static KoPath part(std::string text);
  void normalise(bool expandHome);

  std::string path;
};
