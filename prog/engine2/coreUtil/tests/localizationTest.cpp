// The process-wide localisation: loads from memory, files and settings,
// lookups, languages, plural forms, run-time keys, shutdown and concurrent loads.
#include "locTestEnv.h"

#include <coreUtil/localizationTable.h>
#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <testSupport/settingsBlock.h>
#include <util/nameMap.h>

#include <string>
#include <thread>

namespace
{
// Drives the process-wide localisation through its public functions: load a table, look up a key's
// handle, turn the handle into text. The table outlives each load, so tests that need a clean one
// call shutdown_localization in between, and the fixture's teardown clears the rest. Recorded
// error lines are part of the expectations, so keys that should be absent quietly are looked up
// with the optional form.
struct Loc : CoreEnv
{
  static bool loadV2(const std::string &text, const char *lang)
  {
    // The loader gets a private buffer that is gone on return, so later lookups also show that no
    // text still points into it.
    std::string buf = text;
    return load_localization_table_from_csv_V2(buf.data(), (int)buf.size(), lang);
  }
  // An absent key has a null handle, which reads as an empty string, so a missing key and an empty
  // text look the same here.
  static std::string text(const char *key, bool ci = false) { return get_localized_text(get_localized_text_id(key, ci)); }
};

// "key;English;<French>;German" and n rows key_i with en_i, fr_i, de_i.
std::string generated_csv(int n, const char *prefix = "key_")
{
  std::string s = "\xEF\xBB\xBF"
                  "key;English;Translation <French>;German\r\n";
  for (int i = 0; i < n; i++)
  {
    std::string k = prefix + std::to_string(i);
    // The French text contains the separator and therefore needs quotes: row 7 is
    // key_7;en_7;"fr;7";de_7 and its French text reads fr;7.
    s += k + ";en_" + std::to_string(i) + ";\"fr;" + std::to_string(i) + "\";de_" + std::to_string(i) + "\r\n";
  }
  return s;
}
} // namespace

TEST_F(Loc, NothingLoaded)
{
  EXPECT_EQ(get_localized_text_id("a"), nullptr);
  EXPECT_STREQ(get_localized_text((LocalizedTextEntry *)nullptr), "");
  EXPECT_EQ(get_plural_form_id(5), 0);
  EXPECT_EQ(get_localized_text_for_lang("a", "French"), nullptr);
  // Lookups before any load are silent; the missing-key error needs a loaded table.
  EXPECT_TRUE(errors().empty());
}

TEST_F(Loc, GeneratedCsvServesTheChosenLanguage)
{
  ASSERT_TRUE(loadV2(generated_csv(500), "French"));
  for (int i : {0, 1, 250, 499}) EXPECT_EQ(text(("key_" + std::to_string(i)).c_str()), "fr;" + std::to_string(i));
  // Every text was moved into the packed block.
  const char *t = get_localized_text(get_localized_text_id("key_7"));
  EXPECT_TRUE(t >= packed_loc_texts.data && t < packed_loc_texts.data + packed_loc_texts.size);

  // Ignoring case finds key_3; the exact lookup below fails and logs one line, while the optional
  // one fails without logging.
  EXPECT_EQ(text("KEY_3", true), "fr;3");
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(get_localized_text_id("KEY_3", false), nullptr);
  EXPECT_EQ(errors(), std::vector<std::string>{"no key 'KEY_3' in localization table"});
  EXPECT_EQ(get_optional_localized_text_id("KEY_3"), nullptr);
  EXPECT_EQ(errors().size(), 1u);

  testsupport::SettingsBlock settings;
  // Turning this setting off silences the missing-key line, so the error count stays at 1.
  settings.blk.addBlock("debug")->addBool("L10nMsg", false);
  EXPECT_EQ(get_localized_text_id("absent"), nullptr);
  EXPECT_EQ(errors().size(), 1u);

  Tab<const char *> keys, texts;
  // The two lists run in parallel and follow file order, so index 42 is row 42 in both.
  get_all_localization(keys, texts);
  ASSERT_EQ(keys.size(), 500);
  EXPECT_STREQ(keys[42], "key_42");
  EXPECT_STREQ(texts[42], "fr;42");
}

TEST_F(Loc, LanguageFallsBackToEnglishThenColumnZero)
{
  // The language is not in the header, so English is taken. Without an English column the loader
  // uses column 0, and a null language asks for English even when it is not the first column.
  ASSERT_TRUE(loadV2(generated_csv(3), "Klingon"));
  EXPECT_EQ(text("key_1"), "en_1");
  shutdown_localization();
  ASSERT_TRUE(loadV2("id;German;French\na;de;fr\n", "Klingon"));
  EXPECT_EQ(text("a"), "de");
  shutdown_localization();
  ASSERT_TRUE(loadV2("id;German;English\na;de;en\n", nullptr));
  EXPECT_EQ(text("a"), "en");
}

TEST_F(Loc, KeysDifferingInCaseAndMissingKeyPlaceholders)
{
  ASSERT_TRUE(loadV2("id;English\nKey;first\nkey;second\n", "English"));
  EXPECT_EQ(text("Key"), "first");
  EXPECT_EQ(text("key"), "second");
  // Two keys match when case is ignored, and the first one in the file is returned.
  EXPECT_EQ(text("KEY", true), "first");

  const char *a = get_fake_loc_for_missing_key("ui/absent");
  // A separate string with the same characters: getting the same pointer back shows that
  // placeholders are found by content and kept, not made anew on each call.
  std::string again = "ui/absent";
  EXPECT_EQ(get_fake_loc_for_missing_key(again.c_str()), a);
  EXPECT_STREQ(a, "ui/absent");
  EXPECT_EQ(get_fake_loc_for_missing_key(nullptr), nullptr);
}

TEST_F(Loc, PluralRules)
{
  struct Case
  {
    plural_form_fn_t fn;
    std::vector<std::pair<int, int>> counts;
  };
  // Each pair is a count and its expected form. In the east Slavic rule 21 behaves like 1 and 22
  // like 2, but 11, 12 and 111 take form 2, as do negative counts. Polish differs at 21, which
  // takes form 2, and in Czech zero takes form 2.
  const Case cases[] = {
      {plural_form_east_slavic,
       {{1, 0}, {2, 1}, {5, 2}, {11, 2}, {12, 2}, {21, 0}, {22, 1}, {25, 2}, {111, 2}, {-1, 2}, {-5, 2}}},
      {plural_form_polish, {{1, 0}, {2, 1}, {5, 2}, {12, 2}, {21, 2}, {22, 1}, {-2, 2}}},
      {plural_form_czech, {{0, 2}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {-1, 2}}},
      {plural_form_not_one, {{0, 1}, {1, 0}, {2, 1}, {-1, 1}}},
      {plural_form_none, {{1, 0}, {7, 0}}},
  };
  for (const Case &c : cases)
    for (auto [n, form] : c.counts) EXPECT_EQ(c.fn(n), form) << "count " << n;

  // Names are matched with their letter case, so "english" gets the rule without plurals, as an
  // unknown or null language does.
  const std::pair<const char *, plural_form_fn_t> langs[] = {
      {"English", plural_form_not_one},      {"Greek", plural_form_not_one}, {"Russian", plural_form_east_slavic},
      {"Croatian", plural_form_east_slavic}, {"Polish", plural_form_polish}, {"Czech", plural_form_czech},
      {"Japanese", plural_form_none},        {"english", plural_form_none},  {nullptr, plural_form_none},
  };
  for (auto [lang, fn] : langs) EXPECT_EQ(get_plural_form_fn(lang), fn) << (lang ? lang : "null");
}

TEST_F(Loc, RunTimeKeys)
{
  add_rta_localized_key_text("early", "from code"); // creates the table
  ASSERT_TRUE(loadV2("id;English\nshown;from file\n", "English"));
  // A key already loaded from a file keeps the file's text. Among run-time texts the first one
  // wins, as the two calls for rt below show.
  add_rta_localized_key_text("shown", "ignored");
  EXPECT_EQ(text("shown"), "from file");

  add_rta_localized_key_text("rt", "one");
  add_rta_localized_key_text("rt", "two");
  LocalizedTextEntry *h = get_localized_text_id("rt");
  ASSERT_NE(h, nullptr);
  // Both low bits are set in a run-time handle, so it is not a plain entry address and has to be
  // read through get_localized_text.
  EXPECT_EQ((uintptr_t)h & 3, 3u);
  EXPECT_STREQ(get_localized_text(h), "one");

  DataBlock blk;
  blk.addStr("blk_a", "A");
  blk.addInt("blk_n", 5);
  blk.addStr("blk_b", "B");
  // String parameters become keys under their own names; the integer is passed over.
  add_rta_localized_key_text(blk);
  EXPECT_EQ(text("blk_a"), "A");
  EXPECT_EQ(text("blk_b"), "B");
  EXPECT_EQ(get_optional_localized_text_id("blk_n"), nullptr);

  // A key registered before the file had it: the file's text wins once loaded.
  ASSERT_TRUE(loadV2("id;English\nearly;from file too\n", "English"));
  EXPECT_EQ(text("early"), "from file too");

  clear_rta_localization();
  EXPECT_EQ(get_optional_localized_text_id("rt"), nullptr);
  // Shutdown keeps run-time keys.
  add_rta_localized_key_text("kept", "yes");
  shutdown_localization();
  // Adding a key after shutdown creates the table again, and the older run-time key is then found
  // in it.
  add_rta_localized_key_text("other", "x");
  EXPECT_EQ(text("kept"), "yes");
}

TEST_F(Loc, StartupFromSettings)
{
  // The key shared by both files has a different text in each, which shows whose text won.
  std::string f1 = tmp.put("a.csv", "id;English;Russian\nshared;a-en;a-ru\nonly_a;oa-en;oa-ru\n");
  std::string f2 = tmp.put("b.csv", "id;English;Russian\nshared;b-en;b-ru\n");
  // The French text of quit is empty on purpose, to tell an empty cell from an absent language.
  std::string full = tmp.put("full.csv", "id;English;French;Russian\nmenu;Menu;Menu-fr;Menyu\nquit;Quit;;Vyhod\n");

  DataBlock blk;
  DataBlock *lt = blk.addBlock("locTable");
  lt->addStr("file", f1.c_str());
  lt->addStr("file", f2.c_str());
  blk.addBool("reverseLoad", true);
  blk.addBlock("locTableFull")->addStr("file", full.c_str());
  DataBlock *tt = blk.addBlock("text_translation");
  tt->addStr("lang", "German"); // the platform block wins over these
  // Each string here names a language for the full table whatever its parameter name, and the
  // integer is ignored. Since this block exists, German outside it is not loaded.
  DataBlock *plat = tt->addBlock("linux64");
  plat->addStr("a", "Russian");
  plat->addInt("skip", 1);
  plat->addStr("b", "French");
  blk.addStr("default_lang", "Russian");

  // No language is passed, so default_lang decides and Russian is used.
  ASSERT_TRUE(startup_localization_V2(blk, nullptr));
  EXPECT_EQ(text("shared"), "a-ru"); // reversed: the first listed file wins
  EXPECT_EQ(text("only_a"), "oa-ru");
  EXPECT_EQ(get_plural_form_id(21), 0);
  EXPECT_EQ(get_plural_form_id(5), 2);

  EXPECT_STREQ(get_localized_text_for_lang("menu", "Russian"), "Menyu");
  EXPECT_STREQ(get_localized_text_for_lang("menu", "French"), "Menu-fr");
  // An empty cell gives an empty string, while a language that was not loaded or an unknown key
  // gives null.
  EXPECT_STREQ(get_localized_text_for_lang("quit", "French"), "");
  EXPECT_EQ(get_localized_text_for_lang("menu", "German"), nullptr);
  EXPECT_EQ(get_localized_text_for_lang("nope", "French"), nullptr);
  EXPECT_EQ(get_plural_form_id_for_lang("Russian", 22), 1);
  EXPECT_EQ(get_plural_form_id_for_lang("French", 0), 1);
  EXPECT_EQ(get_plural_form_id_for_lang("German", 5), 0);
  EXPECT_TRUE(errors().empty());

  lt->addStr("file", (dir + "/missing.csv").c_str());
  // One missing file makes the result false, but the remaining files are still loaded, as only_a
  // shows.
  EXPECT_FALSE(startup_localization_V2(blk, "English"));
  EXPECT_EQ(errors(), std::vector<std::string>{"can't load localization table from " + dir + "/missing.csv"});
  EXPECT_EQ(text("only_a"), "oa-en");

  // Drops the error of the previous start-up, so the comparison below sees just the lines of the
  // older form.
  clearRecords();
  shutdown_localization();
  EXPECT_EQ(get_optional_localized_text_id("only_a"), nullptr);
  // The older form takes a column number, and column 1 is Russian. It ignores reverseLoad, so
  // b.csv comes last and its text wins.
  EXPECT_FALSE(startup_localization(blk, 1));
  EXPECT_EQ(text("shared"), "b-ru"); // in order, the header row read as data
  EXPECT_EQ(text("id"), "Russian");
  EXPECT_EQ(errors(), (std::vector<std::string>{"can't load localization table from " + dir + "/missing.csv",
                                                "locTableFull block not supported for startup_localization"}));
}

TEST_F(Loc, DefaultLanguageFromSettings)
{
  DataBlock blk;
  EXPECT_STREQ(get_default_lang(blk), "English");
  blk.addStr("default_lang", "German");
  EXPECT_STREQ(get_default_lang(blk), "German");
  DataBlock *ft = blk.addBlock("full_translation");
  ft->addStr("lang", "english"); // outside the platform block once that exists
  // The language from full_translation comes before default_lang and is returned with its standard
  // spelling.
  EXPECT_STREQ(get_default_lang(blk), "English");
  ft->addBlock("linux64")->addStr("lang", "French");
  // Once the platform block exists the outer lang no longer counts. The French in it is not chosen
  // as the default either, so default_lang supplies German.
  EXPECT_STREQ(get_default_lang(blk), "German");
  EXPECT_STREQ(get_default_lang(), "English");
}

TEST_F(Loc, FileLoadersAndReload)
{
  std::string f = tmp.put("ui.csv", "id;English;French\nhello;Hello;Bonjour\n");
  // A missing file returns false and logs nothing at this level; the start-up function is what
  // reports it.
  EXPECT_FALSE(load_localization_table_from_csv_V2((dir + "/none.csv").c_str(), "French"));
  EXPECT_EQ(get_optional_localized_text_id("hello"), nullptr);
  ASSERT_TRUE(load_localization_table_from_csv_V2(f.c_str(), "French"));
  EXPECT_EQ(text("hello"), "Bonjour");
  shutdown_localization();
  EXPECT_EQ(get_localized_text_id("hello"), nullptr);
  EXPECT_TRUE(errors().empty());
  ASSERT_TRUE(load_localization_table_from_csv(f.c_str(), 0));
  EXPECT_EQ(text("hello"), "Hello");
  // The older loader treats the header as a row, so id becomes a key with its column 0 cell as
  // text.
  EXPECT_EQ(text("id"), "English");

  // A file that is empty or has just a header row counts as a failed load.
  EXPECT_FALSE(load_localization_table_from_csv_V2(tmp.put("empty.csv", "").c_str(), "French"));
  EXPECT_FALSE(load_localization_table_from_csv_V2(tmp.put("header.csv", "id;French\r\n").c_str(), "French"));
  // Bad quoting is reported with the file's name; the rows before it stay.
  std::string bad = tmp.put("bad.csv", "id;French\nfirst;1\nq;x\"y\nc;2;z\"\nlast;3\n");
  EXPECT_TRUE(load_localization_table_from_csv_V2(bad.c_str(), "French"));
  EXPECT_EQ(asserts(), std::vector<std::string>{"ptr < buffer + len | Non-paired quotation marks in csv file " + bad});
  EXPECT_EQ(text("first"), "1");
  // The quote in row q pairs with the one in row c, so both rows are delivered; the search for c's
  // row end then runs past the end of the data, and the last row is lost.
  EXPECT_EQ(text("c"), "2");
  EXPECT_EQ(get_optional_localized_text_id("last"), nullptr);
}

TEST_F(Loc, TwoThreadsLoadingAtOnce)
{
  get_fake_loc_for_missing_key("warm"); // the lock's first use comes before the threads
  // The prefixes differ, so neither load can replace the other's keys and every row of both must
  // be found afterwards.
  std::string a = generated_csv(3000, "a_"), b = generated_csv(3000, "b_");
  // Each flag is written by one thread and read after the joins, so they need no lock.
  bool okA = false, okB = false;
  std::thread ta([&] { okA = loadV2(a, "German"); });
  std::thread tb([&] { okB = loadV2(b, "German"); });
  ta.join();
  tb.join();
  EXPECT_TRUE(okA && okB);
  for (int i = 0; i < 3000; i += 7)
  {
    EXPECT_EQ(text(("a_" + std::to_string(i)).c_str()), "de_" + std::to_string(i));
    EXPECT_EQ(text(("b_" + std::to_string(i)).c_str()), "de_" + std::to_string(i));
  }
  EXPECT_TRUE(asserts().empty());
}

TEST_F(Loc, LoadsFromAMemoryStream)
{
  std::string csv = generated_csv(10);
  MemGeneralLoadCB cb(csv.data(), (int)csv.size());
  ASSERT_TRUE(load_localization_table_from_csv_V2(&cb, "German"));
  EXPECT_EQ(text("key_9"), "de_9");
  MemGeneralLoadCB old(csv.data(), (int)csv.size());
  // Loads over the existing table by column number: 1 is French, so key_9 changes from de_9 to
  // fr;9, and the header row adds the key named key.
  ASSERT_TRUE(load_localization_table_from_csv(&old, 1));
  EXPECT_EQ(text("key_9"), "fr;9");
  EXPECT_EQ(text("key"), "Translation <French>");
}

TEST_F(Loc, ColumnLoader)
{
  std::string f = tmp.put("col.csv", "id;English;French\nb;B;Bf\n;skipped;x\na;A;Af\n");
  NameMap ids;
  Tab<char *> col(tmpmem);
  ASSERT_TRUE(load_col_from_csv(f.c_str(), 1, &ids, &col));
  ASSERT_EQ(ids.nameCount(), 3);
  // The row with an empty key adds neither a name nor a text, so a stands at index 2 in both
  // lists.
  ASSERT_EQ(col.size(), 3);
  const char *expect[][2] = {{"id", "French"}, {"b", "Bf"}, {"a", "Af"}};
  for (int i = 0; i < 3; i++)
  {
    EXPECT_STREQ(ids.getName(i), expect[i][0]);
    EXPECT_STREQ(col[i], expect[i][1]);
  }
  EXPECT_FALSE(load_col_from_csv((dir + "/none.csv").c_str(), 0, &ids, &col));

  // A repeated key is fatal; going on, the lists stay paired.
  std::string dup = tmp.put("dup.csv", "a;1\nb;2\na;3\nc;4\n");
  NameMap ids2;
  Tab<char *> col2(tmpmem);
  // The second a is dropped from both lists, which is why c gets index 2 and not 3.
  ASSERT_TRUE(load_col_from_csv(dup.c_str(), 0, &ids2, &col2));
  ASSERT_EQ(fatals().size(), 1u);
  EXPECT_NE(fatals()[0].find("Duplicate localization table entry 'a'"), std::string::npos);
  ASSERT_EQ(ids2.nameCount(), 3);
  ASSERT_EQ(col2.size(), 3);
  EXPECT_STREQ(ids2.getName(2), "c");
  EXPECT_STREQ(col2[2], "4");
  // The loaded texts belong to the caller and have to be freed one by one; the list holds bare
  // pointers.
  for (char *t : col) memfree_anywhere(t);
  for (char *t : col2) memfree_anywhere(t);
}
