// Item information: the reading of one item, the matching of several items
// to the guids asked for, and the forms of both requests.
#include "koItemInfo.h"
#include "koSessionTestKit.h"

using kotest::HttpReply;
using kotest::ResultLog;

class KoSessionItems : public kotest::ServiceFixture
{
};

TEST_F(KoSessionItems, OneItemReplies)
{
  struct Row
  {
    const char *name;
    std::string items; // the reply's "items" member, or a whole body when it does not start with '{'
    Kovala2Status status;
    const char *guid = "";
    float price = 0;
    uint32_t flags = 0;
  };
  const Row rows[] = {
      {"first key in byte order",
       "{\"B\":{\"title\":\"b\"},\"A\":{\"title\":\"Sword\",\"url\":\"https://shop/a\",\"short_desc\":\"sharp\","
       "\"price\":12.5,\"multi_purch\":true}}",
       0, "A", 12.5f, 1},
      {"a cent is no price", "{\"g\":{\"price\":0.01}}", 0, "g", 0, 0},
      {"just above a cent", "{\"g\":{\"price\":0.011}}", 0, "g", 0.011f, 0},
      {"price as text", "{\"g\":{\"price\":\"2.5\"}}", 0, "g", 2.5f, 0},
      {"negative price", "{\"g\":{\"price\":-3}}", 0, "g", 0, 0},
      {"no price", "{\"g\":{}}", 0, "g", 0, 0},
      {"multi as a number", "{\"g\":{\"multi_purch\":1}}", 0, "g", 0, 0},
      {"multi as text", "{\"g\":{\"multi_purch\":\"true\"}}", 0, "g", 0, 0},
      {"multi false", "{\"g\":{\"multi_purch\":false}}", 0, "g", 0, 0},
      {"empty items", "{}", 65535},
      {"items not a dictionary", "[1]", 65535},
      {"no items", "", 65535},
      {"no such item", "\"NOITEM\"", 5},
      {"not json", "<html>", 65535},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.name);
    std::string body;
    if (row.items.rfind("<", 0) == 0)
      body = row.items;
    else if (row.items.rfind("\"", 0) == 0)
      body = "{\"status\":" + row.items + "}";
    else
      body = "{\"status\":\"OK\"" + (row.items.empty() ? std::string() : ",\"items\":" + row.items) + "}";
    reply("/item_info.php", HttpReply::text(200, body));
    IKovala2ItemInfo *info = nullptr;
    ASSERT_EQ(session->getItemInfoSync("asked-for", &info), row.status);
    if (row.status)
    {
      EXPECT_EQ(info, nullptr);
      continue;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->getGuid(), row.guid) << "the reply's key, not the guid asked for";
    EXPECT_FLOAT_EQ(info->getPrice(), row.price);
    EXPECT_EQ(info->getFlags(), row.flags);
    if (std::string(row.guid) == "A")
    {
      EXPECT_STREQ(info->getTitle(), "Sword");
      EXPECT_STREQ(info->getUrl(), "https://shop/a");
      EXPECT_STREQ(info->getShortDesc(), "sharp");
    }
    else
      EXPECT_STREQ(info->getTitle(), "");
    info->free();
  }
}

TEST_F(KoSessionItems, TokenGoesAlongWhenThereIsOne)
{
  reply("/item_info.php", json("OK", "\"items\":{\"g\":{}}"));
  IKovala2ItemInfo *info = nullptr;
  IKovala2ItemsInfo *many = nullptr;
  const char *guids[] = {"g"};
  ASSERT_EQ(session->getItemInfoSync("g", &info), 0u);
  info->free();
  EXPECT_EQ(lastFields("/item_info.php"), (std::map<std::string, std::string>{{"guid", "g"}}));
  ASSERT_EQ(session->getMultiItemsInfoSync(guids, 1, &many), 0u);
  many->free();
  EXPECT_EQ(lastFields("/item_info.php"), (std::map<std::string, std::string>{{"guids[0]", "g"}, {"token", ""}}));

  session->onLogin("player", "Nick", "5", "tok-1", "", "en", 0);
  ASSERT_EQ(session->getItemInfoSync("g", &info), 0u);
  info->free();
  EXPECT_EQ(lastFields("/item_info.php"), (std::map<std::string, std::string>{{"guid", "g"}, {"token", "tok-1"}}));
}

TEST_F(KoSessionItems, SeveralItemsKeepTheSpellingAskedFor)
{
  reply("/item_info.php", json("OK", "\"items\":{\"aB\":{\"title\":\"x\",\"price\":3},\"zz\":{\"title\":\"z\"}}"));
  const char *guids[] = {"Ab", "AB", "cd", "Ab"};
  IKovala2ItemsInfo *many = nullptr;
  ASSERT_EQ(session->getMultiItemsInfoSync(guids, 4, &many), 0u);
  EXPECT_EQ(lastFields("/item_info.php"),
            (std::map<std::string, std::string>{{"guids[0]", "AB"}, {"guids[1]", "Ab"}, {"guids[2]", "cd"}, {"token", ""}}))
      << "each guid once, in byte order";
  ASSERT_EQ(many->getGuidsCount(), 2u) << "one reply key fills both spellings; cd and zz are absent";
  EXPECT_STREQ(many->getGuid(0), "AB");
  EXPECT_STREQ(many->getGuid(1), "Ab");
  EXPECT_EQ(many->getGuid(2), nullptr);
  ASSERT_NE(many->itemInfo("Ab"), nullptr);
  EXPECT_STREQ(many->itemInfo("Ab")->getGuid(), "Ab");
  EXPECT_STREQ(many->itemInfo("Ab")->getTitle(), "x");
  EXPECT_FLOAT_EQ(many->itemInfo("Ab")->getPrice(), 3);
  EXPECT_EQ(many->itemInfo("aB"), nullptr);
  EXPECT_EQ(many->itemInfo(nullptr), nullptr);
  many->free();

  // Nothing known, and not OK.
  reply("/item_info.php", json("OK", "\"items\":{}"));
  ASSERT_EQ(session->getMultiItemsInfoSync(guids, 1, &many), 0u);
  EXPECT_EQ(many->getGuidsCount(), 0u);
  EXPECT_EQ(many->getGuid(0), nullptr);
  many->free();
  many = nullptr;
  reply("/item_info.php", json("NOITEM"));
  EXPECT_EQ(session->getMultiItemsInfoSync(guids, 1, &many), 5u);
  EXPECT_EQ(many, nullptr);
}

TEST_F(KoSessionItems, AsyncFormsAndChecks)
{
  reply("/item_info.php", json("OK", "\"items\":{\"g\":{\"title\":\"t\"}}"));
  ResultLog results;
  Kovala2AsyncCall one{&results, nullptr}, many{&results, nullptr};
  const char *guids[] = {"G"};
  ASSERT_EQ(session->getItemInfoAsync("g", &one), 0u);
  ASSERT_EQ(session->getMultiItemsInfoAsync(guids, 1, &many), 0u);
  ASSERT_TRUE(results.waitCount(2, 10000));
  for (const ResultLog::Entry &e : results.all())
  {
    EXPECT_EQ(e.status, 0u);
    if (e.msg == KOVALA2_MSG_ITEM_INFO)
      EXPECT_STREQ(e.as<IKovala2ItemInfo>()->getTitle(), "t");
    else
    {
      EXPECT_EQ(e.msg, KOVALA2_MSG_MULTI_ITEMS_INFO);
      EXPECT_STREQ(e.as<IKovala2ItemsInfo>()->itemInfo("G")->getTitle(), "t");
    }
  }

  IKovala2ItemInfo *info = nullptr;
  IKovala2ItemsInfo *set = nullptr;
  const char *withEmpty[] = {"a", ""};
  const Kovala2Status refused[] = {
      session->getItemInfoSync("", &info),
      session->getItemInfoSync(nullptr, &info),
      session->getItemInfoSync("g", nullptr),
      session->getItemInfoAsync("g", nullptr),
      session->getMultiItemsInfoSync(guids, 0, &set),
      session->getMultiItemsInfoSync(nullptr, 1, &set),
      session->getMultiItemsInfoSync(withEmpty, 2, &set),
      session->getMultiItemsInfoSync(guids, 1, nullptr),
      session->getMultiItemsInfoAsync(guids, 1, nullptr),
  };
  for (size_t i = 0; i < std::size(refused); ++i) EXPECT_EQ(refused[i], 2u) << "call " << i;
  ASSERT_TRUE(waitIdle(ItemInfoAction::actionId));
  ASSERT_TRUE(waitIdle(MultiItemInfoAction::actionId));
  EXPECT_EQ(count("/item_info.php"), 2u);
}
