// KoStr: string helpers of the updater library: prefix tests, joining and
// splitting lists, trimming, replacing, key=value lines, semicolon tables and
// indexed request parameters. KoStrILess: the case-insensitive order of tag
// sets. All strings are byte strings; only KoStrILess folds ASCII case.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A buffer of raw bytes (file contents, HTTP bodies).
using KoBytes = std::vector<char>;

struct KoStrILess
{
  bool operator()(const std::string &a, const std::string &b) const;
};

using KoStrISet = std::set<std::string, KoStrILess>;

class KoStr
{
public:
  static constexpr unsigned ALL = 4294967295u;

  static bool begins(const KoBytes &data, const char *prefix);
  static bool begins(const char *text, const char *prefix);

  // The separator stands before an item only once the text built so far is
  // not empty, so leading empty items leave no separators behind.
  static std::string implode(const std::vector<std::string> &items, const std::string &sep);
  static std::string implode(const std::vector<std::string> &items, char sep);
  // Items from index `from`; `count` of ALL means all remaining ones.
  static std::string implode(const std::vector<std::string> &items, const std::string &sep, unsigned from, unsigned count);
  static std::string implode(const std::vector<std::string> &items, char sep, unsigned from, unsigned count);
  static std::string implode(const std::list<std::string> &items, const std::string &sep);
  static std::string implode(const std::list<std::string> &items, char sep);
  static std::string implode(const std::set<std::string> &items, const std::string &sep);
  static std::string implode(const std::set<std::string> &items, char sep);
  static std::string implode(const KoStrISet &items, const std::string &sep);
  static std::string implode(const KoStrISet &items, char sep);

  // Every piece between separators is kept, empty ones included, but a
  // separator at the very end gives no empty last piece. A piece also ends at
  // its first NUL byte.
  static std::vector<std::string> explode(std::string_view text, char sep);
  static std::vector<std::string> explode(const char *text, char sep) { return explode(std::string_view(text ? text : ""), sep); }
  static std::vector<std::string> explode(const std::string &text, char sep);
  static std::vector<std::string> explode(const std::string &text, const std::string &sep);
  static std::set<std::string> explodeSet(const std::string &text, char sep);
  static std::set<std::string> explodeSet(const std::string &text, const std::string &sep);

  // Strips space, tab, CR and LF (only these) at both ends.
  static std::string trim(const std::string &text);

  // Replaces every occurrence left to right; inserted text is not searched again.
  static std::string replace(const std::string &text, const std::string &from, const std::string &to);
  static std::string replace(const std::string &text, char from, const std::string &to);
  static std::string replace(const std::string &text, char from, char to);

  // name=value lines; see the .cpp for the exact line rules.
  static std::map<std::string, std::string> strMap(const KoBytes &data);
  // Rows split at LF, cells at ';'. CR is kept.
  static std::vector<std::vector<std::string>> strTable(const KoBytes &data);

  // Sets params["name[i]"] for each item; false when a null item cut the list short.
  static bool uriArray(std::map<std::string, std::string> &params, const std::string &name, const char *const *items,
                       unsigned count);
};
