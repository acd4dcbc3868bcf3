// The news feed end to end: "get_news" against the test kit's news listener
// over TLS, its CA handed to the launcher through config.blk, and the reply
// put into a headless scene as the GUI host does in its frame.
#include "natives.h"

#include <app.h>
#include <fakeServices.h>
#include "../../gui/tests/guiSceneFixture.h"
#include <launcherFolder.h>
#include <sceneChanges.h>

#include <zaGUI/renderElem.h>
#include <zaGUI/zar_guiApi.h>

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <testSupport/logRecorder.h>
#include <testSupport/pollUntil.h>
#include <util/delayedActions.h>

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

using launchertest::element_prop;
using launchertest::find_element;

namespace
{
const char PAGE[] = "newsSpinner { id:t=\"newsSpinner\"; display:t=\"show\" }\n"
                    "moreNewsLink { id:t=\"moreNewsLink\"; display:t=\"hide\" }\n"
                    "news { id:t=\"news\"; old { id:t=\"old\" } }\n";

std::string item(int n, const std::string &extra = "")
{
  const std::string id = "news_item_" + std::to_string(n);
  return id + " { id:t=\"" + id + "\"; a { link:t=\"https://example.org/" + std::to_string(n) + "\"" + extra +
         " }\n  b { text:t=\"t\" } }\n";
}

class NewsNatives : public guitest::GuiScene
{
protected:
  void SetUp() override
  {
    init_main_thread_id();
    app::stop_evt.reset();
    folder.asset("app_properties.blk", "appId:t=\"launcher\"\n");
    folder.asset("main.csv", "id;English\n");
    folder.put("certs/news.pem", svc.caPem());
    folder.put("config.blk", "services{\n  caCertificate{ host:t=\"127.0.0.1\"; file:t=\"certs/news.pem\"; }\n}\n");
    const char *args[] = {"launcher"};
    KoConfig cmd;
    cmd.parseCommandLine(args, 1, 1);
    ASSERT_TRUE(app::init(cmd));
    app::watchdog_enable(false);

    GuiScene::SetUp(); // the module's helpers work on its scene
    load(PAGE);
  }
  void TearDown() override
  {
    app::stop_evt.set();
    app::shutdown(false);
    app::stop_evt.reset();
    GuiScene::TearDown();
  }

  // One frame of the main thread: the delayed actions bring the reply in.
  void frame()
  {
    perform_delayed_actions();
    launchertest::apply_scene_changes(*scene);
  }
  bool spinnerHidden()
  {
    frame();
    const char *d = element_prop(find_element(scene->getRoot(), "newsSpinner"), "display");
    return d && std::string(d) == "hide";
  }
  std::vector<std::string> newsIds()
  {
    std::vector<std::string> out;
    for (zagui::Object *c : find_element(scene->getRoot(), "news")->child)
    {
      const char *id = c->props.getProp(zagui::PROPID_ID);
      out.push_back(id ? id : "?");
    }
    return out;
  }
  // The client's log line telling how the request for `path` ended.
  bool ended(const std::string &path, const std::string &outcome)
  {
    return testsupport::poll_until(
        [&]
        {
          for (const auto &l : log.lines())
            if (l.text.find("127.0.0.1:" + std::to_string(svc.newsPort()) + path) != std::string::npos &&
                l.text.find(outcome) != std::string::npos)
              return true;
          return false;
        },
        20000);
  }
  // Frames for a while in which nothing may change: what a dropped reply leaves. The spinner
  // staying up is the expected outcome, so the wait's result is not a verdict.
  void framesAfterTheReply()
  {
    (void)testsupport::poll_until([&] { return spinnerHidden(); }, 300);
  }

  launchertest::LauncherFolder folder;
  launchertest::FakeServices svc{folder.path()};
  testsupport::LogRecorder log;
};
} // namespace

TEST_F(NewsNatives, ReplyGoesInFrontWithItsLinkIds)
{
  svc.newsReply("/news", 200, item(1, "; on_click:t=\"news_open\"") + item(2, "; on_click:t=\"exit_application\""));
  natives::getNews(svc.newsUrl("/news").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until([&] { return spinnerHidden(); }, 20000));
  EXPECT_STREQ(element_prop(find_element(scene->getRoot(), "moreNewsLink"), "display"), "yes");
  EXPECT_EQ(newsIds(), (std::vector<std::string>{"news_item_1", "news_item_2", "old"}));
  zagui::Object *first = find_element(scene->getRoot(), "news_item_1"), *second = find_element(scene->getRoot(), "news_item_2");
  ASSERT_EQ(first->child.size(), 2u);
  EXPECT_STREQ(first->child[0]->props.getProp(zagui::PROPID_ID), "news_link_1");
  EXPECT_EQ(first->child[1]->props.getProp(zagui::PROPID_ID), nullptr) << "no link, no id";
  EXPECT_STREQ(second->child[0]->props.getProp(zagui::PROPID_ID), "news_link_2");
  // The news page's own handler stays; one naming any other function goes.
  EXPECT_STREQ(element_prop(first->child[0], "on_click"), "news_open");
  EXPECT_EQ(element_prop(second->child[0], "on_click"), nullptr);
}

TEST_F(NewsNatives, AnEmptyReplyStillEndsTheWait)
{
  svc.newsReply("/news", 200, "");
  natives::getNews(svc.newsUrl("/news").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until([&] { return spinnerHidden(); }, 20000));
  EXPECT_STREQ(element_prop(find_element(scene->getRoot(), "moreNewsLink"), "display"), "yes");
  EXPECT_EQ(newsIds(), (std::vector<std::string>{"old"}));
}

TEST_F(NewsNatives, AnotherReplyReplacesTheItemsOfTheFirst)
{
  svc.newsReply("/first", 200, item(1) + item(2));
  svc.newsReply("/second", 200, item(3));
  natives::getNews(svc.newsUrl("/first").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until([&] { return spinnerHidden(); }, 20000));
  natives::getNews(svc.newsUrl("/second").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until(
      [&]
      {
        frame();
        return newsIds() == std::vector<std::string>{"news_item_3", "old"};
      },
      20000))
      << testing::PrintToString(newsIds());
}

// A reply's own top-level values are no items: they never rename, show,
// hide or restyle the element, so the next reply still finds it.
TEST_F(NewsNatives, AReplyCannotChangeItsContainer)
{
  svc.newsReply("/first", 200, "id:t=\"elsewhere\"; display:t=\"hide\"; class:t=\"x\"; style:t=\"color:#f00;\"\n" + item(1));
  svc.newsReply("/second", 200, "id:t=\"newsSpinner\"\n" + item(2));
  natives::getNews(svc.newsUrl("/first").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until([&] { return spinnerHidden(); }, 20000));
  zagui::Object *news = find_element(scene->getRoot(), "news");
  ASSERT_TRUE(news);
  EXPECT_EQ(find_element(scene->getRoot(), "elsewhere"), nullptr);
  for (const char *name : {"display", "class", "style"}) EXPECT_EQ(element_prop(news, name), nullptr) << name;
  EXPECT_EQ(newsIds(), (std::vector<std::string>{"news_item_1", "old"}));
  natives::getNews(svc.newsUrl("/second").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until(
      [&]
      {
        frame();
        return newsIds() == std::vector<std::string>{"news_item_2", "old"};
      },
      20000))
      << testing::PrintToString(newsIds());
  EXPECT_STREQ(news->props.getProp(zagui::PROPID_ID), "news");
}

TEST_F(NewsNatives, AReplyOvertakenByANewerOneIsDropped)
{
  svc.newsReply("/slow", 200, item(1));
  svc.newsReply("/fast", 200, item(2));
  svc.holdNews("/slow", true);
  natives::getNews(svc.newsUrl("/slow").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until([&] { return svc.count("/slow") == 1; }, 20000));
  natives::getNews(svc.newsUrl("/fast").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until([&] { return spinnerHidden(); }, 20000));
  svc.holdNews("/slow", false);
  ASSERT_TRUE(ended("/slow", "loaded with HTTP status code 200"));
  framesAfterTheReply();
  EXPECT_EQ(newsIds(), (std::vector<std::string>{"news_item_2", "old"}));
}

// Failed or refused requests leave the page as it was: spinner shown, link
// hidden, the old content alone.
TEST_F(NewsNatives, FailedRequestsChangeNothing)
{
  launchertest::FakeServices stranger(folder.path()); // its CA is not the registered one
  svc.newsReply("/missing", 404, "");
  stranger.newsReply("/news", 200, item(1));
  natives::getNews(svc.newsUrl("/missing").c_str(), "news");
  ASSERT_TRUE(ended("/missing", "loaded with HTTP status code 404"));
  natives::getNews(stranger.newsUrl("/news").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until(
      [&]
      {
        for (const auto &l : log.lines())
          if (l.text.find("Couldn't send request to") != std::string::npos &&
              l.text.find(std::to_string(stranger.newsPort())) != std::string::npos)
            return true;
        return false;
      },
      20000));
  natives::getNews(("http://127.0.0.1:" + std::to_string(svc.port()) + "/news").c_str(), "news");
  EXPECT_EQ(log.withFmt("get_news: refused \"%s\": news come over https only").size(), 1u);
  framesAfterTheReply();
  EXPECT_STREQ(element_prop(find_element(scene->getRoot(), "newsSpinner"), "display"), "show");
  EXPECT_STREQ(element_prop(find_element(scene->getRoot(), "moreNewsLink"), "display"), "hide");
  EXPECT_EQ(newsIds(), (std::vector<std::string>{"old"}));
}

TEST_F(NewsNatives, AReplyAfterTheStopEventDoesNothing)
{
  svc.newsReply("/late", 200, item(1));
  svc.holdNews("/late", true);
  natives::getNews(svc.newsUrl("/late").c_str(), "news");
  ASSERT_TRUE(testsupport::poll_until([&] { return svc.count("/late") == 1; }, 20000));
  app::stop_evt.set();
  svc.holdNews("/late", false);
  ASSERT_TRUE(ended("/late", "loaded with HTTP status code 200"));
  framesAfterTheReply();
  EXPECT_STREQ(element_prop(find_element(scene->getRoot(), "newsSpinner"), "display"), "show");
  EXPECT_EQ(newsIds(), (std::vector<std::string>{"old"}));
  // A request made once the stop event is set skips itself: the server never sees it.
  natives::getNews(svc.newsUrl("/skipped").c_str(), "news");
  framesAfterTheReply();
  EXPECT_EQ(svc.count("/skipped"), 0u);
}

// The reply is data: no file it names is read, and only "news_" handlers stay.
TEST_F(NewsNatives, RepliesKeepOnlyTheNewsHandlers)
{
  DataBlock blk;
  const std::string reply = "news_item_1 { on_click:t=\"news_open\"; on_change:t=\"quit\"; include \"secret.blk\"\n"
                            "  a { link:t=\"https://x\"; on_click:t=\"exit_application\"; } }\n";
  ASSERT_TRUE(natives::sanitize_news(reply.c_str(), int(reply.size()), blk));
  const DataBlock *news = blk.getBlockByName("news_item_1");
  ASSERT_TRUE(news);
  EXPECT_STREQ(news->getStr("on_click", ""), "news_open");
  EXPECT_STREQ(news->getStr("newsReply", ""), "yes");
  EXPECT_LT(news->findParam("on_change"), 0);
  EXPECT_LT(news->findParam("@include"), 0);
  ASSERT_TRUE(news->getBlockByName("a"));
  EXPECT_LT(news->getBlockByName("a")->findParam("on_click"), 0);
  EXPECT_STREQ(news->getBlockByName("a")->getStr("link", ""), "https://x");

  // Comments are no content: written out again, their text could close
  // them and leave an include behind.
  for (const char *comment : {"news_item_1 { \"@commentC\":t=\"*/~ninclude ~\"secret.blk~\"~n/*\" }\n",
                              "news_item_1 { \"@commentCPP\":t=\"~ninclude ~\"secret.blk~\"\" }\n"})
  {
    ASSERT_TRUE(natives::sanitize_news(comment, int(strlen(comment)), blk)) << comment;
    ASSERT_TRUE(blk.getBlockByName("news_item_1")) << comment;
    EXPECT_EQ(blk.getBlockByName("news_item_1")->paramCount(), 1) << comment;
  }

  EXPECT_TRUE(natives::sanitize_news("", 0, blk));
  EXPECT_EQ(blk.blockCount() + blk.paramCount(), 0);
  const char broken[] = "a { b:t=";
  EXPECT_FALSE(natives::sanitize_news(broken, int(sizeof(broken) - 1), blk));
  EXPECT_EQ(blk.blockCount() + blk.paramCount(), 0);
}
