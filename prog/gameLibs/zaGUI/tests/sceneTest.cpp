// The scene core: construction from settings, the string pool's sizes and
// rebuild, the input queue and its records, the frame passes, tree
// operations, behaviour attachment, effect hooks and messages.
#include "guiTestEnv.h"

#include "cssEntry.h"
#include "sceneMsgLine.h"

#include <gui/stdGuiRender.h>
#include <testSupport/pollUntil.h>
#include <zaGUI/effectsMgr.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zagui;

namespace
{
struct Messages final : ObjScene::IErrorHandler
{
  void onMessage(const char *text, ObjScene::MessageType t) override { list.push_back(std::to_string(t) + ":" + text); }
  int count(const std::string &s) const
  {
    int n = 0;
    for (const std::string &m : list) n += m == s;
    return n;
  }
  std::vector<std::string> list;
};

// Every callback as "m<event>:<button>@x,y", "k<event>:<key>" or "j<event>:<button>".
struct Callbacks final : ObjScene::IInputCallback
{
  void onMouseCallback(InputEvent ev, int button, short x, short y, int) override
  {
    got.push_back("m" + std::to_string(ev) + ":" + std::to_string(button) + "@" + std::to_string(x) + "," + std::to_string(y));
  }
  void onKbdCallback(InputEvent ev, int key, int, wchar_t) override
  {
    got.push_back("k" + std::to_string(ev) + ":" + std::to_string(key));
  }
  void onJoystickCallback(HumanInput::IGenJoystick *, int, int ev, int button, const HumanInput::ButtonBits &, bool def) override
  {
    got.push_back("j" + std::to_string(ev) + ":" + std::to_string(button) + (def ? "d" : ""));
  }
  std::vector<std::string> got;
};

int fake_now = 1000, clock_reads = 0;
int fake_clock()
{
  clock_reads++;
  return fake_now;
}

DataBlock repeat_settings(bool use, int final_freq = 100)
{
  DataBlock blk;
  DataBlock *kr = blk.addBlock("KeyRepeater");
  kr->setBool("useKeyRepeater", use);
  kr->setBool("keyRepeaterRepeatKeyboard", true);
  kr->setInt("repeatDelay", 1000);
  kr->setInt("repeatFrequency", 30);
  kr->addBlock("Accelerator")->setInt("repeatFinalFrequency", final_freq);
  return blk;
}

class Scene : public guitest::GuiTest
{
protected:
  void SetUp() override
  {
    GuiTest::SetUp();
    scene->setErrorHandler(&msgs);
    scene->setInputCallback(&cb);
    fake_now = 1000;
    ObjScene::setTimeSource(fake_clock);
  }
  void TearDown() override
  {
    ObjScene::setTimeSource(nullptr);
    scene->setErrorHandler(nullptr);
    GuiTest::TearDown();
  }
  void mouse(InputEvent ev, int button, short x, short y, int at_ms = -1)
  {
    if (at_ms >= 0) fake_now = at_ms;
    scene->onMouseEvent(ev, button, x, y, 0);
  }
  Messages msgs;
  Callbacks cb;
};
} // namespace

// --- construction and the string pool ---------------------------------------------

TEST(SceneBuild, DefaultsAndKeyRepeaterSettings)
{
  ObjScene *s = new ObjScene(nullptr, 4096);
  s->createEmptyScene();
  EXPECT_EQ(s->getRootPos(), (IPoint2{0, 0}));
  EXPECT_EQ(s->getRootSize(), (IPoint2{(int)StdGuiRender::screen_width(), (int)StdGuiRender::screen_height()}));
  EXPECT_EQ(s->getDragStartLen(), 5);
  EXPECT_EQ(s->getDoubleClickTime(), 250);
  EXPECT_EQ(s->getKeyRepeater(), nullptr);
  EXPECT_TRUE(s->isActive());
  delete s;

  DataBlock off = repeat_settings(false);
  s = new ObjScene(&off, 4096);
  EXPECT_EQ(s->getKeyRepeater(), nullptr);
  delete s;

  DataBlock on = repeat_settings(true, 0);
  on.setInt("double-click-time", 400);
  on.setInt("dargdrop-start-len", 9);
  s = new ObjScene(&on, 4096);
  const ObjScene::KeyRepeater *r = s->getKeyRepeater();
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(r->finalInterval, 0);
  EXPECT_FLOAT_EQ(r->repeatInterval, 1.0f / 30);
  EXPECT_FLOAT_EQ(r->repeatDelay, 1.0f);
  EXPECT_FLOAT_EQ(r->buildUpTime, 2.0f);
  EXPECT_EQ(r->flags, ObjScene::KeyRepeater::F_REPEAT_KBD);
  EXPECT_EQ(s->getDoubleClickTime(), 400);
  EXPECT_EQ(s->getDragStartLen(), 9);
  s->hide();
  EXPECT_FALSE(s->isActive());
  delete s;
}

TEST(SceneBuild, PoolSizesAndGrowth)
{
  EXPECT_EQ(ObjScene::strPoolCapacity(100), 104); // a 112-byte block less its header
  EXPECT_EQ(ObjScene::strPoolCapacity(4096), 4096);
  // Too small for the predefined texts: grown as a full pool would be.
  ObjScene *s = new ObjScene(nullptr, 100);
  EXPECT_EQ(s->getStrTableSize(), 8192);
  EXPECT_EQ((int)s->getStrTable()->poolSize(), ObjScene::strPoolCapacity(8192));
  delete s;

  struct
  {
    int req, size;
  } cases[] = {{100, 8192}, {9000, 16384}};
  for (auto &c : cases)
  {
    s = new ObjScene(nullptr, 4096);
    s->regatherStrTable(c.req);
    EXPECT_EQ(s->getStrTableSize(), c.size) << c.req;
    delete s;
  }
}

TEST(SceneBuild, LiveScenesInCreationOrder)
{
  int before = ObjScene::getSceneCount();
  ObjScene *a = new ObjScene(nullptr, 4096), *b = new ObjScene(nullptr, 4096);
  ASSERT_EQ(ObjScene::getSceneCount(), before + 2);
  EXPECT_EQ(ObjScene::getScene(before), a);
  EXPECT_EQ(ObjScene::getScene(before + 1), b);
  delete a;
  EXPECT_EQ(ObjScene::getSceneCount(), before + 1);
  EXPECT_EQ(ObjScene::getScene(before), b);
  delete b;
}

TEST(SceneBuild, RegatherRepointsEveryHolder)
{
  ObjScene *s = new ObjScene(nullptr, 100);
  s->createEmptyScene();
  // The rule index keys its entries by text offsets into the pool: every
  // rebuild while the pool grows must move them with the texts.
  const char *tags[] = {"cell", "row", "head"};
  std::vector<CssEntry *> rules;
  for (const char *t : tags)
  {
    CssEntry *r = s->createCssRule();
    r->addCondition()->props.setProp(PROPID_TAG, t);
    rules.push_back(r);
  }
  s->buildCssByTag();
  auto rules_of = [&](const char *tag)
  {
    GenSlice<CssEntry *> e = s->getCss(int(s->getStrTable()->internStr(tag) - s->getStrTable()->strPoolStart));
    return std::vector<CssEntry *>(e.data(), e.data() + e.size());
  };
  std::vector<Object *> objs;
  for (int i = 0; i < 1000; i++)
  {
    Object *o = s->createObject(s->getRoot(), -1, -1);
    s->addObject(s->getRoot(), o, -1);
    o->props.setProp(PROPID_ID, ("text-" + std::to_string(i)).c_str());
    objs.push_back(o);
  }
  EXPECT_GT(s->getStrTableSize(), 8192);
  for (int i = 0; i < 1000; i++)
  {
    const char *t = objs[i]->props.getProp(PROPID_ID);
    ASSERT_TRUE(s->getStrTable()->hasPtr(t));
    EXPECT_EQ(std::string(t), "text-" + std::to_string(i));
  }
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(rules_of(tags[i]), std::vector<CssEntry *>{rules[i]}) << tags[i];
    EXPECT_TRUE(s->getStrTable()->hasPtr(rules[i]->cond[0]->props.getProp(PROPID_TAG))) << tags[i];
  }
  EXPECT_GT(s->getMaxStrTableUsed(), 0);
  delete s;
}

// --- messages and effects ------------------------------------------------------------

TEST_F(Scene, MessagesAreCutAndSkippedWithoutAHandler)
{
  std::string longText(300, 'x');
  scene->errorMessage(ObjScene::MSG_WARNING, "%s", longText.c_str());
  ASSERT_EQ(msgs.list.size(), 1u);
  EXPECT_EQ(msgs.list[0], "1:" + longText.substr(0, 255));
  scene->setErrorHandler(nullptr);
  // Formatting would read the missing argument: without a handler it never happens.
  scene->errorMessageV(ObjScene::MSG_ERROR, "%s", nullptr, 1);
}

namespace
{
struct RecEffects final : EffectsMgr
{
  bool possibleReg(Object *) override { return true; }
  void resetEffect(Object *, int mode) override { resets.push_back(mode); }
  bool startEffect(Object *) override { return ++starts > 0; }
  void stopEffect(Object *) override { stops++; }
  std::vector<int> resets;
  int starts = 0, stops = 0;
};
} // namespace

TEST_F(Scene, EffectRegistrationResetsPausesAndLeaves)
{
  Object *x = add();
  EXPECT_FALSE(scene->regEffectObj(x, false)); // no manager yet
  RecEffects *fx = new RecEffects;
  scene->setEffectsMgr(fx);
  EXPECT_TRUE(scene->regEffectObj(x, false));
  EXPECT_TRUE(scene->regEffectObj(x, false));
  EXPECT_EQ(scene->getEffectObjs().size(), 1);
  EXPECT_EQ(fx->resets, std::vector<int>{2});
  EXPECT_EQ(fx->starts, 2);

  x->stProps.bits |= ObjStProps::BIT_EFFECT_RUNNING;
  x->stProps.bits &= ~ObjStProps::BIT_FOCUS_EFFECT;
  scene->removeEffectDependences(x, false);
  EXPECT_TRUE(x->stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED));
  EXPECT_FALSE(x->stProps.testBits(ObjStProps::BIT_EFFECT_RUNNING));
  EXPECT_EQ(fx->stops, 1);
  scene->regEffectObj(x, true);
  EXPECT_EQ(fx->resets, (std::vector<int>{2, 1}));

  uint32_t bits = x->stProps.bits;
  scene->pauseEffect(x, true);
  EXPECT_TRUE(x->stProps.testBits(ObjStProps::BIT_EFFECT_PAUSED));
  scene->pauseEffect(x, false);
  EXPECT_EQ(x->stProps.bits, bits);

  // Leaving the tree takes it off the list.
  scene->delObject(scene->getRoot(), x, true);
  EXPECT_EQ(scene->getEffectObjs().size(), 0);
}

// --- input queue ---------------------------------------------------------------------

TEST(SceneQueue, RoomForARecordAndItsFraming)
{
  // An empty ring of n bytes leaves n - 8 free; a record needs payload + 8.
  struct
  {
    int payload, room;
  } cases[] = {{6, 14}, {8, 16}, {4, 12}, {10, 18}};
  for (auto &c : cases)
  {
    SceneMsgLine fits(c.room + 8), short_by_one(c.room + 7);
    EXPECT_TRUE(checkInputBufferCapacity(&fits, c.payload)) << c.payload;
    EXPECT_FALSE(checkInputBufferCapacity(&short_by_one, c.payload)) << c.payload;
  }
}

// The scene writes and reads its records in the ring itself: they must stay
// tagged blocks the queue's own streams read and write, at every offset of
// the ring's end.
TEST(SceneQueue, RecordsAreTaggedBlocksAcrossTheRingsEnd)
{
  SceneMsgLine q(64);
  const int sizes[] = {4, 6, 8, 10};
  for (int round = 0; round < 40; round++)
  {
    const int size = sizes[round % 4], tag = round % 12;
    uint8_t *p = q.beginRecord(tag, size);
    for (int i = 0; i < size; i++) p[i] = uint8_t(round * 16 + i);
    q.commitRecord();
    int n = 0;
    IGenLoad *cb = q.startRead(n);
    ASSERT_TRUE(cb && n == 1) << round;
    EXPECT_EQ(cb->beginTaggedBlock(), tag) << round;
    ASSERT_EQ(cb->getBlockRest(), size) << round;
    uint8_t got[16];
    cb->read(got, size);
    for (int i = 0; i < size; i++) EXPECT_EQ(got[i], uint8_t(round * 16 + i)) << round << " " << i;
    cb->endBlock();
    q.endRead();

    // And the other way: a block of the queue's writer read as a record.
    IGenSave *w = q.startWrite();
    ASSERT_TRUE(w);
    w->beginTaggedBlock(tag + 1);
    for (int i = 0; i < size; i++)
    {
      uint8_t b = uint8_t(round + i);
      w->write(&b, 1);
    }
    w->endBlock();
    q.endWrite();
    SceneMsgLine::Cursor at;
    ASSERT_EQ(q.beginRecords(at), 1) << round;
    uint8_t scratch[SceneMsgLine::MAX_PAYLOAD];
    const uint8_t *payload = nullptr;
    EXPECT_EQ(q.nextRecord(at, payload, scratch), tag + 1) << round;
    for (int i = 0; i < size; i++) EXPECT_EQ(payload[i], uint8_t(round + i)) << round << " " << i;
    q.endRead();
  }
}

// A block that is not just as long as its tag's record (a generic writer's)
// must read as the copying path reads it: its own bytes up to the record's
// layout, zero past them, and the next record right after the block; so must
// tags past the table. Tried at every offset of the ring's end.
TEST(SceneQueue, BlocksOfOtherLengthsReadAsCopies)
{
  const int layout[12] = {6, 6, 6, 8, 4, 4, 6, 6, 10, 10, 10, 10};
  const int tags[] = {0, 3, 4, 8, 11, 12, 15, 16, 0x10004};
  const int sizes[] = {0, 2, 4, 6, 8, 10, 12, 20};
  SceneMsgLine q(96);
  int round = 0;
  for (int tag : tags)
    for (int size : sizes)
      for (int shift = 0; shift < 3; shift++, round++)
      {
        IGenSave *w = q.startWrite();
        ASSERT_TRUE(w);
        w->beginTaggedBlock(tag);
        for (int i = 0; i < size; i++)
        {
          uint8_t b = uint8_t(0x80 + round + i);
          w->write(&b, 1);
        }
        w->endBlock();
        w->beginTaggedBlock(INPUT_KEY_PRESS);
        const uint8_t marker[4] = {uint8_t(round), 1, 2, 3};
        w->write(marker, 4);
        w->endBlock();
        q.endWrite();
        // A filler of a shift-dependent length moves the next blocks on.
        if (shift)
        {
          uint8_t *p = q.beginRecord(INPUT_MOUSE_WHEEL, 8 - 2 * shift);
          memset(p, 0, 8 - 2 * shift);
          q.commitRecord();
        }
        SceneMsgLine::Cursor at;
        ASSERT_EQ(q.beginRecords(at), shift ? 3 : 2) << round;
        uint8_t scratch[SceneMsgLine::MAX_PAYLOAD];
        const uint8_t *payload = nullptr;
        ASSERT_EQ(q.nextRecord(at, payload, scratch), tag) << round;
        const int want = tag >= 0 && tag < 12 ? layout[tag] : 0;
        for (int i = 0; i < want; i++)
          EXPECT_EQ(payload[i], i < size ? uint8_t(0x80 + round + i) : 0) << "tag " << tag << " size " << size << " byte " << i;
        ASSERT_EQ(q.nextRecord(at, payload, scratch), INPUT_KEY_PRESS) << round;
        EXPECT_EQ(payload[0], uint8_t(round)) << round;
        q.endRead();
      }
}

// The entry points' records are stored as two 8-byte words, past the end of
// a shorter record: filled up to what the room test allows, from every
// offset of a small ring, the records must still read back whole through
// the queue's own stream, the first unread one included.
TEST(SceneQueue, PackedRecordsFillTheRingUpToTheUnreadOnes)
{
  SceneMsgLine q(64);
  const int sizes[] = {4, 6, 8};
  int k = 0;
  for (int round = 0; round < 48; round++)
  {
    std::vector<int> tags, lens;
    std::vector<uint64_t> vals;
    for (int i = round;; i++)
    {
      const int size = sizes[i % 3];
      if (!checkInputBufferCapacity(&q, size)) break;
      const uint64_t v = 0x0807060504030201ull * uint64_t(++k & 0x1f) & (~0ull >> (64 - 8 * size));
      q.putRecord(k % 12, size, v);
      tags.push_back(k % 12);
      lens.push_back(size);
      vals.push_back(v);
    }
    ASSERT_GE(tags.size(), 3u) << round;
    int n = 0;
    IGenLoad *cb = q.startRead(n);
    ASSERT_TRUE(cb) << round;
    ASSERT_EQ(n, int(tags.size())) << round;
    for (int i = 0; i < n; i++)
    {
      EXPECT_EQ(cb->beginTaggedBlock(), tags[i]) << round << " " << i;
      ASSERT_EQ(cb->getBlockRest(), lens[i]) << round << " " << i;
      uint64_t got = 0;
      cb->read(&got, lens[i]);
      EXPECT_EQ(got, vals[i]) << round << " " << i;
      cb->endBlock();
    }
    q.endRead();
    // A record of another length shifts the next round's start.
    if (IGenSave *w = q.startWrite())
    {
      w->beginTaggedBlock(1);
      w->write("xyz", 1 + round % 3);
      w->endBlock();
      q.endWrite();
      if (q.startRead(n)) q.endRead();
    }
  }
}

// The entry points' quick room test goes by the room the full test found
// less the records written since: through records, writes of the queue's own
// stream and reads in any order, it never finds room the full test does not,
// and right after the full test it answers the same.
TEST(SceneQueue, TheQuickRoomTestFollowsTheFullOne)
{
  SceneMsgLine q(96);
  uint32_t r = 777;
  for (int step = 0; step < 3000; step++)
  {
    r = r * 1103515245u + 12345u;
    for (int payload : {4, 6, 8, 10})
    {
      const bool quick = q.hasRoomIdle(payload), full = checkInputBufferCapacity(&q, payload);
      ASSERT_TRUE(full || !quick) << step << " " << payload;
      ASSERT_EQ(q.hasRoomIdle(payload), full) << step << " " << payload;
    }
    const int size = 4 + 2 * int((r >> 8) % 3);
    switch ((r >> 16) % 4)
    {
      case 0:
      case 1:
        if (q.hasRoomIdle(size)) q.putRecord(1, size, r);
        break;
      case 2:
        if (checkInputBufferCapacity(&q, 2 + size))
          if (IGenSave *w = q.startWrite())
          {
            w->beginTaggedBlock(2);
            const uint8_t bytes[12] = {uint8_t(r), uint8_t(step)};
            w->write(bytes, 2 + size);
            w->endBlock();
            q.endWrite();
          }
        break;
      default:
      {
        int n = 0;
        if (q.startRead(n)) q.endRead();
        break;
      }
    }
  }
}

// Records of every size in order through several turns of the scene's ring.
TEST_F(Scene, RecordsKeepTheirOrderThroughTheRing)
{
  std::vector<std::string> want;
  for (int frame = 0; frame < 12; frame++)
  {
    for (int i = 0; i < 200; i++)
    {
      const int k = frame * 200 + i;
      switch (k % 3)
      {
        case 0:
          scene->onMouseEvent(INPUT_MOUSE_WHEEL, k % 7 - 3, short(k & 1023), short(k >> 4), 0);
          want.push_back("m3:" + std::to_string(k % 7 - 3) + "@" + std::to_string(k & 1023) + "," + std::to_string(k >> 4));
          break;
        case 1:
          scene->onKbdEvent(INPUT_KEY_PRESS, k & 255, 0, 0);
          want.push_back("k4:" + std::to_string(k & 255));
          break;
        default:
          scene->onJoystickBtnEvent(nullptr, INPUT_JOY_PRESS, k & 31, 0, HumanInput::ButtonBits::ZERO);
          want.push_back("j9:" + std::to_string(k & 31));
          break;
      }
    }
    scene->act(0.01f);
  }
  EXPECT_EQ(cb.got, want);
  EXPECT_TRUE(msgs.list.empty());
}

TEST_F(Scene, MovesCoalesceAndButtonsGoOutInOrder)
{
  for (int i = 0; i < 10; i++) mouse(INPUT_MOUSE_MOVE, 0, short(i), short(2 * i));
  mouse(INPUT_MOUSE_PRESS, 0, 50, 60);
  mouse(INPUT_MOUSE_RELEASE, 0, 51, 61, 1100);
  scene->act(0.01f);
  EXPECT_EQ(cb.got, (std::vector<std::string>{"m0:-1@9,18", "m1:0@50,60", "m2:0@51,61"}));
}

TEST_F(Scene, DoubleClicksByTime)
{
  mouse(INPUT_MOUSE_PRESS, 0, 10, 10, 1000);
  mouse(INPUT_MOUSE_RELEASE, 0, 10, 10, 1100);
  mouse(INPUT_MOUSE_PRESS, 0, 12, 12, 1200);   // double-click press
  mouse(INPUT_MOUSE_PRESS, 0, 12, 12, 1210);   // its twin while armed: dropped
  mouse(INPUT_MOUSE_RELEASE, 0, 13, 13, 1250); // double-click release
  mouse(INPUT_MOUSE_PRESS, 0, 14, 14, 1350);   // 100 ms later: a plain press
  scene->act(0.01f);
  EXPECT_EQ(msgs.count("0:double_click"), 1);
  // The release before the double click never goes out as itself; the double
  // click goes out as the pending event's kind at the new position.
  EXPECT_EQ(cb.got, (std::vector<std::string>{"m1:0@10,10", "m2:0@12,12", "m2:0@13,13", "m1:0@14,14"}));

  msgs.list.clear();
  mouse(INPUT_MOUSE_PRESS, 5, 1, 1, 2000);
  mouse(INPUT_MOUSE_RELEASE, 5, 1, 1, 2010);
  mouse(INPUT_MOUSE_PRESS, 5, 1, 1, 2020);
  EXPECT_EQ(msgs.count("0:double_click"), 0);
}

// The entry points' quick path for wheels, presses, releases and keys against
// their general path: the same events, in batches that end in a full ring,
// give the same callbacks and messages, double clicks and overflows
// included, and ask the clock as often.
TEST_F(Scene, QuickEntryPathsMatchTheGeneralOnes)
{
  auto run = [&](bool quick)
  {
    input_quick_path = quick;
    cb.got.clear();
    msgs.list.clear();
    fake_now = 1000;
    clock_reads = 0;
    uint32_t r = 12345;
    for (int frame = 0; frame < 6; frame++)
    {
      // The last frames feed more than the ring holds.
      const int n = frame < 4 ? 300 : 1500;
      for (int i = 0; i < n; i++)
      {
        r = r * 1103515245u + 12345u;
        const int pick = (r >> 16) % 9, button = (r >> 8) % 3, key = (r >> 4) & 0xff;
        const short x = short(r & 0x3ff), y = short((r >> 20) & 0x1ff);
        fake_now += (r >> 12) % 120;
        switch (pick)
        {
          case 0:
            mouse(INPUT_MOUSE_MOVE, 0, x, y);
            break;
          case 1:
          case 2:
            mouse(INPUT_MOUSE_PRESS, button, x, y);
            break;
          case 3:
          case 4:
            mouse(INPUT_MOUSE_RELEASE, button, x, y);
            break;
          case 5:
            scene->onMouseEvent(INPUT_MOUSE_WHEEL, int(r % 241) - 120, x, y, button);
            break;
          case 6:
            scene->onKbdEvent(INPUT_KEY_PRESS, key, button, wchar_t(r & 0xffff));
            break;
          default:
            scene->onKbdEvent(INPUT_KEY_RELEASE, key, button, 0);
            break;
        }
      }
      scene->act(0.01f);
    }
    input_quick_path = true;
    msgs.list.push_back("clock reads: " + std::to_string(clock_reads));
    return std::make_pair(cb.got, msgs.list);
  };
  const auto general = run(false), quick = run(true);
  EXPECT_GT(std::count(general.second.begin(), general.second.end(), "0:double_click"), 10);
  EXPECT_GT(std::count_if(general.second.begin(), general.second.end(),
                          [](const std::string &m) { return m.rfind("2:scene[", 0) == 0; }),
            100);
  EXPECT_EQ(quick.first, general.first);
  EXPECT_EQ(quick.second, general.second);
}

TEST_F(Scene, NoRootBlockedInputAndBadTags)
{
  scene->delObject(scene->getRoot(), scene->getRoot(), true); // not among its own children
  ASSERT_TRUE(scene->getRoot());

  scene->blockSceneInput(nullptr);
  scene->onKbdEvent(INPUT_KEY_PRESS, 30, 0, L'a');
  mouse(INPUT_MOUSE_PRESS, 0, 1, 1);
  scene->act(0.01f);
  EXPECT_TRUE(cb.got.empty());
  scene->unblockSceneInput();
  scene->onKbdEvent((InputEvent)12, 1, 0, 0);
  scene->act(0.01f);
  EXPECT_EQ(cb.got, std::vector<std::string>{"k4:30"});
  EXPECT_EQ(msgs.count("2:error message line TAG: 12"), 1);

  cb.got.clear();
  ObjScene *bare = new ObjScene(nullptr, 4096);
  bare->setInputCallback(&cb);
  bare->onMouseEvent(INPUT_MOUSE_MOVE, 0, 3, 4, 0);
  bare->onKbdEvent(INPUT_KEY_RELEASE, 7, 0, 0);
  bare->onJoystickBtnEvent(nullptr, INPUT_DEF_JOY_PRESS, 2, 0, HumanInput::ButtonBits::ZERO);
  EXPECT_EQ(cb.got, (std::vector<std::string>{"m0:0@3,4", "k5:7", "j9:2d"}));
  delete bare;
}

TEST_F(Scene, FullQueueGoesToTheCallback)
{
  int queued = 0;
  for (; queued < 5000 && cb.got.empty(); queued++) scene->onKbdEvent(INPUT_KEY_PRESS, 1, 0, 0);
  ASSERT_FALSE(cb.got.empty());
  EXPECT_EQ(queued - 1, (ObjScene::MSG_LINE_SIZE - 8) / 12);
  EXPECT_EQ(msgs.list.back().rfind("2:scene[", 0), 0u);
  cb.got.clear();
  scene->clearMsgLine();
  scene->act(0.01f);
  EXPECT_TRUE(cb.got.empty());
}

// An input thread feeding the scene while act reads on this one: every key
// reaches the callback once, through the queue or, when it is full, at once.
TEST(SceneQueue, AnInputThreadBesideAct)
{
  struct Counter final : ObjScene::IInputCallback
  {
    void onMouseCallback(InputEvent, int, short, short, int) override {}
    void onKbdCallback(InputEvent, int key, int, wchar_t) override
    {
      keys++;
      sum += key;
    }
    void onJoystickCallback(HumanInput::IGenJoystick *, int, int, int, const HumanInput::ButtonBits &, bool) override {}
    std::atomic<int> keys{0};
    std::atomic<int64_t> sum{0};
  } counter;
  ObjScene *s = new ObjScene(nullptr, 4096);
  s->createEmptyScene();
  s->setInputCallback(&counter);
  const int n = 20000;
  std::thread input(
      [&]
      {
        for (int i = 0; i < n; i++)
        {
          s->onMouseEvent(INPUT_MOUSE_MOVE, 0, short(i & 511), 3, 0);
          s->onKbdEvent(INPUT_KEY_PRESS, i & 255, 0, 0);
        }
      });
  const bool all = testsupport::poll_until(
      [&]
      {
        s->act(0.001f);
        return counter.keys.load() == n;
      });
  input.join();
  s->act(0.001f);
  EXPECT_TRUE(all);
  EXPECT_EQ(counter.keys.load(), n);
  int64_t want = 0;
  for (int i = 0; i < n; i++) want += i & 255;
  EXPECT_EQ(counter.sum.load(), want);
  delete s;
}

// Moves held and flushed by either side while keys are written beside act:
// kept within the ring's room, every move goes out right before its key and
// nothing is lost, doubled or torn.
TEST(SceneQueue, HeldMovesAndKeysFromAnInputThreadKeepTheirOrder)
{
  struct Order final : ObjScene::IInputCallback
  {
    void onMouseCallback(InputEvent ev, int, short x, short y, int) override { add(ev == INPUT_MOUSE_MOVE ? y * 512 + x : -1); }
    void onKbdCallback(InputEvent, int key, int, wchar_t) override
    {
      add(~key);
      keys++;
    }
    void onJoystickCallback(HumanInput::IGenJoystick *, int, int, int, const HumanInput::ButtonBits &, bool) override {}
    void add(int v)
    {
      std::lock_guard<std::mutex> lock(m);
      got.push_back(v);
    }
    std::mutex m;
    std::vector<int> got;
    std::atomic<int> keys{0};
  } order;
  Messages msgs;
  ObjScene *s = new ObjScene(nullptr, 4096);
  s->createEmptyScene();
  s->setInputCallback(&order);
  s->setErrorHandler(&msgs);
  const int n = 30000;
  std::atomic<bool> done{false}, stop{false};
  std::thread input(
      [&]
      {
        for (int i = 0; i < n && !stop; i++)
        {
          // A few hundred records ahead of act at most: the ring never fills.
          while (i - order.keys.load() > 200 && !stop) std::this_thread::yield();
          s->onMouseEvent(INPUT_MOUSE_MOVE, 0, short(i & 511), short(i >> 9), 0);
          if (i % 3 == 0) std::this_thread::yield(); // let act find the move held
          s->onKbdEvent(INPUT_KEY_PRESS, i & 255, 0, 0);
        }
        done = true;
      });
  const bool all = testsupport::poll_until(
      [&]
      {
        for (int k = 0; k < 50 && order.keys.load() < n; k++) s->act(0.001f);
        return done && order.keys.load() == n;
      });
  stop = true;
  input.join();
  s->act(0.001f);
  EXPECT_TRUE(all);
  EXPECT_TRUE(msgs.list.empty());
  std::vector<int> want;
  for (int i = 0; i < n; i++)
  {
    want.push_back(i);
    want.push_back(~(i & 255));
  }
  EXPECT_TRUE(order.got == want) << order.got.size() << " callbacks";
  delete s;
}

// --- frame passes --------------------------------------------------------------------

TEST(SceneFrame, KeyRepeatDelaysThenAccelerates)
{
  DataBlock blk = repeat_settings(true);
  ObjScene *s = new ObjScene(&blk, 4096);
  s->createEmptyScene();
  s->onKbdEvent(INPUT_KEY_PRESS, 30, 0, 0);
  s->act(0);
  const ObjScene::KeyRepeater *r = s->getKeyRepeater();
  ASSERT_TRUE(r->flags & ObjScene::KeyRepeater::F_REPEATING);
  s->onKbdEvent(INPUT_KEY_PRESS, 30, 0, 0); // the system's auto-repeat: dropped
  const float dt = 0.001f;
  // Fires in each second: the initial delay, the plain rate, the two seconds
  // of build-up, then the final rate.
  std::vector<int> fires;
  for (int sec = 0; sec < 5; sec++)
  {
    int n = 0;
    for (int f = 0; f < 1000; f++)
    {
      float before = r->elapsed;
      int phase = r->phase;
      s->act(dt);
      if (phase >= 1 && r->elapsed < before + dt * 0.5f) n++;
    }
    fires.push_back(n);
  }
  EXPECT_EQ(fires[0], 0);
  EXPECT_NEAR(fires[1], 30, 2);
  EXPECT_GT(fires[2], 35);
  EXPECT_LT(fires[2], fires[3]);
  EXPECT_NEAR(fires[4], 100, 3);
  EXPECT_EQ(r->phase, 3);
  s->onKbdEvent(INPUT_KEY_RELEASE, 44, 0, 0); // any release stops it
  s->act(dt);
  EXPECT_FALSE(r->flags & ObjScene::KeyRepeater::F_REPEATING);
  delete s;
}

TEST(SceneFrame, KeyRepeatSettersStopAndRetune)
{
  ObjScene *plain = new ObjScene(nullptr, 4096);
  EXPECT_FALSE(plain->setKeyRepeatFreq(10));
  EXPECT_FALSE(plain->sleepKeyRepeat(true));
  delete plain;

  DataBlock blk = repeat_settings(true);
  ObjScene *s = new ObjScene(&blk, 4096);
  s->createEmptyScene();
  const ObjScene::KeyRepeater *r = s->getKeyRepeater();
  s->onKbdEvent(INPUT_KEY_PRESS, 30, 0, 0);
  s->act(0);
  ASSERT_TRUE(r->flags & ObjScene::KeyRepeater::F_REPEATING);
  EXPECT_TRUE(s->setKeyRepeatFreq(0));
  EXPECT_FALSE(r->flags & ObjScene::KeyRepeater::F_REPEATING);
  s->onKbdEvent(INPUT_KEY_RELEASE, 30, 0, 0);
  s->onKbdEvent(INPUT_KEY_PRESS, 31, 0, 0);
  s->act(0);
  EXPECT_FALSE(r->flags & ObjScene::KeyRepeater::F_REPEATING); // the next press starts none

  EXPECT_TRUE(s->setKeyRepeatFreq(20));
  EXPECT_FLOAT_EQ(r->repeatInterval, 0.05f);
  EXPECT_TRUE(s->setKeyRepeatDelay(250));
  EXPECT_FLOAT_EQ(r->repeatDelay, 0.25f);
  EXPECT_TRUE(s->setKeyAcceleratorRepeatFinalFreq(0));
  EXPECT_FLOAT_EQ(r->finalInterval, 0.f);
  EXPECT_TRUE(s->setKeyAcceleratorBuildUpTime(1500));
  EXPECT_FLOAT_EQ(r->buildUpTime, 1.5f);
  EXPECT_TRUE(s->sleepKeyRepeat(true));
  EXPECT_TRUE(r->sleeping);
  EXPECT_TRUE(s->sleepKeyRepeat(false));
  EXPECT_FALSE(r->sleeping);
  delete s;
}

namespace
{
// Marks its object changed again on the first `times` style passes.
struct RestlessElem final : IRenderElem
{
  void applyedCss(Object *o, bool) override
  {
    if (++calls <= times) o->markChanged();
  }
  int calls = 0, times = 4;
};
} // namespace

TEST_F(Scene, StylePassesAreCutAfterFour)
{
  Object *root = scene->getRoot();
  root->re->delRef();
  RestlessElem *e = new (uimem) RestlessElem;
  e->addRef();
  e->type = scene->getReTypeId(nullptr);
  root->re = e;
  scene->markChanged();
  scene->beforeRender();
  EXPECT_EQ(e->calls, 4);
  EXPECT_EQ(msgs.count("2:4 iterations of applyCss() didn't clear changed state"), 1);
  EXPECT_FALSE(scene->isChanged());
}

TEST_F(Scene, ViewTransformsOutsideTheListLeaveThePoint)
{
  // Drawing rotated objects saves transforms (the render tests convert through them).
  int x = 120, y = 70;
  for (int idx : {-1, 0})
  {
    EXPECT_FALSE(scene->convertToLocal(idx, x, y));
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 70);
  }
}

// --- tree operations -------------------------------------------------------------------

namespace
{
struct InsertBhv final : guitest::BhvStub
{
  InsertBhv() : BhvStub(BHV_EV_CHILD_INSERT_REMOVE) {}
  int onInsert(Object *, Object *, int) override { return takeInsert; }
  int onRemove(Object *, int index) override
  {
    removes.push_back(index);
    return 0;
  }
  int takeInsert = 0;
  std::vector<int> removes;
};
} // namespace

TEST_F(Scene, InsertPositionsAndTheInsertHook)
{
  Object *root = scene->getRoot();
  Object *a = add(), *b = add();
  Object *c = scene->createObject(root, -1, -1);
  scene->addObject(root, c, -1);
  EXPECT_EQ(root->child.back(), c);
  Object *stray = scene->createObject(nullptr, -1, -1);
  Object *d = scene->createObject(root, -1, -1);
  scene->insObject(root, d, stray); // behind a non-child: first
  EXPECT_EQ(root->child[0], d);
  Object *e = scene->createObject(root, -1, -1);
  scene->insObject(root, e, a);
  EXPECT_EQ(root->child[2], e);
  EXPECT_EQ(root->child[3], b);

  static InsertBhv hook;
  hook.takeInsert = 1;
  guitest::attach(b, &hook);
  Object *f = scene->createObject(b, -1, -1);
  scene->clearChanged();
  scene->addObject(b, f, -1);
  EXPECT_EQ(b->child.size(), 0);
  EXPECT_TRUE(scene->isChanged());
  EXPECT_EQ(b->bhv.size(), 1); // taken by the behaviour: no reset

  EXPECT_FALSE(scene->delObject(b, -1));
  EXPECT_FALSE(scene->delObject(b, 0));
  EXPECT_EQ(hook.removes, (std::vector<int>{-1, 0}));
  f->~Object();
  Object::freeMem(f);
  stray->~Object();
  Object::freeMem(stray);
}

namespace
{
struct Remover final : ObjScene::ICustomObjectRemover
{
  void deleteObjectsFromScene(const Tab<Object *> &objs) override { got.assign(objs.begin(), objs.end()); }
  std::vector<Object *> got;
};
} // namespace

TEST_F(Scene, DelayedDeletionOnceAtTheEndOfTheFrame)
{
  Object *a = add(), *b = add(), *c = add(b);
  EXPECT_TRUE(scene->delObjectDelayed(a));
  EXPECT_TRUE(scene->delObjectDelayed(a));
  EXPECT_FALSE(scene->delObjectDelayed(scene->getRoot()));
  EXPECT_TRUE(scene->delObjectDelayed(c));
  EXPECT_EQ(scene->getDelayedDelObjs().size(), 2);
  scene->delObject(b->parent, b, true); // c goes with it, and off the list
  EXPECT_EQ(scene->getDelayedDelObjs().size(), 1);
  scene->act(0.01f);
  EXPECT_EQ(scene->getRoot()->child.size(), 0);
  EXPECT_EQ(scene->getDelayedDelObjs().size(), 0);

  Remover remover;
  scene->setCustomObjectRemover(&remover);
  Object *d = add();
  scene->delObjectDelayed(d);
  scene->act(0.01f);
  EXPECT_EQ(remover.got, std::vector<Object *>{d});
  EXPECT_EQ(scene->getRoot()->child.size(), 1);
  scene->setCustomObjectRemover(nullptr);
}

TEST_F(Scene, CloneAndMove)
{
  Object *src = add(nullptr, "src");
  add(src, "kid");
  Object *bare = scene->cloneObject(src, scene->getRoot(), 0);
  EXPECT_EQ(bare->parent, scene->getRoot());
  EXPECT_EQ(bare->props.getProp(PROPID_ID), nullptr);
  EXPECT_EQ(bare->child.size(), 0);
  EXPECT_EQ(scene->getObjInd(scene->getRoot(), bare), -1);
  Object *full = scene->cloneObject(src, scene->getRoot(), ObjScene::CLONE_PROPS | ObjScene::CLONE_CHILDREN);
  ASSERT_EQ(full->child.size(), 1);
  EXPECT_STREQ(full->child[0]->props.getProp(PROPID_ID), "kid");
  scene->addObject(scene->getRoot(), full, -1);

  // Its parent link says root, but root does not list it.
  EXPECT_FALSE(scene->moveObjectTo(bare, src, -1));
  EXPECT_EQ(src->child.size(), 1);
  // Into its own subtree would cut it off the tree.
  EXPECT_FALSE(scene->moveObjectTo(src, src->child[0], -1));
  EXPECT_TRUE(scene->moveObjectTo(full, src, 0));
  EXPECT_EQ(src->child[0], full);
  EXPECT_EQ(full->parent, src);
  bare->~Object();
  Object::freeMem(bare);
}

// --- behaviour attachment --------------------------------------------------------------

namespace
{
struct AttachBhv final : guitest::BhvStub
{
  int onAttach(Object *) override
  {
    calls++;
    return calls <= retries ? answer : 0;
  }
  const char *name = "t";
  int calls = 0, retries = 0, answer = BHV_ATTACH_RETRY;
};
} // namespace

TEST_F(Scene, RetriesAreCountedAndReportedOnce)
{
  static AttachBhv bhv;
  bhv.retries = 4; // twice from the style pass's list, twice from the scene's
  Object *o = add();
  o->bhv.push_back(&bhv);
  Tab<ObjBehaviourPair> temp(tmpmem);
  temp.push_back(ObjBehaviourPair{o, &bhv, 0});
  bool attached = false;
  EXPECT_EQ(scene->runBehAttach(temp, attached), BHV_ATTACH_RETRY);
  scene->runBehAttach(temp, attached); // the same pair again: copied once
  EXPECT_EQ(scene->getBehAttachQueue().size(), 1);
  EXPECT_FALSE(attached);
  scene->act(0.01f);
  scene->act(0.01f);
  EXPECT_EQ(bhv.calls, 4);
  EXPECT_EQ(scene->getBehAttachQueue().size(), 1);
  scene->act(0.01f); // attaches after the scene's copy failed three times
  EXPECT_EQ(scene->getBehAttachQueue().size(), 0);
  std::vector<std::string> warned;
  for (const std::string &m : msgs.list)
    if (m.find("times") != std::string::npos) warned.push_back(m);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("]:'"), std::string::npos);
  EXPECT_NE(warned[0].find(" 3 times"), std::string::npos);

  static AttachBhv stubborn;
  stubborn.retries = 1000;
  Object *p = add();
  p->bhv.push_back(&stubborn);
  temp.clear();
  temp.push_back(ObjBehaviourPair{p, &stubborn, 0});
  scene->runBehAttach(temp, attached);
  for (int i = 0; i < 300; i++) scene->act(0.01f);
  msgs.list.clear();
  scene->clrAttachBehObj(p);
  ASSERT_EQ(msgs.list.size(), 1u);
  EXPECT_NE(msgs.list[0].find("more than 255 times"), std::string::npos);
  p->bhv.clear();
  o->bhv.clear();
}

TEST_F(Scene, RestartRunsTheListAgain)
{
  static AttachBhv first, second;
  first.retries = 1;
  first.answer = BHV_ATTACH_RESTART;
  Object *o = add();
  Tab<ObjBehaviourPair> list(tmpmem);
  list.push_back(ObjBehaviourPair{o, &first, 0});
  list.push_back(ObjBehaviourPair{o, &second, 0});
  bool attached = false;
  int res = scene->runBehAttach(list, attached);
  EXPECT_EQ(res & BHV_ATTACH_RESTART, BHV_ATTACH_RESTART);
  EXPECT_TRUE(attached);
  EXPECT_EQ(first.calls, 2);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(list.size(), 0);

  Object *bare = add();
  scene->clearChanged();
  bare->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  scene->resetBehaviours(bare);
  EXPECT_TRUE(scene->isChanged());
  EXPECT_TRUE(bare->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
}
