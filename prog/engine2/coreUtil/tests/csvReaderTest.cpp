// The localisation CSV readers through a recording receiver: the grammar,
// header rows, over-long keys, unpaired quotes and the column choice.
#include "locTestEnv.h"

#include <coreUtil/localizationTable.h>

#include <gmock/gmock.h>
#include <map>
#include <string>

using ::testing::HasSubstr;

namespace
{
// Keeps keys in order of arrival and the last text given to each key and language.
struct RecordingCB : ICsvParserCB
{
  // A key's position here is its index, which getKey returns and texts uses.
  std::vector<std::string> keys;
  // Indexed by key index and language; the single-column reader passes -1 as the language.
  std::map<std::pair<int, int>, std::string> texts;
  // Buffers handed out by addKey. Growing the vector can move short strings, so a pointer is good
  // only until the next addKey, and the key has to be copied in onKeyProcessed before that.
  std::vector<std::string> pending;

  void allocateColumns(int) override {}
  int getCount(bool) override { return (int)keys.size(); }
  char *addKey(int, int len) override
  {
    // The filler is not zero, so a terminator the parser failed to write would show up as a stray
    // character in the key.
    pending.emplace_back(len, '\x7f');
    return pending.back().data();
  }
  // Matches exact letter case, whatever the flag says, and gives -1 for a key not yet processed.
  int getKey(const char *key, bool) override
  {
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i] == key) return (int)i;
    return -1;
  }
  void onKeyProcessed(int, char *data, bool) override { keys.push_back(data); }
  char *addValue(int idx, int len, int lang) override
  {
    // A repeated key reuses its entry, so the later text replaces the earlier one. Map entries do
    // not move, so the pointer survives additions of other texts.
    std::string &s = texts[{idx, lang}];
    s.assign(len, '\x7f');
    return s.data();
  }
  void onValueProcessed(int, char *) override {}

  // "key=text" for every key in order (language -1), joined by '|'.
  std::string dump(int lang = -1)
  {
    std::string r;
    for (size_t i = 0; i < keys.size(); i++)
    {
      auto it = texts.find({(int)i, lang});
      if (!r.empty()) r += '|';
      r += keys[i] + "=" + (it == texts.end() ? "<none>" : std::string(it->second.c_str()));
    }
    return r;
  }
};

bool parse(const std::string &text, int column, bool skip_header, RecordingCB &cb)
{
  std::string buf = text;
  // The length is passed separately, so a NUL inside the text does not end the input.
  return LocalizationTable::parseCsvV2(buf.data(), (int)buf.size(), column, &cb, skip_header);
}

struct Csv : CoreEnv
{
};
} // namespace

TEST_F(Csv, GrammarTable)
{
  struct Case
  {
    const char *what;
    std::string text;
    int column;
    bool skipHeader;
    bool result;
    const char *rows;
  };
  // Column 0 is the first field after the key. A last row without a line end is not delivered, so
  // "a;1\nb;2" gives just a. In the lone-quote row the quote after x pairs with the one after q;
  // the line end between them does not count, and row b vanishes into row a. An empty input fails
  // when a header is to be skipped and succeeds otherwise.
  const Case cases[] = {
      {"plain rows, column 0", "a;A0;A1\nb;B0;B1\n", 0, false, true, "a=A0|b=B0"},
      {"plain rows, column 1", "a;A0;A1\nb;B0;B1\n", 1, false, true, "a=A1|b=B1"},
      {"header skipped", "id;English;French\na;A0;A1\n", 1, true, true, "a=A1"},
      {"header read as data", "id;English\na;x\n", 0, false, true, "id=English|a=x"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a;x\n",
       0, false, true, "a=x"},
      {"mixed line ends", "a;1\r\nb;2\nc;3\rd;4\n", 0, false, true, "a=1|b=2|c=3|d=4"},
      {"last row without line end", "a;1\nb;2", 0, false, true, "a=1"},
      {"no line end at all", "a;1", 0, false, true, ""},
      {"quoted text with ; line end and quote", "a;\"x;y\nz \"\"q\"\"\"\nb;2\n", 0, false, true, "a=x;y\nz \"q\"|b=2"},
      {"escapes", "a;l1\\nl2\\tt\\rr\\x\n", 0, false, true, "a=l1\nl2\tt\rr\\x"},
      {"backslash does not protect a separator", "a;x\\;y\n", 0, false, true, "a=x\\"},
      {"empty key stores nothing", ";lost\nb;2\n", 0, false, true, "b=2"},
      {"row shorter than the column", "a;1\nb;2;3\n", 1, false, true, "a=|b=3"},
      {"quoted key", "\"k;1\";v\n", 0, false, true, "k;1=v"},
      {"text after a closing quote is the next field", "a;\"x\"y;z\n", 1, false, true, "a=y"},
      {"lone quote in a skipped field hides the line end", "a;1;x\"y\nb;2;q\"\nc;3\n", 0, false, true, "a=1|c=3"},
      {"NUL is an ordinary character", std::string("a;x\0y\n", 6), 0, false, true, "a=x"},
      {"empty buffer, versioned", "", 0, true, false, ""},
      {"empty buffer, older form", "", 0, false, true, ""},
      {"only a byte-order mark", "\xEF\xBB\xBF", 0, true, false, ""},
      {"header row only", "id;English\n", 0, true, false, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    RecordingCB cb;
    EXPECT_EQ(parse(c.text, c.column, c.skipHeader, cb), c.result);
    EXPECT_EQ(cb.dump(), c.rows);
    EXPECT_TRUE(asserts().empty());
  }
}

TEST_F(Csv, NulInsideTextIsKept)
{
  RecordingCB cb;
  ASSERT_TRUE(parse(std::string("a;x\0y\n", 6), 0, false, cb));
  // The text is four bytes: x, the inner NUL, y and the terminator. dump would stop after x, so
  // the stored bytes are compared directly.
  EXPECT_EQ(cb.texts[std::make_pair(0, -1)], std::string("x\0y\0", 4));
}

TEST_F(Csv, OverLongKeysAreReportedAndSkippedWhenTheHandlerGoesOn)
{
  // 255 characters is the longest key accepted. 256 is reported with its full text, while 5000
  // passes the 4096 limit and gets a different message.
  std::string k255(255, 'k'), k256(256, 'm'), k5000(5000, 'n');
  RecordingCB cb;
  ASSERT_TRUE(parse(k255 + ";ok\n" + k256 + ";cut\n" + k5000 + ";huge\nz;last\n", 0, false, cb));
  ASSERT_EQ(cb.keys.size(), 2u);
  EXPECT_EQ(cb.keys[0], k255);
  // The rejected rows take no index, so z follows directly as key 1.
  EXPECT_EQ(cb.keys[1], "z");
  EXPECT_EQ(cb.texts[std::make_pair(1, -1)], std::string("last\0", 5));
  ASSERT_EQ(fatals().size(), 2u);
  EXPECT_THAT(fatals()[0], HasSubstr("Too long key in CSV, len = 256, key = " + k256));
  EXPECT_THAT(fatals()[1], HasSubstr("key longer than 4096 bytes in CSV"));
}

TEST_F(Csv, UnpairedQuoteIsReportedAndEarlierRowsKept)
{
  // The parser takes the file name for its message from this global, so it is put back to empty at
  // the end of the test.
  LocalizationTable::lastFileNameForDebug = "bad.csv";
  RecordingCB cb;
  // The quote read as text in b's row opens a stretch for the row count that
  // the quote in c's skipped column closes; finding c's row end, that quote
  // opens a stretch that never closes.
  EXPECT_TRUE(parse("a;1\nb;x\"y\nc;2;q\"\nd;3\n", 0, false, cb));
  EXPECT_EQ(cb.dump(), "a=1|b=x\"y|c=2");
  ASSERT_EQ(asserts().size(), 1u);
  EXPECT_EQ(asserts()[0], "ptr < buffer + len | Non-paired quotation marks in csv file bad.csv");
  LocalizationTable::lastFileNameForDebug = "";
}

TEST_F(Csv, DuplicateKeysFollowTheHook)
{
  {
    RecordingCB cb;
    ASSERT_TRUE(parse("a;first\nb;x\na;second\n", 0, false, cb));
    // With no hook set, the second text replaces the first, but the key keeps its original place
    // in the order.
    EXPECT_EQ(cb.dump(), "a=second|b=x");
  }
  // Static because a lambda that converts to a plain function pointer cannot capture a local;
  // cleared because it outlives one run of the test.
  static std::vector<std::string> asked;
  asked.clear();
  zar_on_duplicate_loc_key = [](const char *key)
  {
    asked.push_back(key);
    // Refusing the duplicate keeps the first text.
    return false;
  };
  RecordingCB cb;
  // EXPECT rather than ASSERT, since leaving the test here would skip the reset of the
  // process-wide hook below.
  EXPECT_TRUE(parse("a;first\na;second\n", 0, false, cb));
  zar_on_duplicate_loc_key = nullptr;
  EXPECT_EQ(cb.dump(), "a=first");
  EXPECT_EQ(asked, std::vector<std::string>{"a"});
}

TEST_F(Csv, SeveralColumnsAtOnce)
{
  std::string text = "id;English;German;French\na;A-en;A-de;A-fr\nb;B-en\n";
  RecordingCB cb;
  // Language 0 reads column 2 (French), language 1 has no column, language 2 reads column 0.
  int cols[] = {2, -1, 0};
  ASSERT_TRUE(LocalizationTable::parseCsvV2Full(text.data(), (int)text.size(), make_slice(cols, 3), &cb, true));
  // Row b ends before column 2, so its French text is stored as empty; language 1 has no column
  // and gets no text at all.
  EXPECT_EQ(cb.dump(0), "a=A-fr|b=");
  EXPECT_EQ(cb.dump(1), "a=<none>|b=<none>");
  EXPECT_EQ(cb.dump(2), "a=A-en|b=B-en");

  int none[] = {-1, -1};
  RecordingCB empty;
  // With no column wanted the call fails and reports an error before any key is stored.
  EXPECT_FALSE(LocalizationTable::parseCsvV2Full(text.data(), (int)text.size(), make_slice(none, 2), &empty, true));
  EXPECT_TRUE(empty.keys.empty());
  EXPECT_EQ(errors(), std::vector<std::string>{"parseCsvV2Full found no required translations"});
}

TEST_F(Csv, ColumnForLanguage)
{
  struct Case
  {
    std::string header;
    const char *lang;
    int col;
  };
  // The result counts from the first field after the id, as parseCsvV2 expects its column. A name
  // may stand at the start of a cell or inside angle brackets. In the row that begins with a line
  // end the header line is empty, so nothing is found.
  const Case cases[] = {
      {"id;English;<French>\n", "English", 0},
      {"id;English;<French>\n", "French", 1},
      {"id;English;<French>\n", "German", -1},
      {"\xEF\xBB\xBF"
       "id;\"<Russian>\";Polish\n",
       "Polish", 1},
      {"id;Englishman\n", "English", 0}, // a prefix is enough
      {"id;Translation <Czech>\n", "Czech", 0},
      {"id;english\n", "English", -1}, // letter case counts
      {"\nid;English\n", "English", -1},
      {"", "English", -1},
      // A lone quote in a cell: the line runs on to the next quote, the cells end at the CR.
      {"x\"\r\";English\n", "English", -1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.header);
    std::string buf = c.header;
    EXPECT_EQ(LocalizationTable::getColForLang(buf.data(), (int)buf.size(), c.lang), c.col);
  }

  std::string longCell = "id;" + std::string(300, 'x') + ";French\n";
  // The 300-character cell trips the length check but still counts as a column, so French is found
  // at 1.
  EXPECT_EQ(LocalizationTable::getColForLang(longCell.data(), (int)longCell.size(), "French"), 1);
  EXPECT_EQ(asserts(), std::vector<std::string>{"l<MAX_KEY_LEN"});
}
