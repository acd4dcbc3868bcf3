// Which of 10,000 texture-pack names each of 20 patterns names, as the
// texture-quality control asks it: RegExp::test with the attribute "i",
// against glibc's regexec (POSIX extended, REG_ICASE, no sub-matches) and
// PCRE2's interpreter (PCRE2_CASELESS, no JIT). Every pattern means the same
// in the three; each run checks that they name the same packs.
#include <util/regExp.h>

// pcre2.h needs this before it is included: it makes the generic names such as pcre2_compile stand
// for the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <regex.h>

#include <string>
#include <vector>

namespace
{
// Keep to syntax that all three engines read alike. A pattern that one of them takes differently
// changes its total, and the run is then skipped with an error.
const char *const kPatterns[] = {
    "gui",
    "^ui/",
    "_hq",
    "\\.dxp\\.bin$",
    "(decal|detail)",
    "lod[0-9]",
    "^levels/.*_0[1-3]/",
    "tex_(n|nm|norm)",
    "[0-9][0-9]",
    "^res/tex/(gui|fonts)/",
    "skin",
    "tank.*_lq",
    "^(a|b|c)",
    "city",
    "(_ao|_mask)\\.",
    "[a-z]+_[0-9]+/",
    "water|sky|cloud",
    "^vehicles/[a-z]+/",
    "x{2,}",
    "bg_[a-z]*q",
};
constexpr int kPatternCount = int(sizeof(kPatterns) / sizeof(kPatterns[0]));

// Built once from a fixed seed, so every run and every engine sees the same 10,000 names. The
// mixed-case parts make the case-insensitive matching matter.
const std::vector<std::string> &names()
{
  static const std::vector<std::string> list = []
  {
    static const char *const roots[] = {"res/tex/gui/", "res/tex/fonts/", "levels/", "vehicles/", "ui/", "Res/Tex/Fx/"};
    static const char *const places[] = {"avg_city_01", "water_02", "sky_dome", "Desert_03", "arctic_11", "tank", "cloud"};
    static const char *const stems[] = {"menu_bg",   "decal_wall", "Detail_Rock", "skin_a",   "tex_nm",    "tex_n",
                                        "tank_hull", "bg_box",     "xx_marks",    "Tex_Norm", "city_glow", "cockpit"};
    static const char *const tails[] = {"_hq", "_lq", "_ao", "_mask", "_lod1", "_LOD2", "", "_HQ"};
    static const char *const exts[] = {".dxp.bin", ".dxp", ".DXP.BIN", ".tex.bin"};
    std::vector<std::string> v;
    // The state must not start at zero, because the shifts and xors below would then yield zero
    // for ever.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    // Returns an index from 0 to n - 1. The arguments below are the lengths of the arrays, so
    // adding an entry means changing its number too.
    auto next = [&](size_t n)
    {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return size_t(x % n);
    };
    for (int i = 0; i < 10000; i++)
    {
      std::string s = roots[next(6)];
      // Only these two roots get a folder, for example levels/tank/menu_bg_hq.dxp. The parts allow
      // at most 6,912 combinations, so some names repeat, and each repeat is counted.
      if (s == "levels/" || s == "vehicles/") s += std::string(places[next(7)]) + "/";
      s += stems[next(12)];
      s += tails[next(8)];
      s += exts[next(4)];
      v.push_back(s);
    }
    return v;
  }();
  return list;
}

// Counts pairs of pattern and name: a name that three patterns match adds three.
size_t countOurs(std::vector<RegExp> &res)
{
  size_t n = 0;
  for (RegExp &re : res)
    for (const std::string &s : names()) n += size_t(re.test(s.c_str(), 0));
  return n;
}

size_t countRegexec(std::vector<regex_t> &res)
{
  size_t n = 0;
  for (regex_t &re : res)
    for (const std::string &s : names()) n += regexec(&re, s.c_str(), 0, nullptr, 0) == 0;
  return n;
}

// Owns the compiled patterns and one match block, reused for every match because only a yes or no
// is wanted. The destructor frees raw pointers, so a copy must not be made.
struct Pcre2Set
{
  std::vector<pcre2_code *> codes;
  pcre2_match_data *md = nullptr;
  Pcre2Set()
  {
    for (const char *p : kPatterns)
    {
      int err;
      PCRE2_SIZE off;
      codes.push_back(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &err, &off, nullptr));
    }
    md = pcre2_match_data_create(1, nullptr);
  }
  ~Pcre2Set()
  {
    for (pcre2_code *c : codes) pcre2_code_free(c);
    pcre2_match_data_free(md);
  }
  // The match block has room for the whole match only, so a pattern with a group, such as
  // (decal|detail), returns 0 when it matches. The test is therefore >= 0; no match and errors are
  // negative.
  size_t count()
  {
    size_t n = 0;
    for (pcre2_code *c : codes)
      for (const std::string &s : names())
        n += pcre2_match(c, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr) >= 0;
    return n;
  }
};

// The caller owns the compiled patterns and must call regfree on each, as the vector's destructor
// does not release what regcomp allocated.
std::vector<regex_t> compiledRegexec()
{
  std::vector<regex_t> res(kPatternCount);
  for (int i = 0; i < kPatternCount; i++) regcomp(&res[i], kPatterns[i], REG_EXTENDED | REG_ICASE | REG_NOSUB);
  return res;
}

// The reference total from regexec, computed once. Callers fetch it before their timed loop so
// that this scan is not measured.
size_t expected()
{
  static const size_t n = []
  {
    std::vector<regex_t> res = compiledRegexec();
    const size_t c = countRegexec(res);
    for (regex_t &re : res) regfree(&re);
    return c;
  }();
  return n;
}

void BM_PackNames_ours(benchmark::State &state)
{
  std::vector<RegExp> res(kPatternCount);
  for (int i = 0; i < kPatternCount; i++)
    if (!res[i].compile(kPatterns[i], "i"))
    {
      state.SkipWithError("a pattern does not compile");
      return;
    }
  const size_t want = expected();
  for (auto _ : state)
  {
    const size_t n = countOurs(res);
    // SkipWithError does not leave the loop by itself, hence the break.
    if (n != want)
    {
      state.SkipWithError("the packs named differ from regexec's");
      break;
    }
    benchmark::DoNotOptimize(n);
  }
  // One iteration is 20 patterns on 10,000 names, 200,000 tests, so the rate reads as tests a
  // second.
  state.SetItemsProcessed(int64_t(state.iterations()) * kPatternCount * int64_t(names().size()));
}

// Makes no check of its own, since expected() comes from the same function.
void BM_PackNames_peerRegexec(benchmark::State &state)
{
  std::vector<regex_t> res = compiledRegexec();
  for (auto _ : state) benchmark::DoNotOptimize(countRegexec(res));
  for (regex_t &re : res) regfree(&re);
  state.SetItemsProcessed(int64_t(state.iterations()) * kPatternCount * int64_t(names().size()));
}

void BM_PackNames_peerPcre2(benchmark::State &state)
{
  Pcre2Set set;
  const size_t want = expected();
  for (auto _ : state)
  {
    const size_t n = set.count();
    if (n != want)
    {
      state.SkipWithError("the packs named differ from regexec's");
      break;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPatternCount * int64_t(names().size()));
}
} // namespace

BENCHMARK(BM_PackNames_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackNames_peerRegexec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackNames_peerPcre2)->Unit(benchmark::kMillisecond);
