// URL anatomy, setters, joining and form encoding.
#include "koUrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
constexpr size_t NF = KoUrl::NOT_FOUND;

struct Anatomy
{
  const char *url;
  const char *proto, *host, *site, *uri;
  unsigned port80; // port(80)
  size_t hostPos, hostEnd, portPos, portEnd;
};

const Anatomy ANATOMY[] = {
    {"https://host:8443/a/b", "https", "host", "https://host", ":8443/a/b", 8443, 8, 12, 13, 17},
    // A ':' behind the path is no port.
    {"https://host/a?t=12:00", "https", "host", "https://host", "/a?t=12:00", 80, 8, 12, NF, NF},
    {"host/a", "", "host", "host", "/a", 80, 0, 4, NF, NF},
    // A ':' that ends the text: an empty port, read as 0.
    {"http://h:", "http", "h", "http://h", ":", 0, 7, 8, 9, 9},
    // A ':' without digits behind it gives no port.
    {"http://h:x/y", "http", "h", "http://h", ":x/y", 80, 7, 8, NF, NF},
    {"http://h:81", "http", "h", "http://h", ":81", 81, 7, 8, 9, 11},
    {"", "", "", "", "", 80, NF, NF, NF, NF},
    // "://" at the end: the host starts at the text length and is empty.
    {"ftp://", "ftp", "", "ftp://", "", 80, 6, 6, NF, NF},
    // Malformed text still gives positions, never a crash.
    {":://x", "", "x", ":://x", "", 80, 4, 5, NF, NF},
    {"a:b:c", "a", "a", "a", ":b:c", 80, 0, 1, NF, NF},
    {"/only/path", "", "", "", "/only/path", 80, 0, 0, NF, NF},
};
} // namespace

TEST(KoUrlTest, Anatomy)
{
  for (const Anatomy &c : ANATOMY)
  {
    SCOPED_TRACE(c.url);
    const KoUrl url(c.url);
    EXPECT_EQ(url.proto(), c.proto);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.site(), c.site);
    EXPECT_EQ(url.uri(), c.uri);
    EXPECT_EQ(url.port(80), c.port80);
    size_t a = 0, b = 0;
    url.getHostPos(a, b);
    EXPECT_EQ(a, c.hostPos);
    EXPECT_EQ(b, c.hostEnd);
    url.getPortPos(a, b);
    EXPECT_EQ(a, c.portPos);
    EXPECT_EQ(b, c.portEnd);
    // The readers leave the text alone.
    EXPECT_EQ(url, c.url);
  }
}

TEST(KoUrlTest, Setters)
{
  struct Case
  {
    const char *before;
    std::function<void(KoUrl &)> edit;
    const char *after;
  };
  const Case cases[] = {
      {"http://h/x", [](KoUrl &u) { u.setPort(8080); }, "http://h:8080/x"},
      {"http://h:81/x", [](KoUrl &u) { u.setPort(8080); }, "http://h:8080/x"},
      {"http://h", [](KoUrl &u) { u.setPort(8080); }, "http://h:8080"},
      {"http://h:", [](KoUrl &u) { u.setPort(7); }, "http://h:7"},
      {"", [](KoUrl &u) { u.setPort(8080); }, ""},
      {"http://h", [](KoUrl &u) { u.setProto("https://"); }, "https://h"},
      {"http://h", [](KoUrl &u) { u.setProto("https"); }, "https://h"},
      {"h/x", [](KoUrl &u) { u.setProto("https"); }, "https://h/x"},
      {"http://old:81/p", [](KoUrl &u) { u.setHost("new.example"); }, "http://new.example:81/p"},
      {"", [](KoUrl &u) { u.setHost("h"); }, "h"},
      {"http://old:81/p", [](KoUrl &u) { u.setSite("https://b"); }, "https://b:81/p"},
      {"http://h:81/p?q", [](KoUrl &u) { u.setUri("/other"); }, "http://h/other"},
      {"http://h", [](KoUrl &u) { u.setUri("/x"); }, "http://h/x"},
      // Setters chain on the object they change.
      {"http://h/x", [](KoUrl &u) { u.setProto("https").setHost("a").setPort(1); }, "https://a:1/x"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.before);
    KoUrl url(c.before);
    c.edit(url);
    EXPECT_EQ(url, c.after);
  }
}

TEST(KoUrlTest, AppendAndCombine)
{
  struct Case
  {
    const char *base, *part, *result;
  };
  const Case cases[] = {
      {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "/b", "a//b"}, {"", "b", "b"}, {"a", "", "a"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.base) + " + " + c.part);
    KoUrl url(c.base);
    EXPECT_EQ(url.append(c.part), c.result);
    const KoUrl base(c.base);
    EXPECT_EQ(KoUrl::combine(base, c.part), c.result);
    EXPECT_EQ(base, c.base);
  }
}

TEST(KoUrlTest, Urlencode)
{
  EXPECT_EQ(KoUrl::urlencode("a b.c/\xc3\xa9"), "a+b.c%2f%c3%a9");
  EXPECT_EQ(KoUrl::urlencode("AZaz09"), "AZaz09");
  EXPECT_EQ(KoUrl::urlencode("-_~&=+%"), "%2d%5f%7e%26%3d%2b%25");
  EXPECT_EQ(KoUrl::urlencode(std::string("\0\xff", 2)), "%00%ff");
  EXPECT_EQ(KoUrl::urlencode(""), "");
}
