// Statistics and game data: the setter forms, the setter and reader
// replies, the stats object, and game data with status words, "DONE" and an
// empty body.
#include "koSessionTestKit.h"
#include "koStats.h"

using kotest::HttpReply;
using kotest::ResultLog;
using Fields = std::map<std::string, std::string>;

class KoSessionStats : public kotest::ServiceFixture
{
protected:
  void logIn() { session->onLogin("player", "Nick", "42", "tok-1", "", "en", 0); }
};

TEST_F(KoSessionStats, SetterForms)
{
  logIn();
  reply("/set_game_stats.php", HttpReply::text(200, "DONE"));
  reply("/set_user_stats.php", HttpReply::text(200, "DONE"));
  struct Row
  {
    const char *name;
    std::vector<Kovala2GameStatSet> records;
    Fields fields; // of the game form; the user form adds "token" and "user_id"
  };
  const Row rows[] = {
      {"increment",
       {{KOVALA2_STAT_INC, "kills", 3}},
       {{"title_id", "t1"}, {"vars[kills][act]", "inc"}, {"vars[kills][val]", "3"}}},
      {"set and decrement",
       {{KOVALA2_STAT_SET, "hp", -5}, {KOVALA2_STAT_DEC, "gold", INT64_MAX}},
       {{"title_id", "t1"},
        {"vars[gold][act]", "dec"},
        {"vars[gold][val]", "9223372036854775807"},
        {"vars[hp][act]", "set"},
        {"vars[hp][val]", "-5"}}},
      {"the later of one name wins",
       {{KOVALA2_STAT_INC, "kills", 1}, {KOVALA2_STAT_SET, "kills", 9}},
       {{"title_id", "t1"}, {"vars[kills][act]", "set"}, {"vars[kills][val]", "9"}}},
      {"names go in as they are",
       {{KOVALA2_STAT_INC, "a b&c", 1}},
       {{"title_id", "t1"}, {"vars[a b&c][act]", "inc"}, {"vars[a b&c][val]", "1"}}},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(session->setGameStatsSync("t1", row.records.data(), uint32_t(row.records.size())), 0u);
    EXPECT_EQ(lastFields("/set_game_stats.php"), row.fields);
    ASSERT_EQ(session->setUserStatsSync("t1", row.records.data(), uint32_t(row.records.size())), 0u);
    Fields user = row.fields;
    user["token"] = "tok-1";
    user["user_id"] = "42";
    EXPECT_EQ(lastFields("/set_user_stats.php"), user);
  }
}

TEST_F(KoSessionStats, BadRecordsAndLogin)
{
  const Kovala2GameStatSet good[] = {{KOVALA2_STAT_INC, "kills", 1}};
  const Kovala2GameStatSet bad[] = {{KOVALA2_STAT_INC, "kills", 1}, {Kovala2GameStatAction(7), "x", 1}};
  reply("/set_game_stats.php", HttpReply::text(200, "DONE"));
  EXPECT_EQ(session->setGameStatsSync("t1", good, 1), 0u) << "no login needed";
  EXPECT_EQ(session->setUserStatsSync("t1", good, 1), 4u);
  const char *names[] = {"kills"};
  IKovala2UserStats *stats = nullptr;
  EXPECT_EQ(session->getUserStatsSync("t1", names, 1, &stats), 4u);

  EXPECT_EQ(session->setGameStatsSync("t1", bad, 2), 2u);
  Kovala2AsyncCall call{nullptr, nullptr};
  EXPECT_EQ(session->setGameStatsAsync("t1", bad, 2, &call), 65535u);
  EXPECT_EQ(call.handle, nullptr);
  EXPECT_FALSE(session->running(GameStatsSetAction::actionId));
  EXPECT_EQ(session->setGameStatsSync("", good, 1), 2u);
  EXPECT_EQ(session->setGameStatsSync("t1", nullptr, 1), 2u);
  EXPECT_EQ(session->setGameStatsSync("t1", good, 0), 2u);
  EXPECT_EQ(session->setGameStatsAsync("t1", good, 1, nullptr), 2u);
  EXPECT_EQ(count("/set_game_stats.php"), 1u);
  EXPECT_EQ(count("/set_user_stats.php") + count("/get_user_stats.php"), 0u);
}

TEST_F(KoSessionStats, SetterReplies)
{
  logIn();
  const Kovala2GameStatSet one[] = {{KOVALA2_STAT_INC, "kills", 1}};
  const std::pair<std::string, Kovala2Status> replies[] = {
      {"DONE", 0},  {"DONE 17", 0}, {"LOGINERROR", 3}, {"FORBIDDEN here", 8},
      {"WRONG", 2}, {"OK", 65535},  {"", 65535},       {"done", 65535},
  };
  for (const auto &[body, status] : replies)
  {
    SCOPED_TRACE(body);
    reply("/set_user_stats.php", HttpReply::text(200, body));
    EXPECT_EQ(session->setUserStatsSync("t1", one, 1), status);
    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    ASSERT_EQ(session->setUserStatsAsync("t1", one, 1, &call), 0u);
    ASSERT_TRUE(results.waitCount(1, 10000));
    EXPECT_EQ(results.first().msg, 5u);
    EXPECT_EQ(results.first().status, status);
    EXPECT_FALSE(results.first().hasResult);
    ASSERT_TRUE(waitIdle(UserStatsSetAction::actionId));
  }
}

TEST_F(KoSessionStats, ReaderLines)
{
  logIn();
  const char *names[] = {"wins", "losses"};
  struct Row
  {
    const char *name;
    std::string body;
    Kovala2Status status;
    std::map<std::string, long> vars; // when a stats object comes back
    bool object;
  };
  const Row rows[] = {
      {"two lines", "wins=12\nlosses=abc\n", 0, {{"losses", 0}, {"wins", 12}}, true},
      {"numbers as far as they go",
       "a= -7x\r\nb=+3\nc=99999999999999999999\nnoequals\nd=-99999999999999999999",
       0,
       {{"a", -7}, {"b", 3}, {"c", INT64_MAX}, {"d", INT64_MIN}},
       true},
      {"empty", "", 0, {}, true},
      {"a status word", "EMPTY", 5, {}, false},
      {"done", "DONE", 0, {}, false},
      {"login error", "LOGINERROR\nwins=1", 3, {}, false},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.name);
    reply("/get_user_stats.php", HttpReply::text(200, row.body));
    IKovala2UserStats *stats = nullptr;
    ASSERT_EQ(session->getUserStatsSync("t1", names, 2, &stats), row.status);
    EXPECT_EQ(lastFields("/get_user_stats.php"),
              (Fields{{"title_id", "t1"}, {"token", "tok-1"}, {"user_id", "42"}, {"vars[0]", "wins"}, {"vars[1]", "losses"}}));
    ASSERT_EQ(stats != nullptr, row.object);
    if (!stats) continue;
    std::map<std::string, long> got;
    std::vector<Kovala2GameStatVar> vars(stats->count());
    ASSERT_TRUE(stats->getVars(vars.data(), uint32_t(vars.size())) || vars.empty());
    for (const Kovala2GameStatVar &v : vars)
    {
      got[v.name] = long(v.value);
      long value = 0;
      EXPECT_TRUE(stats->getVar(v.name, &value));
      EXPECT_EQ(value, long(v.value));
      EXPECT_TRUE(stats->varPresented(v.name));
    }
    EXPECT_EQ(got, row.vars);
    stats->free();
  }

  // Asynchronous, with the object's own queries.
  reply("/get_user_stats.php", HttpReply::text(200, "wins=12\nlosses=3"));
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->getUserStatsAsync("t1", names, 2, &call), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  EXPECT_EQ(results.first().msg, 6u);
  IKovala2UserStats *stats = results.first().as<IKovala2UserStats>();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->count(), 2u);
  EXPECT_FALSE(stats->varPresented("Wins"));
  EXPECT_FALSE(stats->varPresented(nullptr));
  long value = -1;
  EXPECT_FALSE(stats->getVar("Wins", &value));
  EXPECT_FALSE(stats->getVar("wins", nullptr));
  EXPECT_EQ(value, -1);
  Kovala2GameStatVar one[1] = {{nullptr, -1}};
  EXPECT_FALSE(stats->getVars(one, 1));
  EXPECT_EQ(one[0].name, nullptr) << "nothing written";
  Kovala2GameStatVar two[2];
  ASSERT_TRUE(stats->getVars(two, 2));
  EXPECT_STREQ(two[0].name, "losses");
  EXPECT_STREQ(two[1].name, "wins");

  const char *withEmpty[] = {"wins", ""};
  IKovala2UserStats *out = nullptr;
  EXPECT_EQ(session->getUserStatsSync("t1", withEmpty, 2, &out), 2u);
  EXPECT_EQ(session->getUserStatsSync("t1", names, 0, &out), 2u);
  EXPECT_EQ(session->getUserStatsSync("t1", names, 2, nullptr), 2u);
  EXPECT_EQ(session->getUserStatsAsync("", names, 2, &call), 2u);
}

// ---------------------------------------------------------------- game data

TEST_F(KoSessionStats, GameData)
{
  const std::string bytes("\x00\x01 data \xff\x00", 10);
  IKovala2Binary *const untouched = reinterpret_cast<IKovala2Binary *>(uintptr_t(0x1234));
  struct Row
  {
    const char *name;
    std::string body;
    Kovala2Status status;
    bool stored; // the caller's pointer was written
    bool data;
  };
  const Row rows[] = {
      {"bytes unchanged", bytes, 0, true, true},
      {"forbidden", "FORBIDDEN", 8, false, false},
      {"done", "DONE and more", 0, false, false},
      {"empty", "", 65535, true, false},
      {"text that looks like a word", "ERRORS.txt", 65535, false, false},
  };
  for (const Row &row : rows)
  {
    SCOPED_TRACE(row.name);
    reply("/get_title_data.php", HttpReply::text(200, row.body));
    IKovala2Binary *data = untouched;
    ASSERT_EQ(session->getGameDataSync("t9", &data), row.status);
    EXPECT_EQ(lastFields("/get_title_data.php"), (Fields{{"title_id", "t9"}}));
    if (!row.stored)
      EXPECT_EQ(data, untouched);
    else if (!row.data)
      EXPECT_EQ(data, nullptr);
    else
    {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string(data->data(), data->size()), row.body);
      data->free();
    }

    ResultLog results;
    Kovala2AsyncCall call{&results, nullptr};
    ASSERT_EQ(session->getGameDataAsync("t9", &call), 0u);
    ASSERT_TRUE(results.waitCount(1, 10000));
    EXPECT_EQ(results.first().msg, 7u);
    EXPECT_EQ(results.first().status, row.status);
    EXPECT_EQ(results.first().hasResult, row.data);
    if (row.data)
    {
      EXPECT_EQ(results.first().text, row.body);
    }
    ASSERT_TRUE(waitIdle(GameDataGetAction::actionId));
  }
  IKovala2Binary *data = nullptr;
  EXPECT_EQ(session->getGameDataSync("", &data), 2u);
  EXPECT_EQ(session->getGameDataSync(nullptr, &data), 2u);
  EXPECT_EQ(session->getGameDataSync("t9", nullptr), 2u);
  EXPECT_EQ(session->getGameDataAsync("t9", nullptr), 2u);
  EXPECT_EQ(session->getStateSync(), 0) << "no login was needed";
}
