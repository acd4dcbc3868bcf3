// KoConfig: string settings, each key holding a set of values, filled from
// program arguments or from key/value text read through a small
// preprocessor ("#ifdef", "#ifndef", "#elif", "#else", "#endif", "#undef",
// "#include"). A key given without a value holds "1", which getBool reads
// as true.
//
// Text grammar: "key = value" per line; keys are identifiers, values run raw
// to the line end (no trimming, quoting or trailing comments); lines starting
// with ";" or "#" are comments or directives. Conditional blocks do not nest.
#pragma once

#include "koPath.h"
#include "koStr.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class KoConfig
{
public:
  using Values = std::set<std::string>;
  using Settings = std::map<std::string, Values>;

  bool load(const KoPath &path);
  // Clears the settings and gives every define the value "1" first.
  bool load(const KoPath &path, const std::set<std::string> &defines);
  bool parse(const KoBytes &text, bool clear);

  std::set<std::string> getKeys() const;
  bool has(const std::string &key) const { return settings.count(key) != 0; }
  // The first value is the smallest in byte order, not the first one read.
  const std::string &getStr(const std::string &key) const;
  const std::string &getStr(const std::string &key, const std::string &def) const;
  const Values &getStrSet(const std::string &key) const;
  int getInt(const std::string &key) const;
  int getInt(const std::string &key, int def) const;
  // "1", and "true", "yes" or "on" in any case, are true; other values false.
  bool getBool(const std::string &key, bool def) const;
  bool getBool(const std::string &key) const;
  void dumpDebug() const;

  // "-key value" pairs; a key without a value gets "1". A value without a
  // key is logged (up to its first "=", so no token reaches the log) and
  // skipped; the result is then false.
  bool parseCommandLine(const char *const *args, int count, int first);
  // The same, plus "key:value" arguments; stray values are skipped. Always true.
  bool parseCommandLineWithColon(const char *const *args, int count, int first);

  // The reader of one text; every text, included ones too, gets a new one.
  class KoConfigParser
  {
  public:
    KoConfigParser() = default;

    bool parse(const KoBytes &text, Settings &settings);
    void nextState() { state = state >= 5 ? 1 : state + 1; }
    bool parseComment(const std::string &comment, Settings &settings);
    std::vector<std::string> tokenizeComent(const std::string &comment) const;
    void cmdIfdef(const std::vector<std::string> &tokens, Settings &settings);
    void cmdIfndef(const std::vector<std::string> &tokens, Settings &settings);
    void cmdElif(const std::vector<std::string> &tokens, Settings &settings);
    void cmdElse(const std::vector<std::string> &tokens, Settings &settings);
    void cmdUndef(const std::vector<std::string> &tokens, Settings &settings);
    void cmdInclude(const std::vector<std::string> &tokens, Settings &settings);

    // Files being read, outermost first: an include of one of them would
    // never end, so it is skipped.
    std::vector<std::string> includeChain;

  private:
    int state = 1;
    int condition = 0;
    size_t position = 0;
  };

private:
  bool parseText(const KoBytes &text, const KoPath *file);

  Settings settings;
};
