// Text conversions into tables: sizes, terminators and the main-thread rule.
#include <util/unicodeHlp.h>

#include <generic/zar_tab.h>
#include <kernel/log.h>
#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(UnicodeHlp, Utf8ToWideTables)
{
  struct Case
  {
    std::string in;
    // In bytes; -1 means that the text runs to its terminator.
    int len;
    std::wstring out;
    // Follows the source bytes, not the characters produced: the first row has six bytes and so
    // seven elements with the terminator, although only three characters come out. A zero byte
    // ends the source early, which gives 2 in the second row.
    int count; // the table's count afterwards
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC", -1, L"a\u00E9\u20AC", 7},
      {std::string("a\0b", 3), 3, L"a", 2}, // cut at the zero byte
      {"\xF0\x9F\x98\x80!", 5, L"\U0001F600!", 6},
      {"abcdef", 3, L"abc", 4},
      {"x\x80y", 3, L"", 4}, // ill-formed: nothing converts
  };
  for (const Case &c : cases)
  {
    Tab<wchar_t> t(tmpmem);
    const wchar_t *p = convert_utf8_to_u16_buf(t, c.in.data(), c.len);
    ASSERT_EQ(p, t.data()) << c.in;
    EXPECT_EQ(std::wstring(p), c.out) << c.in;
    EXPECT_EQ(t.size(), c.count) << c.in;
  }
  Tab<wchar_t> t(tmpmem);
  // Nothing to convert gives null, so a caller must test the result before reading it as a string.
  EXPECT_EQ(convert_utf8_to_u16_buf(t, "", -1), nullptr);
  EXPECT_EQ(convert_utf8_to_u16_buf(t, "abc", 0), nullptr);

  // Makes this thread the main one, which convert_utf8_to_u16 checks for.
  init_main_thread_id();
  EXPECT_EQ(std::wstring(convert_utf8_to_u16("\xC3\xA9t\xC3\xA9", -1)), L"\u00E9t\u00E9");
  EXPECT_EQ(convert_utf8_to_u16("", -1), nullptr);
  testsupport::AssertRecorder checks;
  std::wstring off;
  std::thread([&] { off = convert_utf8_to_u16("abc", -1); }).join();
  EXPECT_EQ(off, L"???");
  EXPECT_EQ(checks.conds(), std::vector<std::string>{"is_main_thread()"});
}

TEST(UnicodeHlp, PathsAndBackToUtf8)
{
  Tab<wchar_t> w(tmpmem);
  // Unlike the plain conversion, an empty path gives a terminated empty string, while the table's
  // count stays 0.
  wchar_t *p = convert_path_to_u16(w, "", -1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(w.size(), 0);
  p = convert_path_to_u16(w, "d/\xC3\xA9.txt", -1);
  EXPECT_EQ(std::wstring(p), L"d/\u00E9.txt");
  // Eight bytes become seven characters. Here the count leaves out the terminator, though one
  // follows the text.
  EXPECT_EQ(w.size(), 7);

  wchar_t buf[4];
  EXPECT_EQ(convert_path_to_u16_c(buf, 4, "abcdef", -1), buf);
  EXPECT_EQ(std::wstring(buf), L"abc");
  EXPECT_EQ(convert_path_to_u16_c(buf, 4, "", -1), nullptr);

  Tab<char> u(tmpmem);
  char *s = convert_to_utf8(u, L"a\u00E9", -1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), "a\xC3\xA9");
  // One byte for "a", two for the accented letter and the terminator, which is counted here.
  EXPECT_EQ(u.size(), 4);
  EXPECT_GE(u.capacity(), 13);
  EXPECT_EQ(std::string(convert_to_utf8(u, L"abc", 1)), "a"); // the length counts, not the terminator
  const wchar_t lone[] = {0xD800, 0};
  EXPECT_EQ(convert_to_utf8(u, lone, -1), nullptr);

  // Null input is treated as empty text, so the count of 1 is the terminator alone.
  EXPECT_EQ(std::string(acp_to_utf8(nullptr, u)), "");
  EXPECT_EQ(u.size(), 1);
  EXPECT_EQ(std::string(acp_to_utf8("k\xC3\xA9y", u, 1251)), "k\xC3\xA9y");
  EXPECT_EQ(u.size(), 5);
}
