// The Steam client layer against the scripted stand-in of the client library:
// start-up without the library, with a client that does not start and with
// missing names; callback registration and dispatch; the session ticket,
// names and friends, achievements, the on-screen keyboard and the overlay.
#include "support/steamFixture.h"

#include <ioSys/dataBlock.h>
#include <startup/inpDevDrv.h>

#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{
// Copies the engine's string table into standard strings, which can be compared with a literal
// list and printed on failure.
std::vector<std::string> texts(const DynTab<SimpleString> &t)
{
  std::vector<std::string> out;
  for (const SimpleString &s : t) out.push_back(s.str());
  return out;
}

// Collects the keyboard's answers. Its address serves as the request's user data, so two objects
// stand for two independent callers.
struct ImeResult
{
  std::vector<std::string> log;
  // Static, so that it fits a plain function pointer; the object comes back through user_data and
  // has to outlive the request. Text "hello" with status 1 is logged as "hello 1".
  static void done(void *user_data, const char *text, int status)
  {
    ((ImeResult *)user_data)->log.push_back(std::string(text) + " " + std::to_string(status));
  }
};
} // namespace

// --- Start-up and shutdown ------------------------------------------------------------------

TEST_F(SteamTest, WithoutTheLibraryEveryOperationAnswersNothing)
{
  // An existing but empty folder, so the library cannot be found there and loading fails.
  testsupport::TempDir empty;
  steamapi::set_library_folder(empty.path.c_str());
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  steamapi::init(480);
  // withFmt looks for the format string as written in the code, while hasText looks in the
  // finished message with the name filled in.
  ASSERT_EQ(log.withFmt("Running NOT from steam - couldn't load library %s").size(), 1u);
  EXPECT_TRUE(log.hasText("Running NOT from steam - couldn't load library libsteam_api.so"));

  EXPECT_FALSE(steamapi::is_running());
  EXPECT_EQ(steamapi::get_my_id(), 0u);
  // An empty string and not null, so callers can use the result without a check.
  EXPECT_STREQ(steamapi::get_name_by_steamid(5), "");
  EXPECT_FALSE(steamapi::request_name_by_steamid(5));
  EXPECT_FALSE(steamapi::is_overlay_enabled());
  EXPECT_FALSE(steamapi::is_overlay_active());
  EXPECT_FALSE(HumanInput::isImeAvailable());
  DataBlock params;
  EXPECT_FALSE(steamapi::show_ime(params, &ImeResult::done, nullptr));
  // The starting -1 shows which outputs are written: the state becomes 2, meaning no ticket to be
  // had, and the size stays as it was.
  int state = -1, size = -1;
  char buf[16];
  steamapi::begin_auth();
  steamapi::get_auth_result(state, buf, sizeof(buf), size);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(size, -1);
  DynTab<SimpleString> friends;
  steamapi::get_friends(friends);
  EXPECT_EQ(friends.size(), 0);
  steamapi::init_achievements();
  EXPECT_FALSE(steamapi::unlock_achievement("A"));
  EXPECT_FALSE(steamapi::init_controller("launcher_steam_controller.vdf"));
  EXPECT_FALSE(steamapi::get_controller_state(0, nullptr, nullptr));
  EXPECT_EQ(steamapi::SteamUtils(), nullptr);
  EXPECT_FALSE(steamapi::SteamAPI_IsSteamRunning());
  // The calls from here to shutdown return nothing that could be checked. They have to come back
  // normally and leave the call list empty.
  steamapi::open_web("https://example.org/");
  steamapi::update();
  steamapi::end_auth();
  steamapi::shutdown();
  EXPECT_TRUE(script().calls.empty()) << "nothing reached the stand-in";
}

TEST_F(SteamTest, AClientThatDoesNotStartLeavesTheLibraryClosed)
{
  script().initOk = false;
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  steamapi::init(480);
  EXPECT_FALSE(steamapi::is_running());
  // This is a different message from the one for a library that could not be loaded, so the two
  // causes can be told apart in the log.
  EXPECT_EQ(log.withFmt("Running NOT from steam").size(), 1u);
  EXPECT_EQ(steamapi::SteamUtils(), nullptr) << "the library is closed again";

  // A client without a user is of no use either, and is shut down again.
  script() = SteamDoubleScript();
  // The client starts, but a user id of 0 means nobody is signed in.
  script().steamId = 0;
  steamapi::init(480);
  EXPECT_FALSE(steamapi::is_running());
  // Here the start had succeeded, so it needs its matching SteamAPI_Shutdown before the library is
  // closed.
  EXPECT_EQ(script().callsOf("SteamAPI_"), (std::vector<std::string>{"SteamAPI_Init", "SteamAPI_Shutdown"}));
  EXPECT_EQ(steamapi::SteamUtils(), nullptr);
}

TEST_F(SteamTest, StartRegistersTheHandlersAndShutdownUnregistersThemInReverse)
{
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  // The id passed in differs from the client's 480 on purpose, to show which of the two is kept.
  steamapi::init(1);
  ASSERT_TRUE(steamapi::is_running());
  EXPECT_TRUE(log.hasText("Running from steam - appId 480")) << "the id is the client's";
  EXPECT_EQ(steamapi::get_app_id(), 480u);
  EXPECT_EQ(steamapi::get_my_id(), 0x0110000100000042ull);
  EXPECT_STREQ(steamapi::get_my_name(), "tester");
  // The account number only: neither the whole id nor the name goes to the log.
  EXPECT_TRUE(log.hasText("Unique Steam ID 66"));
  for (const auto &l : log.lines())
  {
    EXPECT_EQ(l.text.find("tester"), std::string::npos) << l.text;
    // The whole id in decimal begins with these digits, so this also catches an id that was cut
    // short or joined to other text.
    EXPECT_EQ(l.text.find("76561"), std::string::npos) << l.text;
    EXPECT_EQ(l.text.find(std::to_string(0x0110000100000042ull)), std::string::npos) << l.text;
  }

  std::vector<int> ids;
  for (const auto &r : script().registered)
  {
    ids.push_back(r.id);
    // The id inside the callback object has to agree with the one it was registered under.
    EXPECT_EQ(r.cb->callbackId, r.id);
  }
  // The order matters as well, because shutdown is expected to walk the same list backwards.
  EXPECT_EQ(ids, (std::vector<int>{163, 304, 331, 714, 1101, 1102, 1103}));
  // The size is compared with a plain number and not with sizeof, so a changed field or packing in
  // the callback's structure shows up here. Entry 6 is callback 1103 and entry 0 is 163.
  EXPECT_EQ(script().registered[6].cb->GetCallbackSizeBytes(), 148);
  EXPECT_EQ(script().registered[0].cb->GetCallbackSizeBytes(), 8);
  EXPECT_TRUE(HumanInput::isImeAvailable());

  steamapi::shutdown();
  EXPECT_EQ(script().unregistered, (std::vector<int>{1103, 1102, 1101, 714, 331, 304, 163}));
  EXPECT_TRUE(script().registered.empty());
  // The handlers are unregistered while the client is still up; SteamAPI_Shutdown comes last.
  EXPECT_EQ(script().calls.back(), "SteamAPI_Shutdown");
  EXPECT_FALSE(steamapi::is_running());
  EXPECT_FALSE(HumanInput::isImeAvailable());
  EXPECT_EQ(steamapi::get_app_id(), 480u) << "the id and the name stay";
  EXPECT_STREQ(steamapi::get_my_name(), "tester");
  // Shutting down a layer that is already down has to be accepted.
  steamapi::shutdown();
}

TEST_F(SteamTest, MissingNamesSwitchTheirFeaturesOff)
{
  // The bare stand-in has no callback registration and no friends, stats or controller.
  steamapi::set_library_folder(STEAM_DOUBLE_BARE_DIR);
  steamapi::init(480);
  // Missing names do not count as a failed start: the layer runs, and just the features that need
  // them answer with false, null or an empty string.
  ASSERT_TRUE(steamapi::is_running());
  EXPECT_EQ(steamapi::SteamFriends(), nullptr);
  EXPECT_STREQ(steamapi::get_my_name(), "");
  EXPECT_STREQ(steamapi::get_name_by_steamid(5), "");
  EXPECT_FALSE(steamapi::request_name_by_steamid(5));
  steamapi::open_web("https://example.org/");
  steamapi::init_achievements();
  EXPECT_FALSE(steamapi::unlock_achievement("A"));
  EXPECT_FALSE(steamapi::init_controller("launcher_steam_controller.vdf"));
  // Dispatch has to cope with handlers that could not be registered.
  steamapi::update();
  steamapi::shutdown();
  EXPECT_FALSE(steamapi::is_running());

  // Accessors that answer null in the full library.
  steamapi::set_library_folder(STEAM_DOUBLE_FULL_DIR);
  // Here the accessors exist but return null, which is a separate case from a name that cannot be
  // found in the library.
  script().noUtils = script().noStats = true;
  steamapi::init(480);
  ASSERT_TRUE(steamapi::is_running());
  // The 480 given to init is not used as a fallback when the client cannot be asked.
  EXPECT_EQ(steamapi::get_app_id(), 0u);
  EXPECT_FALSE(steamapi::is_overlay_enabled());
  steamapi::set_overlay_notification_position(steamapi::NOTIFY_BOTTOM_LEFT);
  DataBlock params;
  ImeResult r;
  EXPECT_FALSE(steamapi::show_ime(params, &ImeResult::done, &r));
  steamapi::init_achievements();
  EXPECT_FALSE(steamapi::unlock_achievement("A"));
  EXPECT_FALSE(steamapi::is_achievement_unlocked("A"));
}

// --- Session ticket -------------------------------------------------------------------------

TEST_F(SteamTest, TicketWaitsForItsResponse)
{
  start();
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  steamapi::begin_auth();
  // 4096 is the size of the layer's own ticket buffer, which limits how large a ticket can be.
  EXPECT_EQ(script().calls, (std::vector<std::string>{"GetAuthSessionTicket 4096"}));
  EXPECT_TRUE(log.hasText("GetAuthSessionTicket returned 7"));
  int state = -1, size = -1;
  uint8_t buf[64] = {};
  steamapi::get_auth_result(state, buf, sizeof(buf), size);
  // State 0 means that a ticket was requested and its response has not arrived yet.
  EXPECT_EQ(state, 0);

  // A response for another ticket changes nothing.
  script().post(GetAuthSessionTicketResponse_t{8, 1});
  // post puts the response in a queue; the handler runs during update, so no state changes before
  // this call.
  steamapi::update();
  steamapi::get_auth_result(state, buf, sizeof(buf), size);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(size, -1);

  // The handle matches the 7 from begin_auth and result 1 is success, so the ticket becomes
  // available.
  script().post(GetAuthSessionTicketResponse_t{7, 1});
  steamapi::update();
  EXPECT_TRUE(log.hasText("GetAuthSessionTicketResponse : hTicket 7, result 1"));
  EXPECT_TRUE(log.hasText("Ticket received, sz = 16"));
  steamapi::get_auth_result(state, buf, sizeof(buf), size);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(size, 16);
  EXPECT_EQ(buf[0], 0);
  // The scripted ticket holds 0, 1, 2 and so on up to 15, so the first and last bytes prove the
  // whole range. The zero after them shows that nothing was written past the 16 bytes.
  EXPECT_EQ(buf[15], 15);
  EXPECT_EQ(buf[16], 0);

  // A later failure response no longer counts.
  script().post(GetAuthSessionTicketResponse_t{7, 5});
  steamapi::update();
  // A buffer too small for the ticket: state 2 and nothing copied.
  uint8_t small[8];
  // A fill value that differs from the ticket's first byte, 0, so even a partial copy would be
  // seen.
  memset(small, 0xEE, sizeof(small));
  size = -1;
  steamapi::get_auth_result(state, small, sizeof(small), size);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(small[0], 0xEE);

  steamapi::end_auth();
  // Ending the session gives the handle back to the client.
  EXPECT_EQ(script().calls.back(), "CancelAuthSessionTicket 7");
}

TEST_F(SteamTest, TicketFailures)
{
  start();
  int state = -1, size = -1;
  uint8_t buf[64];
  // Handle 0 means that the client issued no ticket, so the state is 2 at once, without waiting
  // for a response.
  script().ticketHandle = 0;
  steamapi::begin_auth();
  steamapi::get_auth_result(state, buf, sizeof(buf), size);
  EXPECT_EQ(state, 2) << "no handle: no ticket";

  script().ticketHandle = 9;
  // A failed attempt does not block the next one: begin_auth starts over with the new handle.
  steamapi::begin_auth();
  // The handle matches but the result is not 1, so the ticket counts as failed.
  script().post(GetAuthSessionTicketResponse_t{9, 2});
  steamapi::update();
  steamapi::get_auth_result(state, buf, sizeof(buf), size);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(size, -1);

  // A size past the ticket's buffer is not copied, however big the caller's buffer.
  script().ticketHandle = 10;
  // 5000 is more than the 4096 bytes of the ticket buffer but less than the caller's 8192.
  // Checking against the caller's size alone would read past the end of the ticket buffer.
  script().ticketSizeReported = 5000;
  steamapi::begin_auth();
  script().post(GetAuthSessionTicketResponse_t{10, 1});
  steamapi::update();
  std::vector<uint8_t> big(8192);
  steamapi::get_auth_result(state, big.data(), (int)big.size(), size);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(size, -1);
}

// --- Names and friends ------------------------------------------------------------------------

TEST_F(SteamTest, NameRequestIsPendingUntilItsPersonaStateArrives)
{
  start();
  EXPECT_TRUE(steamapi::request_name_by_steamid(5));
  // While the answer is outstanding a repeated question returns true without sending a second
  // request.
  EXPECT_TRUE(steamapi::request_name_by_steamid(5));
  EXPECT_EQ(script().callsOf("RequestUserInformation").size(), 1u);
  script().post(PersonaStateChange_t{6, 0});
  steamapi::update();
  EXPECT_TRUE(steamapi::request_name_by_steamid(5)) << "another user's answer";
  script().post(PersonaStateChange_t{5, 0});
  steamapi::update();
  // True means wait, false means there is nothing to wait for. The false uses up the answer, so
  // the next call sends a new request.
  EXPECT_FALSE(steamapi::request_name_by_steamid(5)) << "answered: false once";
  EXPECT_TRUE(steamapi::request_name_by_steamid(5)) << "then anew";
  EXPECT_EQ(script().callsOf("RequestUserInformation"),
            (std::vector<std::string>{"RequestUserInformation 5 1", "RequestUserInformation 5 1"}));

  // The client reports that no request was needed because it has the data, so nothing becomes
  // pending and the name can be read right away.
  script().requestUserInfo = false;
  EXPECT_FALSE(steamapi::request_name_by_steamid(7)) << "a name already known";
  EXPECT_FALSE(steamapi::request_name_by_steamid(0));
  EXPECT_STREQ(steamapi::get_name_by_steamid(7), "friend");
}

TEST_F(SteamTest, FriendsAreAppendedAsDecimalIds)
{
  start();
  // The first id does not fit in 32 bits, so it would come out wrong if it were cut on the way to
  // text.
  script().friends = {76561198000000001ull, 2};
  DynTab<SimpleString> out;
  // An entry that is already there shows that the list is added to and not cleared.
  out.push_back(SimpleString("kept"));
  steamapi::get_friends(out);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"kept", "76561198000000001", "2"}));
  // The 4 selects regular friends. Count and index have to use the same flag, because the index
  // counts within the list that the flag selects.
  EXPECT_EQ(script().calls[0], "GetFriendCount 4");
  EXPECT_EQ(script().calls[1], "GetFriendByIndex 0 4");
}

// --- Achievements --------------------------------------------------------------------------------

TEST_F(SteamTest, AchievementsQueuedBeforeTheStatsAreStoredOnceByTheNextUpdate)
{
  start();
  steamapi::init_achievements();
  EXPECT_EQ(script().calls, (std::vector<std::string>{"RequestCurrentStats"}));
  // True means accepted: the achievement waits in the queue, and nothing has been sent to the
  // client so far.
  EXPECT_TRUE(steamapi::unlock_achievement("A"));
  EXPECT_TRUE(steamapi::unlock_achievement("B"));
  EXPECT_FALSE(steamapi::is_achievement_list_received());
  EXPECT_FALSE(steamapi::is_achievement_unlocked("A"));
  // The result is a success, so the game id 123 is the one reason to ignore this record.
  script().post(UserStatsReceived_t{123, 1, 0});
  steamapi::update();
  EXPECT_FALSE(steamapi::is_achievement_list_received()) << "another game's stats";
  EXPECT_EQ(script().callsOf("SetAchievement").size(), 0u);

  script().calls.clear();
  script().post(UserStatsReceived_t{480, 1, 0});
  steamapi::update();
  EXPECT_TRUE(steamapi::is_achievement_list_received());
  // The queue is sent in the order of the unlocks and followed by a single StoreStats for all of
  // them.
  EXPECT_EQ(script().calls, (std::vector<std::string>{"SetAchievement A", "SetAchievement B", "StoreStats"}));
  steamapi::update();
  EXPECT_EQ(script().calls.size(), 3u) << "stored once";

  // With the stats in, an unlock is set and stored at once; its result is the store's.
  script().calls.clear();
  EXPECT_TRUE(steamapi::unlock_achievement("C"));
  script().storeStatsOk = false;
  // The achievement has been set by then; the false tells that storing it did not work.
  EXPECT_FALSE(steamapi::unlock_achievement("D"));
  EXPECT_EQ(script().calls, (std::vector<std::string>{"SetAchievement C", "StoreStats", "SetAchievement D", "StoreStats"}));
  script().achieved = true;
  EXPECT_TRUE(steamapi::is_achievement_unlocked("C"));

  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  UserAchievementStored_t rec = {};
  rec.gameId = 480;
  // The name fills all 128 bytes, so the handler has to stop at the array's size instead of
  // looking for a zero.
  memset(rec.achievementName, 'x', sizeof(rec.achievementName)); // no terminator
  script().post(rec);
  script().post(UserStatsStored_t{480, 3});
  steamapi::update();
  EXPECT_TRUE(log.hasText("Steam: got achievment: " + std::string(128, 'x')));
  // The result code is part of the message: 3 here, where 1 would be success.
  EXPECT_TRUE(log.hasText("Steam: StatsStored - failed, 3\n"));
}

TEST_F(SteamTest, AchievementsWithoutStats)
{
  start();
  // Without init_achievements no stats are on their way, so queueing the unlock would leave it
  // waiting for nothing.
  EXPECT_FALSE(steamapi::unlock_achievement("A")) << "stats never requested";
  // Without a logged-on user the stats are not even requested, and the call list stays empty.
  script().loggedOn = false;
  steamapi::init_achievements();
  EXPECT_TRUE(script().calls.empty());
  EXPECT_FALSE(steamapi::unlock_achievement("A"));

  script().loggedOn = true;
  steamapi::init_achievements();
  // The game id is right but result 2 is a failure, so the list does not count as received.
  script().post(UserStatsReceived_t{480, 2, 0});
  steamapi::update();
  EXPECT_FALSE(steamapi::is_achievement_list_received());
  EXPECT_FALSE(steamapi::unlock_achievement("A")) << "the request failed: nothing to wait for";
}

// --- On-screen keyboard ----------------------------------------------------------------------------

TEST_F(SteamTest, KeyboardStartsOnceAndIsCancelledByItsUserData)
{
  start();
  testsupport::LogRecorder log({LOGLEVEL_WARN});
  DataBlock params;
  params.setBool("optPassw", true);
  params.setStr("hint", "Name");
  params.setInt("maxChars", 20);
  ImeResult a, b;
  EXPECT_TRUE(HumanInput::showScreenKeyboard_IME(params, &ImeResult::done, &a));
  // The entry reads password mode, multi-line flag, hint and maximum length, here 1, 0, Name and
  // 20.
  EXPECT_EQ(script().calls, (std::vector<std::string>{"ShowGamepadTextInput 1 0 Name 20"}));
  // The second start answers true although it opens nothing. The keyboard still belongs to a, and
  // b will not be told about it.
  EXPECT_TRUE(steamapi::show_ime(params, &ImeResult::done, &b));
  EXPECT_EQ(log.withFmt("IME double start prevented").size(), 1u);
  EXPECT_EQ(script().calls.size(), 1u);

  DataBlock empty;
  // An empty block with no callback asks for cancellation. The user data has to match the pending
  // request, so one caller cannot cancel another's input.
  EXPECT_FALSE(steamapi::show_ime(empty, nullptr, &b)) << "not b's request";
  EXPECT_TRUE(steamapi::show_ime(empty, nullptr, &a));
  // The keyboard may still report its dismissal after the cancellation; by then there is no
  // request left to answer.
  script().post(GamepadTextInputDismissed_t{true, 3});
  steamapi::update();
  EXPECT_TRUE(a.log.empty()) << "cancelled: nobody is told";

  // Defaults: normal single-line input of at most 512 characters.
  DataBlock plain;
  plain.setBool("optMultiLine", true);
  EXPECT_TRUE(steamapi::show_ime(plain, &ImeResult::done, &b));
  // The two spaces enclose an empty hint. No limit was given, so 512 is used.
  EXPECT_EQ(script().calls.back(), "ShowGamepadTextInput 0 1  512");
}

TEST_F(SteamTest, KeyboardDismissalSubmittedOrNot)
{
  start();
  DataBlock params;
  params.setStr("hint", "h");
  ImeResult r;
  // Status 1 stands for submitted text and -1 for a closed keyboard. A failed read keeps status 1
  // but passes an empty text.
  struct Case
  {
    bool submitted;
    uint32_t length;
    bool readOk;
    std::string expect;
  } cases[] = {
      {true, 5, true, "hello 1"},
      {true, 0, true, " 1"},   // an empty text is still a submitted one
      {true, 5, false, " 1"},  // the read failed: empty text
      {false, 5, true, " -1"}, // closed without submitting
  };
  for (const Case &c : cases)
  {
    r.log.clear();
    script().enteredText = c.length ? "hello" : "";
    script().enteredTextOk = c.readOk;
    // The request of the previous row must have been finished by its dismissal, otherwise this
    // start would be taken for a double one and open nothing.
    ASSERT_TRUE(steamapi::show_ime(params, &ImeResult::done, &r));
    script().post(GamepadTextInputDismissed_t{c.submitted, c.length});
    steamapi::update();
    EXPECT_EQ(r.log, std::vector<std::string>{c.expect}) << c.expect;
  }
  // The first row announces 5 characters, and one more is requested for the terminating zero.
  EXPECT_EQ(script().callsOf("GetEnteredGamepadTextInput")[0], "GetEnteredGamepadTextInput 6");
  // A dismissal with no request pending reaches nobody.
  r.log.clear();
  // The last row's dismissal used up its request, so this one finds nobody waiting.
  script().post(GamepadTextInputDismissed_t{true, 5});
  steamapi::update();
  EXPECT_TRUE(r.log.empty());
}

TEST_F(SteamTest, KeyboardThatDoesNotOpenIsNotHeld)
{
  start();
  testsupport::LogRecorder log({LOGLEVEL_WARN});
  DataBlock params;
  ImeResult r;
  script().textInputOpens = false;
  // A request whose keyboard did not open must be forgotten at once, because no dismissal will
  // come to clear it.
  EXPECT_FALSE(steamapi::show_ime(params, &ImeResult::done, &r));
  script().textInputOpens = true;
  EXPECT_TRUE(steamapi::show_ime(params, &ImeResult::done, &r)) << "opens now, no double start";
  EXPECT_TRUE(log.withFmt("IME double start prevented").empty());
  // Both attempts reached the client, so the second was a real start and not the quiet true of a
  // double start.
  EXPECT_EQ(script().callsOf("ShowGamepadTextInput").size(), 2u);
}

TEST_F(SteamTest, BigPictureOpensTheSettingsFirst)
{
  start();
  DataBlock params;
  ImeResult r;
  struct Env
  {
    const char *value;
    bool bigPicture;
  } envs[] = {{"", false}, {"0", false}, {"01", false}, {"1", true}};
  for (const Env &e : envs)
  {
    setenv("SteamTenfoot", e.value, 1);
    EXPECT_EQ(steamapi::is_big_picture_active(), e.bigPicture) << e.value;
  }
  // The first call opens the overlay's settings page and returns false, so the caller has to ask
  // again. The second call then opens the keyboard.
  EXPECT_FALSE(steamapi::show_ime(params, &ImeResult::done, &r));
  EXPECT_EQ(script().calls, (std::vector<std::string>{"ActivateGameOverlay Settings"}));
  EXPECT_TRUE(steamapi::show_ime(params, &ImeResult::done, &r));
  EXPECT_EQ(script().calls.back(), "ShowGamepadTextInput 0 0  512");
  // The variable belongs to the whole process and would otherwise stay set for later tests. A
  // missing variable also counts as off.
  unsetenv("SteamTenfoot");
  EXPECT_FALSE(steamapi::is_big_picture_active());
}

// --- Overlay and pages -------------------------------------------------------------------------------

TEST_F(SteamTest, OverlayCornerStateAndPages)
{
  start();
  // Each pair is the value passed in and the value the client receives. The four known corners go
  // through unchanged; 7 and -1 are outside the range and become 3.
  const int corners[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {-1, 3}};
  for (const auto &c : corners)
  {
    steamapi::set_overlay_notification_position((steamapi::OverlayNotificationPosition)c[0]);
    EXPECT_EQ(script().calls.back(), "SetOverlayNotificationPosition " + std::to_string(c[1])) << c[0];
  }
  EXPECT_TRUE(steamapi::is_overlay_enabled());
  EXPECT_FALSE(steamapi::is_overlay_active());
  // The flag follows the client's messages: 1 when the overlay opens and 0 when it closes. Being
  // enabled is a separate question and is already true before.
  script().post(GameOverlayActivated_t{1});
  steamapi::update();
  EXPECT_TRUE(steamapi::is_overlay_active());
  script().post(GameOverlayActivated_t{0});
  steamapi::update();
  EXPECT_FALSE(steamapi::is_overlay_active());

  script().calls.clear();
  testsupport::LogRecorder log({LOGLEVEL_WARN});
  // The scheme has to be http or https as a whole, in upper or lower case. HTTPS passes, while
  // httpx is dropped although it begins with http.
  for (const char *url : {"http://a.example/", "https://b.example/x?y", "HTTPS://c.example/", "file:///etc/passwd",
                          "javascript:alert(1)", "httpx://d.example/", ""})
    steamapi::open_web(url);
  EXPECT_EQ(script().calls, (std::vector<std::string>{"ActivateGameOverlayToWebPage http://a.example/",
                                                      "ActivateGameOverlayToWebPage https://b.example/x?y",
                                                      "ActivateGameOverlayToWebPage HTTPS://c.example/"}));
  // Seven addresses go in and three are opened; file, javascript, httpx and the empty one make
  // four warnings.
  EXPECT_EQ(log.lines().size(), 4u) << "each dropped URL is logged";
}
