// Result objects: contents are copied at creation, bounds are honoured, and
// an empty byte buffer gives no object at all.
#include "koResults.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(KoSessionResults, StringCopiesItsTextAndKeepsATerminator)
{
  std::string source = "1.2.3";
  IKovala2String *s = new KoSessionString(source);
  source[0] = 'x';
  EXPECT_EQ(s->length(), 5u);
  EXPECT_STREQ(s->string(), "1.2.3");
  s->free();

  IKovala2String *empty = new KoSessionString(std::string());
  EXPECT_EQ(empty->length(), 0u);
  ASSERT_NE(empty->string(), nullptr);
  EXPECT_EQ(empty->string()[0], '\0');
  empty->free();

  // Bytes past a zero still count: the length is the text's, not strlen's.
  IKovala2String *inner = new KoSessionString("a\0b", 3);
  EXPECT_EQ(inner->length(), 3u);
  EXPECT_EQ(memcmp(inner->string(), "a\0b", 4), 0);
  inner->free();
}

TEST(KoSessionResults, StringsAnswerNullPastTheEnd)
{
  IKovala2Strings *list = new KoSessionStrings({"alpha", "", "gamma"});
  ASSERT_EQ(list->count(), 3u);
  EXPECT_STREQ(list->get(0), "alpha");
  EXPECT_STREQ(list->get(1), "");
  EXPECT_STREQ(list->get(2), "gamma");
  EXPECT_EQ(list->get(3), nullptr);
  EXPECT_EQ(list->get(0xffffffffu), nullptr);
  list->free();

  IKovala2Strings *none = new KoSessionStrings({});
  EXPECT_EQ(none->count(), 0u);
  EXPECT_EQ(none->get(0), nullptr);
  none->free();
}

TEST(KoSessionResults, BinaryHoldsBytesAndEmptyGivesNoObject)
{
  EXPECT_EQ(KoBinary::make(KoBytes()), nullptr);

  KoBytes bytes = {'d', '\0', 'e', char(0xff)};
  IKovala2Binary *bin = KoBinary::make(bytes);
  ASSERT_NE(bin, nullptr);
  bytes[0] = 'x';
  ASSERT_EQ(bin->size(), 4u);
  EXPECT_EQ(memcmp(bin->data(), "d\0e\xff", 4), 0);
  bin->free();
}
