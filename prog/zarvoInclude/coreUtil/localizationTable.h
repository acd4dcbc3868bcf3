// The localisation table behind the lookups, the callback interface of its
// CSV readers and the column loader.
//
// Localisation CSV: ';'-separated fields, the first being the key; a field
// opened by '"' runs to a '"' not followed by another (a doubled quote is one
// quote) and may hold ';' and line ends; \n, \r and \t stand for LF, CR and
// TAB. Only rows followed by a line end are read. In the versioned form the
// first row names the languages.
#pragma once

#include <coreUtil/localization.h>
#include <generic/zar_dynTab.h>
#include <generic/zar_genSlice.h>
#include <util/hashNameMapBaseIdType.h>
#include <util/initOnDemand.h>
#include <util/simpleString.h>
#include <util/strTable.h>
#include <osApiWrappers/critSec.h>

class NameMap;

// What a reader does with a key that is already held: true replaces its text, false skips the row.
extern bool (*zar_on_duplicate_loc_key)(const char *key);

class ICsvParserCB
{
public:
  virtual void allocateColumns(int n) = 0;
  virtual int getCount(bool full) = 0;
  // A buffer of at least `len` bytes for a new key.
  virtual char *addKey(int idx, int len) = 0;
  // The id of a held key, or a negative number.
  virtual int getKey(const char *key, bool full) = 0;
  virtual void onKeyProcessed(int idx, char *data, bool full) = 0;
  // A buffer of at least `len` bytes for the text of key `idx` (lang_idx -1: the single-language table).
  virtual char *addValue(int idx, int len, int lang_idx) = 0;
  virtual void onValueProcessed(int idx, char *data) = 0;
};

class LocalizationTable
{
public:
  static constexpr int MAX_KEY_LEN = 256;

  LocalizationTable();
  ~LocalizationTable();
  LocalizationTable(const LocalizationTable &) = delete;
  LocalizationTable &operator=(const LocalizationTable &) = delete;

  // Readers: they neither write into the buffer nor lock; one read at a time.
  static bool parseCsvV2(char *buffer, int len, int column, ICsvParserCB *cb, bool skip_header);
  static bool parseCsvV2Full(char *buffer, int len, GenSlice<int> cols, ICsvParserCB *cb, bool skip_header);
  // The column of `lang` in the header row, or -1.
  static int getColForLang(char *buffer, int len, const char *lang);

  bool loadCsv(char *buffer, int len, int column);
  bool loadCsv(const char *file_name, int column);
  bool loadCsvV2(char *buffer, int len, int column);
  bool loadCsv(const char *file_name, const char *lang);
  bool loadCsvV2Full(char *buffer, int len, GenSlice<int> cols);
  bool loadCsvFull(const char *file_name);

  LocalizedTextEntry *getTextId(const char *key, bool case_insensitive);
  // Empties the language list of the multi-language table.
  void resetLangs();

  static SimpleString lastFileNameForDebug;

  DynTab<LocalizedTextEntry> table;
  HashNameMapBaseIdType<32> map;
  plural_form_fn_t pluralFn = nullptr;
  HashNameMapBaseIdType<32> mapCI;
  Tab<int> mapCItoCS;
  DynTab<LocalizedTextEntry> tableFull;
  HashNameMapBaseIdType<32> mapFull;
  HashNameMapBaseIdType<32> langMap;
  Tab<plural_form_fn_t> langPluralFns;
};

class LocTableParserCB : public ICsvParserCB
{
public:
  explicit LocTableParserCB(LocalizationTable *t) : locTbl(t) {}
  ~LocTableParserCB();
  LocTableParserCB(const LocTableParserCB &) = delete;
  LocTableParserCB &operator=(const LocTableParserCB &) = delete;
  void allocateColumns(int) override {}
  int getCount(bool full) override;
  char *addKey(int idx, int len) override;
  int getKey(const char *key, bool full) override;
  void onKeyProcessed(int idx, char *data, bool full) override;
  char *addValue(int idx, int len, int lang_idx) override;
  void onValueProcessed(int, char *) override {}

  LocalizationTable *locTbl;

private:
  // One key at a time passes through addKey and onKeyProcessed: a buffer
  // kept for the whole load spares an allocation per key.
  char *keyBuf = nullptr;
  int keyBufSize = 0;
  // The reader asks for a key's id right after storing it: the answer is kept
  // from the store, for that one question.
  char *lastKey = nullptr;
  int lastKeyId = -1;
  bool lastKeyFull = false;
};

extern InitOnDemand<LocalizationTable, true> loc_table;
extern InitOnDemand<WinCritSec, true> loc_crit_sec;
extern StrTable packed_loc_texts;

// The text registered at run time for a key, or null.
const char *find_rta_localized_text(const char *key);
// Moves every text of both tables into one new packed_loc_texts block; runs under the caller's lock.
void pack_loc_texts();
// Reads one column of a localisation file (every row a key, the first too)
// into the caller's lists: key i of `ids` has text i of `col` (texts on inimem, the caller's).
bool load_col_from_csv(const char *file_name, int column, NameMap *ids, Tab<char *> *col);
