// The session's tables: transfer codes, JSON status words and raw prefix
// words, each checked row by row together with the near misses that must
// not match.
#include "koSessionStatus.h"

#include <gtest/gtest.h>

namespace
{
KoBytes bytes(const std::string &text)
{
  return KoBytes(text.begin(), text.end());
}

Kovala2Status json(const std::string &body)
{
  KoParserVal root;
  return KoSessionStatus::fromJson(bytes(body), root);
}
} // namespace

TEST(KoSessionStatus, TransferCodes)
{
  const std::pair<int, Kovala2Status> rows[] = {
      {28, 23},    {6, 24},     {60, 25},   {77, 26},    {35, 27}, // the five with a status of their own
      {22, 65535}, {42, 65535}, {7, 65535}, {23, 65535}, {0, 65535}, {-1, 65535},
  };
  for (const auto &[code, status] : rows) EXPECT_EQ(KoSessionStatus::fromTransfer(code), status) << "libcurl code " << code;
}

TEST(KoSessionStatus, JsonWords)
{
  const std::pair<const char *, Kovala2Status> rows[] = {
      {"OK", 0},
      {"ERROR", 65535},
      {"LOGINERROR", 3},
      {"EXPIRED", 9},
      {"NOMONEY", 10},
      {"NOITEM", 5},
      {"FROZEN", 11},
      {"NOTOWNER", 13},
      {"ERASED", 14},
      {"PSNUNKNOWN", 15},
      {"PSN_RESTRICTED", 16},
      {"NOEULA", 17},
      {"2STEP", 18},
      {"BADPAYMENT", 19},
      {"2STEPERROR", 22},
      {"ALREADY", 6},
      {"PAYLIMIT", 28},
      {"NOTFOUND", 7},
      // Whole and case-sensitive: no prefix, no case folding, no padding.
      {"ok", 65535},
      {"OKAY", 65535},
      {"2STEPX", 65535},
      {" OK", 65535},
      {"", 65535},
      {"DONE", 65535},
      {"WRONG", 65535},
  };
  for (const auto &[word, status] : rows)
    EXPECT_EQ(json(std::string("{\"status\":\"") + word + "\"}"), status) << "word '" << word << "'";
}

TEST(KoSessionStatus, JsonRepliesThatAreNotUsable)
{
  EXPECT_EQ(json(""), 65535u);
  EXPECT_EQ(json("<html>502 Bad Gateway</html>"), 65535u);
  EXPECT_EQ(json("{\"result\":\"OK\"}"), 65535u);
  EXPECT_EQ(json("[\"OK\"]"), 65535u);

  KoParserVal root;
  EXPECT_EQ(KoSessionStatus::fromJson(bytes("{\"status\":\"OK\",\"nick\":\"ann\"}"), root), 0u);
  EXPECT_EQ(root.at("nick").s(), "ann");
}

TEST(KoSessionStatus, FrozenLoginWithBruteforceTextIsALockOut)
{
  KoParserVal root;
  ASSERT_EQ(KoSessionStatus::fromJson(bytes("{\"status\":\"FROZEN\",\"error\":\"Too many tries: Account bruteforce\"}"), root),
            11u);
  EXPECT_EQ(KoSessionStatus::refineLogin(11, root), 12u);
  EXPECT_EQ(KoSessionStatus::refineLogin(3, root), 3u);

  ASSERT_EQ(KoSessionStatus::fromJson(bytes("{\"status\":\"FROZEN\",\"error\":\"account bruteforce\"}"), root), 11u);
  EXPECT_EQ(KoSessionStatus::refineLogin(11, root), 11u);
}

TEST(KoSessionStatus, RawWords)
{
  using Raw = KoSessionStatus::Raw;
  struct Row
  {
    const char *body;
    Raw kind;
    Kovala2Status status;
  };
  const Row rows[] = {
      {"DONE", Raw::Done, 0},
      {"DONE12345", Raw::Done, 0},
      {"ERROR", Raw::Word, 65535},
      {"ERRORNESS", Raw::Word, 65535},
      {"LOGINERROR", Raw::Word, 3},
      {"WRONG", Raw::Word, 2},
      {"EMPTY", Raw::Word, 5},
      {"ALREADY", Raw::Word, 6},
      {"FORBIDDEN", Raw::Word, 8},
      {"FROZEN", Raw::Word, 11},
      {"NOITEM", Raw::Word, 5},
      // Versions and manifests are the text itself.
      {"1.0.4.27", Raw::Text, 0},
      {"", Raw::Text, 0},
      {"done", Raw::Text, 0},
      {" ERROR", Raw::Text, 0},
      {"ERRO", Raw::Text, 0},
      {"d3:kopd7:version5:1.2.3ee", Raw::Text, 0},
      {"OK", Raw::Text, 0},
  };
  for (const Row &r : rows)
  {
    const KoSessionStatus::RawReply reply = KoSessionStatus::fromRaw(bytes(r.body));
    EXPECT_EQ(reply.kind, r.kind) << "body '" << r.body << "'";
    EXPECT_EQ(reply.status, r.status) << "body '" << r.body << "'";
  }
}
