// "@loc:" markers in resource texts and streams.
#include "localize.h"

#include <coreUtil/localization.h>
#include <ioSys/memIo.h>
#include <util/str.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class Localize : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string csv = "id;English\nhello;Hello there\nempty;\n";
    ASSERT_TRUE(load_localization_table_from_csv_V2(csv.data(), (int)csv.size(), "English"));
  }
  void TearDown() override { shutdown_localization(); }

  static std::string result() { return std::string(localize_result_data(), size_t(localize_result_size())); }
  static std::string localized(const char *text)
  {
    localize_text(text);
    return result();
  }
};
} // namespace

TEST_F(Localize, MarkersBecomeTheirTexts)
{
  const std::string unknown = get_fake_loc_for_missing_key("nokey");
  struct Case
  {
    const char *text;
    std::string expected;
  } cases[] = {
      {"plain text, no marker", "plain text, no marker"},
      {"", ""},
      {"a=@loc:hello@;", "a=Hello there;"},
      {"@loc:hello@@loc:nokey@", "Hello there" + unknown},
      {"[@loc:@]", "[" + std::string(get_fake_loc_for_missing_key("")) + "]"}, // the empty key, looked up as such
      {"x @loc:hello@ y @loc:unterminated", "x Hello there y @loc:unterminated"},
      {"@loc:unterminated only", "@loc:unterminated only"},
      {"caption:t=\"@loc:empty@\"", "caption:t=\"\""},
  };
  for (const Case &c : cases) EXPECT_EQ(localized(c.text), c.expected) << c.text;
  EXPECT_EQ(localized(nullptr), "");
}

TEST_F(Localize, MemoryStreamIsLocalisedWholeWhateverItsPosition)
{
  const std::string text = "name:t=\"@loc:hello@\"\n";
  MemGeneralLoadCB source(text.data(), (int)text.size());
  char skip[5];
  source.read(skip, 5);
  std::unique_ptr<InPlaceMemLoadCB> s(localize_mem(&source));
  ASSERT_TRUE(s);
  EXPECT_EQ(std::string((const char *)s->data(), size_t(s->size())), "name:t=\"Hello there\"\n");
  EXPECT_EQ(source.tell(), 5); // the source is left as it was
}

TEST_F(Localize, LongStreamIsReadToItsEnd)
{
  std::string text, want;
  for (int i = 0; i < 1500; i++) text += "line @loc:hello@\n", want += "line Hello there\n"; // ~25 KB: several reads
  MemGeneralLoadCB source(text.data(), (int)text.size());
  String out;
  std::unique_ptr<InPlaceMemLoadCB> s(localize_stream(&source, &out));
  EXPECT_EQ(std::string((const char *)s->data(), size_t(s->size())), want);
  EXPECT_STREQ(out.str(), want.c_str());
}
