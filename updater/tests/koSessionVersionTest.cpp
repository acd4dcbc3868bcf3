// Version operations against a fake kop master: the installed manifest's
// version, the service's version per project and tag, and their comparison,
// in blocking and asynchronous forms.
#include "koBencode.h"
#include "koSessionTestKit.h"
#include "support/fakeWebService.h"
#include "support/tempFolder.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using kotest::FakeKopmaster;
using kotest::HttpReply;
using kotest::ResultLog;

namespace
{
// A manifest as the downloader keeps it: a bencoded dictionary whose "kop"
// dictionary carries the version.
std::string manifest(const std::string &version)
{
  return "d3:kopd7:version" + std::to_string(version.size()) + ":" + version + "5:filesleee";
}
} // namespace

class KoSessionVersions : public kotest::SessionFixture
{
protected:
  void SetUp() override
  {
    SessionFixture::SetUp();
    ASSERT_EQ(session->setOptionStringSync(KOVALA2_OPT_GAME_VERSION_URL, km.versionUrl().c_str()), 0u);
  }
  void install(const std::string &project, const std::string &content)
  {
    std::ofstream(dir / (project + ".kop"), std::ios::binary) << content;
  }
  const char *folder() const { return dir.c_str(); }

  FakeKopmaster km;
  kotest::TempFolder tmp{"koSessionVersion"};
  const std::filesystem::path dir = tmp.path;
};

TEST_F(KoSessionVersions, LocalVersionFromTheInstalledManifest)
{
  IKovala2Binary *out = nullptr;
  EXPECT_EQ(session->getLocalVersionSync(folder(), "game", &out), 7u) << "no manifest";
  install("game", manifest("1.0.17"));
  ASSERT_EQ(session->getLocalVersionSync(folder(), "game", &out), 0u);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out->data(), out->size()), "1.0.17");
  out->free();

  // Each of these leaves `out` as it was.
  IKovala2Binary *const untouched = reinterpret_cast<IKovala2Binary *>(0x1);
  const std::string broken[] = {"d3:kopd5:filesleee", "d3:kopd7:version0:ee", "d3:kopd7:versioni12eee", "not bencode", ""};
  for (const std::string &content : broken)
  {
    install("game", content);
    out = untouched;
    EXPECT_EQ(session->getLocalVersionSync(folder(), "game", &out), 7u) << content;
    EXPECT_EQ(out, untouched);
  }
  EXPECT_EQ(session->getLocalVersionSync("", "game", &out), 2u);
  EXPECT_EQ(session->getLocalVersionSync(folder(), nullptr, &out), 2u);
  EXPECT_EQ(session->getLocalVersionSync(folder(), "game", nullptr), 2u);
  EXPECT_EQ(km.server().requestCount(), 0u);
}

TEST_F(KoSessionVersions, LocalVersionAsyncReportsBeforeItReturns)
{
  install("game", manifest("2.5"));
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->getLocalVersionAsync(folder(), "game", &call), 0u);
  ASSERT_EQ(results.all().size(), 1u);
  const ResultLog::Entry e = results.first();
  EXPECT_EQ(e.msg, 10u);
  EXPECT_EQ(e.status, 0u);
  EXPECT_EQ(e.text, "2.5");
  EXPECT_EQ(e.handle, call.handle);
  EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_FALSE(session->running(9));

  install("game", "d3:kopdee");
  ASSERT_EQ(session->getLocalVersionAsync(folder(), "game", &call), 0u);
  ASSERT_EQ(results.all().size(), 2u);
  EXPECT_EQ(results.all()[1].status, 7u);
  EXPECT_FALSE(results.all()[1].hasResult);

  EXPECT_EQ(session->getLocalVersionAsync(folder(), "other", &call), 7u);
  EXPECT_EQ(session->getLocalVersionAsync(folder(), "game", nullptr), 2u);
  Kovala2AsyncCall silent{nullptr, nullptr};
  EXPECT_EQ(session->getLocalVersionAsync(folder(), "game", &silent), 0u);
  EXPECT_EQ(results.all().size(), 2u);
}

TEST_F(KoSessionVersions, RemoteVersionSendsTheTagOnlyWhenThereIsOne)
{
  km.versionReply(HttpReply::text(200, "1.4.2\n"));
  IKovala2String *out = nullptr;
  ASSERT_EQ(session->getRemoteVersionSync("game", nullptr, &out), 0u);
  EXPECT_EQ(std::string(out->string(), out->length()), "1.4.2\n") << "the reply is the version byte for byte";
  out->free();
  EXPECT_EQ(km.forms(FakeKopmaster::versionPath).back(), (std::map<std::string, std::string>{{"proj", "game"}}));
  EXPECT_EQ(km.server().lastRequest().method, "POST");

  ASSERT_EQ(session->getRemoteVersionSync("game", "", &out), 0u);
  out->free();
  EXPECT_EQ(km.forms(FakeKopmaster::versionPath).back().count("tag"), 0u);

  ASSERT_EQ(session->getRemoteVersionSync("game", "beta", &out), 0u);
  out->free();
  EXPECT_EQ(km.forms(FakeKopmaster::versionPath).back(), (std::map<std::string, std::string>{{"proj", "game"}, {"tag", "beta"}}));

  EXPECT_EQ(session->getRemoteVersionSync("", "beta", &out), 2u);
  EXPECT_EQ(session->getRemoteVersionSync("game", "beta", nullptr), 2u);
  EXPECT_EQ(km.count(FakeKopmaster::versionPath), 3u);
}

TEST_F(KoSessionVersions, RemoteVersionReplies)
{
  struct Row
  {
    HttpReply reply;
    Kovala2Status status;
    bool result;
    const char *text;
  };
  const Row rows[] = {
      {HttpReply::text(200, "FORBIDDEN"), 8, false, ""},
      {HttpReply::text(200, "DONE"), 0, true, ""},
      {HttpReply::text(200, "DONE 17"), 0, true, ""},
      {HttpReply::text(200, ""), 0, true, ""},
      {HttpReply::text(200, "ERROR: no such project"), 65535, false, ""},
      {HttpReply::text(200, "EMPTY"), 5, false, ""},
      {HttpReply::text(200, "3.0-rc1"), 0, true, "3.0-rc1"},
      {HttpReply::text(404, "3.0"), 65535, false, ""},
      {HttpReply::text(500, ""), 65535, false, ""},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.reply.body + " / " + std::to_string(r.reply.status));
    km.versionReply(r.reply);
    IKovala2String *out = nullptr;
    EXPECT_EQ(session->getRemoteVersionSync("game", "beta", &out), r.status);
    EXPECT_EQ(out != nullptr, r.result);
    if (out)
    {
      EXPECT_EQ(std::string(out->string()), r.text);
      out->free();
    }
  }
}

TEST_F(KoSessionVersions, RemoteVersionAsync)
{
  km.versionReply(HttpReply::text(200, "7.1"));
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->getRemoteVersionAsync("game", "beta", &call), 0u);
  ASSERT_TRUE(results.waitCount(1, 10000));
  ResultLog::Entry e = results.first();
  EXPECT_EQ(e.msg, 27u);
  EXPECT_EQ(e.status, 0u);
  EXPECT_EQ(e.text, "7.1");
  EXPECT_EQ(e.handle, call.handle);
  EXPECT_NE(e.thread, std::this_thread::get_id());
  ASSERT_TRUE(waitIdle(27));

  km.versionReply(HttpReply::text(200, "NOITEM"));
  ASSERT_EQ(session->getRemoteVersionAsync("game", nullptr, &call), 0u);
  ASSERT_TRUE(results.waitCount(2, 10000));
  EXPECT_EQ(results.all()[1].status, 5u);
  EXPECT_FALSE(results.all()[1].hasResult);
  ASSERT_TRUE(waitIdle(27));
  EXPECT_EQ(session->getRemoteVersionAsync(nullptr, "beta", &call), 2u);
}

TEST_F(KoSessionVersions, CheckComparesByteForByte)
{
  install("game", manifest("1.2.3"));
  struct Row
  {
    const char *reply;
    Kovala2Status status;
    bool differs;
  };
  const Row rows[] = {
      {"1.2.3", 0, false}, {"1.2.3\n", 0, true}, {"1.2.4", 0, true},  {"1.2", 0, true},
      {"DONE", 0, true},   {"", 0, true},        {"WRONG", 2, false}, {"LOGINERROR", 3, false},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.reply);
    km.versionReply(HttpReply::text(200, r.reply));
    bool differs = !r.differs;
    EXPECT_EQ(session->checkVersionSync(folder(), "game", &differs), r.status);
    EXPECT_EQ(differs, r.differs);
  }
  EXPECT_EQ(km.forms(FakeKopmaster::versionPath).back(), (std::map<std::string, std::string>{{"proj", "game"}, {"tag", ""}}));

  // No version in the manifest compares as the empty version.
  install("game", "d3:kopdee");
  km.versionReply(HttpReply::text(200, ""));
  bool differs = true;
  EXPECT_EQ(session->checkVersionSync(folder(), "game", &differs), 0u);
  EXPECT_FALSE(differs);
}

TEST_F(KoSessionVersions, CheckArgumentsAndMissingManifestMakeNoRequest)
{
  bool differs = true;
  EXPECT_EQ(session->checkVersionSync(folder(), "game", &differs), 7u);
  EXPECT_EQ(session->checkTagVersionSync(folder(), "game", "beta", &differs), 7u);
  install("game", manifest("1"));
  EXPECT_EQ(session->checkTagVersionSync(folder(), "game", "", &differs), 2u);
  EXPECT_EQ(session->checkTagVersionSync(folder(), "game", nullptr, &differs), 2u);
  EXPECT_EQ(session->checkVersionSync(folder(), "game", nullptr), 2u);
  EXPECT_EQ(session->checkVersionSync(nullptr, "game", &differs), 2u);
  Kovala2AsyncCall call;
  EXPECT_EQ(session->checkVersionAsync(folder(), "other", &call), 7u);
  EXPECT_EQ(session->checkTagVersionAsync(folder(), "game", "", &call), 2u);
  EXPECT_EQ(session->checkVersionAsync(folder(), "game", nullptr), 2u);
  EXPECT_TRUE(differs);
  EXPECT_EQ(km.server().requestCount(), 0u);

  // A transfer failure keeps the flag as it was.
  km.versionReply(HttpReply::text(503, "busy"));
  differs = true;
  EXPECT_EQ(session->checkTagVersionSync(folder(), "game", "beta", &differs), 65535u);
  EXPECT_TRUE(differs);
  EXPECT_EQ(km.forms(FakeKopmaster::versionPath).back().at("tag"), "beta");
}

TEST_F(KoSessionVersions, CheckAsyncReadsTheManifestWhenTheReplyArrives)
{
  install("game", manifest("1.0"));
  // The reply is held back long enough to replace the manifest meanwhile.
  HttpReply slow = HttpReply::text(200, "2.0");
  slow.trickleBytes = 1;
  slow.trickleMs = 100;
  km.versionReply(slow);
  ResultLog results;
  Kovala2AsyncCall call{&results, nullptr};
  ASSERT_EQ(session->checkTagVersionAsync(folder(), "game", "beta", &call), 0u);
  ASSERT_TRUE(km.server().waitRequests(1, 10000));
  install("game", manifest("2.0"));
  ASSERT_TRUE(results.waitCount(1, 10000));
  ResultLog::Entry e = results.first();
  EXPECT_EQ(e.msg, 8u);
  EXPECT_EQ(e.status, 0u);
  EXPECT_FALSE(e.hasResult) << "equal versions report no flag";
  ASSERT_TRUE(waitIdle(7));

  km.versionReply(HttpReply::text(200, "3.0"));
  ASSERT_EQ(session->checkVersionAsync(folder(), "game", &call), 0u);
  ASSERT_TRUE(results.waitCount(2, 10000));
  e = results.all()[1];
  EXPECT_EQ(e.status, 0u);
  EXPECT_TRUE(e.hasResult);
  EXPECT_TRUE(e.flag);
  ASSERT_TRUE(waitIdle(7));

  km.versionReply(HttpReply::text(404, ""));
  ASSERT_EQ(session->checkVersionAsync(folder(), "game", &call), 0u);
  ASSERT_TRUE(results.waitCount(3, 10000));
  EXPECT_EQ(results.all()[2].status, 65535u);
  EXPECT_FALSE(results.all()[2].hasResult);
}
