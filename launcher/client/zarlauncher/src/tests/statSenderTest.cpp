// The metrics sender: its line format, circuit and start-up.
#include "statSender.h"

#include "support/fakeServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(StatSender, LinesAndCircuits)
{
  struct Line
  {
    int32_t type;
    int64_t value;
    const char *text;
  } lines[] = {{StatsdStat::COUNTER, 5, "p.n:5|c"},
               {StatsdStat::GAUGE, 5, "p.n:5|g"},
               {StatsdStat::GAUGE_INC, 5, "p.n:+5|g"},
               {StatsdStat::TIMING, 5, "p.n:5|ms"},
               {StatsdStat::COUNTER, -3, "p.n:-3|c"}};
  for (const Line &l : lines) EXPECT_EQ(StatSender::line("p.", "n", l.value, l.type), l.text);
  struct Circuit
  {
    const char *appId, *circuit;
  } circuits[] = {{"-", "production"},  {"MyDev", "dev"}, {"dev", "dev"},        {"xDEVx", "dev"},
                  {"de", "production"}, {"Devi", "dev"},  {"prod", "production"}};
  for (const Circuit &c : circuits) EXPECT_EQ(StatSender::circuit(c.appId), c.circuit) << c.appId;
}

TEST(StatSender, SendsOnlyOnceStartedAndDropsUnknownTypes)
{
  launchertest::StatsdReceiver receiver;
  StatSender sender;
  sender.send({{"early", 1, StatsdStat::COUNTER}});
  sender.setServer("127.0.0.1", receiver.port());
  sender.init("launcherDev");
  ASSERT_TRUE(sender.waitInit(5000));
  sender.send({{"a", 1, StatsdStat::COUNTER}, {"bad", 1, 9}, {"b", 250, StatsdStat::TIMING}});
  ASSERT_TRUE(receiver.waitFor("dev.launcher.linux.b:250|ms", 3000));
  EXPECT_EQ(receiver.lines(), (std::vector<std::string>{"dev.launcher.linux.a:1|c", "dev.launcher.linux.b:250|ms"}));
  sender.shutdown();
  EXPECT_FALSE(sender.initialised());
  sender.send({{"late", 1, StatsdStat::COUNTER}});

  // A server name that does not resolve leaves every send a silent no-op.
  StatSender unresolved;
  unresolved.setServer("", 1);
  unresolved.init("-");
  ASSERT_TRUE(unresolved.waitInit(5000));
  unresolved.send({{"x", 1, StatsdStat::COUNTER}});
  usleep(50000);
  EXPECT_EQ(receiver.lines().size(), 2u);
}
