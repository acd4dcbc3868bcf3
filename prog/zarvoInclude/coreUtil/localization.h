// The process-wide localisation: loading the table from localisation CSV
// files, memory or a settings block, key lookups, the texts of a named
// language, plural forms and run-time keys. Every text a user sees is a key
// resolved here; a missing key is shown as itself.
#pragma once

#include <generic/zar_tab.h>

class DataBlock;
class MemGeneralLoadCB;

// A handle to a text: a slot of the table, or a run-time text tagged with 3
// in its two low bits.
struct LocalizedTextEntry
{
  const char *text;
};

// Handles stay valid until the table grows or is shut down.
LocalizedTextEntry *get_localized_text_id(const char *key, bool case_insensitive = false);
LocalizedTextEntry *get_optional_localized_text_id(const char *key, bool case_insensitive = false);
const char *get_localized_text(LocalizedTextEntry *e);
inline const char *get_localized_text(const char *key, bool case_insensitive = false)
{
  return get_localized_text(get_localized_text_id(key, case_insensitive));
}
const char *get_localized_text_for_lang(const char *key, const char *lang);
void get_all_localization(Tab<const char *> &loc_keys, Tab<const char *> &texts);
// The key interned once; the same key gives the same pointer until shutdown.
const char *get_fake_loc_for_missing_key(const char *key);

const char *get_default_lang();
const char *get_default_lang(const DataBlock &blk);

typedef int (*plural_form_fn_t)(int n);
int plural_form_not_one(int n);
int plural_form_east_slavic(int n);
int plural_form_polish(int n);
int plural_form_czech(int n);
int plural_form_none(int n);
plural_form_fn_t get_plural_form_fn(const char *lang);
int get_plural_form_id(int n);
int get_plural_form_id_for_lang(const char *lang, int n);

// Older loaders: the header row is read as data, the column is given.
bool load_localization_table_from_csv(const char *file_name, int column = 0);
bool load_localization_table_from_csv(char *buf, int len, int column);
bool load_localization_table_from_csv(MemGeneralLoadCB *cb, int column);
// Versioned loaders: the header row names the languages; the texts are packed on success.
bool load_localization_table_from_csv_V2(const char *file_name, const char *lang = nullptr);
bool load_localization_table_from_csv_V2(char *buf, int len, const char *lang = nullptr);
bool load_localization_table_from_csv_V2(MemGeneralLoadCB *cb, const char *lang = nullptr);
bool startup_localization(const DataBlock &blk, int column = 0);
bool startup_localization_V2(const DataBlock &blk, const char *lang = nullptr);
void shutdown_localization();

// Run-time keys fill gaps of the table: the table's text and then the first
// registered text win.
void add_rta_localized_key_text(const char *key, const char *text);
void add_rta_localized_key_text(const DataBlock &blk);
void clear_rta_localization();
