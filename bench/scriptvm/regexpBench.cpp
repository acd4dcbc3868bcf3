// Searching 10 MB of text for every match of a pattern, match after match,
// with the machine's regular-expression engine against glibc's POSIX
// regcomp/regexec (extended syntax, searching from an offset with
// REG_STARTEND). The patterns mean the same in both: a literal, a run of
// digits, identifiers and a class repeated before a final letter.
#include <sqstdstring.h>

#include <benchmark/benchmark.h>

#include <regex.h>

#include <string>

namespace
{
// The benchmark argument picks one of the patterns, and both engines walk the same generated text,
// counting matches that do not overlap. The peer's count, taken once before our timed loop, is the
// answer each of our iterations must reproduce. Both counting loops must therefore advance by the
// same rule.
constexpr size_t kTextBytes = 10 << 20;

const char *const kPatterns[] = {"needle", "[0-9]+", "[A-Za-z_][A-Za-z0-9_]*", "a[bc]+d"};

// Built on first use from a fixed seed, so every run and both engines see the same bytes.
const std::string &text()
{
  static const std::string t = []
  {
    static const char *const words[] = {"alpha", "beta_2", "x", "needle", "12345", "abcbd", "gamma", "7",
                                        "delta", "(",      ")", "abd",    ";",     "omega", "acd",   "zeta9"};
    std::string s;
    s.reserve(kTextBytes + 16);
    uint64_t x = 0x2545F4914F6CDD1Dull;
    while (s.size() < kTextBytes)
    {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // The low four bits choose among the 16 words. Bits from 8 upwards choose the separator, a
      // newline about one time in five.
      s += words[x % 16];
      s += (x >> 8) % 5 ? ' ' : '\n';
    }
    return s;
  }();
  return t;
}

size_t countOurs(SQRex *rex, const std::string &s)
{
  size_t n = 0;
  const char *p = s.data(), *end = s.data() + s.size();
  const SQChar *b, *e;
  while (p < end && sqstd_rex_searchrange(rex, p, end, &b, &e))
  {
    n++;
    // Continues right after the match. An empty match would leave p in place for ever, so it steps
    // one character on; the present patterns each need at least one character.
    p = e > b ? e : b + 1;
  }
  return n;
}

size_t countPeer(const regex_t &re, const std::string &s)
{
  size_t n = 0;
  regoff_t at = 0;
  const regoff_t len = regoff_t(s.size());
  while (at < len)
  {
    regmatch_t m;
    // With REG_STARTEND the match structure is also an input: it gives the range to search. The
    // offsets that come back count from the start of the string, not from at, so m.rm_eo can be
    // used directly as the next position.
    m.rm_so = at;
    m.rm_eo = len;
    if (regexec(&re, s.data(), 1, &m, REG_STARTEND) != 0) break;
    n++;
    at = m.rm_eo > m.rm_so ? m.rm_eo : m.rm_so + 1;
  }
  return n;
}

size_t expected(int pattern)
{
  regex_t re;
  regcomp(&re, kPatterns[pattern], REG_EXTENDED);
  const size_t n = countPeer(re, text());
  regfree(&re);
  return n;
}

void BM_RegexSearch10MB_ours(benchmark::State &state)
{
  const int pattern = int(state.range(0));
  const std::string &s = text();
  SQRex *rex = sqstd_rex_compile(kPatterns[pattern], nullptr);
  // Runs a complete peer search, so it has to stay ahead of the timed loop.
  const size_t want = expected(pattern);
  for (auto _ : state)
  {
    const size_t n = countOurs(rex, s);
    if (n != want)
    {
      state.SkipWithError("match count differs from the peer's");
      break;
    }
    benchmark::DoNotOptimize(n);
  }
  sqstd_rex_free(rex);
  state.SetLabel(kPatterns[pattern]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void BM_RegexSearch10MB_peer(benchmark::State &state)
{
  const int pattern = int(state.range(0));
  const std::string &s = text();
  regex_t re;
  regcomp(&re, kPatterns[pattern], REG_EXTENDED);
  for (auto _ : state) benchmark::DoNotOptimize(countPeer(re, s));
  regfree(&re);
  state.SetLabel(kPatterns[pattern]);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
} // namespace

// DenseRange includes both ends, so 0 to 3 covers the four patterns; a new pattern needs a larger
// upper bound here and below.
BENCHMARK(BM_RegexSearch10MB_ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexSearch10MB_peer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
