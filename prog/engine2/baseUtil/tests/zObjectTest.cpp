// ZObject: shared lifetime through holders, class identity, allocators,
// the reference count under threads, and the lost-object report.
#include <util/zObject.h>
#include <generic/zar_tab.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using testsupport::LogRecorder;

namespace
{
// Counts its destructor calls, so a test can tell a released object from a live one without
// touching it. It does not override isSubOf and therefore answers with the identity of its base.
struct Counted : ZObject
{
  static inline int destroyed = 0;
  int payload[8] = {};
  ~Counted() override { destroyed++; }
  const char *class_name() const override { return "Counted"; }
};

struct ZObjectTest : testing::Test
{
  // The counter is static and outlives each test, so it has to start from zero again.
  void SetUp() override { Counted::destroyed = 0; }
};
} // namespace

TEST_F(ZObjectTest, LastHolderDestroysOnce)
{
  ZPtr<Counted> first(new Counted);
  // A plain pointer adds no reference, so it may be used only while some holder keeps the object.
  Counted *raw = first.get();
  EXPECT_EQ(raw->getRefCount(), 1);
  {
    ZPtr<Counted> second(first);
    EXPECT_EQ(raw->getRefCount(), 2);
    first = nullptr;
    EXPECT_EQ(Counted::destroyed, 0);
    EXPECT_EQ(raw->getRefCount(), 1);
  }
  // `second` held the last reference and went away with the scope; `raw` is dangling from here on.
  EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(ZObjectTest, AssigningTheHeldObjectKeepsItAlive)
{
  ZPtr<Counted> h(new Counted);
  Counted *raw = h.get();
  // The holder has the only reference. Dropping it before taking the new one would bring the count
  // to 0 and destroy the object that is being assigned.
  h = raw;
  EXPECT_EQ(Counted::destroyed, 0);
  EXPECT_EQ(raw->getRefCount(), 1);
  ZPtr<Counted> &alias = h;
  h = alias;
  EXPECT_EQ(Counted::destroyed, 0);
  EXPECT_EQ(raw->getRefCount(), 1);
  // Moving hands the reference over without touching the count.
  ZPtr<Counted> moved(std::move(h));
  EXPECT_EQ(raw->getRefCount(), 1);
  EXPECT_FALSE(h);
  // Taking over a new object releases the one held so far, whose last reference this was.
  moved = ZPtr<Counted>(new Counted);
  EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(ZObjectTest, ClassIdentityOfTheBase)
{
  ZPtr<ZObject> base(new ZObject);
  EXPECT_EQ(ZObjectCID.id, 1);
  EXPECT_TRUE(base->isSubOf(ZClassID(1)));
  for (int id : {0, 2, -1, 0x7FFFFFFF}) EXPECT_FALSE(base->isSubOf(ZClassID(id))) << id;
  for (int id : {0, 1, 2, -1}) EXPECT_EQ(base->get_interface(id), nullptr) << id;
  EXPECT_STREQ(base->class_name(), "ZObject");
  ZPtr<Counted> derived(new Counted);
  EXPECT_STREQ(derived->class_name(), "Counted");
  EXPECT_TRUE(derived->isSubOf(ZObjectCID));
}

TEST_F(ZObjectTest, ObjectsFromAnyAllocatorAreFreedBalanced)
{
  ZarMemStatSnapshot before = zar_get_mem_stat_snapshot();
  for (IMemAlloc *a : {tmpmem, midmem, strmem, inimem, uimem})
  {
    // The holder ends with each pass, so every object must find its way back to the allocator it
    // came from. Five passes and the plain `new` below make six objects.
    ZPtr<Counted> h(new (a) Counted);
  }
  {
    ZPtr<Counted> h(new Counted);
  }
  ZarMemStatSnapshot after = zar_get_mem_stat_snapshot();
  EXPECT_EQ(Counted::destroyed, 6);
  EXPECT_EQ(after.blocksNow, before.blocksNow);
  EXPECT_EQ(after.bytesNow, before.bytesNow);
  // This counter records calls, not live blocks, so six means one allocation per object and none
  // for the holders.
  EXPECT_EQ(after.mallocCalls - before.mallocCalls, 6u);
}

TEST_F(ZObjectTest, CountSurvivesConcurrentHolders)
{
  // Holds one reference throughout, so the count cannot reach 0 while the threads work from the
  // plain pointer.
  ZPtr<Counted> keep(new Counted);
  Counted *raw = keep.get();
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++)
    ts.emplace_back(
        [raw]
        {
          for (int i = 0; i < 20000; i++)
          {
            // Each pass adds two references and drops two. Four threads make 160000 additions and
            // as many removals, and a single lost update would leave a final count other than 1.
            ZPtr<Counted> h(raw);
            ZPtr<Counted> h2(h);
          }
        });
  for (auto &t : ts) t.join();
  EXPECT_EQ(raw->getRefCount(), 1);
  EXPECT_EQ(Counted::destroyed, 0);
  keep = nullptr;
  EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(ZObjectTest, LostObjectReport)
{
  LogRecorder log({LOGLEVEL_DEBUG});
  // The list is global, so entries left from elsewhere would change the totals and numbering
  // checked below.
  ASSERT_EQ(zobjects_list.size(), 0);
  check_lost_zobjects();
  EXPECT_TRUE(log.lines().empty());

  ZPtr<Counted> a(new Counted);
  // Lives on the stack with a count of 0. It must not be given to a holder, whose release would
  // try to delete it.
  ZObject b;
  zobjects_list.push_back(a.get());
  // Null entries are skipped in both the total and the numbering: three entries, two objects
  // reported.
  zobjects_list.push_back(nullptr);
  zobjects_list.push_back(&b);
  check_lost_zobjects();
  // The entries add no reference, as the rc=1 below shows, so the list is emptied before the
  // objects it points to go away.
  zobjects_list.clear();

  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "\n2 lost objects!");
  EXPECT_EQ(lines[1].fmt, "%5d/%d: %s %p rc=%d");
  // rfind with position 0 matches only at the start of the text. The address in the middle differs
  // between runs, so only the two ends are compared.
  EXPECT_EQ(lines[1].text.rfind("    1/2: Counted ", 0), 0u) << lines[1].text;
  EXPECT_TRUE(lines[1].text.ends_with(" rc=1")) << lines[1].text;
  EXPECT_EQ(lines[2].text.rfind("    2/2: ZObject ", 0), 0u) << lines[2].text;
  EXPECT_TRUE(lines[2].text.ends_with(" rc=0")) << lines[2].text;

  zobjects_list.push_back(&b);
  check_lost_zobjects();
  zobjects_list.clear();
  // The recorder keeps the three earlier lines, which puts the second report's heading at index 3.
  EXPECT_EQ(log.lines()[3].text, "\n1 lost object!");
}
