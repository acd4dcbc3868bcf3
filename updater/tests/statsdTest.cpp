// The statsd client and the launcher's sender against a receiver on
// 127.0.0.1: line formats per type, the prefix and its limit, batches split
// into datagrams, failed checks, a bad server, and the sender's circuit,
// kinds and life cycle.
#include "koLogCapture.h"
#include "statSender.h"
#include "statsd.h"
#include "support/udpReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const char *const KEYS[] = {"production", "launcher.linux", nullptr};

struct RecordingLogger final : statsd::ILogger
{
  void logerrImpl(const char *format, va_list args) override { errors.push_back(text(format, args)); }
  void debugImpl(const char *format, va_list args) override { debug.push_back(text(format, args)); }
  static std::string text(const char *format, va_list args)
  {
    char b[2048];
    vsnprintf(b, sizeof(b), format, args);
    return b;
  }
  bool hasError(const std::string &part) const
  {
    for (const std::string &e : errors)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> errors, debug;
};

struct Failure
{
  std::string func, cond, message;
};
std::vector<Failure> failures;

bool recordFailure(const char *, int, const char *func, const char *cond, const char *message)
{
  failures.push_back({func, cond, message});
  return false;
}

class Statsd : public ::testing::Test
{
protected:
  void SetUp() override
  {
    failures.clear();
    previous = statsd::set_assertion_handler(&recordFailure);
    statsd::enable(true);
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(statsd::init(&logger, KEYS, "127.0.0.1", server.port()));
  }
  void TearDown() override
  {
    statsd::shutdown();
    statsd::forget_logger(&logger);
    statsd::enable(true);
    statsd::set_assertion_handler(previous);
  }
  // What arrives next once a marker counter has been sent behind whatever
  // the test did: the marker alone proves that nothing went out before it.
  std::string nextWithMarker()
  {
    statsd::counter("marker", 1);
    return server.next();
  }

  kotest::UdpReceiver server;
  RecordingLogger logger;
  statsd::AssertionHandler previous = nullptr;
};

TEST_F(Statsd, LineFormatPerType)
{
  struct Row
  {
    statsd::Sender sender;
    int64_t value;
    const char *line;
  } rows[] = {
      {&statsd::counter, 5, "production.launcher.linux.n:5|c"},
      {&statsd::gauge, -5, "production.launcher.linux.n:-5|g"},
      {&statsd::gauge_inc, 5, "production.launcher.linux.n:+5|g"},
      {&statsd::gauge_dec, 7, "production.launcher.linux.n:-7|g"},
      {&statsd::gauge_dec, -7, "production.launcher.linux.n:-7|g"},
      {&statsd::gauge_dec, INT64_MIN, "production.launcher.linux.n:-9223372036854775808|g"},
      {&statsd::profile, 1234, "production.launcher.linux.n:1234|ms"},
      {&statsd::counter, INT64_MAX, "production.launcher.linux.n:9223372036854775807|c"},
  };
  for (const Row &r : rows)
  {
    r.sender("n", r.value);
    EXPECT_EQ(server.next(), r.line);
  }
  statsd::report(&statsd::gauge_inc, 3, "http.hosts.%s.speed", "cdn_example_com");
  EXPECT_EQ(server.next(), "production.launcher.linux.http.hosts.cdn_example_com.speed:+3|g");
  EXPECT_TRUE(failures.empty());
  ASSERT_EQ(logger.debug.size(), 2u);
  EXPECT_EQ(logger.debug[0], "set_prefix: setting statsd prefix: 'production.launcher.linux.'");
  EXPECT_EQ(logger.debug[1], "connect: statsd server: 127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(Statsd, OverlongLinesAndNamesAndEmptyNames)
{
  // A line of 995 bytes is the longest that goes; one more is dropped.
  const std::string prefix = "production.launcher.linux.";
  const std::string fits(995 - prefix.size() - 4, 'x'); // ":1|c"
  statsd::counter(fits.c_str(), 1);
  EXPECT_EQ(server.next(), prefix + fits + ":1|c");
  statsd::counter((fits + "y").c_str(), 1);
  EXPECT_TRUE(logger.hasError("statsd_send: failed to format string data for statsd (tag: 'production.launcher.linux.'"));
  statsd::counter("", 1);
  statsd::gauge(nullptr, 1);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].cond, "metric && *metric");
  statsd::report(nullptr, 1, "x");
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[2].cond, "action");
  // A name of 128 bytes or more is cut to 127 and still sent.
  statsd::report(&statsd::counter, 2, "%s", std::string(200, 'n').c_str());
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_EQ(failures[3].cond, "(size_t)written < sizeof(metric)");
  EXPECT_EQ(server.next(), prefix + std::string(127, 'n') + ":2|c");
  EXPECT_EQ(nextWithMarker(), prefix + "marker:1|c");
}

TEST_F(Statsd, TooLongPrefixDisablesTheClientAndKeepsThePrefix)
{
  const std::string key(250, 'k');
  const char *const longKeys[] = {"production", key.c_str(), nullptr};
  statsd::set_prefix(longKeys);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].message.substr(0, 35), "set_prefix: too long prefix 'produc");
  EXPECT_EQ(failures[0].message.size(), std::string("set_prefix: too long prefix ''").size() + 255);
  statsd::counter("dropped", 1);
  statsd::batch(std::vector<statsd::MetricValue>{{statsd::COUNTER, "dropped", 1}}.data(), 1);
  statsd::enable(true);
  EXPECT_EQ(nextWithMarker(), "production.launcher.linux.marker:1|c");

  // Exactly 255 bytes fit.
  const std::string most(255 - 1, 'p');
  const char *const mostKeys[] = {most.c_str(), nullptr};
  statsd::set_prefix(mostKeys);
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_EQ(nextWithMarker(), most + ".marker:1|c");
}

TEST_F(Statsd, WithoutPrefixOnlyBatchesGo)
{
  const char *const none[] = {nullptr};
  statsd::set_prefix(none);
  statsd::counter("single", 1);
  const statsd::MetricValue one[] = {{statsd::COUNTER, "batched", 2}};
  statsd::batch(one, 1);
  EXPECT_EQ(server.next(), "batched:2|c\n");
  statsd::set_prefix(KEYS);
  EXPECT_EQ(nextWithMarker(), "production.launcher.linux.marker:1|c");
}

TEST_F(Statsd, BatchesSplitIntoDatagrams)
{
  const std::string prefix = "production.launcher.linux.";
  // Lines of 400 bytes with their line end: two fit into 995, three do not.
  const std::string name(400 - prefix.size() - 5, 'a'); // ":1|c\n"
  const statsd::MetricValue three[] = {
      {statsd::COUNTER, name.c_str(), 1}, {statsd::COUNTER, name.c_str(), 1}, {statsd::COUNTER, name.c_str(), 1}};
  statsd::batch(three, 3);
  const std::string line = prefix + name + ":1|c\n";
  EXPECT_EQ(server.next(), line + line);
  EXPECT_EQ(server.next(), line);
  ASSERT_FALSE(logger.debug.empty());
  EXPECT_EQ(logger.debug.back().substr(0, 52), "batch: no room left in packet, will start next packe");

  // Every kind; a decrement keeps its sign; an unknown kind is a failed
  // check written without prefix or type.
  const statsd::MetricValue kinds[] = {{statsd::COUNTER, "c", 1},   {statsd::TIMING, "t", 2},     {statsd::GAUGE, "g", -3},
                                       {statsd::GAUGE_INC, "i", 4}, {statsd::GAUGE_DEC, "d", -7}, {9, "u", 5}};
  statsd::batch(kinds, 6);
  EXPECT_EQ(server.next(), prefix + "c:1|c\n" + prefix + "t:2|ms\n" + prefix + "g:-3|g\n" + prefix + "i:+4|g\n" + prefix +
                               "d:--7|g\n" + prefix + "u:5|\n");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].cond, "0");

  // An entry too long even for an empty datagram is skipped; a batch left
  // with nothing is abandoned.
  const std::string huge(1000, 'h');
  const statsd::MetricValue skipped[] = {{statsd::COUNTER, "kept", 1}, {statsd::COUNTER, huge.c_str(), 1}};
  statsd::batch(skipped, 2);
  EXPECT_EQ(server.next(), prefix + "kept:1|c\n");
  EXPECT_TRUE(logger.hasError("batch: Metric too long for batch, skipping: " + prefix + "hhhh"));
  const statsd::MetricValue allSkipped[] = {{statsd::COUNTER, huge.c_str(), 1}};
  statsd::batch(allSkipped, 1);
  EXPECT_TRUE(logger.hasError("batch: Could not create batch. Aborting"));
  statsd::batch(kinds, 0);
  EXPECT_EQ(nextWithMarker(), prefix + "marker:1|c");
}

TEST_F(Statsd, BadServerAndClosedSocketAreSilent)
{
  // A label longer than 63 bytes is refused by the resolver itself, so no
  // query leaves the machine.
  const std::string badHost = std::string(70, 'b') + ".example";
  logger.errors.clear();
  EXPECT_FALSE(statsd::init(&logger, KEYS, badHost.c_str(), 20010));
  EXPECT_TRUE(logger.hasError("connect: bad statsd address: " + badHost + ":20010"));
  logger.errors.clear();
  statsd::counter("dropped", 1);
  statsd::batch(std::vector<statsd::MetricValue>{{statsd::COUNTER, "dropped", 1}}.data(), 1);
  EXPECT_TRUE(logger.errors.empty());
  EXPECT_FALSE(statsd::connect("127.0.0.1", server.port()));
  EXPECT_TRUE(logger.hasError("connect: uninitialized socket"));

  statsd::shutdown();
  statsd::counter("dropped", 1);
  ASSERT_TRUE(statsd::init(&logger, KEYS, "127.0.0.1", server.port()));
  EXPECT_EQ(nextWithMarker(), "production.launcher.linux.marker:1|c");
}

// ---- the launcher's sender

TEST(StatSender, CircuitFromApplicationId)
{
  struct Row
  {
    const char *appId, *circuit;
  } rows[] = {{"-", "production"},    {nullptr, "production"},  {"", "production"}, {"Dev", "dev"},
              {"gameDev", "dev"},     {"devel", "dev"},         {"XDEVX", "dev"},   {"de", "production"},
              {"dEv1", "production"}, {"release", "production"}};
  for (const Row &r : rows) EXPECT_STREQ(stat_sender_circuit(r.appId), r.circuit) << (r.appId ? r.appId : "null");
}

TEST(StatSender, SendsEachKindOnceInitialised)
{
  kotest::UdpReceiver server;
  KoLogCapture log;
  StatSender sender;
  sender.send({{"early", 1, StatsdStat::COUNTER}});
  sender.setAppId("myDevApp");
  sender.setServer("127.0.0.1", server.port());
  sender.init();
  ASSERT_TRUE(sender.waitInit(10000));
  ASSERT_TRUE(sender.isInitialized());
  sender.send({{"on_crash.occurences", 1, StatsdStat::COUNTER},
               {"deploy.time", 1500, StatsdStat::TIMING},
               {"files", -2, StatsdStat::GAUGE},
               {"traffic", 64, StatsdStat::GAUGE_INC},
               {"odd", 1, 7}});
  EXPECT_EQ(server.next(), "dev.launcher.linux.on_crash.occurences:1|c");
  EXPECT_EQ(server.next(), "dev.launcher.linux.deploy.time:1500|ms");
  EXPECT_EQ(server.next(), "dev.launcher.linux.files:-2|g");
  EXPECT_EQ(server.next(), "dev.launcher.linux.traffic:+64|g");
  EXPECT_TRUE(log.has("Sending stat. Bucket: deploy.time; Value: 1500"));
  EXPECT_TRUE(log.has("Unknown stat type"));
  EXPECT_FALSE(log.hasPart("Bucket: early"));

  sender.shutdown();
  EXPECT_FALSE(sender.isInitialized());
  sender.send({{"late", 1, StatsdStat::COUNTER}});
  statsd::counter("late", 1);
  EXPECT_FALSE(log.hasPart("Bucket: late"));
  // The sender's logger is gone with it: the client no longer writes
  // through it (a freed one would be a use after free).
  EXPECT_FALSE(statsd::connect("127.0.0.1", server.port()));
  EXPECT_FALSE(log.hasPart("uninitialized socket"));
  // Only what comes after a new start arrives.
  StatsLogger logger;
  ASSERT_TRUE(statsd::init(&logger, KEYS, "127.0.0.1", server.port()));
  statsd::counter("marker", 1);
  EXPECT_EQ(server.next(), "production.launcher.linux.marker:1|c");
  statsd::shutdown();
  statsd::forget_logger(&logger);
}

// Without a configured server there is no sender at all: no init thread, no
// socket, nothing logged of a server, every send dropped.
TEST(StatSender, NoServerMeansNoSender)
{
  for (const char *host : {static_cast<const char *>(nullptr), "", "unset"})
  {
    SCOPED_TRACE(host ? host : "null");
    KoLogCapture log;
    StatSender sender;
    if (!host || strcmp(host, "unset") != 0) sender.setServer(host, 0);
    sender.init();
    EXPECT_TRUE(sender.waitInit(0));
    EXPECT_FALSE(sender.isInitialized());
    sender.send({{"x", 1, StatsdStat::COUNTER}});
    EXPECT_FALSE(log.hasPart("statsd"));
    EXPECT_FALSE(log.hasPart("Sending stat"));
    sender.shutdown();
  }
}

TEST(StatSender, FailedResolutionLeavesSendsHarmless)
{
  KoLogCapture log;
  StatSender sender;
  const std::string badHost = std::string(70, 'b') + ".example";
  sender.setServer(badHost.c_str(), 0);
  sender.init();
  ASSERT_TRUE(sender.waitInit(10000));
  EXPECT_TRUE(sender.isInitialized());
  EXPECT_TRUE(log.has("connect: bad statsd address: " + badHost + ":20010"));
  sender.send({{"x", 1, StatsdStat::COUNTER}});
  EXPECT_TRUE(log.has("Sending stat. Bucket: x; Value: 1"));
  EXPECT_FALSE(log.hasPart("failed to send"));
  sender.shutdown();
}
} // namespace
