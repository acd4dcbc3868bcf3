// One large zip entry unpacked into a file. Ours is kod_unzip_file (libzip
// reading the entry, written beside the target and renamed into place);
// the peer is a bare zlib loop over the same stored bytes: raw inflate,
// crc32 and write. Both end with the file on disk (fsync), as a file that
// replaces an installed one must. The entry is 256 MiB of text-like bytes
// at deflate's default level.
#include "kodFiles.h"

#include <benchTemp.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr size_t ENTRY = size_t(256) << 20;

struct UnzipSetup
{
  std::string dir, zipPath, target;
  uint64_t dataOffset = 0, packed = 0;
  uint32_t crc = 0;

  UnzipSetup()
  {
    dir = bench::TempPaths::get().make("kodunzip", true);
    zipPath = dir + "/game.zip";
    target = dir + "/game/entry.dat";
    std::string content(ENTRY, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < content.size(); i += 16)
    {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      for (size_t k = 0; k < 16; ++k) content[i + k] = char('a' + ((x >> (4 * k)) & 15));
    }
    int err = 0;
    zip_t *za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    zip_source_t *src = zip_source_buffer(za, content.data(), content.size(), 0);
    if (!za || !src || zip_file_add(za, "entry.dat", src, 0) != 0 || zip_close(za) != 0) abort();
    za = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
    zip_stat_t st;
    if (!za || zip_stat_index(za, 0, 0, &st) != 0) abort();
    packed = st.comp_size;
    crc = st.crc;
    zip_discard(za);
    // The only entry's local header is at the start of the archive.
    unsigned char head[30];
    FILE *f = fopen(zipPath.c_str(), "rb");
    if (!f || fread(head, 1, sizeof(head), f) != sizeof(head)) abort();
    fclose(f);
    dataOffset = 30 + (head[26] | head[27] << 8) + (head[28] | head[29] << 8);
    std::filesystem::create_directories(dir + "/game");
  }
};

UnzipSetup &unzipSetup()
{
  static UnzipSetup s;
  return s;
}

void BM_Unzip256MB_ours(benchmark::State &state)
{
  UnzipSetup &s = unzipSetup();
  const KoPath folder = KoPath::literal(s.dir + "/game"), target = KoPath::literal(s.target);
  int err = 0;
  zip_t *za = zip_open(s.zipPath.c_str(), ZIP_RDONLY, &err);
  for (auto _ : state)
  {
    KoZipEntry entry(zip_fopen_index(za, 0, 0));
    if (!entry || !kod_unzip_file(entry, folder, target, ENTRY, 1600000000, false)) state.SkipWithError("unzip failed");
    state.PauseTiming();
    unlink(s.target.c_str());
    state.ResumeTiming();
  }
  zip_discard(za);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ENTRY));
}

void BM_Unzip256MB_peer(benchmark::State &state)
{
  UnzipSetup &s = unzipSetup();
  const size_t CHUNK = 256 << 10;
  std::vector<unsigned char> in(CHUNK), out(CHUNK);
  for (auto _ : state)
  {
    const int src = open(s.zipPath.c_str(), O_RDONLY);
    const int dst = open(s.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    z_stream z;
    memset(&z, 0, sizeof(z));
    inflateInit2(&z, -MAX_WBITS);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t read = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END)
    {
      if (z.avail_in == 0 && read < s.packed)
      {
        const size_t want = s.packed - read < CHUNK ? size_t(s.packed - read) : CHUNK;
        const ssize_t n = pread(src, in.data(), want, off_t(s.dataOffset + read));
        if (n <= 0) break;
        read += uint64_t(n);
        z.next_in = in.data();
        z.avail_in = uInt(n);
      }
      z.next_out = out.data();
      z.avail_out = uInt(CHUNK);
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) break;
      const size_t got = CHUNK - z.avail_out;
      crc = crc32(crc, out.data(), uInt(got));
      if (write(dst, out.data(), got) != ssize_t(got)) break;
    }
    inflateEnd(&z);
    fsync(dst);
    close(dst);
    close(src);
    if (rc != Z_STREAM_END || uint32_t(crc) != s.crc) state.SkipWithError("inflate failed");
    state.PauseTiming();
    unlink(s.target.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ENTRY));
}
} // namespace

BENCHMARK(BM_Unzip256MB_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Unzip256MB_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
