// The managed texture registry over the recording fake driver: lookup by
// normalised name, references per slot and the factory calls they make,
// misuse, tags, threads and the maintenance calls.
#include <3d/texMgrInternal.h>

#include <3d/baseTexture.h>
#include <startup/globals.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;

namespace
{
// Makes fake textures and writes down every call the registry makes.
class CountingFactory : public TextureFactory
{
public:
  // Lets the registry settle the records that use this factory. It is called here because the
  // registry hands textures back through releaseTexture(), and once this destructor has ended such
  // a call would no longer reach the override.
  ~CountingFactory() override { TextureFactory::onTexFactoryDeleted(this); }

  // The call is noted before it can fail, so a failed creation shows in calls() too. The texture
  // gets the registered name, which then appears in the fake driver's call texts. With knowId set
  // it also learns its id, which changes what releaseTexture() does.
  BaseTexture *createTexture(TEXTUREID tid) override
  {
    creates++;
    note("create " + std::to_string(tid));
    if (failCreate) return nullptr;
    BaseTexture *t = d3d::create_tex(nullptr, 4, 4, 0, 1, get_managed_texture_name(tid));
    if (knowId) t->setTexId(tid);
    return t;
  }
  // A texture that knows its id is counted but not destroyed: the record keeps it, and the test
  // has to destroy it.
  void releaseTexture(BaseTexture *tex, TEXTUREID tid) override
  {
    releases++;
    note("release " + std::to_string(tid));
    if (tex->getTexId() < 0) tex->destroy();
  }
  bool changeTextureQuality(TEXTUREID tid, int q) override
  {
    note("quality " + std::to_string(tid) + " " + std::to_string(q));
    return true;
  }
  // With acceptPrio false it plays a factory that refuses, so the registry must keep the old
  // priority.
  bool setTextureLoadPriority(TEXTUREID tid, int prio) override
  {
    note("prio " + std::to_string(tid) + " " + std::to_string(prio));
    return acceptPrio;
  }
  void texFactoryActiveChanged(bool active) override { note(active ? "active" : "inactive"); }

  // Returns a copy made under the lock, so the caller can compare it while other threads still add
  // notes.
  std::vector<std::string> calls()
  {
    std::lock_guard<std::mutex> l(m);
    return log;
  }
  void clear()
  {
    std::lock_guard<std::mutex> l(m);
    log.clear();
  }

  // The counters are atomic because threads may enter the factory together. The flags below are
  // plain and have to be set while no other thread uses it.
  std::atomic<int> creates{0}, releases{0};
  bool acceptPrio = true, failCreate = false, knowId = false;

private:
  void note(const std::string &s)
  {
    std::lock_guard<std::mutex> l(m);
    log.push_back(s);
  }
  std::mutex m;
  std::vector<std::string> log;
};

using Calls = std::vector<std::string>;

// Remembers the ids a test adds and unregisters those still in use at the end. The test must give
// its references back first, since a held record is only marked as removed.
class TexMgr : public ::testing::Test
{
protected:
  void SetUp() override { fake_d3d::reset(); }
  // A null name marks an id that is already removed, and removing it again would be fatal. The
  // same check covers an id listed twice because its index was used again.
  void TearDown() override
  {
    // Every test leaves the registry as it found it.
    for (TEXTUREID id : ids)
      if (get_managed_texture_name(id)) unregister_managed_tex(id);
    EXPECT_EQ(fake_d3d::live_textures(), 0);
  }
  // Adds a name and remembers its id for TearDown(). A refused name gives a negative id, which is
  // not kept.
  TEXTUREID add(const char *name, TextureFactory *f)
  {
    TEXTUREID id = add_managed_texture(name, f);
    if (id >= 0) ids.push_back(id);
    return id;
  }

  // As a member it outlives TearDown(), where unregistering can still hand textures back to it.
  CountingFactory factory;
  std::vector<TEXTUREID> ids;
};
} // namespace

// One record answers to many spellings: case, kind of slash, doubled slashes, dot segments and the
// '?' suffix do not count in a lookup. The spelling of the first registration is what
// get_managed_texture_name() returns.
TEST_F(TexMgr, NamesAreNormalisedAndKeptAsRegistered)
{
  const TEXTUREID id = add("Tex/A.dds?Aw", &factory);
  ASSERT_GE(id, 0);
  EXPECT_EQ(id & 1, 1); // the default slot
  EXPECT_EQ(get_managed_texture_id("tex\\a.dds"), id);
  // An id is twice the record's index plus the slot, so id - 1 is slot 0 of the same record.
  EXPECT_EQ(get_managed_texture_id("TEX//a.dds?Fp", 0), id - 1);
  EXPECT_EQ(get_managed_texture_id("./tex/x/../A.DDS"), id);
  EXPECT_STREQ(get_managed_texture_name(id), "Tex/A.dds?Aw");
  EXPECT_STREQ(get_managed_texture_name(id - 1), "Tex/A.dds?Aw");
  EXPECT_EQ(add_managed_texture("tex/a.dds", &factory), id); // no second record, no warning
  EXPECT_EQ(get_managed_texture_id(id, 0), id - 1);
  EXPECT_EQ(get_managed_texture_quality(id - 1), 0);
  EXPECT_EQ(get_managed_texture_quality(-1), -1);

  EXPECT_EQ(get_managed_texture_id("tex/unknown.dds"), BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_id(nullptr), BAD_TEXTUREID);
  EXPECT_EQ(add_managed_texture("", &factory), BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_name(-1), nullptr);
  EXPECT_EQ(get_managed_texture_name(MAX_TEXTUREID), nullptr);
  EXPECT_EQ(get_managed_texture_id(MAX_TEXTUREID, 0), BAD_TEXTUREID);

  // A suffix that does not decode names nothing: no record under the empty key.
  LogRecorder log;
  EXPECT_EQ(add_managed_texture("tex/b.dds?Fl", &factory), BAD_TEXTUREID);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), Calls{"invalid file string <?Fl> at 2"});
  EXPECT_EQ(get_managed_texture_id("tex/b.dds"), BAD_TEXTUREID);

  AssertRecorder asserts;
  EXPECT_EQ(get_managed_texture_id("tex/a.dds", 2), BAD_TEXTUREID);
  EXPECT_EQ(asserts.conds(), Calls{"texq >= 0 && texq < TEXID_QSUM"});
  // Names and lookups alone must not touch the factory; a texture is made at the first acquire.
  EXPECT_TRUE(factory.calls().empty());
}

// The first reference to a record creates its texture and the last one hands it back. In between,
// a slot whose count leaves or reaches zero can bring a quality call, and its number is the
// highest slot still held.
TEST_F(TexMgr, SlotsShareOneTextureAndDriveTheFactory)
{
  const TEXTUREID id1 = add("tex/life.dds", &factory), id0 = id1 - 1;
  ASSERT_GE(id0, 0);
  EXPECT_FALSE(check_managed_texture_loaded(id1));

  BaseTexture *t0 = acquire_managed_tex(id0);
  ASSERT_NE(t0, nullptr);
  EXPECT_EQ(factory.calls(), Calls{"create " + std::to_string(id0)}); // no quality change on the first one
  EXPECT_TRUE(check_managed_texture_loaded(id0));
  EXPECT_EQ(fake_d3d::calls, Calls{"create_tex(null, 4, 4, 0x0, 1, tex/life.dds) -> tex/life.dds"});

  factory.clear();
  EXPECT_EQ(acquire_managed_tex(id1), t0);
  EXPECT_EQ(acquire_managed_tex(id1), t0);
  // Two acquires but one quality call, because only the first of them raised slot 1 from zero.
  EXPECT_EQ(factory.calls(), Calls{"quality " + std::to_string(id1) + " 1"});
  EXPECT_EQ(get_managed_texture_refcount(id1), 2);
  EXPECT_EQ(get_managed_texture_refcount(id1, 0), 1);
  // The second argument picks a slot, and a value past the last slot asks for the sum: 2 in slot 1
  // plus 1 in slot 0 is 3.
  EXPECT_EQ(get_managed_texture_refcount(id1, 5), 3);

  factory.clear();
  release_managed_tex(id1);
  EXPECT_TRUE(factory.calls().empty());
  release_managed_tex(id1);
  // Slot 0 is still held, so the quality falls to 0 and the texture stays.
  EXPECT_EQ(factory.calls(), Calls{"quality " + std::to_string(id1) + " 0"});

  // The slot 0 count coming back up with slot 1 held asks for quality 1.
  EXPECT_EQ(acquire_managed_tex(id1), t0);
  release_managed_tex(id0);
  factory.clear();
  EXPECT_EQ(acquire_managed_tex(id0), t0);
  EXPECT_EQ(factory.calls(), Calls{"quality " + std::to_string(id0) + " 1"});
  release_managed_tex(id1);

  factory.clear();
  release_managed_tex(id0);
  EXPECT_EQ(factory.calls(), Calls{"release " + std::to_string(id0)});
  EXPECT_EQ(get_managed_texture_refcount(id0, 2), 0);
  EXPECT_FALSE(check_managed_texture_loaded(id0, false));

  // Created again on the next reference.
  factory.clear();
  ASSERT_NE(acquire_managed_tex(id1), nullptr);
  EXPECT_EQ(factory.creates.load(), 2);
  release_managed_tex(id1);
  EXPECT_EQ(factory.releases.load(), 2);

  // -1 stands for no texture: acquire answers null and release accepts it, so callers need not
  // test for it.
  EXPECT_EQ(acquire_managed_tex(-1), nullptr);
  release_managed_tex(-1);
}

// Removal with a reference out is put off. The name is hidden at once, but the record keeps its
// key and texture until the last release frees both.
TEST_F(TexMgr, UnregisterWhileHeldFreesAtTheLastReleaseAndReusesTheIndex)
{
  const TEXTUREID id = add("tex/held.dds", &factory);
  ASSERT_NE(acquire_managed_tex(id), nullptr);
  EXPECT_FALSE(unregister_managed_tex(id));
  EXPECT_EQ(get_managed_texture_name(id), nullptr);
  EXPECT_EQ(get_managed_texture_id("tex/held.dds"), id); // still found until freed
  EXPECT_EQ(factory.releases.load(), 0);

  release_managed_tex(id);
  EXPECT_EQ(factory.releases.load(), 1);
  EXPECT_EQ(get_managed_texture_id("tex/held.dds"), BAD_TEXTUREID);
  // -1 says that the record is free; a live record without references would give 0.
  EXPECT_EQ(get_managed_texture_refcount(id), -1);

  // The freed index is the next new name's; its record starts clean.
  const TEXTUREID next = add("tex/next.dds", &factory);
  EXPECT_EQ(next >> 1, id >> 1);
  EXPECT_EQ(get_managed_texture_refcount(next, 2), 0);
  EXPECT_STREQ(get_managed_texture_name(next), "tex/next.dds");
  // A stale id of a free record finds no texture.
  ASSERT_TRUE(unregister_managed_tex(next));
  EXPECT_EQ(acquire_managed_tex(next), nullptr);
}

// A texture registered ready-made has no factory behind it and stays its owner's, so the test
// destroys both of its own textures after the record has let go of them.
TEST_F(TexMgr, ReadyMadeTexturesAndChanges)
{
  BaseTexture *ready = d3d::create_tex(nullptr, 2, 2, 0, 1, "rt");
  const TEXTUREID id = register_managed_tex("rt/target", ready);
  ids.push_back(id);
  EXPECT_TRUE(check_managed_texture_loaded(id));
  EXPECT_EQ(acquire_managed_tex(id), ready);
  release_managed_tex(id); // no factory: nothing to hand back
  EXPECT_EQ(get_managed_texture_refcount(id), 0);

  // Replace it by a factory-made texture: the old one is not the registry's to free.
  EXPECT_TRUE(change_managed_texture(id, nullptr, &factory));
  ready->destroy();
  BaseTexture *made = acquire_managed_tex(id);
  ASSERT_NE(made, nullptr);
  factory.clear();
  BaseTexture *other = d3d::create_tex(nullptr, 1, 1, 0, 1, "other");
  EXPECT_TRUE(change_managed_texture(id, other, nullptr)); // the factory gets its texture back
  EXPECT_EQ(factory.calls(), Calls{"release " + std::to_string(id)});
  // This reference was taken while the factory's texture was in the record. It carried over to the
  // replacement and still has to be given back.
  release_managed_tex(id);
  EXPECT_FALSE(change_managed_texture(-1, nullptr, nullptr));
  EXPECT_TRUE(unregister_managed_tex(id));
  other->destroy();
}

// The blocks depend on their order: the first three need the record of id alive, and the third
// ends by freeing it.
TEST_F(TexMgr, MisuseReportsExactTexts)
{
  const TEXTUREID id = add("tex/misuse.dds", &factory);
  {
    const TEXTUREID below = add("tex/below.dds", &factory);
    FatalRecorder fatals;
    release_managed_tex(below);
    EXPECT_EQ(fatals.messages(), Calls{"trying to release texture 'tex/below.dds' q1 with refcount = 0/0!"});
    // A refused release must not leave a negative count behind.
    EXPECT_EQ(get_managed_texture_refcount(below, 2), 0);
  }
  {
    BaseTexture *ready = d3d::create_tex(nullptr, 2, 2, 0, 1, "ready");
    LogRecorder log;
    // The name already belongs to a factory, so the call logs an error and answers the old id. The
    // ready-made texture does not enter the record, as the acquire below shows.
    EXPECT_EQ(register_managed_tex("tex/misuse.dds", ready), id);
    EXPECT_EQ(log.texts(LOGLEVEL_ERR), Calls{"add_managed_texture_basetex: <tex/misuse.dds> texture id already used"});
    EXPECT_EQ(acquire_managed_tex(id)->restype(), RES3D_TEX);
    EXPECT_EQ(factory.creates.load(), 1); // the factory's, not the ready-made one
    release_managed_tex(id);

    const TEXTUREID rid = register_managed_tex("tex/ready.dds", ready);
    ids.push_back(rid);
    CountingFactory other;
    log.clear();
    EXPECT_EQ(add_managed_texture("tex/ready.dds", &other), rid);
    ASSERT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
    EXPECT_NE(log.texts(LOGLEVEL_ERR)[0].find("add_managed_texture(tex/ready.dds), texId=" + std::to_string(rid >> 1) +
                                              ": factory already set ("),
              std::string::npos);
    // A switch for the whole process, so it goes back to false right after the check; left on, it
    // would silence the message for later tests.
    texmgr_internal::disable_add_warning = true;
    log.clear();
    add_managed_texture("tex/ready.dds", &other);
    EXPECT_TRUE(log.empty());
    texmgr_internal::disable_add_warning = false;

    // Without a factory an unbalanced release is only an error.
    log.clear();
    release_managed_tex(rid);
    EXPECT_EQ(log.texts(LOGLEVEL_ERR), Calls{"trying to release texture 'tex/ready.dds' with refcount = 0!"});
    EXPECT_TRUE(unregister_managed_tex(rid));
    ready->destroy();
  }
  {
    // Puts the record into the state of being removed but still held, in which a new acquire and a
    // new add of its name are both fatal.
    ASSERT_NE(acquire_managed_tex(id), nullptr);
    ASSERT_FALSE(unregister_managed_tex(id));
    FatalRecorder fatals;
    EXPECT_EQ(acquire_managed_tex(id), nullptr);
    EXPECT_EQ(add_managed_texture("tex/misuse.dds", &factory), BAD_TEXTUREID);
    EXPECT_EQ(fatals.messages(), (Calls{"[TEXMGR] trying to get removed tex " + std::to_string(id >> 1) + " (tex/misuse.dds)",
                                        "adding texture tex/misuse.dds that wasnt properly removed"}));
    release_managed_tex(id); // frees it
    fatals.clear();
    // The record is free by now, so release and unregister run into other checks and other
    // messages than before.
    release_managed_tex(id);
    EXPECT_FALSE(unregister_managed_tex(id));
    EXPECT_EQ(fatals.messages(), (Calls{"trying to free removed texture " + std::to_string(id >> 1),
                                        "remove already removed texture " + std::to_string(id >> 1)}));
  }
  {
    // A record with neither texture nor factory can be registered. The acquire is what fails, and
    // it must not count a reference.
    const TEXTUREID bare = register_managed_tex("tex/bare.dds", nullptr);
    ids.push_back(bare);
    FatalRecorder fatals;
    EXPECT_EQ(acquire_managed_tex(bare), nullptr);
    EXPECT_EQ(fatals.messages(), Calls{"cannot get texture: baseTexture & factory is NULL!\nname=<tex/bare.dds>"});
    EXPECT_EQ(get_managed_texture_refcount(bare, 2), 0);
  }
  {
    AssertRecorder asserts;
    // The value is within the range of ids, but its index lies past the records in the list, so
    // the bounds check of each call has to stop it.
    EXPECT_EQ(acquire_managed_tex(MAX_TEXTUREID - 1), nullptr);
    release_managed_tex(MAX_TEXTUREID - 1);
    discard_unused_managed_texture(MAX_TEXTUREID - 1);
    EXPECT_EQ(asserts.conds(), (Calls{"id >= -1 && id < managed_tex_list.count()", "id >= -1 && id < managed_tex_list.count()",
                                      "idx >= -1 && idx < managed_tex_list.count()"}));
  }
}

TEST_F(TexMgr, FailedCreationAndPriorities)
{
  const TEXTUREID id = add("tex/fail.dds", &factory);
  factory.failCreate = true;
  EXPECT_EQ(acquire_managed_tex(id), nullptr);
  EXPECT_EQ(get_managed_texture_refcount(id), 1); // the holder still gives its reference back
  EXPECT_FALSE(check_managed_texture_loaded(id, false));
  // There is no texture to hand back, so the factory must not be called; the full list of calls
  // checked below has no "release" in it.
  release_managed_tex(id);
  factory.failCreate = false;

  EXPECT_EQ(get_managed_texture_load_priority(id), 0);
  EXPECT_TRUE(set_managed_texture_load_priority(id, 3));
  EXPECT_FALSE(set_managed_texture_load_priority(id, 3)); // unchanged: the factory is not asked
  factory.acceptPrio = false;
  EXPECT_FALSE(set_managed_texture_load_priority(id, 5));
  EXPECT_EQ(get_managed_texture_load_priority(id), 3);
  EXPECT_EQ(factory.calls(),
            (Calls{"create " + std::to_string(id), "prio " + std::to_string(id) + " 3", "prio " + std::to_string(id) + " 5"}));
  EXPECT_FALSE(set_managed_texture_load_priority(-1, 1));

  const TEXTUREID ok = add("tex/ok.dds", &factory);
  ASSERT_NE(acquire_managed_tex(ok), nullptr);
  // The loaded id comes first, so a count of 1 leaves out the one without a texture. A count of 0
  // is true, as nothing is missing.
  const TEXTUREID both[] = {ok, id};
  EXPECT_FALSE(check_all_managed_textures_loaded(both, 2));
  EXPECT_TRUE(check_all_managed_textures_loaded(both, 1));
  EXPECT_TRUE(check_all_managed_textures_loaded(both, 0));
  const TEXTUREID neg[] = {-1};
  EXPECT_FALSE(check_all_managed_textures_loaded(neg, 1));
  release_managed_tex(ok);
}

// The release of a texture that knows its id is reported to the factory, yet the record keeps the
// pointer, and the next acquire hands out the same object without a second creation.
TEST_F(TexMgr, TexturesThatKnowTheirIdStayWithTheirFactory)
{
  factory.knowId = true;
  const TEXTUREID id = add("tex/knows.dds", &factory);
  BaseTexture *t = acquire_managed_tex(id);
  release_managed_tex(id);
  EXPECT_EQ(factory.releases.load(), 1);
  EXPECT_EQ(acquire_managed_tex(id), t); // kept in the record
  EXPECT_EQ(factory.creates.load(), 1);
  release_managed_tex(id);
  ASSERT_TRUE(unregister_managed_tex(id));
  t->destroy();
}

// The factory is on the heap so that it can be deleted midway, with three kinds of record behind
// it: one loaded but unreferenced, one held and one without a texture.
TEST_F(TexMgr, DefaultFactoryAndFactoryDeletion)
{
  CountingFactory *def = new CountingFactory;
  set_default_tex_factory(def);
  EXPECT_EQ(get_default_tex_factory(), def);
  const TEXTUREID id = add("tex/default.dds", nullptr);
  const TEXTUREID held = add("tex/held2.dds", nullptr);
  const TEXTUREID idle = add("tex/idle.dds", nullptr);
  ASSERT_NE(acquire_managed_tex(id), nullptr);
  release_managed_tex(id);
  EXPECT_EQ(def->creates.load(), 1);

  // The hook is asked at the last release. Answering false leaves a texture in the record that
  // nobody holds, which is the state that the deletion below has to clean up.
  texmgr_internal::should_release_tex = [](BaseTexture *) { return false; };
  ASSERT_NE(acquire_managed_tex(id), nullptr);
  release_managed_tex(id); // kept: the hook says no
  texmgr_internal::should_release_tex = [](BaseTexture *) { return true; };
  BaseTexture *h = acquire_managed_tex(held);
  ASSERT_NE(h, nullptr);

  // Cleared before the delete, so that a later add without a factory cannot pick up a dead one.
  set_default_tex_factory(nullptr);
  EXPECT_TRUE(unregister_managed_tex(idle)); // the owner drops the records without a texture first
  delete def;
  // The unreferenced texture went back and its record is freed; the held one
  // is only marked removed and no longer calls the factory that is gone.
  EXPECT_EQ(get_managed_texture_id("tex/default.dds"), BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_name(held), nullptr);
  {
    FatalRecorder fatals;
    // Asks through the other slot: the removal mark belongs to the record and so holds for both.
    EXPECT_EQ(acquire_managed_tex(held - 1), nullptr);
    EXPECT_EQ(fatals.messages().size(), 1u);
  }
  release_managed_tex(held);
  EXPECT_EQ(get_managed_texture_refcount(held), -1);
  // There is no factory left to take the texture back, so the test frees it.
  h->destroy();
}

// Needs no records, so it does without the fixture. Each factory hears once that it became the
// default and once that it no longer is; setting null counts as a change too.
TEST(TexMgrDefault, ActivationCallsPrecedeTheSwap)
{
  CountingFactory a, b;
  set_default_tex_factory(&a);
  set_default_tex_factory(&b);
  set_default_tex_factory(nullptr);
  EXPECT_EQ(a.calls(), (Calls{"active", "inactive"}));
  EXPECT_EQ(b.calls(), (Calls{"active", "inactive"}));
}

TEST_F(TexMgr, TagsMarkLookupsOfTheirThread)
{
  const TEXTUREID a = add("tex/tag_a.dds", &factory), b = add("tex/tag_b.dds", &factory);
  textag_clear_tag(3);
  textag_clear_tag(4);
  textag_mark_begin(3);
  get_managed_texture_id("tex/tag_a.dds");
  textag_mark_begin(4);
  get_managed_texture_id("tex/tag_b.dds");
  get_managed_texture_id("tex/tag_b.dds"); // counted once
  textag_mark_end();
  std::thread([] { get_managed_texture_id("tex/tag_a.dds"); }).join();
  textag_mark_end();
  // A lookup marks its record with the tags open on its thread. tag_a was looked up under 3, and
  // tag_b under 3 and 4, so tag 3 has two records and tag 4 has one.
  EXPECT_EQ(textag_get_info(3).texCount, 2);
  EXPECT_EQ(textag_get_info(4).texCount, 1);

  Tab<TEXTUREID> list;
  textag_get_list(3, list);
  std::vector<int> got(list.begin(), list.end()), want{a, b};
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want); // in record order
  ASSERT_NE(acquire_managed_tex(b), nullptr);
  // With the last argument true only loaded textures are listed: tag_b was just acquired, tag_a
  // never was.
  textag_get_list(3, list, true);
  EXPECT_EQ(std::vector<int>(list.begin(), list.end()), std::vector<int>{b});
  const int loads = textag_get_info(4).loadCount;
  EXPECT_GE(loads, 1); // b was created while tagged 4
  release_managed_tex(b);

  textag_clear_tag(3);
  EXPECT_EQ(textag_get_info(3).texCount, 0);
  textag_get_list(3, list);
  EXPECT_EQ(list.size(), 0);
  // Freeing a tagged record takes its tags away.
  ASSERT_TRUE(unregister_managed_tex(b));
  EXPECT_EQ(textag_get_info(4).texCount, 0);

  AssertRecorder asserts;
  // Opening all 16 tags fills both the mask, 0000FFFF, and the stack of scopes, so one more trips
  // both checks.
  for (int t = 0; t < TEXTAG__COUNT; t++) textag_mark_begin(t);
  textag_mark_begin(5); // a 17th scope changes nothing
  get_managed_texture_id("tex/tag_a.dds");
  // Closes the 16 scopes that were really opened. The extra end after the loop finds the stack
  // empty and must do no more than assert.
  for (int t = 0; t < TEXTAG__COUNT; t++) textag_mark_end();
  textag_mark_end();
  textag_mark_begin(16);
  EXPECT_EQ(asserts.reports(),
            (Calls{"!(ctx->curMask & m) | textag=5 already begun, mask=0000FFFF",
                   "ctx->scopeMaskStackDepth < TEXTAG__COUNT | too deep scopes (16) for textag=5",
                   "ctx->scopeMaskStackDepth > 0 | too many textag_mark_end() calls", "textag >= 0 && textag < TEXTAG__COUNT"}));
  for (int t = 0; t < TEXTAG__COUNT; t++)
    if (t != 3 && t != 4) textag_clear_tag(t);
  EXPECT_EQ(textag_get_info(7).texCount, 0);
}

// One reference is held all the time, so the total cannot reach zero while the threads take and
// return theirs. The texture must therefore be made once and not released before the end.
TEST_F(TexMgr, ThreadsAcquireAndReleaseAHeldRecord)
{
  const TEXTUREID id = add("tex/threads.dds", &factory);
  BaseTexture *t = acquire_managed_tex(id);
  ASSERT_NE(t, nullptr);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; k++)
    threads.emplace_back(
        [&, k]
        {
          // Four threads work on each slot. A lost update would leave a count off from the 1 and 0
          // checked after the joins.
          const TEXTUREID mine = (k & 1) ? id : id - 1; // both slots
          for (int i = 0; i < 100000; i++)
          {
            if (acquire_managed_tex(mine) != t) wrong++;
            release_managed_tex(mine);
          }
        });
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(factory.creates.load(), 1);
  EXPECT_EQ(factory.releases.load(), 0);
  EXPECT_EQ(get_managed_texture_refcount(id, 2), 1);
  EXPECT_EQ(get_managed_texture_refcount(id, 1), 1);
  EXPECT_EQ(get_managed_texture_refcount(id, 0), 0);
  release_managed_tex(id);
  EXPECT_EQ(factory.releases.load(), 1);
}

// Packing moves the names into one shared string table, and contains() tells a packed name from
// one stored by itself. A name pointer fetched before packing should be fetched again afterwards.
TEST_F(TexMgr, PackingKeepsNamesAndLookups)
{
  const TEXTUREID a = add("Tex/Packed_A.dds?Ac", &factory), b = add("tex/packed_b.dds", &factory);
  pack_managed_tex_list();
  EXPECT_TRUE(texmgr_internal::str_table.contains(get_managed_texture_name(a)));
  EXPECT_STREQ(get_managed_texture_name(a), "Tex/Packed_A.dds?Ac");
  EXPECT_EQ(get_managed_texture_id("tex/packed_a.dds"), a);
  EXPECT_EQ(get_managed_texture_id("tex/packed_b.dds"), b);
  // Names added later are owned one by one again; packing twice frees the old block.
  const TEXTUREID c = add("tex/packed_c.dds", &factory);
  EXPECT_FALSE(texmgr_internal::str_table.contains(get_managed_texture_name(c)));
  ASSERT_TRUE(unregister_managed_tex(b));
  pack_managed_tex_list();
  EXPECT_EQ(get_managed_texture_id("tex/packed_c.dds"), c);
  EXPECT_EQ(get_managed_texture_id("tex/packed_b.dds"), BAD_TEXTUREID);
}

TEST_F(TexMgr, DumpListsRecordsAndCountsFreeOnes)
{
  const TEXTUREID a = add("tex/dump_a.dds", &factory), b = add("tex/dump_b.dds", &factory);
  // Leaves at least one free record, so the total line cannot say "Free: 0".
  ASSERT_TRUE(unregister_managed_tex(b));
  LogRecorder log;
  dump_texture_usage(true);
  std::vector<std::string> lines = log.texts(LOGLEVEL_DEBUG);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "======= texture dump start ========");
  EXPECT_EQ(lines.back(), "=======  texture dump end  ========");
  int used_lines = 0;
  for (auto &l : lines)
  {
    EXPECT_EQ(l.find("[FREE]"), std::string::npos) << l;
    // The used records are counted from the dump itself, because other tests in the process may
    // have left records behind.
    used_lines += l.find("[USED]") != std::string::npos;
  }
  // Builds the expected line for a. The index is padded to three digits, so 7 is written #007 and
  // 42 is #042, and the factory address goes through the same %p format.
  EXPECT_NE(std::find(
                lines.begin(), lines.end(),
                "#" +
                    std::string(a >> 1 < 10    ? "00"
                                : a >> 1 < 100 ? "0"
                                               : "") +
                    std::to_string(a >> 1) + ": [USED] Ref=000, Ptr=(nil), Factory=" +
                    [&]
                    {
                      char p[32];
                      snprintf(p, sizeof(p), "%p", (void *)&factory);
                      return std::string(p);
                    }() +
                    ", Name=tex/dump_a.dds"),
            lines.end());
  const std::string &total = lines[lines.size() - 2];
  // Searching backwards from position 0 tests whether the line starts with this text.
  EXPECT_EQ(total.rfind("Total: \n  Used: " + std::to_string(used_lines) + "\n  Free: ", 0), 0u) << total;
  EXPECT_EQ(total.find("Free: 0"), std::string::npos);
}

TEST_F(TexMgr, AnisotropyAndLodBiasFromTheNames)
{
  // The suffixes carry the settings: Ni4 asks for an anisotropy of 4, and Nm2 multiplies the
  // global one, 8 * 2 = 16. L-500 is a bias of -0.5, and the added 0.25 makes it -0.25. The filter
  // "an_a" keeps that addition away from the second texture.
  const TEXTUREID a = add("tex/an_a.dds?Ni4L-500", &factory), b = add("tex/an_b.dds?Nm2", &factory);
  ASSERT_NE(acquire_managed_tex(a), nullptr);
  ASSERT_NE(acquire_managed_tex(b), nullptr);
  const int keep = zgs_tex_anisotropy;
  zgs_tex_anisotropy = 8;
  fake_d3d::reset();
  reset_anisotropy();
  set_add_lod_bias(0.25f, "an_a");
  zgs_tex_anisotropy = keep;
  Calls calls = fake_d3d::calls;
  // Looks for single calls instead of comparing the whole list, since the order of the records
  // does not matter here.
  auto has = [&](const std::string &c) { return std::find(calls.begin(), calls.end(), c) != calls.end(); };
  EXPECT_TRUE(has("tex/an_a.dds?Ni4L-500.setAnisotropy(4)"));
  EXPECT_TRUE(has("tex/an_b.dds?Nm2.setAnisotropy(16)"));
  EXPECT_TRUE(has("tex/an_a.dds?Ni4L-500.texlod(-0.25)"));
  EXPECT_FALSE(has("tex/an_b.dds?Nm2.texlod(0.25)"));
  release_managed_tex(a);
  release_managed_tex(b);
}

TEST_F(TexMgr, MultiThreadedModeStopsWhenTheTableIsFull)
{
  // Fill the free list's records and the table to its capacity, then one more.
  texmgr_internal::mt_enabled = 1;
  FatalRecorder fatals;
  std::vector<TEXTUREID> mine;
  // Earlier tests of the binary may have grown the table: go by its capacity.
  const int limit = (int)texmgr_internal::managed_tex_list.capacity() + 1;
  for (int i = 0; i < limit && fatals.empty(); i++)
  {
    TEXTUREID id = add(("tex/mt_" + std::to_string(i)).c_str(), &factory);
    if (id >= 0) mine.push_back(id);
  }
  ASSERT_EQ(fatals.messages().size(), 1u);
  EXPECT_EQ(fatals.messages()[0],
            "exceeded texmgr limit for mt mode: " + std::to_string(texmgr_internal::managed_tex_list.capacity()));
  // Another switch for the whole process: left on, it would make later tests fail as soon as they
  // need a larger table.
  texmgr_internal::mt_enabled = 0;
}

TEST_F(TexMgr, LookupsStayRightThroughRemovalsAndPacking)
{
  std::vector<TEXTUREID> many;
  // 37 and 1000 have no common factor, so i * 37 % 1000 gives a different number for each i below
  // 1000. The 700 names of this test are thus distinct and come in scattered order.
  for (int i = 0; i < 600; i++) many.push_back(add(("Tex/Many/N" + std::to_string(i * 37 % 1000) + ".dds").c_str(), &factory));
  // Frees 200 of the 600 records, twice as many as the 100 names added after packing need.
  for (int i = 0; i < 600; i += 3) ASSERT_TRUE(unregister_managed_tex(many[i]));
  pack_managed_tex_list();
  for (int i = 600; i < 700; i++) // reuse the freed records
    many.push_back(add(("tex/many/n" + std::to_string(i * 37 % 1000) + ".dds").c_str(), &factory));
  for (int i = 0; i < 700; i++)
  {
    const std::string key = "tex\\MANY\\n" + std::to_string(i * 37 % 1000) + ".dds";
    // The removed names must be unknown, and the others must keep the ids they were given, both
    // the ones that were packed and the ones added later.
    EXPECT_EQ(get_managed_texture_id(key.c_str()), (i < 600 && i % 3 == 0) ? BAD_TEXTUREID : many[i]) << key;
  }
}
