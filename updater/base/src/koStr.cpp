// String helpers of the updater library.
#include "koStr.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

bool KoStrILess::operator()(const std::string &a, const std::string &b) const
{
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
  {
    const int ca = tolower((unsigned char)a[i]);
    const int cb = tolower((unsigned char)b[i]);
    if (ca != cb) return (unsigned char)ca < (unsigned char)cb;
  }
  return a.size() < b.size();
}

bool KoStr::begins(const KoBytes &data, const char *prefix)
{
  if (data.empty() || !prefix) return false;
  const size_t n = strlen(prefix);
  return data.size() >= n && memcmp(data.data(), prefix, n) == 0;
}

bool KoStr::begins(const char *text, const char *prefix)
{
  if (!text || !prefix) return false;
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

namespace
{
template<class It> std::string join(It first, It last, std::string_view sep)
{
  std::string out;
  for (; first != last; ++first)
  {
    if (!out.empty()) out.append(sep);
    out.append(*first);
  }
  return out;
}

std::string joinRange(const std::vector<std::string> &items, std::string_view sep, unsigned from, unsigned count)
{
  if (from >= items.size()) return std::string();
  const size_t left = items.size() - from;
  const size_t used = count == KoStr::ALL || count > left ? left : count;
  return join(items.begin() + from, items.begin() + from + used, sep);
}

// A piece is taken as a C string: it ends at its first NUL byte.
std::string piece(std::string_view text)
{
  const size_t nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

template<class Add> void split(std::string_view text, std::string_view sep, Add add)
{
  if (text.empty()) return;
  if (sep.empty())
  {
    add(piece(text));
    return;
  }
  size_t at = 0;
  while (at < text.size())
  {
    const size_t hit = text.find(sep, at);
    if (hit == std::string_view::npos)
    {
      add(piece(text.substr(at)));
      return;
    }
    add(piece(text.substr(at, hit - at)));
    at = hit + sep.size();
  }
}

std::vector<std::string> splitVector(std::string_view text, std::string_view sep)
{
  std::vector<std::string> out;
  split(text, sep, [&](std::string &&p) { out.push_back(std::move(p)); });
  return out;
}

std::set<std::string> splitSet(std::string_view text, std::string_view sep)
{
  std::set<std::string> out;
  split(text, sep, [&](std::string &&p) { out.insert(std::move(p)); });
  return out;
}
} // namespace

std::string KoStr::implode(const std::vector<std::string> &items, const std::string &sep)
{
  return join(items.begin(), items.end(), sep);
}
std::string KoStr::implode(const std::vector<std::string> &items, char sep)
{
  return join(items.begin(), items.end(), std::string_view(&sep, 1));
}
std::string KoStr::implode(const std::vector<std::string> &items, const std::string &sep, unsigned from, unsigned count)
{
  return joinRange(items, sep, from, count);
}
std::string KoStr::implode(const std::vector<std::string> &items, char sep, unsigned from, unsigned count)
{
  return joinRange(items, std::string_view(&sep, 1), from, count);
}
std::string KoStr::implode(const std::list<std::string> &items, const std::string &sep)
{
  return join(items.begin(), items.end(), sep);
}
std::string KoStr::implode(const std::list<std::string> &items, char sep)
{
  return join(items.begin(), items.end(), std::string_view(&sep, 1));
}
std::string KoStr::implode(const std::set<std::string> &items, const std::string &sep)
{
  return join(items.begin(), items.end(), sep);
}
std::string KoStr::implode(const std::set<std::string> &items, char sep)
{
  return join(items.begin(), items.end(), std::string_view(&sep, 1));
}
std::string KoStr::implode(const KoStrISet &items, const std::string &sep)
{
  return join(items.begin(), items.end(), sep);
}
std::string KoStr::implode(const KoStrISet &items, char sep)
{
  return join(items.begin(), items.end(), std::string_view(&sep, 1));
}

std::vector<std::string> KoStr::explode(std::string_view text, char sep)
{
  return splitVector(text, std::string_view(&sep, 1));
}
std::vector<std::string> KoStr::explode(const std::string &text, char sep)
{
  return splitVector(text, std::string_view(&sep, 1));
}
std::vector<std::string> KoStr::explode(const std::string &text, const std::string &sep)
{
  return splitVector(text, sep);
}
std::set<std::string> KoStr::explodeSet(const std::string &text, char sep)
{
  return splitSet(text, std::string_view(&sep, 1));
}
std::set<std::string> KoStr::explodeSet(const std::string &text, const std::string &sep)
{
  return splitSet(text, sep);
}

std::string KoStr::trim(const std::string &text)
{
  static const char blanks[] = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string KoStr::replace(const std::string &text, const std::string &from, const std::string &to)
{
  // An empty search text would match everywhere without advancing.
  if (from.empty()) return text;
  std::string out;
  size_t at = 0;
  for (;;)
  {
    const size_t hit = text.find(from, at);
    if (hit == std::string::npos) break;
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

std::string KoStr::replace(const std::string &text, char from, const std::string &to)
{
  return replace(text, std::string(1, from), to);
}

std::string KoStr::replace(const std::string &text, char from, char to)
{
  std::string out(text);
  for (char &c : out)
    if (c == from) c = to;
  return out;
}

std::map<std::string, std::string> KoStr::strMap(const KoBytes &data)
{
  std::map<std::string, std::string> out;
  std::string_view all(data.data(), data.size());
  size_t at = 0;
  while (at < all.size())
  {
    size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = line.substr(eq + 1);
    if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    out[std::string(line.substr(0, eq))] = std::string(value);
  }
  return out;
}

std::vector<std::vector<std::string>> KoStr::strTable(const KoBytes &data)
{
  std::vector<std::vector<std::string>> table;
  if (data.empty()) return table;
  std::vector<std::string> row;
  std::string cell;
  for (char c : data)
  {
    if (c == ';')
      row.push_back(std::move(cell)), cell.clear();
    else if (c == '\n')
    {
      row.push_back(std::move(cell)), cell.clear();
      table.push_back(std::move(row)), row.clear();
    }
    else
      cell.push_back(c);
  }
  if (data.back() != '\n')
  {
    row.push_back(std::move(cell));
    table.push_back(std::move(row));
  }
  return table;
}

bool KoStr::uriArray(std::map<std::string, std::string> &params, const std::string &name, const char *const *items,
                     unsigned count)
{
  for (unsigned i = 0; i < count; ++i)
  {
    if (!items || !items[i]) return false;
    char index[16];
    snprintf(index, sizeof(index), "[%u]", i);
    params[name + index] = items[i];
  }
  return true;
}
