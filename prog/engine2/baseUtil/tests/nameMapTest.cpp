// Linear name maps with their stream form, and the global interned names.
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/stringStreams.h>

#include <util/nameMap.h>
#include <util/smartNameId.h>
#include <ioSys/genIo.h>
#include <osApiWrappers/localConv.h>

#include <gtest/gtest.h>
#include <string.h>
#include <string>

using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using testsupport::StringLoad;
using testsupport::StringSave;

TEST(NameMap, IdsAreStableAndReused)
{
  NameMap m;
  EXPECT_EQ(m.addNameId("a"), 0);
  EXPECT_EQ(m.addNameId("b"), 1);
  EXPECT_EQ(m.addNameId("c"), 2);
  EXPECT_EQ(m.addNameId("b"), 1);
  EXPECT_EQ(m.addNameId(nullptr), -1);
  EXPECT_EQ(m.getNameId(nullptr), -1);
  EXPECT_EQ(m.removeName("b"), 1);
  // Removal leaves a hole, so "c" keeps id 2. Removing the hole again gives -1, and the next new
  // name, "d", fills it.
  EXPECT_EQ(m.getName(1), nullptr);
  EXPECT_EQ(m.removeNameId(1), -1);
  EXPECT_EQ(m.addNameId("d"), 1);
  EXPECT_EQ(m.removeName("a"), 0);
  EXPECT_EQ(m.removeName("c"), 2);
  EXPECT_EQ(m.removeName("d"), 1);
  EXPECT_EQ(m.nameCount(), 0);
  // With all names removed the count is back to 0 and numbering starts over.
  EXPECT_EQ(m.addNameId("e"), 0);
  EXPECT_EQ(m.getName(-1), nullptr);
  EXPECT_EQ(m.getName(5), nullptr);

  zd_init_local_conv();
  NameMapCI ci;
  EXPECT_EQ(ci.addNameId("Foo"), 0);
  // Another spelling finds the existing entry, and the spelling that was added first is the one
  // kept.
  EXPECT_EQ(ci.addNameId("FOO"), 0);
  EXPECT_STREQ(ci.getName(0), "Foo");
  EXPECT_EQ(ci.getNameId("foo"), 0);

  NameMap copy;
  // Copying takes the names but not the rule for comparing them: the target is case-sensitive, so
  // "foo" is no longer found.
  copy.copyFrom(ci);
  EXPECT_EQ(copy.getNameId("Foo"), 0);
  EXPECT_EQ(copy.getNameId("foo"), -1);
}

TEST(NameMap, StreamFormLayoutAndRoundTrip)
{
  NameMap m;
  m.addNameId("ab");
  m.addNameId("cde");
  StringSave le;
  m.save(le, true);
  // Four bytes of count, two 2-byte lengths, the five characters without terminators, then three
  // zero bytes that bring 13 up to a multiple of 4.
  ASSERT_EQ(le.data.size(), 4u + 4u + 5u + 3u);
  EXPECT_EQ(le.data, std::string("\2\0\0\0\2\0\3\0abcde\0\0\0", 16));
  StringSave be;
  m.save(be, false);
  EXPECT_EQ(be.data, std::string("\0\0\0\2\0\2\0\3abcde\0\0\0", 16));

  for (bool native : {true, false})
  {
    // The order flag given to load must match the one used for save, as the data carries no mark
    // of its byte order.
    StringLoad in(native ? le.data : be.data);
    NameMap r;
    ASSERT_TRUE(r.load(in, native));
    // Loading must consume the padding too, or whatever follows in the same stream would be read
    // from the wrong place.
    EXPECT_EQ(in.tell(), 16);
    EXPECT_EQ(r.getNameId("cde"), 1);
  }

  // An emptied entry reads back as an empty text.
  NameMap holes;
  holes.addNameId("x"), holes.addNameId("y");
  // The hole has to be written, since ids are positions in the stream: dropping it would move "y"
  // from 1 to 0.
  holes.removeName("x");
  StringSave hs;
  holes.save(hs, true);
  StringLoad hin(hs.data);
  NameMap hr;
  ASSERT_TRUE(hr.load(hin, true));
  EXPECT_EQ(hr.getNameId(""), 0);
}

TEST(NameMap, SaveAndLoadShareOneLengthLimit)
{
  AssertRecorder fc;
  std::string longest(BaseNameMap::MAX_NAME_LEN, 'x'), too_long(BaseNameMap::MAX_NAME_LEN + 1, 'y');
  NameMap m;
  m.addNameId(longest.c_str());
  // The map itself accepts the long name; the limit applies on saving. That name fails one check
  // and is written as an empty text, so "z" keeps id 2.
  m.addNameId(too_long.c_str());
  m.addNameId("z");
  StringSave s;
  m.save(s, true);
  EXPECT_EQ(fc.entries().size(), 1u);
  StringLoad in(s.data);
  NameMap r;
  ASSERT_TRUE(r.load(in, true));
  EXPECT_EQ(r.getNameId(longest.c_str()), 0);
  EXPECT_STREQ(r.getName(1), "");
  EXPECT_EQ(r.getNameId("z"), 2);

  // Damaged forms: a count of 65536 and a length past the limit.
  NameMap bad;
  StringLoad c(std::string("\0\0\1\0", 4));
  EXPECT_FALSE(bad.load(c, true));
  // One name with length bytes ff 7f, which is 32767 in little-endian order. Both failed loads
  // must leave the map empty.
  StringLoad l(std::string("\1\0\0\0\xff\x7f\0\0", 8));
  EXPECT_FALSE(bad.load(l, true));
  EXPECT_EQ(bad.nameCount(), 0);
}

TEST(GlobalNameMap, CountsAndRecycledIds)
{
  GlobalNameMap m("test", tmpmem);
  EXPECT_EQ(m.addNameId("x"), 0);
  EXPECT_EQ(m.getNameRefCount(0), 1);
  EXPECT_EQ(m.addNameId(""), -1);
  EXPECT_EQ(m.addNameId(nullptr), -1);
  // Giving back the last reference frees the id: its name reads as an empty text, not null, and
  // "y" then takes over id 0.
  m.releaseNameId(0);
  EXPECT_STREQ(m.getName(0), "");
  EXPECT_EQ(m.getNameId("x"), -1);
  EXPECT_EQ(m.addNameId("y"), 0);
  EXPECT_EQ(m.getNameRefCount(0), 1);
  EXPECT_EQ(m.addNameId("z"), 1);
  // Finding a name takes a reference as well: adding "z" made the count 1 and this look-up makes
  // it 2. Whoever looks up a name owes a release.
  EXPECT_EQ(m.getNameId("z"), 1);
  EXPECT_EQ(m.getNameRefCount(1), 2);
  m.addNameRef(1);
  EXPECT_EQ(m.getNameRefCount(1), 3);
  EXPECT_EQ(m.getNameRefCount(9), 0);

  // The recorder lets the test run on after the fatal error. The first release takes "y" from 1 to
  // 0, and the second is reported because nothing is left to give back.
  FatalRecorder fatals;
  m.releaseNameId(0);
  m.releaseNameId(0);
  auto msgs = fatals.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(msgs[0].find("attempt to decrement refcount 0 of name='y', id=0 in global name map test"), std::string::npos);
}

// Handles hold one reference each: copies and assignments move references,
// the last handle gone frees the id for the next name.
TEST(SmartNameId, HandlesCountTheirReferences)
{
  GlobalNameMap &m = GuiGlobalNameMap::nameMap;
  int id;
  {
    SmartNameId<GuiGlobalNameMap> a("busy");
    id = a.get();
    // The map is global and may already hold other names, so the id is remembered instead of being
    // assumed to be 0.
    ASSERT_GE(id, 0);
    EXPECT_STREQ(a.c_str(), "busy");
    SmartNameId<GuiGlobalNameMap> b(a), c;
    EXPECT_EQ(m.getNameRefCount(id), 2);
    EXPECT_FALSE(c);
    EXPECT_STREQ(c.c_str(), "");
    c = b;
    EXPECT_TRUE(c == a);
    EXPECT_EQ(m.getNameRefCount(id), 3);
    c = "busy"; // the same name again: one reference taken, one given back
    EXPECT_EQ(m.getNameRefCount(id), 3);
    // The cast makes this a move: d takes over b's reference, so the count stays at 3, held by a,
    // c and d, and b is left with -1.
    SmartNameId<GuiGlobalNameMap> d(static_cast<SmartNameId<GuiGlobalNameMap> &&>(b));
    EXPECT_EQ(b.get(), -1);
    EXPECT_EQ(m.getNameRefCount(id), 3);
    // Assigning another name gives back the old reference, which leaves a and d.
    c = "normal";
    EXPECT_NE(c.get(), id);
    EXPECT_EQ(m.getNameRefCount(id), 2);
  }
  EXPECT_EQ(m.getNameRefCount(id), 0);
  // Locals are destroyed in reverse order, so a gives up the last reference to "busy" after c has
  // dropped "normal". The new name is expected on the id of "busy".
  SmartNameId<GuiGlobalNameMap> e("wait");
  EXPECT_EQ(e.get(), id);
}
