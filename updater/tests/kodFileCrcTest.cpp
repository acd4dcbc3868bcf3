// The file checksum's twins: the threaded one gives zlib's CRC-32 of the
// whole file, the plain one's value, for every size around its range cuts,
// and the plain one's failure for a file it cannot read.
#include "kodFileCrc.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <stdio.h>
#include <string>

namespace
{
uint32_t zlibCrc(const std::string &data)
{
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
}
} // namespace

TEST(KodFileCrc, ThreadedTwinMatchesThePlainOne)
{
  kotest::TempFolder tmp{"kodfilecrc"};
  const KoPath path = KoPath::literal(tmp.path + "/f.bin");
  const uint64_t range = 4096;
  std::string content(5 * range * 4 + 3 + 200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char((i * 2654435761u) >> 11);
  // Below two ranges (plain), exactly two, uneven cuts, more ranges than
  // threads, and past the read size.
  for (size_t size : {size_t(0), size_t(1), size_t(2 * range - 1), size_t(2 * range), size_t(2 * range + 1),
                      size_t(3 * range + 7), size_t(4 * range * 4 + 3), content.size()})
  {
    SCOPED_TRACE(size);
    const std::string data = content.substr(0, size);
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    uint32_t plain = 1, threaded = 2;
    ASSERT_TRUE(kod_file_crc_plain(path, plain));
    EXPECT_EQ(plain, zlibCrc(data));
    for (unsigned threads : {2u, 3u, 4u, 7u})
    {
      ASSERT_TRUE(kod_file_crc_threaded(path, threaded, threads, range)) << threads;
      EXPECT_EQ(threaded, plain) << threads;
    }
  }
  uint32_t crc = 0;
  const KoPath missing = KoPath::literal(tmp.path + "/missing");
  EXPECT_FALSE(kod_file_crc_plain(missing, crc));
  EXPECT_FALSE(kod_file_crc_threaded(missing, crc, 4, range));
  // A folder opens but does not read.
  EXPECT_FALSE(kod_file_crc_plain(KoPath::literal(tmp.path), crc));
  EXPECT_FALSE(kod_file_crc_threaded(KoPath::literal(tmp.path), crc, 4, range));
}
