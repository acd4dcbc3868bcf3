// The public face of localisation: loading the process-wide table, lookups,
// the texts of a named language, missing-key placeholders, plural rules and
// run-time keys.
#include <coreUtil/localizationTable.h>
#include <coreUtil/settings.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <osApiWrappers/process.h>

#include <string.h>

namespace
{
// Names are added and read here under loc_crit_sec; shutdown_localization destroys this map but
// leaves rta_key_texts below as it is.
InitOnDemand<FastNameMapEx, true> fake_loc_names;
InitOnDemand<FastStrStrMap, true> rta_key_texts;

// The message is on unless the settings switch it off: no settings, no debug block or no L10nMsg
// value all give true.
bool missing_key_message_on()
{
  const DataBlock *s = zgs_get_settings();
  if (!s) return true;
  const DataBlock *dbg = s->getBlockByName("debug");
  return !dbg || dbg->getBool("L10nMsg", true);
}

// A missing block becomes the empty one, so callers can loop over its parameters without a null
// check.
const DataBlock &sub_block(const DataBlock &blk, const char *name)
{
  const DataBlock *b = blk.getBlockByName(name);
  return b ? *b : DataBlock::emptyBlock;
}

// The platform's sub-block of a block, or the block itself.
const DataBlock &platform_block(const DataBlock &blk)
{
  const DataBlock *b = blk.getBlockByName(get_platform_string_id());
  return b ? *b : blk;
}

// Indices of the string parameters named "file", in load order.
void file_params(const DataBlock &blk, bool reverse, Tab<int> &out)
{
  // Appends to out without clearing it, and the reversal below turns round all of out, so the
  // caller must pass an empty list.
  int fileId = blk.getNameId("file");
  for (int i = 0; i < blk.paramCount(); i++)
    if (fileId >= 0 && blk.getParamNameId(i) == fileId && blk.getParamType(i) == DataBlock::TYPE_STRING) out.push_back(i);
  if (reverse)
    for (int i = 0, j = out.size() - 1; i < j; i++, j--)
    {
      int t = out[i];
      out[i] = out[j], out[j] = t;
    }
}

// Columns count from the first cell after the key: with the header "key;English;French", French is
// 1 and English 0. A language that is not in the header falls back to English, then to column 0.
int col_for_lang(char *buf, int len, const char *lang)
{
  int col = LocalizationTable::getColForLang(buf, len, lang);
  if (col < 0) col = LocalizationTable::getColForLang(buf, len, "English");
  return col < 0 ? 0 : col;
}
} // namespace

// --- lookups ----------------------------------------------------------------

LocalizedTextEntry *get_optional_localized_text_id(const char *key, bool case_insensitive)
{
  LocalizationTable *t = loc_table.get();
  if (!key || !*key || !t) return nullptr;
  return t->getTextId(key, case_insensitive);
}

// Logs a missing key only when a table exists, so lookups made before loading return null without
// filling the log.
LocalizedTextEntry *get_localized_text_id(const char *key, bool case_insensitive)
{
  if (!key || !*key || !loc_table.get()) return nullptr;
  LocalizedTextEntry *e = get_optional_localized_text_id(key, case_insensitive);
  if (!e && missing_key_message_on()) logerr("no key '%s' in localization table", key);
  return e;
}

// Never returns null: a missing table, a null handle and an entry without text all give an empty
// string.
const char *get_localized_text(LocalizedTextEntry *e)
{
  if (!loc_table.get() || !e) return "";
  // A set low bit marks a run-time text made by getTextId, not an entry: handle 0x1003 is the text
  // at 0x1000. Real entries hold a pointer, so their addresses have both bits clear.
  if ((uintptr_t)e & 3) return (const char *)((uintptr_t)e & ~(uintptr_t)3);
  return e->text ? e->text : "";
}

// Reads the all-languages table. Null means an unknown key or language, or a slot no file has
// filled.
const char *get_localized_text_for_lang(const char *key, const char *lang)
{
  LocalizationTable *t = loc_table.get();
  if (!key || !*key || !lang || !*lang || !t) return nullptr;
  int langIdx = t->langMap.getNameId(lang);
  int keyId = t->mapFull.getNameId(key);
  if (langIdx < 0 || keyId < 0) return nullptr;
  // Each key owns a run of slots, one per language: with 3 languages, key 4 in language 1 is slot
  // 1 + 4 * 3 = 13.
  int idx = langIdx + keyId * t->langMap.nameCount();
  ZAR_ASSERT_RETURN(idx < t->tableFull.size(), nullptr);
  return t->tableFull[idx].text;
}

// Fills two parallel lists indexed by key id. The texts are the table's own pointers, so they go
// stale when a text is replaced or pack_loc_texts moves it; a key without a text gives null.
void get_all_localization(Tab<const char *> &loc_keys, Tab<const char *> &texts)
{
  LocalizationTable *t = loc_table.get();
  if (!t)
  {
    loc_keys.clear();
    texts.clear();
    return;
  }
  int n = t->table.size();
  loc_keys.resize(n);
  texts.resize(n);
  for (int i = 0; i < n; i++)
  {
    loc_keys[i] = t->map.getNameSlow(i);
    texts[i] = t->table[i].text;
    ZAR_ASSERTF(loc_keys[i], "%d: key <%s>, val <%s>", i, loc_keys[i] ? loc_keys[i] : "", texts[i] ? texts[i] : "");
  }
}

// The placeholder is the key itself, held in a map so that the pointer outlives the caller's
// string and stays usable until shutdown_localization.
const char *get_fake_loc_for_missing_key(const char *key)
{
  if (!key) return nullptr;
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  FastNameMapEx *names = fake_loc_names.demandInit();
  return names->getName(names->addNameId(key));
}

// --- languages and plural forms --------------------------------------------

const char *get_default_lang()
{
  return "English";
}

// English wins whenever the platform's full_translation lists it, even if default_lang says
// "German". The match ignores case but the fixed spelling is returned, because get_plural_form_fn
// compares exactly.
const char *get_default_lang(const DataBlock &blk)
{
  const DataBlock &ft = platform_block(sub_block(blk, "full_translation"));
  int langId = ft.getNameId("lang");
  for (int i = 0; langId >= 0 && i < ft.paramCount(); i++)
    if (ft.getParamNameId(i) == langId && ft.getParamType(i) == DataBlock::TYPE_STRING &&
        zd_stricmp(ft.getStr(i), "English") == 0)
      return "English";
  return blk.getStr("default_lang", "English");
}

int plural_form_not_one(int n)
{
  return n == 1 ? 0 : 1;
}
// The last two digits decide: 1 and 21 give 0, 22 gives 1, while 5, 11 and 12 give 2.
int plural_form_east_slavic(int n)
{
  int r10 = n % 10, r100 = n % 100;
  if (r10 == 1 && r100 != 11) return 0;
  if (r10 >= 2 && r10 <= 4 && (r100 < 10 || r100 > 19)) return 1;
  return 2;
}
// Only 1 itself gets form 0, so 21 gives 2 here, unlike the East Slavic rule; 22 still gives 1 and
// 12 gives 2.
int plural_form_polish(int n)
{
  int r10 = n % 10, r100 = n % 100;
  if (n == 1) return 0;
  if (r10 >= 2 && r10 <= 4 && (r100 < 10 || r100 > 19)) return 1;
  return 2;
}
// Works on the whole number and not its last digit: 3 gives 1, but 23 gives 2.
int plural_form_czech(int n)
{
  return n == 1 ? 0 : (n >= 2 && n <= 4) ? 1 : 2;
}
int plural_form_none(int)
{
  return 0;
}

// Never returns null. Names match exactly, case included; null or an unlisted language gets the
// rule that answers 0 for every number.
plural_form_fn_t get_plural_form_fn(const char *lang)
{
  static const struct
  {
    const char *name;
    plural_form_fn_t fn;
  } rules[] = {
      {"English", plural_form_not_one},       {"French", plural_form_not_one},
      {"Italian", plural_form_not_one},       {"German", plural_form_not_one},
      {"Spanish", plural_form_not_one},       {"Turkish", plural_form_not_one},
      {"Portuguese", plural_form_not_one},    {"Hungarian", plural_form_not_one},
      {"Georgian", plural_form_not_one},      {"Greek", plural_form_not_one},
      {"Russian", plural_form_east_slavic},   {"Serbian", plural_form_east_slavic},
      {"Ukrainian", plural_form_east_slavic}, {"Belarusian", plural_form_east_slavic},
      {"Croatian", plural_form_east_slavic},  {"Polish", plural_form_polish},
      {"Czech", plural_form_czech},
  };
  if (lang)
    for (const auto &r : rules)
      if (strcmp(r.name, lang) == 0) return r.fn;
  return plural_form_none;
}

int get_plural_form_id(int n)
{
  LocalizationTable *t = loc_table.get();
  return t && t->pluralFn ? t->pluralFn(n) : 0;
}

// An unknown language, or one without a rule, gets form 0, the same answer as a language with a
// single form.
int get_plural_form_id_for_lang(const char *lang, int n)
{
  LocalizationTable *t = loc_table.get();
  if (!lang || !*lang || !t) return 0;
  int idx = t->langMap.getNameId(lang);
  if (idx < 0 || idx >= t->langPluralFns.size() || !t->langPluralFns[idx]) return 0;
  return t->langPluralFns[idx](n);
}

// --- loading ----------------------------------------------------------------

bool load_localization_table_from_csv(const char *file_name, int column)
{
  // loadCsv takes this lock again on the same thread, so the section has to be re-entrant.
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  return loc_table.demandInit()->loadCsv(file_name, column);
}

// The first row is read as data, since no header is skipped, and the texts stay in separate
// allocations because nothing is packed here.
bool load_localization_table_from_csv(char *buf, int len, int column)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  LocTableParserCB cb(loc_table.demandInit());
  return LocalizationTable::parseCsvV2(buf, len, column, &cb, false);
}

// Finds the column by the language name in the header row, which is then skipped. Packing follows
// only a successful load and moves the texts, so text pointers taken earlier must not be kept.
bool load_localization_table_from_csv_V2(const char *file_name, const char *lang)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  bool ok = loc_table.demandInit()->loadCsv(file_name, lang ? lang : "English");
  if (ok) pack_loc_texts();
  return ok;
}

bool load_localization_table_from_csv_V2(char *buf, int len, const char *lang)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  LocTableParserCB cb(loc_table.demandInit());
  bool ok = LocalizationTable::parseCsvV2(buf, len, col_for_lang(buf, len, lang ? lang : "English"), &cb, true);
  if (ok) pack_loc_texts();
  return ok;
}

// The memory stream's buffer is only read, never written.
bool load_localization_table_from_csv(MemGeneralLoadCB *cb, int column)
{
  return load_localization_table_from_csv((char *)cb->data(), cb->size(), column);
}

bool load_localization_table_from_csv_V2(MemGeneralLoadCB *cb, const char *lang)
{
  return load_localization_table_from_csv_V2((char *)cb->data(), cb->size(), lang);
}

// Takes the same column number from every file. A file that fails is logged and the rest still
// load, so false can mean a partly filled table.
bool startup_localization(const DataBlock &blk, int column)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  LocalizationTable *t = loc_table.demandInit();
  bool ok = true;
  const DataBlock &files = sub_block(blk, "locTable");
  Tab<int> order(tmpmem);
  file_params(files, false, order);
  for (int i : order)
    if (!t->loadCsv(files.getStr(i), column))
    {
      logerr("can't load localization table from %s", files.getStr(i));
      ok = false;
    }
  if (blk.getBlockByName("locTableFull")) logerr("%s block not supported for %s", "locTableFull", "startup_localization");
  return ok;
}

bool startup_localization_V2(const DataBlock &blk, const char *lang)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  LocalizationTable *t = loc_table.demandInit();
  if (!lang) lang = get_default_lang(blk);
  // A key met again takes the later text unless zar_on_duplicate_loc_key refuses it. In listed
  // order the last file therefore wins; with reverseLoad the first one does.
  bool reverse = blk.getBool("reverseLoad", false);
  bool ok = true;

  const DataBlock &files = sub_block(blk, "locTable");
  Tab<int> order(tmpmem);
  file_params(files, reverse, order);
  for (int i : order)
    if (!t->loadCsv(files.getStr(i), lang))
    {
      logerr("can't load localization table from %s", files.getStr(i));
      ok = false;
    }
  t->pluralFn = get_plural_form_fn(lang);

  const DataBlock &fullFiles = sub_block(blk, "locTableFull");
  if (fullFiles.paramCount() > 0)
  {
    // The language count is the row width of tableFull, and loadCsvFull looks up its columns by
    // these names, so the languages must be registered before the first full file is read.
    t->resetLangs();
    const DataBlock &langs = platform_block(sub_block(blk, "text_translation"));
    for (int i = 0; i < langs.paramCount(); i++)
      if (langs.getParamType(i) == DataBlock::TYPE_STRING)
      {
        t->langMap.addNameId(langs.getStr(i));
        t->langPluralFns.push_back(get_plural_form_fn(langs.getStr(i)));
      }
    // file_params appends, so the locTable indices have to go first.
    order.clear();
    file_params(fullFiles, reverse, order);
    for (int i : order)
      if (!t->loadCsvFull(fullFiles.getStr(i)))
      {
        logerr("can't load full localization table from %s", fullFiles.getStr(i));
        ok = false;
      }
  }
  // Runs even after a failed file, so whatever did load is packed.
  pack_loc_texts();
  return ok;
}

// The inner scope releases the lock before its critical section is destroyed; no other thread may
// still be using localisation by then.
void shutdown_localization()
{
  {
    WinAutoLock lock(loc_crit_sec.demandInit()->handle());
    loc_table.demandDestroy();
    fake_loc_names.demandDestroy();
  }
  loc_crit_sec.demandDestroy();
}

// --- run-time keys ----------------------------------------------------------

const char *find_rta_localized_text(const char *key)
{
  FastStrStrMap *m = rta_key_texts.get();
  const FastStrStrMap::Entry *e = m ? m->find(key) : nullptr;
  return e ? e->value : nullptr;
}

void add_rta_localized_key_text(const char *key, const char *text)
{
  // Lookups give nothing without a table, even for run-time keys, so one is created here.
  LocalizationTable *t = loc_table.demandInit();
  if (!key || !text) return;
  // The first text stays: a key already in the table or added earlier is left alone. Adding "a" as
  // "x" and then as "y" keeps "x".
  if (t->map.getNameId(key) >= 0) return;
  FastStrStrMap *m = rta_key_texts.demandInit();
  if (m->find(key)) return;
  m->setStr(key, text);
}

// Each string parameter is one pair, its name the key and its value the text; other types are
// skipped.
void add_rta_localized_key_text(const DataBlock &blk)
{
  loc_table.demandInit();
  for (int i = 0; i < blk.paramCount(); i++)
    if (blk.getParamType(i) == DataBlock::TYPE_STRING) add_rta_localized_key_text(blk.getParamName(i), blk.getStr(i));
}

// The map itself stays, and a key removed here can be added again with a different text.
void clear_rta_localization()
{
  if (FastStrStrMap *m = rta_key_texts.get()) m->clear();
}
