// The rotated elements on the recording fake driver: angles from texts in
// degrees and from numbers in radians, drawing about the centre, the hit
// test in the turned box and inside the viewport, the rotated foreground
// and the blend of both angles.
#include "reElemsEnv.h"

#include <zaGUI/reRotation.h>

#include <math.h>
#include <string.h>

using namespace zagui;

namespace
{
using ReRotation = retest::ElemTest;

// Style numbers are stored as integers, so a float goes in as its bit pattern: 1.f becomes
// 0x3F800000, not 1. memcpy copies the bits without the aliasing trouble of a pointer cast.
long bits(float f)
{
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return (long)u;
}
} // namespace

TEST_F(ReRotation, AnglesFromTextsAndNumbers)
{
  Object *o = node({{PROPID_SIZE, "40,20"}});
  auto *re = elem<RendElemRotation>(o, "rotation");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->bgAngle, 0.f) << "no property";
  struct
  {
    const char *text;
    // Whole turns drop out and the sign stays: 450 - 360 leaves 90 degrees, while -30 remains
    // negative. Fractions count, and a text that is no number gives 0.
    float radians;
  } cases[] = {{"450", 1.5707963f}, {"-30", -0.5235988f}, {"90.5", 1.5795229f}, {"abc", 0.f}};
  for (const auto &c : cases)
  {
    o->finalProps.setProp(PROPID_BG_ROTATION, c.text);
    re->update(o);
    EXPECT_NEAR(re->bgAngle, c.radians, 1e-6) << c.text;
  }
  // The number in stProps wins over the text still held in finalProps.
  o->stProps.setProp(PROPID_BG_ROTATION, bits(1.f));
  re->update(o);
  EXPECT_FLOAT_EQ(re->bgAngle, 1.f) << "a number is radians";
  // The text is still "abc" from the last case, so falling back to it gives 0. As float bits -1 is
  // a NaN, so it cannot collide with a real angle.
  o->stProps.setProp(PROPID_BG_ROTATION, -1);
  re->update(o);
  EXPECT_NEAR(re->bgAngle, 0.f, 1e-6) << "-1 stands for no number: the text";
}

TEST_F(ReRotation, DrawsAboutTheCentreAndHitsTheTurnedBox)
{
  Object *o = node({{PROPID_SIZE, "40,20"}, {PROPID_BG_COLOR, "#FF102030"}, {PROPID_BG_ROTATION, "90"}});
  auto *re = elem<RendElemRotation>(o, "rotation");
  // The box 10..50 x 20..40 turned a quarter about (30, 30).
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderBg), "40,10 40,50 20,50 20,10 uv 0,0 0,0 #FF102030\n");
  float m[2][3];
  ctx().viewTm.getViewTm(m, true);
  EXPECT_FLOAT_EQ(m[0][0], 1.f) << "the transform is restored";
  EXPECT_FLOAT_EQ(m[0][1], 0.f);

  o->finalProps.setProp(PROPID_BG_ROTATION, "45");
  re->update(o);
  EXPECT_TRUE(re->pointInObj(30, 30));
  // Seen from the centre the corner is (-20, -10), which lies 30 / 1.414 = 21.2 along the turned
  // long axis, past the half length of 20. The next point lies 19.8 along it, just inside.
  EXPECT_FALSE(re->pointInObj(10, 20)) << "a corner of the unturned box lies outside the turned one";
  EXPECT_TRUE(re->pointInObj(30 + 14, 30 + 14)) << "along the turned long axis, outside the unturned height";
  re->vpLeft = 35;
  EXPECT_FALSE(re->pointInObj(30, 30)) << "outside the recorded viewport";

  // The blend of the angle, mirrored as float bits.
  void *a = re->getBlendBuffer();
  o->finalProps.setProp(PROPID_BG_ROTATION, "135");
  re->update(o);
  void *b = re->getBlendBuffer();
  // Halfway between 45 and 135 degrees is 90. The result goes both to the element and to stProps,
  // where a number takes precedence over the text.
  re->blendBuffers(o, a, b, 0.5f);
  EXPECT_NEAR(re->bgAngle, 1.5707963f, 1e-6);
  EXPECT_EQ(o->stProps.getProp(PROPID_BG_ROTATION, 0), bits(re->bgAngle));
  re->delBlendBuffer(a);
  re->delBlendBuffer(b);
}

TEST_F(ReRotation, ForegroundTurnsByItsOwnAngle)
{
  const char *tex = texture("ui/needle.ddsx", 8, 8);
  Object *o = node({{PROPID_SIZE, "40,20"},
                    {PROPID_PADDING, "2"},
                    {PROPID_FG_IMG, tex},
                    {PROPID_FG_ROTATION, "180"},
                    {PROPID_BG_ROTATION, "90"}});
  auto *re = elem<RendElemRotationFg>(o, "rotationFg");
  ASSERT_TRUE(re);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "") << "no foreground colour";
  o->finalProps.setProp(PROPID_FG_COLOR, "#FFFFFFFF");
  re->update(o);
  EXPECT_EQ(re->fgDrawMode(), DRAW_STRETCH);
  // The padding box 12..48 x 22..38 turned half round about (30, 30).
  EXPECT_EQ(drawLog(re, 50, &IRenderElem::renderFg), "48,38 12,38 12,22 48,22 uv 0,0 1,1 #7F7F7F7F\n");
  EXPECT_EQ(ctx().params.blendMode, 1);

  void *a = re->getBlendBuffer();
  // Zero is a real angle here, as only -1 means no number, so it overrides the text "180".
  o->stProps.setProp(PROPID_FG_ROTATION, bits(0.f));
  re->update(o);
  void *b = re->getBlendBuffer();
  // The factor is the share of the second buffer: 0.75 * 180 + 0.25 * 0 = 135 degrees. Both
  // buffers hold 90 for the background, which therefore stays.
  re->blendBuffers(o, a, b, 0.25f);
  EXPECT_NEAR(re->fgAngle, 3.1415927f * 0.75f, 1e-5);
  EXPECT_NEAR(re->bgAngle, 1.5707963f, 1e-6) << "the background angle blends too";
  EXPECT_EQ(o->stProps.getProp(PROPID_FG_ROTATION, 0), bits(re->fgAngle));
  re->delBlendBuffer(a);
  re->delBlendBuffer(b);
}
