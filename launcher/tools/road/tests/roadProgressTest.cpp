// The road's progress line: state words that match the figures, percentages
// of the bytes wanted, one unit system, and a line that fits its width.
#include "roadProgress.h"

#include <gtest/gtest.h>

namespace
{
const int64_t MiB = 1 << 20;

struct Case
{
  RoadProgress p;
  int width;
  bool bar;
  const char *text;
};

TEST(RoadProgress, LinesAsTable)
{
  const Case cases[] = {
      {{}, 80, true, "[install v1] starting"},
      {{4, 64 * MiB, 48 * MiB, 9 * MiB / 2, 2, 1},
       200,
       false,
       "[install v1] downloading  25% 16.0/64.0 MiB 4.5 MiB/s, 2 peers, 1 web seed"},
      // The downloaded share, never more than wanted, whatever the counters say.
      {{4, 64 * MiB, -5, 0, 1, 0}, 200, false, "[install v1] downloading 100% 64.0/64.0 MiB 0.0 MiB/s, 1 peer, 0 web seeds"},
      {{4, 64 * MiB, 64 * MiB, 0, 0, 0},
       80,
       true,
       "[install v1] downloading   0% 0.0/64.0 MiB 0.0 MiB/s [                        ]"},
      // A job that wants nothing is done once it is past downloading, not before.
      {{5, 0, 0, 0, 0, 0}, 200, false, "[install v1] finished    100% 0.0/0.0 MiB 0.0 MiB/s, 0 peers, 0 web seeds"},
      {{1, 0, 0, 0, 0, 0}, 200, false, "[install v1] checking      0% 0.0/0.0 MiB 0.0 MiB/s, 0 peers, 0 web seeds"},
      {{6, 10 * MiB, 0, 0, 0, 0}, 60, true, "[install v1] seeding     100% 10.0/10.0 MiB [#############]"},
      {{4, 100, 50, 0, 0, 0}, 45, true, "[install v1] downloading  50% [######      ]"},
      // Too narrow for any bar: the line is cut to the width.
      {{4, 100, 50, 0, 0, 0}, 20, true, "[install v1] downlo"},
      {{7, 1, 1, 0, 0, 0}, 80, true, "[install v1] starting"},
  };
  for (const Case &c : cases)
  {
    const std::string line = road_progress_line("install v1", c.p, c.width, c.bar);
    EXPECT_EQ(line, c.text) << "state " << c.p.state << " width " << c.width;
    EXPECT_LT(line.size(), size_t(c.width));
  }
}

TEST(RoadProgress, NeverLongerThanTheWidth)
{
  const RoadProgress p{4, 4096 * MiB, 1000 * MiB, 123 * MiB, 999, 99};
  for (int width = 0; width <= 300; width++)
    for (bool bar : {false, true})
    {
      const std::string line = road_progress_line("update v2", p, width, bar);
      EXPECT_LE(line.size(), size_t(width ? width - 1 : 0)) << width;
      // A bar, once there is room for one, reaches the last usable column.
      if (bar && line.find(" [") != std::string::npos)
      {
        EXPECT_EQ(line.size(), size_t(width - 1)) << line;
      }
    }
}

TEST(RoadProgress, TerminalWidthWithoutATerminal)
{
  EXPECT_EQ(road_terminal_width(-1), 80);
  EXPECT_EQ(road_mib(1.5 * MiB), "1.50 MiB");
}
} // namespace
