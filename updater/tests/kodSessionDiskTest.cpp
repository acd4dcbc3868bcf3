// The session's disk settings: two disk threads unless configured (more of
// them only contend for the file a web seed fills).
#include "kodLoader.h"
#include "kodTorrent.h"
#include "support/downloaderKit.h"

#include <gtest/gtest.h>

TEST(KodSessionDisk, TwoDiskThreadsByDefault)
{
  KodLoader loader;
  kotest::quiet(loader);
  KodSession *s = loader.getSession();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->intSetting("aio_threads"), 2);
}
