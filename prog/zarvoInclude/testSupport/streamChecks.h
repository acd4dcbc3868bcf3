// Checks of stream readers: reading a known content back in random pieces,
// and the description and file offset a stream exception carries.
#pragma once

#include <ioSys/genIo.h>
#include <testSupport/bytes.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string>

namespace testsupport
{
// Reads `expect` through `r` in pieces of random sizes (small, around a
// 2048-byte buffer and large), with random forward skips when asked; returns
// "" when every piece matched, else where the first one differed.
std::string read_in_random_pieces(IGenLoad &r, const Bytes &expect, uint32_t seed, bool skips);

// Checks that f throws E with this description and file offset.
template<typename E, typename F> void expect_stream_throw(F f, const char *desc, int ofs)
{
  try
  {
    f();
    ADD_FAILURE() << "no exception, expected " << desc;
  }
  catch (const E &e)
  {
    EXPECT_STREQ(e.excDesc, desc);
    EXPECT_EQ(e.fileOffset, ofs) << desc;
  }
}
} // namespace testsupport

#define EXPECT_LOAD_THROW(stmt, desc, ofs) testsupport::expect_stream_throw<IGenLoad::LoadException>([&] { stmt; }, desc, ofs)
#define EXPECT_SAVE_THROW(stmt, desc, ofs) testsupport::expect_stream_throw<IGenSave::SaveException>([&] { stmt; }, desc, ofs)
