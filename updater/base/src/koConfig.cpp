// Key/value settings: the text grammar with its preprocessor, the getters
// and the command-line readers.
#include "koConfig.h"
#include "koDebug.h"
#include "koFs.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace
{
// Includes deeper than this are refused even without a cycle: a chain of
// distinct files that grows without end (generated names) must stop too.
constexpr size_t MAX_INCLUDE_DEPTH = 32;

bool isSpace(unsigned char c)
{
  return c == 0 || c == 9 || c == 10 || c == 13 || c == 32;
}

bool isIdent(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isLineEnd(unsigned char c)
{
  return c == '\n' || c == '\r';
}

// One spelling for one file, so an include cycle is seen whatever the path
// that leads to it.
std::string fileIdentity(const KoPath &path)
{
  char *real = realpath(path.c_str(), nullptr);
  if (!real) return path.str();
  std::string id(real);
  free(real);
  return id;
}

const std::string &emptyString()
{
  static const std::string empty;
  return empty;
}

const KoConfig::Values &emptySet()
{
  static const KoConfig::Values empty;
  return empty;
}

// The part of an argument that may be logged: tokens ride in "name=value".
std::string loggable(const char *arg)
{
  const char *eq = strchr(arg, '=');
  return eq ? std::string(arg, size_t(eq - arg)) : std::string(arg);
}
} // namespace

// ---- text grammar

bool KoConfig::KoConfigParser::parse(const KoBytes &text, Settings &settings)
{
  if (text.empty()) return true;
  const char *data = text.data();
  const size_t size = text.size();
  size_t start = 0;
  std::string key;
  state = 1;
  for (position = 0; position < size; ++position)
  {
    const unsigned char c = (unsigned char)data[position];
    switch (state)
    {
      case 1:
        if (isSpace(c)) break;
        if (c == ';' || c == '#')
          start = position, state = 0;
        else if (isIdent(c))
          start = position, state = 2;
        else
        {
          KoDebug::out("Unexpected character %c in state %d", c, state);
          return false;
        }
        break;
      case 0:
        if (isLineEnd(c))
        {
          if (!parseComment(std::string(data + start, position - start), settings)) return false;
          state = 1;
        }
        break;
      case 2:
        if (isIdent(c)) break;
        if (isSpace(c) || c == '=')
        {
          key.assign(data + start, position - start);
          state = c == '=' ? 4 : 3;
        }
        else
        {
          KoDebug::out("Unexpected character %c in state %d", c, state);
          return false;
        }
        break;
      case 3:
        if (isSpace(c)) break;
        if (c != '=')
        {
          KoDebug::out("Unexpected character %c in state %d", c, state);
          return false;
        }
        state = 4;
        break;
      case 4:
        if (!isSpace(c)) start = position, state = 5;
        break;
      case 5:
        if (isLineEnd(c))
        {
          if (condition == 0 || condition == 1) settings[key].insert(std::string(data + start, position - start));
          key.clear();
          state = 1;
        }
        break;
    }
  }

  switch (state)
  {
    case 0:
      if (!parseComment(std::string(data + start, size - start), settings)) return false;
      break;
    case 2:
    case 3:
      KoDebug::out("Unexpected end of buffer in state %d", state);
      return false;
    case 4:
      settings[key].insert(std::string());
      break;
    case 5:
      if (condition != 0 && condition != 1)
      {
        KoDebug::out("Closing #endif lost");
        return false;
      }
      settings[key].insert(std::string(data + start, size - start));
      break;
  }
  if (condition != 0)
  {
    KoDebug::out("Closing #endif lost");
    return false;
  }
  return true;
}

std::vector<std::string> KoConfig::KoConfigParser::tokenizeComent(const std::string &comment) const
{
  std::vector<std::string> tokens;
  if (comment.empty()) return tokens;
  std::string token;
  for (size_t i = 0; i < comment.size(); ++i)
  {
    const char c = comment[i];
    if (c == ' ' || c == '\t')
    {
      if (i != 0) tokens.push_back(token);
      token.clear();
    }
    else
      token.push_back(c);
  }
  tokens.push_back(token);
  return tokens;
}

bool KoConfig::KoConfigParser::parseComment(const std::string &comment, Settings &settings)
{
  const std::vector<std::string> tokens = tokenizeComent(comment);
  if (tokens.empty()) return true;
  const std::string &cmd = tokens[0];
  const bool hasArg = tokens.size() > 1;
  if (cmd == "#ifdef" && hasArg)
  {
    if (condition != 0)
    {
      KoDebug::out("Unexpected #ifdef before closing #endif");
      return false;
    }
    cmdIfdef(tokens, settings);
  }
  else if (cmd == "#ifndef" && hasArg)
  {
    if (condition != 0)
    {
      KoDebug::out("Unexpected #ifndef before closing #endif");
      return false;
    }
    cmdIfndef(tokens, settings);
  }
  else if (cmd == "#elif" && hasArg)
  {
    if (condition == 0)
    {
      KoDebug::out("Unexpected #elif");
      return false;
    }
    cmdElif(tokens, settings);
  }
  else if (cmd == "#else")
  {
    if (condition == 0)
    {
      KoDebug::out("Unexpected #else");
      return false;
    }
    cmdElse(tokens, settings);
  }
  else if (cmd == "#endif")
  {
    if (condition == 0)
    {
      KoDebug::out("Unexpected #endif");
      return false;
    }
    condition = 0;
  }
  else if (cmd == "#undef" && hasArg)
  {
    if (condition == 0 || condition == 1) cmdUndef(tokens, settings);
  }
  else if (cmd == "#include" && hasArg)
  {
    if (condition == 0 || condition == 1) cmdInclude(tokens, settings);
  }
  return true;
}

void KoConfig::KoConfigParser::cmdIfdef(const std::vector<std::string> &tokens, Settings &settings)
{
  condition = settings.count(tokens[1]) ? 1 : 2;
}

void KoConfig::KoConfigParser::cmdIfndef(const std::vector<std::string> &tokens, Settings &settings)
{
  condition = settings.count(tokens[1]) ? 2 : 1;
}

void KoConfig::KoConfigParser::cmdElif(const std::vector<std::string> &tokens, Settings &settings)
{
  if (condition == 2)
    condition = settings.count(tokens[1]) ? 1 : 2;
  else
    condition = 3;
}

void KoConfig::KoConfigParser::cmdElse(const std::vector<std::string> &, Settings &)
{
  condition = condition == 2 ? 1 : 3;
}

void KoConfig::KoConfigParser::cmdUndef(const std::vector<std::string> &tokens, Settings &settings)
{
  settings.erase(tokens[1]);
}

void KoConfig::KoConfigParser::cmdInclude(const std::vector<std::string> &tokens, Settings &settings)
{
  std::string name = tokens[1];
  if (!name.empty() && ((name.front() == '"' && name.back() == '"') || (name.front() == '\'' && name.back() == '\'')))
    name = name.size() >= 2 ? name.substr(1, name.size() - 2) : std::string();
  if (name.empty()) return;
  const KoPath path(name);
  KoBytes bytes;
  if (!KoFs::loadFile(path, bytes))
  {
    KoDebug::out("Couldn't load config file %s", name.c_str());
    return;
  }
  const std::string id = fileIdentity(path);
  for (const std::string &open : includeChain)
    if (open == id)
    {
      KoDebug::out("Config file %s includes itself, include skipped", name.c_str());
      return;
    }
  if (includeChain.size() >= MAX_INCLUDE_DEPTH)
  {
    KoDebug::out("Config file %s is included too deep, include skipped", name.c_str());
    return;
  }
  KoConfigParser child;
  child.includeChain = includeChain;
  child.includeChain.push_back(id);
  child.parse(bytes, settings);
}

// ---- loading

bool KoConfig::parseText(const KoBytes &text, const KoPath *file)
{
  KoConfigParser parser;
  if (file) parser.includeChain.push_back(fileIdentity(*file));
  return parser.parse(text, settings);
}

bool KoConfig::load(const KoPath &path)
{
  KoBytes bytes;
  if (!KoFs::loadFile(path, bytes)) return false;
  settings.clear();
  return parseText(bytes, &path);
}

bool KoConfig::load(const KoPath &path, const std::set<std::string> &defines)
{
  settings.clear();
  for (const std::string &d : defines) settings[d].insert("1");
  KoBytes bytes;
  if (!KoFs::loadFile(path, bytes)) return false;
  return parseText(bytes, &path);
}

bool KoConfig::parse(const KoBytes &text, bool clear)
{
  if (clear) settings.clear();
  return parseText(text, nullptr);
}

// ---- getters

std::set<std::string> KoConfig::getKeys() const
{
  std::set<std::string> keys;
  for (const auto &kv : settings) keys.insert(kv.first);
  return keys;
}

const std::string &KoConfig::getStr(const std::string &key) const
{
  return getStr(key, emptyString());
}

const std::string &KoConfig::getStr(const std::string &key, const std::string &def) const
{
  auto it = settings.find(key);
  if (it == settings.end() || it->second.empty()) return def;
  return *it->second.begin();
}

const KoConfig::Values &KoConfig::getStrSet(const std::string &key) const
{
  auto it = settings.find(key);
  return it == settings.end() ? emptySet() : it->second;
}

int KoConfig::getInt(const std::string &key) const
{
  return getInt(key, 0);
}

int KoConfig::getInt(const std::string &key, int def) const
{
  const std::string &value = getStr(key);
  if (value.empty()) return def;
  const long v = strtol(value.c_str(), nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

bool KoConfig::getBool(const std::string &key, bool def) const
{
  const std::string &value = getStr(key);
  if (value.empty()) return def;
  const char *v = value.c_str();
  return value == "1" || strcasecmp(v, "true") == 0 || strcasecmp(v, "yes") == 0 || strcasecmp(v, "on") == 0;
}

bool KoConfig::getBool(const std::string &key) const
{
  return getBool(key, false);
}

void KoConfig::dumpDebug() const
{
  for (const auto &kv : settings)
    for (const std::string &v : kv.second) KoDebug::out("%s = %s", kv.first.c_str(), v.c_str());
}

// ---- command line

bool KoConfig::parseCommandLine(const char *const *args, int count, int first)
{
  bool ok = true;
  std::string pending;
  for (int i = first < 0 ? 0 : first; args && i < count; ++i)
  {
    const char *arg = args[i] ? args[i] : "";
    if (arg[0] == '-')
    {
      if (!pending.empty()) settings[pending].insert("1");
      pending = arg + 1;
    }
    else if (pending.empty())
    {
      // A stray value is skipped so the arguments after it still count.
      KoDebug::out("Unexpected parameter %s", loggable(arg).c_str());
      ok = false;
    }
    else
    {
      settings[pending].insert(arg);
      pending.clear();
    }
  }
  if (!pending.empty()) settings[pending].insert("1");
  return ok;
}

bool KoConfig::parseCommandLineWithColon(const char *const *args, int count, int first)
{
  std::string pending;
  for (int i = first < 0 ? 0 : first; args && i < count; ++i)
  {
    const char *arg = args[i] ? args[i] : "";
    if (const char *colon = strchr(arg, ':'))
    {
      if (!pending.empty()) settings[pending].insert("1");
      pending.clear();
      settings[std::string(arg, size_t(colon - arg))].insert(colon + 1);
    }
    else if (arg[0] == '-')
    {
      if (!pending.empty()) settings[pending].insert("1");
      pending = arg + 1;
    }
    else if (pending.empty())
      KoDebug::out("KoConfig: Skipping unexpected parameter '%s'", loggable(arg).c_str());
    else
    {
      settings[pending].insert(arg);
      pending.clear();
    }
  }
  if (!pending.empty()) settings[pending].insert("1");
  return true;
}
