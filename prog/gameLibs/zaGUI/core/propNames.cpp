// The property-name table: a case-insensitive map of name copies to ids,
// sorted by zd_stricmp and searched by bisection.
#include <zaGUI/propNames.h>
#include <zaGUI/objScene.h>

#include <kernel/assertion.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>
#include <generic/zar_tab.h>
#include <util/fastNameMap.h>

#include <stdint.h>
#include <stdio.h>

namespace zagui
{
static const PropNameDesc builtin_names[] = {
    {"PROPID_TAG", PROPID_TAG, "tag", true},
    {"PROPID_ID", PROPID_ID, "id", true},
    {"PROPID_NAME", PROPID_NAME, "name", true},
    {"PROPID_CLASS", PROPID_CLASS, "class", true},
    {"PROPID_BEHAVIOUR", PROPID_BEHAVIOUR, "behaviour", true},
    {"PROPID_BEHAVIOUR", PROPID_BEHAVIOUR, "behavior", true},
    {"PROPID_RE_TYPE", PROPID_RE_TYPE, "re-type", true},
    {"PROPID_TYPE", PROPID_TYPE, "type", true},
    {"PROPID_POSITION", PROPID_POSITION, "position", true},
    {"PROPID_POS", PROPID_POS, "pos", true},
    {"PROPID_CENTER", PROPID_CENTER, "center", true},
    {"PROPID_CENTER", PROPID_CENTER, "centre", true},
    {"PROPID_LEFT", PROPID_LEFT, "left", true},
    {"PROPID_RIGHT", PROPID_RIGHT, "right", true},
    {"PROPID_TOP", PROPID_TOP, "top", true},
    {"PROPID_BOTTOM", PROPID_BOTTOM, "bottom", true},
    {"PROPID_SIZE", PROPID_SIZE, "size", true},
    {"PROPID_WIDTH", PROPID_WIDTH, "width", true},
    {"PROPID_MAX_WIDTH", PROPID_MAX_WIDTH, "max-width", true},
    {"PROPID_MIN_WIDTH", PROPID_MIN_WIDTH, "min-width", true},
    {"PROPID_HEIGHT", PROPID_HEIGHT, "height", true},
    {"PROPID_MAX_HEIGHT", PROPID_MAX_HEIGHT, "max-height", true},
    {"PROPID_MIN_HEIGHT", PROPID_MIN_HEIGHT, "min-height", true},
    {"PROPID_DISPLAY", PROPID_DISPLAY, "display", true},
    {"PROPID_TAB_STOP", PROPID_TAB_STOP, "tabStop", true},
    {"PROPID_SELECTED", PROPID_SELECTED, "selected", true},
    {"PROPID_SELECTED", PROPID_SELECTED, "default", true},
    {"PROPID_ENABLE", PROPID_ENABLE, "enable", true},
    {"PROPID_NOTIFY", PROPID_NOTIFY, "notify", true},
    {"PROPID_VALUE", PROPID_VALUE, "value", true},
    {"PROPID_MIN", PROPID_MIN, "min", true},
    {"PROPID_MIN", PROPID_MIN, "minvalue", true},
    {"PROPID_MAX", PROPID_MAX, "max", true},
    {"PROPID_MAX", PROPID_MAX, "maxvalue", true},
    {"PROPID_STEP", PROPID_STEP, "step", true},
    {"PROPID_ROTATION", PROPID_ROTATION, "rotation", true},
    {"PROPID_ROTATION_CS", PROPID_ROTATION_CS, "rotation-cs", true},
    {"PROPID_ROTATION_CENTRE", PROPID_ROTATION_CENTRE, "rotation-centre", true},
    {"PROPID_ROTATION_CENTRE", PROPID_ROTATION_CENTRE, "rotation-center", true},
    {"PROPID_TEXT", PROPID_TEXT, "text", true},
    {"PROPID_EDITBOX_HINT", PROPID_EDITBOX_HINT, "edit-hint", false},
    {"PROPID_FONT", PROPID_FONT, "font", true},
    {"PROPID_FONT_SCALE", PROPID_FONT_SCALE, "font-scale", true},
    {"PROPID_FONT_HT", PROPID_FONT_HT, "font-ht", true},
    {"PROPID_FONT_ANGLE", PROPID_FONT_ANGLE, "font-angle", true},
    {"PROPID_FONT_TEX", PROPID_FONT_TEX, "font-tex", true},
    {"PROPID_FONT_TEX_SU", PROPID_FONT_TEX_SU, "font-tex-scale-u", true},
    {"PROPID_FONT_TEX_SV", PROPID_FONT_TEX_SV, "font-tex-scale-v", true},
    {"PROPID_FONT_TEX_OV", PROPID_FONT_TEX_OV, "font-tex-ofs-v", true},
    {"PROPID_COLOR", PROPID_COLOR, "color", true},
    {"PROPID_COLOR_FACTOR", PROPID_COLOR_FACTOR, "color-factor", true},
    {"PROPID_TEXT_SHADE", PROPID_TEXT_SHADE, "text-shade", true},
    {"PROPID_TEXT_SHADE_F", PROPID_TEXT_SHADE_F, "text-shade-f", true},
    {"PROPID_TEXT_SHADE_X", PROPID_TEXT_SHADE_X, "text-shade-x", true},
    {"PROPID_TEXT_SHADE_Y", PROPID_TEXT_SHADE_Y, "text-shade-y", true},
    {"PROPID_TEXT_SHADE_COLOR", PROPID_TEXT_SHADE_COLOR, "text-shade-color", true},
    {"PROPID_FONT_KERNING", PROPID_FONT_KERNING, "font-kerning", true},
    {"PROPID_TEXT_ALIGN", PROPID_TEXT_ALIGN, "text-align", true},
    {"PROPID_STR_PARE", PROPID_STR_PARE, "pare-text", true},
    {"PROPID_BORDER", PROPID_BORDER, "border", true},
    {"PROPID_FG_IMG", PROPID_FG_IMG, "foreground-image", true},
    {"PROPID_FG_POS", PROPID_FG_POS, "foreground-position", true},
    {"PROPID_FG_POS_LEFT", PROPID_FG_POS_LEFT, "foreground-position-left", true},
    {"PROPID_FG_POS_TOP", PROPID_FG_POS_TOP, "foreground-position-top", true},
    {"PROPID_FG_POS_RIGHT", PROPID_FG_POS_RIGHT, "foreground-position-right", true},
    {"PROPID_FG_POS_BOTTOM", PROPID_FG_POS_BOTTOM, "foreground-position-bottom", true},
    {"PROPID_FG_REPEAT", PROPID_FG_REPEAT, "foreground-repeat", true},
    {"PROPID_FG_COLOR", PROPID_FG_COLOR, "foreground-color", true},
    {"PROPID_FG_COLOR", PROPID_FG_COLOR, "fgcolor", true},
    {"PROPID_FG_ROTATION", PROPID_FG_ROTATION, "foreground-rotation", true},
    {"PROPID_BG_IMG", PROPID_BG_IMG, "background-image", true},
    {"PROPID_BG_POS", PROPID_BG_POS, "background-position", true},
    {"PROPID_BG_POS_LEFT", PROPID_BG_POS_LEFT, "background-position-left", true},
    {"PROPID_BG_POS_TOP", PROPID_BG_POS_TOP, "background-position-top", true},
    {"PROPID_BG_POS_RIGHT", PROPID_BG_POS_RIGHT, "background-position-right", true},
    {"PROPID_BG_POS_BOTTOM", PROPID_BG_POS_BOTTOM, "background-position-bottom", true},
    {"PROPID_BG_REPEAT", PROPID_BG_REPEAT, "background-repeat", true},
    {"PROPID_BG_COLOR", PROPID_BG_COLOR, "background-color", true},
    {"PROPID_BG_COLOR", PROPID_BG_COLOR, "bgcolor", true},
    {"PROPID_BG_ROTATION", PROPID_BG_ROTATION, "background-rotation", true},
    {"PROPID_BG_ANIM_FRAMES", PROPID_BG_ANIM_FRAMES, "background-frames", true},
    {"PROPID_BG_ANIM_FPS", PROPID_BG_ANIM_FPS, "background-fps", true},
    {"PROPID_PADDING", PROPID_PADDING, "padding", true},
    {"PROPID_PADDING_LEFT", PROPID_PADDING_LEFT, "padding-left", true},
    {"PROPID_PADDING_TOP", PROPID_PADDING_TOP, "padding-top", true},
    {"PROPID_PADDING_RIGHT", PROPID_PADDING_RIGHT, "padding-right", true},
    {"PROPID_PADDING_BOTTOM", PROPID_PADDING_BOTTOM, "padding-bottom", true},
    {"PROPID_PADDING_X", PROPID_PADDING_X, "padding-x", true},
    {"PROPID_PADDING_Y", PROPID_PADDING_Y, "padding-y", true},
    {"PROPID_INTERVAL", PROPID_INTERVAL, "interval", true},
    {"PROPID_SELECT_BORDER", PROPID_SELECT_BORDER, "selected-border", true},
    {"PROPID_ACCESSKEY", PROPID_ACCESSKEY, "accesskey", true},
    {"PROPID_TRANSP", PROPID_TRANSP, "transparent", true},
    {"PROPID_INCSIZE", PROPID_INCSIZE, "incsize", true},
    {"PROPID_TD_INCSIZE", PROPID_TD_INCSIZE, "tdspacing", true},
    {"PROPID_TD_INCSIZE", PROPID_TD_INCSIZE, "td-incsize", true},
    {"PROPID_TR_INCSIZE", PROPID_TR_INCSIZE, "trspacing", true},
    {"PROPID_TR_INCSIZE", PROPID_TR_INCSIZE, "tr-incsize", true},
    {"PROPID_CELLSPACING", PROPID_CELLSPACING, "cellspacing", true},
    {"PROPID_CELLPADDING", PROPID_CELLPADDING, "cellpadding", true},
    {"PROPID_FIXED_ROWS", PROPID_FIXED_ROWS, "fixedRows", true},
    {"PROPID_FIXED_COLS", PROPID_FIXED_COLS, "fixedCols", true},
    {"PROPID_TOOLTIP", PROPID_TOOLTIP, "title", true},
    {"PROPID_TOOLTIP", PROPID_TOOLTIP, "tooltip", true},
    {"PROPID_TOOLTIP_FLOAT", PROPID_TOOLTIP_FLOAT, "tooltip-float", false},
    {"PROPID_TOOLTIP_SCREEN_OFFSET", PROPID_TOOLTIP_SCREEN_OFFSET, "tooltip-screen-offset", false},
    {"PROPID_TIMEOUT", PROPID_TIMEOUT, "timeout", true},
    {"PROPID_TOOLTIP_TIMEOUT", PROPID_TOOLTIP_TIMEOUT, "tooltip-timeout", false},
    {"PROPID_CURSOR", PROPID_CURSOR, "cursor", true},
    {"PROPID_MARGIN", PROPID_MARGIN, "margin", true},
    {"PROPID_MARGIN_LEFT", PROPID_MARGIN_LEFT, "margin-left", true},
    {"PROPID_MARGIN_TOP", PROPID_MARGIN_TOP, "margin-top", true},
    {"PROPID_MARGIN_RIGHT", PROPID_MARGIN_RIGHT, "margin-right", true},
    {"PROPID_MARGIN_BOTTOM", PROPID_MARGIN_BOTTOM, "margin-bottom", true},
    {"PROPID_MARGIN_X", PROPID_MARGIN_X, "margin-x", true},
    {"PROPID_MARGIN_Y", PROPID_MARGIN_Y, "margin-y", true},
    {"PROPID_FOCUS", PROPID_FOCUS, "focus", true},
    {"PROPID_FOCUS_COLOR", PROPID_FOCUS_COLOR, "focus-color", true},
    {"PROPID_FOCUS_MARGIN", PROPID_FOCUS_MARGIN, "focus-padding", true},
    {"PROPID_BORDER_COLOR", PROPID_BORDER_COLOR, "border-color", true},
    {"PROPID_OPTION_ALIGN", PROPID_OPTION_ALIGN, "optionAlign", true},
    {"PROPID_OVERFLOW", PROPID_OVERFLOW, "overflow", true},
    {"PROPID_OVERFLOW_X", PROPID_OVERFLOW_X, "overflow-x", true},
    {"PROPID_OVERFLOW_Y", PROPID_OVERFLOW_Y, "overflow-y", true},
    {"PROPID_AUTO_SCROLL", PROPID_AUTO_SCROLL, "auto-scroll", true},
    {"PROPID_CURSOR_COLOR", PROPID_CURSOR_COLOR, "cursor-color", true},
    {"PROPID_DRAG_SUPPORT", PROPID_DRAG_SUPPORT, "dragSupport", true},
    {"PROPID_DRAG_CLONE", PROPID_DRAG_CLONE, "drag-clone", true},
    {"PROPID_STYLE", PROPID_STYLE, "style", true},
    {"PROPID_FLOW", PROPID_FLOW, "flow", true},
    {"PROPID_FLOW_ALIGN", PROPID_FLOW_ALIGN, "flow-align", false},
    {"PROPID_PASS_SMB", PROPID_PASS_SMB, "password-smb", true},
    {"PROPID_APP_WINDOW", PROPID_APP_WINDOW, "application-window", true},
    {"PROPID_INPUT_TRANSP", PROPID_INPUT_TRANSP, "input-transparent", true},
    {"PROPID_CSS_HIER_INVALIDATE", PROPID_CSS_HIER_INVALIDATE, "css-hier-invalidate", false},
    {"PROPID_START_EFFECT", PROPID_START_EFFECT, "effect-start", true},
    {"PROPID_EFFECT", PROPID_EFFECT, "effect", true},
    {"PROPID_EFFECT", PROPID_EFFECT, "fx-type", true},
    {"PROPID_DRAG_EFFECT_CONTINUE", PROPID_DRAG_EFFECT_CONTINUE, "draggable-effect-continue", true},
    {"PROPID_TRANSITION", PROPID_TRANSITION, "transition", true},
    {"PROPID_EFFECT_TIME", PROPID_EFFECT_TIME, "effect-time", true},
    {"PROPID_EFFECT_TIME", PROPID_EFFECT_TIME, "transition-time", true},
    {"PROPID_EFFECT_DIRECTION", PROPID_EFFECT_DIRECTION, "effect-direction", true},
    {"PROPID_E_MOVE_X", PROPID_E_MOVE_X, "effect-move-x", true},
    {"PROPID_E_MOVE_Y", PROPID_E_MOVE_Y, "effect-move-y", true},
    {"PROPID_E_SIZE_X", PROPID_E_SIZE_X, "effect-size-x", true},
    {"PROPID_E_SIZE_Y", PROPID_E_SIZE_Y, "effect-size-y", true},
    {"PROPID_ANGLE_1", PROPID_ANGLE_1, "sector-angle-1", true},
    {"PROPID_ANGLE_2", PROPID_ANGLE_2, "sector-angle-2", true},
    {"PROPID_E_ANGLE_1", PROPID_E_ANGLE_1, "effect-angle-1", true},
    {"PROPID_E_ANGLE_2", PROPID_E_ANGLE_2, "effect-angle-2", true},
    {"PROPID_EDITABLE", PROPID_EDITABLE, "editable", true},
    {"PROPID_CSS_TEXT", PROPID_CSS_TEXT, "cssText", true},
    {"PROPID_MULTIPLE", PROPID_MULTIPLE, "multiple", true},
    {"PROPID_MOUSE_FOCUSABLE", PROPID_MOUSE_FOCUSABLE, "mouse-focusable", true},
    {"PROPID_ORDER_POPUP", PROPID_ORDER_POPUP, "order-popup", false},
    {"PROPID_EFFECT_ACT_TIME", PROPID_EFFECT_ACT_TIME, "effectActTime", true},
    {"PROPID_EFFECT_FULL_TIME", PROPID_EFFECT_FULL_TIME, "effectFullTime", true},
    {"PROPID_EFFECT_DELTA", PROPID_EFFECT_DELTA, "effectDelta", true},
    {"PROPID_LASTLINEN", PROPID_LASTLINEN, "lastLineN", true},
    {"PROPID_VZ_LT", PROPID_VZ_LT, "vzLt", true},
    {"PROPID_VZ_SIZE", PROPID_VZ_SIZE, "vzSize", true},
    {"PROPID_TRANSP_NOW_RE_1", PROPID_TRANSP_NOW_RE_1, "transparentNow", true},
    {"PROPID_TRANSP_NOW_RE_2", PROPID_TRANSP_NOW_RE_2, "transparentNowRe2", true},
    {"PROPID_TIMER_TIMENOW", PROPID_TIMER_TIMENOW, "timer-timenow", true},
    {"PROPID_TIMER_FULL_TIME", PROPID_TIMER_FULL_TIME, "timer-full-time", true},
    {"PROPID_TIMER_DELTA", PROPID_TIMER_DELTA, "timer-delta", true},
    {"PROPID_TIMER_DELTA2", PROPID_TIMER_DELTA2, "timer-delta2", true},
    {"PROPID_TIMER_TIME", PROPID_TIMER_TIME, "timer-time", true},
    {"PROPID_TIMER_MAXVAL", PROPID_TIMER_MAXVAL, "timer-maxVal", true},
    {"PROPID_TIMER_VAR", PROPID_TIMER_VAR, "timer-var", true},
    {"PROPID_TABPOS", PROPID_TABPOS, "tabPos", true},
    {"PROPID_VAR", PROPID_VAR, "var", true},
    {"PROPID_TABID", PROPID_TABID, "tabId", true},
    {"PROPID_TABID2", PROPID_TABID2, "tabId2", true},
    {"PROPID_OBJ", PROPID_OBJ, "obj", true},
    {"PROPID_ITEM_SEL", PROPID_ITEM_SEL, "itemSel", true},
    {"PROPID_INFREQ", PROPID_INFREQ, "infreq", true},
    {"PROPID_LASTDYNPROPSPTR", PROPID_LASTDYNPROPSPTR, "lastDynPropsPtr", true},
    {"PROPID_LASTSTPROPSPTR", PROPID_LASTSTPROPSPTR, "lastStPropsPtr", true},
    {"PROPID_LINEN", PROPID_LINEN, "lineN", true},
    {"PROPID_COLN", PROPID_COLN, "colN", true},
    {"PROPID_NEED_SIZE_X", PROPID_NEED_SIZE_X, "needSizeX", true},
    {"PROPID_NEED_SIZE_Y", PROPID_NEED_SIZE_Y, "needSizeY", true},
    {"PROPID_PARED_TEXT", PROPID_PARED_TEXT, "paredText", true},
    {"PROPID_3POINT_SIZE", PROPID_3POINT_SIZE, "text3pointsize", true},
    {"PROPID_SPRING_X", PROPID_SPRING_X, "springX", true},
    {"PROPID_SPRING_Y", PROPID_SPRING_Y, "springY", true},
    {"PROPID_HEIGHT_SPRING", PROPID_HEIGHT_SPRING, "springHeight", true},
    {"PROPID_WIDTH_SPRING", PROPID_WIDTH_SPRING, "springWidth", true},
    {"PROPID_TEXT_SIZE_X", PROPID_TEXT_SIZE_X, "text_size_x", true},
    {"PROPID_TEXT_SIZE_Y", PROPID_TEXT_SIZE_Y, "text_size_y", true},
    {"PROPID_DISABLE_WHEEL", PROPID_DISABLE_WHEEL, "disable_wheel", false},
    {"PROPID_SNAP_TO_VALUES", PROPID_SNAP_TO_VALUES, "snap-to-values", false},
    {"PROPID_CHECK_OFF_SCREEN", PROPID_CHECK_OFF_SCREEN, "check-off-screen", false},
    {"PROPID_IS_ACTIVE", PROPID_IS_ACTIVE, "is_active", false},
    {"PROPID_SCREEN_OFFSET", PROPID_SCREEN_OFFSET, "screen-offset", false},
};

namespace
{
// Owns its name copies; absent names read -1.
struct PropNameMap : FastStrMapT<int64_t, -1l>
{
  PropNameMap() : FastStrMapT(uimem ? uimem : tmpmem, true) {}
  ~PropNameMap() { clearNames(); }

  void clearNames()
  {
    for (long i = 0; i < count; i++) allocator->free((void *)entries[i].key);
    if (entries) allocator->free(entries);
    entries = nullptr;
    count = capacity = 0;
    nextId = 0;
  }
  // The id bound to the name, or the name added with `id`.
  int addStrId(const char *name, int id)
  {
    if (const Entry *e = find(name))
      if (e->value != -1) return (int)e->value;
    FastStrMapT::addStrId(str_dup(name, allocator), id);
    if (id >= nextId) nextId = id + 1;
    return id;
  }

  int nextId = 0;
};

PropNameMap &propNames()
{
  static PropNameMap map;
  return map;
}
} // namespace

const PropNameDesc *get_builtin_prop_names(int &count)
{
  count = int(sizeof(builtin_names) / sizeof(builtin_names[0]));
  return builtin_names;
}

void init_prop_names()
{
  WinAutoLock lock(ObjScene::critSec);
  PropNameMap &map = propNames();

  // Names added at run time keep their ids: behaviours and scripts hold them.
  struct Kept
  {
    char *name;
    int id;
  };
  Tab<Kept> kept(tmpmem);
  for (long i = 0; i < map.count; i++)
    if (map.entries[i].value >= PROPID_FIRST_RUNTIME)
      kept.push_back(Kept{str_dup(map.entries[i].key, tmpmem), (int)map.entries[i].value});
  map.clearNames();

  for (const PropNameDesc &d : builtin_names)
  {
    int got = map.addStrId(d.name, d.id);
    if (got != d.id)
    {
      char cond[128];
      snprintf(cond, sizeof(cond), "%s == propNames.addStrId(\"%s\", %s)", d.constName, d.name, d.constName);
      if (zar_assertion_failed(true, __FILE__, __LINE__, __func__, cond, nullptr, nullptr, 0)) zar_assertion_stop();
    }
  }
  map.nextId = PROPID_FIRST_RUNTIME;
  for (Kept &k : kept)
  {
    map.addStrId(k.name, k.id);
    tmpmem->free(k.name);
  }
}

void clear_prop_names()
{
  WinAutoLock lock(ObjScene::critSec);
  propNames().clearNames();
}

int add_prop_name_id(const char *name)
{
  if (!name) return -1;
  WinAutoLock lock(ObjScene::critSec);
  PropNameMap &map = propNames();
  int id = (int)map.getStrId(name);
  if (id != -1) return id;
  // New ids follow every id handed out: after the built-ins the first one is 197.
  int next = map.nextId > (int)map.count ? map.nextId : (int)map.count;
  return map.addStrId(name, next);
}

int get_prop_name_id(const char *name)
{
  if (!name) return -1;
  WinAutoLock lock(ObjScene::critSec);
  return (int)propNames().getStrId(name);
}

const char *get_prop_name_by_id(int id)
{
  if (id == -1) return nullptr;
  WinAutoLock lock(ObjScene::critSec);
  PropNameMap &map = propNames();
  for (long i = map.count - 1; i >= 0; i--)
    if (map.entries[i].value == id) return map.entries[i].key;
  return nullptr;
}
} // namespace zagui
