// The metrics sender: its lines, circuit and start-up, against a statsd
// receiver on 127.0.0.1.
#include "statSender.h"

#include "support/fakeServices.h"

#include <gtest/gtest.h>

TEST(StatSender, Circuits)
{
  // An id containing "dev" in any letter case selects "dev", so "xDEVx" and "Devi" match. "de" is
  // too short, and it, null and the rest fall to "production".
  struct Circuit
  {
    const char *appId, *circuit;
  } circuits[] = {{"-", "production"},  {"MyDev", "dev"}, {"dev", "dev"},         {"xDEVx", "dev"},
                  {"de", "production"}, {"Devi", "dev"},  {"prod", "production"}, {nullptr, "production"}};
  for (const Circuit &c : circuits) EXPECT_STREQ(stat_sender_circuit(c.appId), c.circuit) << (c.appId ? c.appId : "(null)");
}

TEST(StatSender, SendsLinesOnlyOnceStarted)
{
  launchertest::StatsdReceiver receiver;
  StatSender sender;
  // Sent before init, so it is dropped and not queued for later.
  sender.send({{"early", 1, StatsdStat::COUNTER}});
  sender.setServer("127.0.0.1", receiver.port());
  sender.setAppId("launcherDev");
  sender.init();
  ASSERT_TRUE(sender.waitInit(5000));
  ASSERT_TRUE(sender.isInitialized());
  // Type 9 is unknown and skips only its own entry. GAUGE_INC writes an explicit sign, "+5", which
  // tells a change from an absolute gauge.
  sender.send({{"a", 5, StatsdStat::COUNTER},
               {"bad", 1, 9},
               {"g", 5, StatsdStat::GAUGE},
               {"i", 5, StatsdStat::GAUGE_INC},
               {"n", -3, StatsdStat::COUNTER},
               {"t", 250, StatsdStat::TIMING}});
  // The last entry's line ends the wait, so the exact comparison below can also show that "early"
  // and "bad" produced nothing.
  ASSERT_TRUE(receiver.waitFor("dev.launcher.linux.t:250|ms", 3000));
  EXPECT_EQ(receiver.lines(),
            (std::vector<std::string>{"dev.launcher.linux.a:5|c", "dev.launcher.linux.g:5|g", "dev.launcher.linux.i:+5|g",
                                      "dev.launcher.linux.n:-3|c", "dev.launcher.linux.t:250|ms"}));
  sender.shutdown();
  EXPECT_FALSE(sender.isInitialized());
  sender.send({{"late", 1, StatsdStat::COUNTER}});

  EXPECT_EQ(receiver.lines().size(), 5u) << "nothing before the start, nothing after the shutdown";
}
