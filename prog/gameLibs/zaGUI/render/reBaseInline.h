// The base element's update and sizing as inline bodies: the base's own
// overrides and those of the elements that extend them run them in place,
// the memos' answers without a call, the readings behind them out of line.
#pragma once

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/reBase.h>

#include <3d/picMgr.h>

#include "calculator.h"
#include "propsMemo.h"

namespace zagui
{
// calcBgTexData where it is asked at every update and sizing: an element
// without picture offsets or a picture of the picture manager takes zero
// borders and their units without the call.
[[gnu::always_inline]] static inline void bg_tex_data(RendElemBase &re, Object *o)
{
  constexpr uint64_t bg_pos_mask = (uint64_t(1) << (PROPID_BG_POS & 63)) | (uint64_t(1) << (PROPID_BG_POS_LEFT & 63)) |
                                   (uint64_t(1) << (PROPID_BG_POS_TOP & 63)) | (uint64_t(1) << (PROPID_BG_POS_RIGHT & 63)) |
                                   (uint64_t(1) << (PROPID_BG_POS_BOTTOM & 63));
  if ((o->finalProps.presentMask & bg_pos_mask) || re.bgPic.picId != PictureManager::BAD_PICTUREID)
  {
    re.calcBgTexData(o);
    return;
  }
  re.bgBorders = RendElemBase::Indentions{};
  RendElemBase::calcMarginTex(re.bgPic.size, re.bgBorders, re.tcBorderLt, re.tcBorderRb);
}

// The background picture of update: a name of none held for an element
// holding none, the common case, answered inline.
[[gnu::always_inline]] static inline void bg_texture(RendElemBase &re, Object *o)
{
  const char *name = o->finalProps.getProp(PROPID_BG_IMG);
  if (!name && re.bgPic.picId == PictureManager::BAD_PICTUREID && re.bgPic.texId == BAD_TEXTUREID)
    re.bgPic.size = Point2{0, 0};
  else
    update_texture_by_name(name, re.bgPic, &re.altBlend);
}

[[gnu::always_inline]] inline void RendElemBase::updateInline(Object *o)
{
  const uint32_t overflow_flags = FLAG_OVERFLOW_HIDDEN | FLAG_OVERFLOW_X | FLAG_OVERFLOW_Y;
  const uint32_t focus_bits = ObjStProps::BIT_FOCUSED | ObjStProps::BIT_SELECTED_BORDER;
  if (lookMemo.same(o, focus_bits))
  {
    flags = (flags & ~overflow_flags) | (look.flags & overflow_flags);
    if (flags & FLAG_FROZEN) return;
    flags = (flags & ~LOOK_FLAGS) | look.flags;
    colorFactor = look.colorFactor;
    bgColor = look.bg, focusColor = look.focus, borderColor = look.border;
  }
  else if (!readLook(o))
    return;
  bg_texture(*this, o);
  bg_tex_data(*this, o);
}

[[gnu::always_inline]] inline bool RendElemBase::updateDataInline(Object *o)
{
  const uint32_t generation = o->scene->getCalculator()->getGeneration();
  bool res = false;
  // The box reads sizes and offsets, never a colour.
  if (boxMemo.sameSets(o, 0) && box.calcGeneration == generation)
  {
    size = box.size, vzLt = box.vzLt, vzSize = box.vzSize;
    margin = box.margin, padding = box.padding;
    flags = (flags & ~BOX_FLAGS) | box.flags;
    focusPadding = box.focusPadding;
    boxFromSets = true;
  }
  else
    res = readBox(o, generation);
  bg_tex_data(*this, o);
  return res;
}
} // namespace zagui
