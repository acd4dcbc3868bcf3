// The application layer's start-up and shutdown in a temporary launcher folder.
#include "app.h"

#include "appHooks.h"
#include "osLinux.h"
#include "statSender.h"

#include "fakeServices.h"
#include "koDebug.h"
#include "launcherMain.h"
#include "launcherFolder.h"

#include <breakpad/binder.h>
#include <ioSys/dataBlock.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/pollUntil.h>
#include <testSupport/logRecorder.h>

#include "koHttp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>
#include <thread>

using launchertest::LauncherFolder;

namespace
{
const char KEY[] = "Software\\Torvex\\Default";

class AppInit : public ::testing::Test
{
protected:
  void SetUp() override
  {
    app::stop_evt.reset();
    app::return_code = 0;
    folder.asset("app_properties.blk", "appId:t=\"launcher\"\ncaption:t=\"@loc:title@\"\n");
    folder.asset("main.csv", "id;English;German\ntitle;Title;Titel\n");
  }
  void TearDown() override
  {
    app::stop_evt.set();
    app::shutdown(true);
    app::stop_evt.reset();
    ostrelUserId.setStr("");
    ostrelToken.setStr("");
    signal(SIGCHLD, SIG_DFL);
  }

  bool init(std::vector<const char *> args = {})
  {
    args.insert(args.begin(), "launcher");
    KoConfig cmd;
    cmd.parseCommandLine(args.data(), (int)args.size(), 1);
    const bool ok = app::init(cmd);
    app::watchdog_enable(false);
    return ok;
  }

  LauncherFolder folder;
};
} // namespace

TEST_F(AppInit, MissingPropertiesEndWithCodeOneAndShutdownStillRuns)
{
  remove(folder.file("launcher.vromfs.bin/app_properties.blk").c_str());
  testsupport::LogRecorder log;
  EXPECT_FALSE(init());
  EXPECT_EQ(app::return_code, 1);
  EXPECT_TRUE(log.hasText("no app_properties.blk"));
  app::shutdown(true);
  EXPECT_TRUE(log.hasText("Koload has been freed"));
  EXPECT_TRUE(log.hasText("Kovala2 has been freed"));
  EXPECT_EQ(app::watchdog, nullptr);
  EXPECT_EQ(app::file_manager, nullptr);
  EXPECT_EQ(app::config, nullptr);
}

TEST_F(AppInit, FirstRunTakesTheDefaultLanguageAndWritesTheConfigAtExit)
{
  testsupport::LogRecorder log;
  ASSERT_TRUE(init());
  EXPECT_TRUE(log.hasText("No config.blk found"));
  EXPECT_TRUE(log.hasText("No language in config.blk. Using registry value"));
  EXPECT_STREQ(app::properties->language.str(), "English");
  EXPECT_STREQ(app::properties->caption.str(), "Title");
  EXPECT_TRUE(app::properties->localizationLoaded);
  EXPECT_TRUE(app::properties->noLauncherBlock);
  EXPECT_STREQ(app::properties->appId.str(), "launcher");
  EXPECT_STREQ(app::properties->version.str(), "0.0.0.0");
  EXPECT_TRUE(log.withFmt("Launcher version %s").empty());
  // Bucket 0 is stored too, though get_reg_int reads a stored 0 as the default.
  EXPECT_TRUE(os::reg_value_exists(KEY, "UpdateCookie"));
  const int bucket = os::get_reg_int(KEY, "UpdateCookie", 0);
  EXPECT_GE(bucket, 0);
  EXPECT_LT(bucket, 100);
  app::shutdown(true);
  EXPECT_TRUE(folder.exists("config.blk"));
}

TEST_F(AppInit, LanguageReconciliation)
{
  struct Case
  {
    const char *config, *registry;
    const char *language, *registryAfter;
    bool mismatchLogged;
  } cases[] = {
      {"", "German", "German", "German", false},
      {"German", "German", "German", "German", false},
      {"German", "English", "German", "German", true},
      {"German", nullptr, "German", "German", true}, // the properties' default stands in for the registry
  };
  for (const Case &c : cases)
  {
    os::reset_registry();
    remove(folder.file("registry.blk").c_str());
    if (c.registry) os::set_reg_string(KEY, "language", c.registry);
    folder.put("config.blk", std::string("language:t=\"") + c.config + "\"\n");
    testsupport::LogRecorder log;
    ASSERT_TRUE(init());
    EXPECT_STREQ(app::properties->language.str(), c.language) << c.config;
    EXPECT_STREQ(os::get_reg_string(KEY, "language", "(none)"), c.registryAfter ? c.registryAfter : "(none)") << c.config;
    EXPECT_EQ(log.withFmt("config.blk language %s doesn't match registry value %s. Overwriting registry with blk value").size(),
              c.mismatchLogged ? 1u : 0u)
        << c.config;
    if (*c.config)
    {
      EXPECT_TRUE(log.hasText("Registry and BLK language are the same")) << c.config;
    }
    EXPECT_STREQ(app::properties->caption.str(), !strcmp(c.language, "German") ? "Titel" : "Title") << c.config;
    app::shutdown(false);
  }
}

TEST_F(AppInit, PropertiesWithoutLocalisationTableKeepTheirMarkers)
{
  remove(folder.file("launcher.vromfs.bin/main.csv").c_str());
  ASSERT_TRUE(init());
  EXPECT_FALSE(app::properties->localizationLoaded);
  EXPECT_STREQ(app::properties->caption.str(), "@loc:title@");
}

TEST_F(AppInit, VersionText)
{
  struct Case
  {
    const char *text, *version;
  } cases[] = {{"1.2.3 build", "1.2.3"}, {" 1.2.3", ""}, {"4.5\n", "4.5"}, {"7\t8", "7"}};
  for (const Case &c : cases)
  {
    folder.asset("version.txt", c.text);
    ASSERT_TRUE(init());
    EXPECT_STREQ(app::properties->version.str(), c.version) << c.text;
    app::shutdown(false);
  }
}

// The product a dump is filed under, read from the uploader's command line.
std::string dumped_product(const LauncherFolder &folder)
{
  const std::string out = folder.file("args.txt");
  remove(out.c_str());
  breakpad::get_configuration()->uploader =
      folder.put("up.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n").c_str();
  chmod(folder.file("up.sh").c_str(), 0755);
  breakpad::CrashInfo info{};
  info.message = "m";
  info.file = "f.cpp";
  breakpad::dump(info);
  std::string args;
  EXPECT_TRUE(testsupport::poll_until([&] { return !(args = folder.read("args.txt")).empty(); }));
  const size_t at = args.find("--ProductName\n");
  if (at == std::string::npos) return "(no dump) " + args;
  const size_t from = at + strlen("--ProductName\n");
  const size_t v = args.find("--Version\n");
  const std::string version = v == std::string::npos ? "" : args.substr(v + 10, args.find('\n', v + 10) - v - 10);
  return args.substr(from, args.find('\n', from) - from) + " " + version;
}

TEST_F(AppInit, ApplicationIdDecidesTheCrashReporter)
{
  breakpad::Product product;
  product.name = "Unknown";
  breakpad::Configuration conf;
  conf.dump_dir = folder.path().c_str();
  breakpad::init(product, conf);
  folder.asset("app_properties.blk", "caption:t=\"x\"\n");
  folder.asset("version.txt", "9.8");
  ASSERT_TRUE(init());
  EXPECT_STREQ(app::properties->appId.str(), "-");
  EXPECT_EQ(dumped_product(folder), "Unknown 0.0.0.0");
  app::shutdown(false);
  folder.asset("app_properties.blk", "appId:t=\"\"\n");
  folder.asset("version.txt", "9.9");
  ASSERT_TRUE(init());
  EXPECT_EQ(dumped_product(folder), "QuelmarchZaLauncher 9.9");
  breakpad::shutdown();
  signal(SIGCHLD, SIG_DFL);
}

TEST_F(AppInit, CrashHooksReachTheWatchdogAndTheMetricsSender)
{
  ASSERT_TRUE(init());
  ASSERT_NE(crash_hook_services.setWatchdogEnabled, nullptr);
  crash_hook_services.setWatchdogEnabled(true);
  EXPECT_TRUE(app::watchdog_enabled());
  crash_hook_services.setWatchdogEnabled(false);
  EXPECT_FALSE(app::watchdog_enabled());
  EXPECT_STREQ(crash_hook_services.exeVersion(), "0.0.0.0");
  EXPECT_TRUE(crash_hook_services.sendCrashStat());
  app::shutdown(false);
  EXPECT_FALSE(crash_hook_services.sendCrashStat()) << "no sender after shutdown";
}

// The metrics client lives in the updater library, which has no engine: its
// failed checks still reach the handler a host installs, without the layer
// having started and with no handler given to the client itself.
TEST(AppMetricsChecks, ReachTheHostsAssertionHandler)
{
  const statsd::AssertionHandler own = statsd::set_assertion_handler(nullptr);
  testsupport::AssertRecorder asserts;
  statsd::counter("", 1);
  statsd::report(nullptr, 1, "launcher.%s", "x");
  // "5%." and 252 keys and "." take 256 bytes: one too many.
  const std::string key(252, 'k');
  const char *const longKeys[] = {"5%", key.c_str(), nullptr};
  statsd::set_prefix(longKeys);
  statsd::enable(true);
  const std::string cut = ("5%." + key + ".").substr(0, 255);
  EXPECT_EQ(asserts.reports(), (std::vector<std::string>{"metric && *metric | empty metric name", "action | no sender",
                                                         "too long prefix | set_prefix: too long prefix '" + cut + "'"}));
  const auto entries = asserts.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].func, "statsd_send");
  EXPECT_EQ(entries[2].func, "set_prefix");
  EXPECT_NE(entries[0].file.find("statsd.cpp"), std::string::npos);
  statsd::set_assertion_handler(own);
}

namespace
{
uint16_t free_port()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  bind(fd, (sockaddr *)&a, sizeof(a));
  getsockname(fd, (sockaddr *)&a, &len);
  close(fd);
  return ntohs(a.sin_port);
}

// One GET on 127.0.0.1; empty when nothing answers.
std::string http_get(uint16_t port, const char *path)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(fd, (sockaddr *)&a, sizeof(a)) == 0)
  {
    const std::string req = std::string("GET ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, req.data(), req.size(), 0) == ssize_t(req.size()))
    {
      char buf[4096];
      for (ssize_t n; (n = recv(fd, buf, sizeof(buf), 0)) > 0;) out.append(buf, size_t(n));
    }
  }
  close(fd);
  return out;
}
} // namespace

TEST_F(AppInit, WebStatusServesTheImagesPageWhileTheLayerRuns)
{
  const uint16_t port = free_port();
  folder.asset("webui.html", "<html>status page</html>");
  folder.put("config.blk", "webStatusEnabled:b=yes\nwebStatusPort:i=" + std::to_string(port) + "\n");
  testsupport::LogRecorder log;
  ASSERT_TRUE(init());
  EXPECT_TRUE(log.hasText("Web UI enabled"));
  EXPECT_NE(http_get(port, "/").find("<html>status page</html>"), std::string::npos);
  app::shutdown(false);
  EXPECT_EQ(http_get(port, "/"), "") << "stopped at shutdown";
}

TEST_F(AppInit, WebStatusStaysClosedUnlessEnabled)
{
  const uint16_t port = free_port();
  folder.put("config.blk", "webStatusPort:i=" + std::to_string(port) + "\n");
  testsupport::LogRecorder log;
  ASSERT_TRUE(init());
  EXPECT_TRUE(log.hasText("Web UI disabled"));
  EXPECT_EQ(http_get(port, "/"), "");
}

TEST_F(AppInit, ExecuteOptionMustStayInsideTheLauncherFolder)
{
  struct Case
  {
    const char *value;
    std::string path, args;
  } cases[] = {
      {"tool.sh a b", folder.path() + "/tool.sh", "a b"},
      {"sub/../tool.sh", folder.path() + "/tool.sh", ""},
      {"../outside.sh x", "", "x"},
      {"/bin/sh -c x", "", "-c x"},
      {" only args", "", "only args"},
  };
  for (const Case &c : cases)
  {
    ASSERT_TRUE(init({"-justupdate", "-execute", c.value}));
    EXPECT_EQ(app::return_code, 100);
    EXPECT_TRUE(app::properties->silentUpdate);
    EXPECT_STREQ(app::properties->executePath.str(), c.path.c_str()) << c.value;
    EXPECT_STREQ(app::properties->executeArgs.str(), c.args.c_str()) << c.value;
    app::shutdown(false);
  }
  ASSERT_TRUE(init({"-execute", "tool.sh a"}));
  EXPECT_STREQ(app::properties->executePath.str(), "") << "read only in just-update mode";
  EXPECT_EQ(app::return_code, 0);
}

TEST_F(AppInit, ExecuteOnExitPassesThePartnerValuesAsArgumentsOfTheirOwn)
{
  const std::string out = folder.file("ran");
  const std::string tool = folder.put("tool.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out +
                                                     "'\ntouch '" + out + ".done'\n");
  chmod(tool.c_str(), 0755);
  struct Case
  {
    const char *args, *id, *token, *received;
  } cases[] = {
      {"", "user1", "s3cr3t", "[-ostrel_user_id][user1][-ostrel_token][s3cr3t]"},
      {"-x", "user1", "s3cr3t", "[-x][-ostrel_user_id][user1][-ostrel_token][s3cr3t]"},
      {"-x", "user1", "", "[-x]"},
      {"-x", "user1", "s3cr3t -evil", "[-x]"}, // blanks would smuggle arguments in
  };
  for (const Case &c : cases)
  {
    remove(out.c_str());
    remove((out + ".done").c_str());
    ASSERT_TRUE(init());
    app::properties->executePath.setStr(tool.c_str());
    app::properties->executeArgs.setStr(c.args);
    ostrelUserId.setStr(c.id);
    ostrelToken.setStr(c.token);
    app::restart_on_exit = true;
    testsupport::LogRecorder log;
    app::shutdown(true);
    EXPECT_FALSE(app::restart_on_exit);
    std::string got = "<none>";
    if (testsupport::poll_until([&] { return folder.exists("ran.done"); }, 5000)) got = folder.read("ran");
    EXPECT_EQ(got, c.received) << c.token;
    for (const auto &l : log.lines())
      if (*c.token)
      {
        EXPECT_EQ(l.text.find(c.token), std::string::npos) << l.text;
      }
  }
}

TEST_F(AppInit, RegistryValuesOfTheStart)
{
  os::set_reg_int(KEY, "StartupWithWindows", 1);
  os::set_reg_int(KEY, "UpdateCookie", 57);
  ASSERT_TRUE(init());
  EXPECT_FALSE(os::reg_value_exists(KEY, "StartupWithWindows"));
  EXPECT_TRUE(app::config->getBool("launcher/startup_with_windows", false));
  EXPECT_EQ(os::get_reg_int(KEY, "UpdateCookie", -1), 57);
  app::shutdown(true);
  // A stored bucket 0 reads as absent: a new one is drawn. A draw may give
  // bucket 0 again (one time in a hundred), so a few starts are allowed.
  int drawn = -1;
  for (int start = 0; start < 5 && drawn == -1; start++)
  {
    if (start) app::shutdown(true);
    os::set_reg_int(KEY, "UpdateCookie", 0);
    ASSERT_TRUE(init());
    drawn = os::get_reg_int(KEY, "UpdateCookie", -1);
  }
  EXPECT_GE(drawn, 1);
  EXPECT_LT(drawn, 100);
}

TEST_F(AppInit, MandatoryVexaStartEndsWithCodeZero)
{
  os::set_reg_int(KEY, "LaunchFromVexa", 1);
  EXPECT_FALSE(init());
  EXPECT_EQ(app::return_code, 0);
  ASSERT_NE(app::watchdog, nullptr);
  app::shutdown(false);
  EXPECT_TRUE(init({"-vexa"}));
  EXPECT_TRUE(app::properties->launchedByVexa);
  EXPECT_TRUE(app::properties->mandatoryVexaLaunch);
}

namespace
{
// The data block's switches as a process starts, every failure fatal,
// until the object ends; the launcher's own start-up must turn them off.
class FatalBlkSwitches
{
public:
  FatalBlkSwitches()
  {
    DataBlock::fatalOnMissingFile = DataBlock::fatalOnLoadFailed = true;
    DataBlock::fatalOnBadVarType = DataBlock::fatalOnMissingVar = true;
    DataBlock::allowVarTypeChange = false;
  }
  ~FatalBlkSwitches()
  {
    DataBlock::fatalOnMissingFile = missingFile, DataBlock::fatalOnLoadFailed = loadFailed;
    DataBlock::fatalOnBadVarType = badVarType, DataBlock::fatalOnMissingVar = missingVar;
    DataBlock::allowVarTypeChange = typeChange;
  }

private:
  const bool missingFile = DataBlock::fatalOnMissingFile, loadFailed = DataBlock::fatalOnLoadFailed;
  const bool badVarType = DataBlock::fatalOnBadVarType, missingVar = DataBlock::fatalOnMissingVar;
  const bool typeChange = DataBlock::allowVarTypeChange;
};

// What a start logs and the fatal errors it raises (declined, so that the
// start goes on), with the switches as a process starts.
struct WatchedStart
{
  FatalBlkSwitches asAtStart;
  testsupport::FatalRecorder fatals;
  testsupport::LogRecorder log;
};

size_t count_text(const testsupport::LogRecorder &log, const std::string &text)
{
  const auto lines = log.lines();
  return size_t(std::count_if(lines.begin(), lines.end(), [&](const auto &l) { return l.text == text; }));
}

bool loads_as_blk(const std::string &path)
{
  DataBlock b;
  return b.load(path.c_str());
}

const std::string CUT = "language:t=\"German\"\nlauncher{\n  x:i=1\n"; // ends inside a block
const char GARBAGE_BYTES[] = "\177ELF\2\1\1\0\0}}{=\"\377\376\n";
const std::string GARBAGE(GARBAGE_BYTES, sizeof(GARBAGE_BYTES) - 1);
} // namespace

// A first start and a damaged "config.blk" both start on the defaults; a
// file that does not load is kept as "config.blk.bak" before the defaults
// are saved at exit.
TEST_F(AppInit, AFirstStartOrADamagedConfigStartsOnDefaults)
{
  struct Case
  {
    const char *what;
    const std::string *content; // null: no file
    bool damaged;
  };
  const std::string empty;
  const Case cases[] = {{"none", nullptr, false}, {"empty", &empty, false}, {"cut", &CUT, true}, {"garbage", &GARBAGE, true}};
  const std::string bak = folder.file("config.blk.bak");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    remove(folder.file("config.blk").c_str());
    remove(bak.c_str());
    if (c.content) folder.put("config.blk", *c.content);
    WatchedStart start;
    ASSERT_TRUE(init());
    EXPECT_TRUE(start.fatals.empty()) << ::testing::PrintToString(start.fatals.messages());
    const testsupport::LogRecorder &log = start.log;
    EXPECT_STREQ(app::properties->language.str(), "English");
    EXPECT_TRUE(app::properties->noLauncherBlock);
    EXPECT_TRUE(log.hasText("Web UI disabled"));
    EXPECT_EQ(count_text(log, "No config.blk found"), c.content ? 0u : 1u);
    EXPECT_EQ(count_text(log, "Failed to load config.blk"), c.damaged ? 1u : 0u);
    EXPECT_EQ(count_text(log, "config.blk kept as " + bak), c.damaged ? 1u : 0u);
    EXPECT_EQ(folder.exists("config.blk.bak"), c.damaged);
    app::shutdown(true);
    EXPECT_TRUE(loads_as_blk(folder.file("config.blk"))) << "the defaults are saved";
    if (c.damaged)
    {
      EXPECT_EQ(folder.read("config.blk.bak"), *c.content) << "kept as it was";
    }
  }
}

// Every key the launcher reads from "config.blk" has its default: a file
// without any one of them starts with that default in force.
TEST_F(AppInit, EachConfigKeyHasItsDefault)
{
  const uint16_t port = free_port();
  const std::string services = "services{\n  statsdHost:t=\"127.0.0.1\"\n  statsdPort:i=8126\n"
                               "  caCertificate{ host:t=\"news.test\"; file:t=\"certs/news.pem\"; }\n"
                               "  caCertificate{ host:t=\"\"; file:t=\"x.pem\"; }\n}\n";
  struct Case
  {
    const char *left;
    std::string config;
    std::function<void(const testsupport::LogRecorder &)> check;
  };
  const std::string full[] = {"language:t=\"German\"\n", "webStatusEnabled:b=yes\n",
                              "webStatusPort:i=" + std::to_string(port) + "\n", "launcher{\n}\n", services};
  auto without = [&](size_t skip)
  {
    std::string text;
    for (size_t i = 0; i < std::size(full); i++)
      if (i != skip) text += full[i];
    return text;
  };
  const Case cases[] = {
      {"nothing", without(99),
       [&](const testsupport::LogRecorder &log)
       {
         EXPECT_STREQ(app::properties->language.str(), "German");
         EXPECT_TRUE(log.hasText("Web UI port " + std::to_string(port)));
         EXPECT_FALSE(app::properties->noLauncherBlock);
         EXPECT_EQ(app::services.statsdPort, 8126);
         // A configured metrics server gets its sender.
         ASSERT_TRUE(app::stat_sender->waitInit(10000));
         EXPECT_TRUE(app::stat_sender->isInitialized());
         // A CA of its own for one host, handed to the session; one without a host is dropped.
         ASSERT_EQ(app::services.caCertificates.size(), 1u);
         EXPECT_EQ(app::services.caCertificates[0].first, "news.test");
         EXPECT_EQ(KoPath(app::services.caCertificates[0].second).file(), "news.pem");
         EXPECT_EQ(KoHttp::self().caCertificates.count("news.test"), 1u);
         EXPECT_TRUE(log.hasText("services: a caCertificate block needs a host and a file"));
       }},
      {"language", without(0),
       [&](const testsupport::LogRecorder &log)
       {
         EXPECT_STREQ(app::properties->language.str(), "English");
         EXPECT_TRUE(log.hasText("No language in config.blk. Using registry value"));
       }},
      {"webStatusEnabled", without(1), [&](const testsupport::LogRecorder &log) { EXPECT_TRUE(log.hasText("Web UI disabled")); }},
      {"webStatusPort", without(2), [&](const testsupport::LogRecorder &log) { EXPECT_TRUE(log.hasText("Web UI port 23456")); }},
      {"launcher", without(3), [&](const testsupport::LogRecorder &) { EXPECT_TRUE(app::properties->noLauncherBlock); }},
      {"services", without(4),
       [&](const testsupport::LogRecorder &log)
       {
         EXPECT_EQ(app::services.statsdPort, 9);
         // No metrics server: no sender, nothing sent to nobody.
         EXPECT_EQ(app::services.statsdHost, "");
         ASSERT_TRUE(app::stat_sender->waitInit(10000));
         EXPECT_FALSE(app::stat_sender->isInitialized());
         for (const auto &line : log.lines()) EXPECT_EQ(line.text.find("statsd"), std::string::npos) << line.text;
       }},
      // Values the launcher cannot use count as absent.
      {"webStatusEnabled of another type", "webStatusEnabled:i=1\n",
       [&](const testsupport::LogRecorder &log) { EXPECT_TRUE(log.hasText("Web UI disabled")); }},
      {"webStatusPort out of range", "webStatusEnabled:b=yes\nwebStatusPort:i=70000\n",
       [&](const testsupport::LogRecorder &log)
       {
         EXPECT_TRUE(log.hasText("Web UI port 23456"));
         EXPECT_TRUE(log.hasText("webStatusPort 70000 is not a port, using 23456"));
       }},
      {"statsdPort out of range", "services{\n  statsdPort:i=-5\n}\n",
       [&](const testsupport::LogRecorder &log)
       {
         EXPECT_EQ(app::services.statsdPort, 9);
         EXPECT_TRUE(log.hasText("statsdPort -5 is not a port, using 9"));
       }},
      {"half a port range", "services{\n  portFrom:i=40000\n}\n",
       [&](const testsupport::LogRecorder &log)
       {
         EXPECT_EQ(app::services.portFrom, 0);
         EXPECT_TRUE(log.hasText("portFrom 40000 and portTo 0 are no port range, using the downloader's"));
       }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.left);
    app::services.statsdHost.clear();
    app::services.statsdPort = 9;
    os::reset_registry();
    remove(folder.file("registry.blk").c_str());
    folder.put("config.blk", c.config);
    WatchedStart start;
    ASSERT_TRUE(init());
    EXPECT_TRUE(start.fatals.empty()) << ::testing::PrintToString(start.fatals.messages());
    const testsupport::LogRecorder &log = start.log;
    c.check(log);
    app::shutdown(false);
  }
}

// A "registry.blk" that does not load is kept as "registry.blk.bak"; the
// launcher starts on an empty registry and saves its own values anew.
TEST_F(AppInit, ADamagedRegistryIsKeptAndTheStartGoesOn)
{
  const std::string bak = folder.file("registry.blk.bak");
  for (const std::string *content : {&CUT, &GARBAGE})
  {
    SCOPED_TRACE(content == &CUT ? "cut" : "garbage");
    os::reset_registry();
    remove(bak.c_str());
    folder.put("registry.blk", *content);
    WatchedStart start;
    ASSERT_TRUE(init());
    EXPECT_TRUE(start.fatals.empty()) << ::testing::PrintToString(start.fatals.messages());
    const testsupport::LogRecorder &log = start.log;
    EXPECT_STREQ(app::properties->language.str(), "English");
    EXPECT_EQ(count_text(log, "registry.blk kept as " + bak), 1u);
    EXPECT_EQ(folder.read("registry.blk.bak"), *content);
    EXPECT_TRUE(os::reg_value_exists(KEY, "UpdateCookie"));
    EXPECT_TRUE(loads_as_blk(folder.file("registry.blk"))) << "the new values are saved";
    app::shutdown(true);
  }
}

// When a damaged file cannot be moved aside (its backup name is taken by a
// folder), it is never written over.
TEST_F(AppInit, ADamagedFileThatCannotBeKeptIsNotOverwritten)
{
  std::filesystem::create_directories(folder.file("config.blk.bak/taken"));
  std::filesystem::create_directories(folder.file("registry.blk.bak/taken"));
  folder.put("config.blk", CUT);
  folder.put("registry.blk", GARBAGE);
  testsupport::LogRecorder log;
  ASSERT_TRUE(init());
  EXPECT_TRUE(log.hasText("Couldn't keep config.blk as " + folder.file("config.blk.bak")));
  EXPECT_TRUE(log.hasText("Couldn't keep registry.blk as " + folder.file("registry.blk.bak") + "; changes stay in memory"));
  EXPECT_TRUE(os::reg_value_exists(KEY, "UpdateCookie")) << "kept in memory";
  app::shutdown(true);
  EXPECT_EQ(folder.read("config.blk"), CUT);
  EXPECT_EQ(folder.read("registry.blk"), GARBAGE);
}

TEST(AppSettings, ReadsTheSettingsAndVersionFiles)
{
  LauncherFolder folder;
  folder.put("settings.blk", "width:i=1024\nid_win32:t=\"win-id\"\n");
  folder.put("version.txt", "  3.4.5 \n");
  app::AppSettings s;
  get_app_settings(KoPath(folder.file("settings.blk")), KoPath(folder.file("version.txt")), s);
  EXPECT_EQ(s.width, 1024);
  EXPECT_EQ(s.height, 700);
  EXPECT_STREQ(s.id.str(), "win-id");
  EXPECT_STREQ(s.version.str(), "3.4.5");

  testsupport::LogRecorder log;
  app::AppSettings unchanged;
  unchanged.width = 1;
  get_app_settings(KoPath(folder.file("none.blk")), KoPath(folder.file("none.txt")), unchanged);
  EXPECT_EQ(unchanged.width, 1);
  EXPECT_TRUE(log.hasText("Couldn't read or parse " + folder.file("none.blk")));
  EXPECT_TRUE(log.hasText("Couldn't read " + folder.file("none.txt")));
}

// The updater's lines reach the engine's log; the BitTorrent engine's alerts
// go below debug unless a whole word of theirs tells of a fault.
TEST(Kovala2Log, AlertsGoBelowDebugUnlessTheyTellOfAFault)
{
  testsupport::LogRecorder log({LOGLEVEL_WARN, LOGLEVEL_DEBUG, LOGLEVEL_REMARK});
  KoDebug::setExternalDebug(&kovala_debug_to_log);
  const std::pair<const char *, int> cases[] = {
      {"Launching Koload", LOGLEVEL_DEBUG},
      {"libtorrent alert: game added", LOGLEVEL_REMARK},
      {"libtorrent alert: session stats header: peer.error_peers, net.recv_failed_bytes", LOGLEVEL_REMARK},
      {"libtorrent alert: game: tracker error: timed out", LOGLEVEL_WARN},
      {"libtorrent alert: game: file (data/a.dat) Failed: no space", LOGLEVEL_WARN},
      {"libtorrent alert: Warning, too many connections", LOGLEVEL_WARN},
  };
  for (const auto &[text, level] : cases)
  {
    KoDebug::out("%s", text);
    const std::vector<std::string> got = log.texts(level);
    EXPECT_NE(std::find(got.begin(), got.end(), text), got.end()) << text;
  }
  KoDebug::setExternalDebug(nullptr);
}

namespace
{
// The outcome of one request of the launcher's HTTP client.
struct Fetch final : IHttpCallback
{
  bool onHttpStart(const std::string &) override { return true; }
  void onHttpResponse(const std::string &, const KoBytes &answer) override { body.assign(answer.begin(), answer.end()); }
  void onHttpError(const std::string &, int code) override { error = code; }
  void onHttpProgress(const std::string &, int) override {}
  void onHttpEnd(const std::string &) override { ended = true; }
  std::string body;
  std::atomic<int> error{0};
  std::atomic<bool> ended{false};
};
} // namespace

// The test kit's news listener is signed by a CA of its own: the launcher's
// client takes it over https only once config.blk names that CA for its host.
TEST_F(AppInit, TheNewsListenerIsAcceptedOnceItsCaIsRegisteredAndRefusedWithoutIt)
{
  launchertest::FakeServices svc(folder.path());
  svc.newsReply("/news", 200, "news { id:t=\"n\" }");
  folder.put("certs/news.pem", svc.caPem());
  // The client's table outlives each start: none of this host's is left from before.
  KoHttp::self().caCertificates.erase("127.0.0.1");
  for (const bool registered : {false, true})
  {
    SCOPED_TRACE(registered ? "registered" : "not registered");
    folder.put("config.blk",
               registered ? "services{\n  caCertificate{ host:t=\"127.0.0.1\"; file:t=\"certs/news.pem\"; }\n}\n" : "");
    ASSERT_TRUE(init());
    const size_t before = svc.count("/news");
    Fetch fetch;
    KoHttp::self().get(svc.newsUrl("/news"), &fetch);
    ASSERT_TRUE(testsupport::poll_until([&] { return fetch.ended.load(); }, 20000));
    if (registered)
    {
      EXPECT_EQ(fetch.error, 0);
      EXPECT_EQ(fetch.body, "news { id:t=\"n\" }");
      EXPECT_EQ(svc.count("/news"), before + 1);
    }
    else
    {
      EXPECT_NE(fetch.error, 0) << "a certificate of an unknown CA was taken";
      EXPECT_EQ(fetch.body, "");
      EXPECT_EQ(svc.count("/news"), before) << "no request passes a refused handshake";
    }
    app::stop_evt.set();
    app::shutdown(false);
    app::stop_evt.reset();
  }
  KoHttp::self().caCertificates.erase("127.0.0.1");
}
