// zagui::SpinnerListBoxBhv: the standard behaviour "spinnerListBox", a
// one-line selector. Its children are the options, laid out by its own flow
// as one strip; only the window between its two arrow buttons (pooled
// "button" objects it makes itself) shows, with the selected option in the
// middle. A change of selection slides the strip and the buttons over
// `slideTime` ms, the short way round in `circular` mode, and tells the
// host "select" with the option.
//
// Positions are packed as x in the high and y in the low 16 bits, relative
// to the spinner. The selection steps through the buttons: "next" towards
// option 0, "prev" towards the last.
#pragma once

#include "propGather.h"
#include "stdBhvBase.h"

namespace zagui
{
class SpinnerListBoxBhv final : public StdBhvBase
{
public:
  constexpr SpinnerListBoxBhv() : StdBhvBase("spinnerListBox", 0x289900BFu) { layoutIdleTracked = true; }

  // The spinner's animation bit in its interaction flags.
  static constexpr uint32_t SLIDING = 0x800000u;

  bool init() override;
  int onAttach(Object *obj) override;
  void onDetach(Object *obj) override;
  void afterRecalc(Object *obj, int reason) override;
  int layoutHooksIdle(Object *obj, LayoutHelper *out, int max) const override;
  bool timerEvent(Object *obj, float dt) override;
  bool render(Object *obj, int alpha, Tab<Object *> &popups) override;

  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;
  int mouseExtBtn(Object *obj, short x, short y, int btn_mask, bool release, int state) override;
  int mouseWheel(Object *obj, short x, short y, bool up, int state) override;
  int mouseMove(Object *obj, short x, short y, int state) override;
  void regHotKeys(Object *obj) override;
  void clearHotKeys(Object *obj) override;
  int processShortcut(Object *obj, int combo, bool pressed) override;
  int onFocus(Object *obj, Object *other, int flags) override;
  int receiveEvent(Object *obj, int event, Object *from, void *data, InitializerType init) override;
  bool onCmd(Object *obj, int cmd, int value_type, void *data) override;
  int onInsert(Object *obj, Object *child, int pos) override;
  int onRemove(Object *obj, int index) override;

  // Moves the strip from its present state to option new_index.
  void runSlide(Object *obj, int old_index, int new_index, InitializerType init, bool quick);
  // Draws the running slide at progress t (1 is the end).
  void slide(Object *obj, float t);
  // Sets the button's `pos` to "x,y" (as setPropInt2 does); true when the text changed.
  static bool placeButton(Object *btn, int x, int y);
  // Forwards a pointer event to both buttons, "next" first.
  int sendEventToObj(Object *obj, int kind, short x, short y, int btn, bool release, int state);

  Object *nextButton(Object *obj) const;
  Object *prevButton(Object *obj) const;
  static bool isVertical(const Object *obj);

  // Spinners whose slide runs, over all scenes.
  static int activeSlides;

  enum
  {
    SC_UP,
    SC_DOWN,
    SC_LEFT,
    SC_RIGHT,
    SC_HOME,
    SC_END,
    SC_COUNT
  };
  int btnIncId = -1, btnDecId = -1, shortcutIds[SC_COUNT] = {-1, -1, -1, -1, -1, -1}, slideTimeId = -1, circularId = -1,
      incPosLstId = -1, incPosNewId = -1, decPosLstId = -1, decPosNewId = -1, pushedId = -1, selLstId = -1, selNewId = -1,
      firstId = -1, itemsPosId = -1, itemsOffsetId = -1, itemsLastOffsetId = -1, lastSelIndId = -1, quickUpdateId = -1;
  // What the draw reads, by slot, and the ids ascending.
  enum
  {
    D_NEXT,
    D_PREV,
    D_FLOW,
    D_ITEMS_POS,
    D_SEL,
    D_CIRCULAR,
    D_COUNT
  };
  PropSlot drawIds[D_COUNT] = {};
  // What a slide step reads, likewise.
  enum
  {
    G_NEXT,
    G_PREV,
    G_FLOW,
    G_INC_LST,
    G_INC_NEW,
    G_DEC_LST,
    G_DEC_NEW,
    G_LAST_OFFSET,
    G_SEL_NEW,
    G_SEL_LST,
    G_CIRCULAR,
    G_COUNT
  };
  PropSlot slideIds[G_COUNT] = {};

private:
  bool isCircular(const Object *obj) const;
  void requestTimer(Object *obj);
  void finishSlide(Object *obj);
  void select(Object *obj, int index, InitializerType init);
  int actOnButton(Object *obj, Object *btn, bool pressed);
  int step(Object *obj, bool towards_first, InitializerType init);
};

// The singleton that the registry and get_std_behaviour hand out.
extern SpinnerListBoxBhv spinnerListBoxBhv_obj;
} // namespace zagui
