// The downloader's manifest reader and file digest against their peers, on
// the same bytes in the same run.
//   KopParse:  a kop manifest of 100,000 files (version 2, with tags) into a
//              KodKop with its info hash, against libtorrent's bdecode plus
//              torrent_info (which also hashes the info dictionary);
//   FileSha1:  the SHA-1 of a 1 GiB file, against `openssl sha1` run as a
//              process on the same file (both read it from the page cache,
//              both digest with OpenSSL).
#include "kodFiles.h"
#include "kodKop.h"

#include <benchmark/benchmark.h>
#include <benchTemp.h>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_info.hpp>

#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{
// A manifest as the manifest service sends it: the torrent's info
// dictionary with per-file digests and times, and the kop description with
// tag masks for packs, executables and ignorable files.
std::string makeManifest(int fileCount)
{
  std::mt19937 rng(3);
  const long long pieceLength = 1 << 20;
  static const char *const exts[] = {"bin", "pak", "log", "dds"};
  lt::entry m(lt::entry::dictionary_t);
  lt::entry::list_type files;
  long long total = 0;
  for (int k = 0; k < fileCount; k++)
  {
    const long long size = 1 + rng() % 20000;
    lt::entry f(lt::entry::dictionary_t);
    f["length"] = lt::entry::integer_type(size);
    f["mtime"] = lt::entry::integer_type(1700000000 + k);
    f["path"] =
        lt::entry::list_type{lt::entry("p" + std::to_string(k % 50)), lt::entry("f" + std::to_string(k) + "." + exts[k % 4])};
    std::string hash(20, '\0');
    for (char &c : hash) c = char(rng());
    f["sha1"] = hash;
    files.push_back(std::move(f));
    total += size;
  }
  lt::entry &info = m["info"];
  info["files"] = std::move(files);
  info["name"] = std::string("game");
  info["piece length"] = lt::entry::integer_type(pieceLength);
  std::string pieces(size_t((total + pieceLength - 1) / pieceLength) * 20, '\0');
  for (char &c : pieces) c = char(rng());
  info["pieces"] = pieces;
  lt::entry &kop = m["kop"];
  kop["project"] = std::string("game");
  kop["version"] = std::string("1.0.42");
  kop["kop_version"] = lt::entry::integer_type(2);
  kop["tags"]["pack_hd"][""] = lt::entry::list_type{lt::entry("*.dds")};
  kop["tags"]["exe"]["linux"] = lt::entry::list_type{lt::entry("p7/*.bin")};
  kop["tags"]["ignorable"][""] = lt::entry::list_type{lt::entry("*.log")};
  std::string out;
  lt::bencode(std::back_inserter(out), m);
  return out;
}

const KoBytes &manifest()
{
  static const KoBytes m = []
  {
    const std::string s = makeManifest(100000);
    return KoBytes(s.begin(), s.end());
  }();
  return m;
}

void BM_KopParse_ours(benchmark::State &state)
{
  const KoBytes &m = manifest();
  for (auto _ : state)
  {
    KodKop kop;
    if (!kod_parse_kop_from_buf(m, kop) || kop.files.size() != 100000) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(kop.infoHash.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}

void BM_KopParse_peer(benchmark::State &state)
{
  const KoBytes &m = manifest();
  lt::load_torrent_limits limits;
  limits.max_decode_tokens = 10000000;
  for (auto _ : state)
  {
    lt::error_code ec;
    const lt::bdecode_node n = lt::bdecode(lt::span<const char>(m.data(), long(m.size())), ec, nullptr, 100, 10000000);
    if (ec) state.SkipWithError("bdecode failed");
    lt::torrent_info ti(n, limits);
    if (ti.num_files() != 100000) state.SkipWithError("torrent_info failed");
    benchmark::DoNotOptimize(ti.info_hashes());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.size()));
}

// A 1 GiB file of pseudo-random bytes in the temporary folder, removed at exit.
class BigFile
{
public:
  static constexpr size_t SIZE = size_t(1) << 30;

  BigFile()
  {
    path = bench::temp_file("kodsha1bench");
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) abort();
    std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
    std::mt19937_64 rng(9);
    for (size_t done = 0; done < SIZE; done += chunk.size() * sizeof(uint64_t))
    {
      for (uint64_t &v : chunk) v = rng();
      if (write(fd, chunk.data(), chunk.size() * sizeof(uint64_t)) != ssize_t(chunk.size() * sizeof(uint64_t))) abort();
    }
    close(fd);
  }
  ~BigFile() { unlink(path.c_str()); }

  std::string path;
};

const BigFile &bigFile()
{
  static const BigFile f;
  return f;
}

void BM_FileSha1_ours(benchmark::State &state)
{
  const KoPath path = KoPath::literal(bigFile().path);
  for (auto _ : state)
  {
    KoBytes digest;
    if (!kod_sha1_file(path, digest)) state.SkipWithError("digest failed");
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BigFile::SIZE));
}

void BM_FileSha1_peer(benchmark::State &state)
{
  const std::string &path = bigFile().path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state)
  {
    char *argv[] = {const_cast<char *>("openssl"), const_cast<char *>("sha1"), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("openssl sha1 failed");
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BigFile::SIZE));
}
} // namespace

BENCHMARK(BM_KopParse_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KopParse_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSha1_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FileSha1_peer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
