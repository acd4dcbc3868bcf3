// MD5 of 64 MiB: ours (one call, and in the 32 KiB pieces the resource loader
// uses) against OpenSSL's EVP_Digest and its incremental EVP interface.
#include <util/md5.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <stdlib.h>
#include <string.h>
#include <vector>

namespace
{
// Built on the first call and shared by all the benchmarks. Being a function-local static, it is
// ready even for check_same_digest, whose constructor asks for it during static initialization.
const std::vector<uint8_t> &data()
{
  static std::vector<uint8_t> d = []
  {
    // 64 << 20 is 67108864 bytes, which still fits the int that md5_append takes as its length.
    std::vector<uint8_t> v(size_t(64) << 20);
    uint32_t x = 0x12345678;
    for (auto &b : v)
    {
      // The unsigned product wraps modulo 2^32, which is well defined, and the fixed seed gives
      // the same bytes on every run. The top byte is taken because the low bits of such a
      // generator repeat after short periods.
      x = x * 1664525u + 1013904223u;
      b = (uint8_t)(x >> 24);
    }
    return v;
  }();
  return d;
}

void BM_Md5Whole_ours(benchmark::State &state)
{
  const auto &d = data();
  uint8_t digest[16];
  for (auto _ : state)
  {
    // The state is set up again in every iteration, so each digest covers the buffer exactly once.
    md5_state_t st;
    md5_init(&st);
    md5_append(&st, d.data(), (int)d.size());
    md5_finish(&st, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Md5Whole_peer(benchmark::State &state)
{
  const auto &d = data();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state)
  {
    if (!EVP_Digest(d.data(), d.size(), digest, &len, EVP_md5(), nullptr)) state.SkipWithError("EVP_Digest failed");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Md5Pieces_ours(benchmark::State &state)
{
  const auto &d = data();
  const size_t piece = (size_t)state.range(0);
  uint8_t digest[16];
  for (auto _ : state)
  {
    md5_state_t st;
    md5_init(&st);
    // The last piece is not clipped to the end of the data, so `piece` must be non-zero and divide
    // the buffer size. With 32 KiB it does: 67108864 / 32768 = 2048 calls.
    for (size_t pos = 0; pos < d.size(); pos += piece) md5_append(&st, d.data() + pos, (int)piece);
    md5_finish(&st, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

void BM_Md5Pieces_peer(benchmark::State &state)
{
  const auto &d = data();
  const size_t piece = (size_t)state.range(0);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  // One context serves all iterations, which keeps its allocation out of the timing;
  // EVP_DigestInit_ex restarts it for each digest.
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  for (auto _ : state)
  {
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (size_t pos = 0; pos < d.size(); pos += piece) EVP_DigestUpdate(ctx, d.data() + pos, piece);
    EVP_DigestFinal_ex(ctx, digest, &len);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}

// Both sides must agree before their speeds mean anything.
struct CheckSameDigest
{
  // Runs before main through the global object below, so a mismatch stops the program before a
  // single benchmark is timed, whichever ones were selected.
  CheckSameDigest()
  {
    const auto &d = data();
    md5_state_t st;
    md5_init(&st);
    md5_append(&st, d.data(), (int)d.size());
    uint8_t ours[16];
    md5_finish(&st, ours);
    unsigned char peer[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(d.data(), d.size(), peer, &len, EVP_md5(), nullptr);
    // The length is tested first; MD5 gives 16 bytes, though the peer's buffer has room for the
    // longest digest OpenSSL supports.
    if (len != 16 || memcmp(ours, peer, 16) != 0)
    {
      fprintf(stderr, "md5 digests differ from OpenSSL's\n");
      abort();
    }
  }
} check_same_digest;
} // namespace

BENCHMARK(BM_Md5Whole_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5Whole_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5Pieces_ours)->Arg(32 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5Pieces_peer)->Arg(32 << 10)->Unit(benchmark::kMillisecond);
