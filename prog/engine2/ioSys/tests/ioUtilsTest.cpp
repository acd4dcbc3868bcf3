// Stream copies in pieces, with sources that run short.
#include <ioSys/ioUtils.h>

#include <osApiWrappers/files.h>
#include <testSupport/streamChecks.h>
#include <testSupport/stringStreams.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::StringLoad;
using testsupport::StringSave;
using testsupport::TempDir;

namespace
{
// i * 131 alone would repeat every 256 bytes. Adding i >> 8 makes s[256] 1 where s[0] is 0, so a
// misplaced piece shows up.
std::string sample(size_t n)
{
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char(i * 131 + (i >> 8));
  return s;
}
} // namespace

TEST(IoUtils, ZerosAndStreamCopiesGoInPieces)
{
  StringSave out;
  write_zeros(out, 70000);
  EXPECT_EQ(out.writes, (std::vector<int>{32768, 32768, 4464}));
  EXPECT_EQ(out.data, std::string(70000, '\0'));
  write_zeros(out, 0);
  write_zeros(out, -3);
  // Zero and negative sizes write nothing, so the count stays at three.
  EXPECT_EQ(out.writes.size(), 3u);

  const std::string src = sample(50000);
  StringLoad in(src);
  StringSave copy;
  copy_stream_to_stream(in, copy, 50000);
  EXPECT_EQ(copy.data, src);
  EXPECT_EQ(copy.writes, (std::vector<int>{32768, 17232}));

  // A short source throws; nothing but what was read is written.
  StringLoad shortIn(src.substr(0, 40000));
  StringSave partial;
  // The second piece wants 17232 bytes but 7232 are left, so the read throws before that piece is
  // written.
  EXPECT_THROW(copy_stream_to_stream(shortIn, partial, 50000), IGenLoad::LoadException);
  EXPECT_EQ(partial.data, src.substr(0, 32768));
}

TEST(IoUtils, FileCopies)
{
  TempDir dir;
  const std::string content = sample(40000);
  std::string path = dir.put("f.bin", content);

  StringSave whole;
  copy_file_to_stream(path.c_str(), whole);
  EXPECT_EQ(whole.data, content);

  file_ptr_t fp = zf_open(path.c_str(), ZF_READ);
  ASSERT_NE(fp, nullptr);
  StringSave part;
  // Copying starts at the handle's current position and leaves it at 1000, where the next copy
  // begins.
  copy_file_to_stream(fp, part, 1000);
  EXPECT_EQ(part.data, content.substr(0, 1000));
  // Asking for more than the file holds writes what there was, then throws.
  StringSave over;
  // Only 39000 bytes remain; the offset reported is the position in the file. Unlike the stream
  // copy above, the short piece is written before the throw.
  EXPECT_LOAD_THROW(copy_file_to_stream(fp, over, 50000), "read error", 40000);
  EXPECT_EQ(over.data, content.substr(1000));
  zf_close(fp);

  StringSave none;
  EXPECT_SAVE_THROW(copy_file_to_stream(dir.file("missing").c_str(), none), "file not found", 0);
  EXPECT_TRUE(none.writes.empty());
}
