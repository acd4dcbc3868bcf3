// KoBencode / KoBencoder: the reader's cases, canonical writing checked
// against libtorrent's encoder and info hash, and hostile input.
#include "koBencode.h"
#include "koFs.h"
#include "koJson.h"
#include "koLogCapture.h"
#include "koValueText.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_info.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// One row of the decoder's table. The tree is compared for refused input too, so each such row
// also proves that a failed decode leaves the old root alone.
struct BencodeCase
{
  const char *name;
  // A std::string and not a C string, because some inputs hold zero bytes and need an explicit
  // length.
  std::string input;
  bool ok;
  // Tree after the decode; "i:99" is the value `root` holds before it.
  std::string tree;
};

// clang-format off
const std::vector<BencodeCase> bencodeCases = {
  {"empty", "", false, "i:99"},
  {"integer", "i42e", true, "i:42"},
  {"negative", "i-42e", true, "i:-42"},
  {"leading zeros", "i007e", true, "i:7"},
  {"no digits", "ie", true, "i:0"},
  {"minus without digits", "i-e", true, "i:0"},
  {"negative zero", "i-0e", true, "i:0"},
  {"largest", "i9223372036854775807e", true, "i:9223372036854775807"},
  {"smallest", "i-9223372036854775808e", true, "i:-9223372036854775808"},
  {"one above the range", "i9223372036854775808e", false, "i:99"},
  {"one below the range", "i-9223372036854775809e", false, "i:99"},
  {"far above the range", "i99999999999999999999999e", false, "i:99"},
  {"digits without end", "i42", false, "i:99"},
  {"letter among digits", "i4x2e", false, "i:99"},
  {"plus sign", "i+4e", false, "i:99"},
  {"bare i", "i", false, "i:99"},
  {"bare minus", "i-", false, "i:99"},
  {"string", "3:abc", true, "s:\"abc\""},
  {"empty string", "0:", true, "s:\"\""},
  {"length with leading zeros", "003:abc", true, "s:\"abc\""},
  {"binary string", std::string("3:a\0\xFF", 5), true, "s:\"a\\x00\\xFF\""},
  {"string short by one", "4:abc", false, "i:99"},
  {"string without colon", "3abc", false, "i:99"},
  {"length without colon", "12", false, "i:99"},
  {"largest 32-bit length", "4294967295:abc", false, "i:99"},
  {"length of 2^32", "4294967296:abc", false, "i:99"},
  {"length of 2^64 plus", "18446744073709551626:abc", false, "i:99"},
  {"empty list", "le", true, "[]"},
  {"list", "li1ei2ee", true, "[i:1,i:2]"},
  {"mixed list", "li1e1:xlee", true, "[i:1,s:\"x\",[]]"},
  {"list without end", "li1ei2e", false, "i:99"},
  {"bare l", "l", false, "i:99"},
  {"list with bad element", "li1exe", false, "i:99"},
  {"empty dictionary", "de", true, "{}"},
  {"dictionary", "d1:ai1e1:b1:xe", true, "{\"a\":i:1,\"b\":s:\"x\"}"},
  {"keys out of order", "d1:bi1e1:ai2ee", true, "{\"a\":i:2,\"b\":i:1}"},
  {"key given twice", "d1:ai1e1:ai2ee", true, "{\"a\":i:2}"},
  {"integer key", "di1ei2ee", false, "i:99"},
  {"key without value", "d1:ae", false, "i:99"},
  {"key at the end", "d1:a", false, "i:99"},
  {"dictionary without end", "d1:ai1e", false, "i:99"},
  {"bare d", "d", false, "i:99"},
  {"leading space", " i1e", false, "i:99"},
  {"unknown first byte", "x", false, "i:99"},
  {"text after the first value", "i1ei2e", true, "i:1"},
};
// clang-format on

std::string sha1(const std::string &data)
{
  // The result is the 20 raw digest bytes, not hex, the same form in which libtorrent hands out
  // its info hash.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  return std::string((const char *)md, len);
}

std::string ltEncode(const lt::entry &e)
{
  std::string out;
  lt::bencode(std::back_inserter(out), e);
  return out;
}

// A kop manifest as the manifest service hands it out: the torrent's info
// dictionary and the updater's own per-file records, written by libtorrent so
// that our reader meets bytes it did not produce.
std::string makeManifest(int fileCount, unsigned seed)
{
  // A fixed seed gives the same manifest on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  const long long pieceLength = 65536;
  lt::entry m(lt::entry::dictionary_t);
  lt::entry &info = m["info"];
  lt::entry::list_type files;
  lt::entry::list_type records;
  long long total = 0;
  for (int k = 0; k < fileCount; k++)
  {
    long long size = rng() % 300000;
    lt::entry f(lt::entry::dictionary_t);
    f["length"] = lt::entry::integer_type(size);
    lt::entry::list_type path = {lt::entry(std::string("data")), lt::entry("pack" + std::to_string(k % 7)),
                                 lt::entry("file" + std::to_string(k) + ".bin")};
    f["path"] = path;
    files.push_back(f);
    lt::entry r(lt::entry::dictionary_t);
    r["size"] = lt::entry::integer_type(size);
    r["time"] = lt::entry::integer_type(1700000000 + k);
    std::string hash(20, '\0');
    for (char &c : hash) c = char(rng());
    r["hash"] = hash;
    r["tags"] = lt::entry::list_type{lt::entry(std::string(k % 3 ? "base" : "hd"))};
    records.push_back(r);
    total += size;
  }
  info["files"] = files;
  info["name"] = std::string("game");
  info["piece length"] = lt::entry::integer_type(pieceLength);
  // One 20-byte hash per piece, with the last, partial piece counted: 150000 bytes make (150000 +
  // 65535) / 65536 = 3 pieces and 60 bytes. The hashes are random, as there is no file data behind
  // them.
  std::string pieces(size_t((total + pieceLength - 1) / pieceLength) * 20, '\0');
  for (char &c : pieces) c = char(rng());
  info["pieces"] = pieces;
  m["kop"]["files"] = records;
  m["kop"]["version"] = std::string("1.0.42");
  return ltEncode(m);
}

// A random tree with no null, real or bool, built twice: as our value and
// as libtorrent's entry.
void randomTree(std::mt19937 &rng, int depth, KoParserVal &ours, lt::entry &peer)
{
  // Zero to eleven bytes of any value, so strings and keys include empty ones, zero bytes and
  // bytes above 127.
  auto randomBytes = [&]
  {
    std::string s(rng() % 12, '\0');
    for (char &c : s) c = char(rng());
    return s;
  };
  // Kinds 0 and 1 are leaves, 2 is a list, 3 a dictionary. From depth 4 on only leaves are drawn,
  // which ends the recursion.
  unsigned kind = depth >= 4 ? rng() % 2 : rng() % 4;
  if (kind == 0)
  {
    // Two 32-bit draws fill 64 bits, and the random shift spreads the sizes from full-width
    // numbers down to 0 and -1.
    long long v = (long long)(((unsigned long long)rng() << 32) | rng()) >> (rng() % 64);
    ours.assign(long(v));
    peer = lt::entry(lt::entry::integer_type(v));
  }
  else if (kind == 1)
  {
    std::string s = randomBytes();
    ours.assign(s);
    peer = lt::entry(s);
  }
  else if (kind == 2)
  {
    KoParserVal::Array elems(rng() % 5);
    peer = lt::entry(lt::entry::list_t);
    for (KoParserVal &e : elems)
    {
      // The element is added first and then filled through its reference; nothing else is added to
      // this list during the recursion, so the reference stays valid.
      peer.list().emplace_back();
      randomTree(rng, depth + 1, e, peer.list().back());
    }
    ours.assign(elems);
  }
  else
  {
    // Assigned even when no key follows: without it an empty dictionary would stay whatever the
    // value was before.
    ours.assign(KoParserVal::Map{});
    peer = lt::entry(lt::entry::dictionary_t);
    for (unsigned n = rng() % 5; n; n--)
    {
      std::string key = randomBytes();
      // A key drawn twice reaches the same member in both trees and is filled anew in both, so
      // they stay equal.
      randomTree(rng, depth + 1, ours.at(key), peer[key]);
    }
  }
}

// A depth of 2 gives "lli1eee": the innermost value is an integer, and only the lists count as
// levels.
std::string nestedLists(int depth)
{
  return std::string(size_t(depth), 'l') + "i1e" + std::string(size_t(depth), 'e');
}

KoParserVal num(long v)
{
  KoParserVal r;
  r.assign(v);
  return r;
}
} // namespace

TEST(KoBencodeDecode, AcceptsAndRefuses)
{
  for (const BencodeCase &c : bencodeCases)
  {
    SCOPED_TRACE(c.name);
    KoBencode b;
    // A marker that no row's input decodes to: seeing it afterwards means the root was not
    // touched.
    b.root.assign(99L);
    EXPECT_EQ(b.decode(c.input), c.ok);
    EXPECT_EQ(koValueText(b.root), c.tree);
  }
}

TEST(KoBencodeDecode, StringsInPlaceAndWithinTheCount)
{
  KoBencode b;
  std::string text = "5:hello-tail";
  const char *cur = text.data();
  // The text has 12 bytes. "5:" and "hello" use 7 of them, so the cursor must stop at offset 7
  // with 5 left, and the data must point into the text at offset 2 and not at a copy.
  unsigned rem = unsigned(text.size());
  const char *data = nullptr;
  unsigned length = 0;
  ASSERT_TRUE(b.decodeString(cur, rem, data, length));
  EXPECT_EQ(data, text.data() + 2);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(cur, text.data() + 7);
  EXPECT_EQ(rem, text.size() - 7);

  // A count that ends inside the string refuses it, whatever follows in memory.
  cur = text.data();
  // Six bytes cover "5:hell", one short of the declared length, although the missing letter does
  // follow in memory. Seven bytes are exactly enough.
  rem = 6;
  EXPECT_FALSE(b.decodeString(cur, rem, data, length));
  EXPECT_FALSE(b.decode(text.data(), 6));
  EXPECT_TRUE(b.decode(text.data(), 7));
  EXPECT_EQ(b.root.s(), "hello");
}

TEST(KoBencodeDecode, HostileInputFailsCleanly)
{
  KoBencode b;
  b.root.assign(99L);
  // Huge declared lengths in a heap block of exactly the input's size, so a
  // read past the count shows up under the address sanitizer.
  for (const char *text : {"4294967295:x", "d3:key4000000000:xe", "l10:abce", "d1:al99999:"})
  {
    SCOPED_TRACE(text);
    // The vector leaves out the C string's terminating zero, so not even one spare byte follows
    // the input.
    std::vector<char> exact(text, text + strlen(text));
    EXPECT_FALSE(b.decode(exact));
  }
  // The whole text has 14 bytes, and the cuts of 1 to 11 bytes stop inside the key, the integer,
  // the string or between them. In each the closing letters are missing, so each must be refused.
  for (size_t cut = 1; cut < 12; cut++)
  {
    std::string whole = "d1:ali1e2:xyee";
    std::vector<char> exact(whole.begin(), whole.begin() + long(std::min(cut, whole.size() - 1)));
    EXPECT_FALSE(b.decode(exact)) << cut;
  }
  // This number is 2^64, which a plain 64-bit sum of the digits would wrap to 0 and accept.
  EXPECT_FALSE(b.decode(std::string("i18446744073709551616e")));
  EXPECT_EQ(koValueText(b.root), "i:99");
}

TEST(KoBencodeDecode, NestingIsBoundedAt512Levels)
{
  KoBencode b;
  ASSERT_TRUE(b.decode(nestedLists(512)));
  // The successful decode replaced the root, so the marker is set again for the refusals that
  // follow.
  b.root.assign(99L);
  EXPECT_FALSE(b.decode(nestedLists(513)));
  std::string dicts;
  // Dictionaries as values of dictionaries, 513 deep, and closed properly: only the depth can be
  // the reason for refusal.
  for (int k = 0; k < 513; k++) dicts += "d1:k";
  dicts += "i1e" + std::string(513, 'e');
  EXPECT_FALSE(b.decode(dicts));
  // A reader that recursed without a bound would run out of stack here before it noticed the
  // missing ends.
  EXPECT_FALSE(b.decode(std::string(1000000, 'l')));
  // Lists and dictionaries in turn, 600000 levels in all: a limit kept apart for each kind would
  // still have to stop this.
  std::string mixed;
  for (int k = 0; k < 300000; k++) mixed += "d1:al";
  EXPECT_FALSE(b.decode(mixed));
  EXPECT_EQ(koValueText(b.root), "i:99");
  // The refusals must not leave levels counted in the reader, or this text, accepted at the start,
  // would now fail.
  EXPECT_TRUE(b.decode(nestedLists(512)));
}

// Values share blocks carved in large chunks by their reader: they must stay
// whole after the reader is gone and after other values of the same chunks
// were dropped, on another thread too (a leak or a use after free shows
// under the sanitizers).
TEST(KoBencodeDecode, TreesOutliveTheirReaderAcrossThreads)
{
  // Builds a list of 5000 records, each with a name, a path of two strings and a size equal to its
  // index.
  std::string text = "l";
  for (int k = 0; k < 5000; k++)
  {
    std::string name = "file" + std::to_string(k);
    text += "d4:name" + std::to_string(name.size()) + ":" + name + "4:pathl1:a2:bbe4:sizei" + std::to_string(k) + "ee";
  }
  text += "e";
  KoParserVal kept, tree;
  {
    KoBencode b;
    // A failed decode part-way through nested lists leaves nothing behind for
    // the next one.
    EXPECT_FALSE(b.decode(std::string("ll1:al1:b")));
    ASSERT_TRUE(b.decode(text));
    tree = b.root;
    // One string taken out of the middle of the document; it has to survive both the reader and
    // the rest of the tree.
    kept = b.root.a()[4321].at("name");
    // A copied reader decodes another document on its own while the values taken from the first
    // one are still held.
    KoBencode again = b;
    ASSERT_TRUE(again.decode(std::string("l1:xe")));
    EXPECT_EQ(koValueText(again.root), "[s:\"x\"]");
  }
  // The tree moves into the thread and is dropped there, after the reader's scope has ended. The
  // kept string is read only after the join.
  std::thread([t = std::move(tree)]() mutable { t.clear(); }).join();
  EXPECT_EQ(kept.s(), "file4321");
}

TEST(KoBencodeWrite, CanonicalForms)
{
  KoBencoder w;
  w.root.at("b").assign(true);
  w.root.at("a").assign(false);
  w.root.at("n").assign(-7L);
  w.root.at("s").assign(std::string("x\0y", 3));
  w.root.at("l").assign(KoParserVal::Array{num(0), num(-0), num(1000)});
  // Keys sort as unsigned bytes, so 0xC3 comes last in the expected text; compared as signed chars
  // it would come before "a". The empty key comes first.
  w.root.at(std::string("\xC3", 1)).assign("hi");
  w.root.at("").assign(KoParserVal::Map{});
  // The text already there must survive: save() appends to the string it is given.
  std::string out = "keep:";
  ASSERT_TRUE(w.save(out));
  // A clear bool is written as 0: manifests carry no bools, and a flag must
  // not read back as set.
  EXPECT_EQ(out, "keep:d0:de1:ai0e1:bi1e1:lli0ei0ei1000ee1:ni-7e1:s3:x" + std::string(1, '\0') + "y1:\xC3" + "2:hie");
}

TEST(KoBencodeWrite, RefusesNullAndRealAnywhere)
{
  KoParserVal real;
  real.assign(1.5f);
  KoParserVal inList;
  inList.assign(KoParserVal::Array{num(1), real});
  KoParserVal nullMember;
  nullMember.at("a").assign(1L);
  // Naming the member is enough to create it, and with nothing assigned it stays null.
  nullMember.at("b");
  nullMember.at("c").assign(2L);
  const struct
  {
    const char *name;
    const KoParserVal &tree;
    // What the output holds when the writer stops. For the null member that is the first pair and
    // the key "b"; "c" is never reached.
    const char *partial;
  } cases[] = {
      {"null root", KoParserVal::null, ""},
      {"real in a list", inList, "li1e"},
      {"null member", nullMember, "d1:ai1e1:b"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    KoLogCapture log;
    KoBencoder w;
    w.root = c.tree;
    std::string out;
    EXPECT_FALSE(w.save(out));
    EXPECT_EQ(out, c.partial);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Value type incompatible with bencode"});
  }
}

TEST(KoBencodeManifest, ReencodesByteForByteWithLibtorrentsInfoHash)
{
  const std::string manifest = makeManifest(300, 7);
  KoBencode reader;
  ASSERT_TRUE(reader.decode(manifest));
  EXPECT_EQ(reader.root.at("kop").at("files").a().size(), 300u);
  EXPECT_EQ(reader.root.at("kop").at("version").s(), "1.0.42");

  KoBencoder writer;
  writer.root = reader.root;
  std::string again;
  ASSERT_TRUE(writer.save(again));
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
  // manifests.
  EXPECT_TRUE(again == manifest) << "re-encoded manifest differs";

  // A torrent's info hash is the SHA-1 of its encoded info dictionary. libtorrent takes it from
  // the manifest's own bytes, so the two agree only if our writer reproduces that part exactly.
  writer.root = reader.root.at("info");
  std::string info;
  ASSERT_TRUE(writer.save(info));
  lt::error_code ec;
  lt::torrent_info ti(lt::span<const char>(manifest.data(), long(manifest.size())), ec, lt::from_span);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(ti.num_files(), 300);
  EXPECT_EQ(sha1(info), ti.info_hashes().v1.to_string());
}

TEST(KoBencodeManifest, NonCanonicalInputComesOutCanonical)
{
  // Three departures from the canonical form: zeros in front of 42, a negative zero, and keys out
  // of order both outside and inside the list.
  const std::string input = "d4:sizei00042e4:name4:game5:filesld1:pi-0e1:ai1eeee";
  KoBencode reader;
  ASSERT_TRUE(reader.decode(input));
  KoBencoder writer;
  writer.root = reader.root;
  std::string out;
  ASSERT_TRUE(writer.save(out));
  EXPECT_EQ(out, "d5:filesld1:ai1e1:pi0eee4:name4:game4:sizei42ee");
  // Re-encoding such input changes its hash, so the byte-for-byte result of the test above holds
  // for canonical sources only.
  EXPECT_NE(sha1(out), sha1(input));
  // The same tree written by libtorrent: one canonical form.
  lt::error_code ec;
  lt::bdecode_node node = lt::bdecode(input, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(ltEncode(lt::entry(node)), out);
}

TEST(KoCodecsRoundTrip, RandomTreesThroughBothCodecs)
{
  std::mt19937 rng(2024);
  for (int n = 0; n < 300; n++)
  {
    SCOPED_TRACE(n);
    KoParserVal tree;
    lt::entry peer;
    randomTree(rng, 0, tree, peer);

    KoBencoder b;
    b.root = tree;
    std::string ben;
    ASSERT_TRUE(b.save(ben));
    // Comparing with libtorrent's bytes first catches an error that our writer and reader share,
    // which the round trip alone would hide.
    ASSERT_EQ(ben, ltEncode(peer));
    KoBencode bback;
    ASSERT_TRUE(bback.decode(ben));
    ASSERT_EQ(koValueText(bback.root), koValueText(tree));

    KoJsoner j;
    j.root = tree;
    std::string json;
    ASSERT_TRUE(j.save(json));
    KoJson jback;
    // An empty string writes as "\"\"", so every written tree decodes.
    ASSERT_TRUE(jback.decode(json));
    ASSERT_EQ(koValueText(jback.root), koValueText(tree));
  }
}

namespace
{
class KoBencodeFiles : public ::testing::Test
{
protected:
  KoPath file(const char *name) const { return KoPath(dir.str() + "/" + name); }
  static std::string read(const KoPath &p)
  {
    KoBytes b;
    // The marker keeps a file that could not be loaded apart from an empty one.
    return KoFs::loadFile(p, b) ? std::string(b.begin(), b.end()) : "<none>";
  }
  // Must stay above dir, which is initialized from its path: members are built in the order of
  // declaration.
  kotest::TempFolder tmp{"koBencodeFiles"};
  const KoPath dir = KoPath(tmp.path);
};
} // namespace

TEST_F(KoBencodeFiles, ManifestFileRoundTrip)
{
  const std::string manifest = makeManifest(40, 3);
  ASSERT_TRUE(KoFs::saveFile(file("game.kop"), manifest));
  KoBencode r;
  ASSERT_TRUE(r.decode(file("game.kop")));
  KoBencoder w;
  w.root = r.root;
  ASSERT_TRUE(w.save(file("copy.kop")));
  EXPECT_TRUE(read(file("copy.kop")) == manifest);

  // The earlier decode filled the root; the marker shows at the end that none of the three failing
  // files replaced it.
  r.root.assign(99L);
  EXPECT_FALSE(r.decode(file("missing.kop")));
  ASSERT_TRUE(KoFs::saveFile(file("empty.kop"), std::string()));
  EXPECT_FALSE(r.decode(file("empty.kop")));
  ASSERT_TRUE(KoFs::saveFile(file("cut.kop"), manifest.substr(0, manifest.size() / 2)));
  EXPECT_FALSE(r.decode(file("cut.kop")));
  EXPECT_EQ(koValueText(r.root), "i:99");
}

TEST_F(KoBencodeFiles, UnwritableTreeLeavesTheFileUntouched)
{
  ASSERT_TRUE(KoFs::saveFile(file("state.resume"), std::string("d1:ai1ee")));
  KoBencoder w;
  w.root.at("a").assign(2L);
  // The null member sorts after "a", so the writer fails with part of the text already made. That
  // part must reach neither the existing file nor a new one.
  w.root.at("z");
  KoLogCapture log;
  EXPECT_FALSE(w.save(file("state.resume")));
  EXPECT_EQ(read(file("state.resume")), "d1:ai1ee");
  EXPECT_FALSE(w.save(file("fresh.resume")));
  EXPECT_FALSE(KoFs::fileExists(file("fresh.resume")));
  EXPECT_TRUE(log.has("Value type incompatible with bencode"));
}
