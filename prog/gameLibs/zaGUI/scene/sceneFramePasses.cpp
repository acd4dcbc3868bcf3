// The scene's per-frame passes: act (attachments, the queued input, effects,
// key repeat, behaviour timers, delayed deletion), beforeRender (style and
// layout passes until the tree is stable), recalc, render with its deferred
// popups, and the view transforms saved while rendering.
//
// Button events are held back by one record: a press or release read from
// the queue waits as the pending button event and goes out before the next
// record, unless that record is its double click, which takes its place.
#include <zaGUI/objScene.h>
#include <zaGUI/mousePointer.h>
#include <zaGUI/effectsMgr.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>

#include "calculator.h"
#include "keyModel.h"
#include "sceneMsgLine.h"
#include <zaGUI/toolTip.h>

#include <gui/guiVertex.h>
#include <gui/stdGuiRender.h>
#include <ioSys/threadSafeMsgIo.h>
#include <kernel/refTime.h>
#include <osApiWrappers/critSec.h>

#include <atomic>
#include <type_traits>
#include <stdio.h>
#include <string.h>

namespace zagui
{
// The pending button event, shared by all scenes: scenes are driven from one thread.
static struct PendingButton
{
  int event, kind;
  bool release;
  int button, state;
  bool pending;
  int16_t x, y;
} pending_btn = {0, 0, false, 0, 0, false, 0, 0};

static float frame_time_acc = 0;

static int usec_since(int64_t t0)
{
  return get_time_usec(t0);
}

// The pending button through mouseEventStart, as the batch's end and the
// reader's general form send it.
void ObjScene::dispatchPendingButton()
{
  if (!pending_btn.pending) return;
  pending_btn.pending = false;
  PendingButton b = pending_btn;
  bool consumed = isActive() && mouseEventStart(b.x, b.y, b.kind, b.button, b.state, b.release);
  if (!consumed && inputCallback) inputCallback->onMouseCallback((InputEvent)b.event, b.button, b.x, b.y, b.state);
}

bool input_reader_inline = true;

// Reads a record's payload in order, little-endian as the entry points wrote it.
namespace
{
struct RecordReader
{
  const uint8_t *p;
  int16_t get16()
  {
    int16_t v = int16_t(p[0] | (p[1] << 8));
    p += 2;
    return v;
  }
  int get8() { return *p++; }
};
} // namespace

// Whether the device of a joystick record is still there: after a refresh
// the driver may no longer list it. Records without a device come from the
// host itself (a replay, a simulated button).
static bool joystick_alive(HumanInput::IGenJoystick *joy)
{
  if (!joy || !global_cls_drv_joy) return true;
  for (int i = 0; i < global_cls_drv_joy->getDeviceCount(); i++)
    if (global_cls_drv_joy->getDevice(i) == joy) return true;
  return false;
}

void ObjScene::readInputBatch()
{
  SceneMsgLine *line = static_cast<SceneMsgLine *>(msgLine);
  SceneMsgLine::Cursor at;
  const int count = line->beginRecords(at);
  if (!count) return;
  uint8_t scratch[SceneMsgLine::MAX_PAYLOAD];
  // The entry points' answer where nothing could take the event (no focus,
  // capture or listed object; for keys no focus and no access key) is given
  // inline, as they would give it: the reader asks for every record, and an
  // idle scene is the common case. The general form calls them, and is
  // there to be held against this one.
  auto pointer_start = [this](auto inline_idle, short x, short y, int kind, int button, int state, bool release)
                           __attribute__((always_inline))
                               ->bool
  {
    if constexpr (!decltype(inline_idle)::value)
      return mouseEventStart(x, y, kind, button, state, release);
    else if (focusedObj || inputTarget || inputObjs.size()) [[unlikely]]
      return mouseEventOffer(x, y, kind, button, state, release);
    else
    {
      if (tooltip) tooltip->clearData();
      return false;
    }
  };
  auto wheel_start = [this](auto inline_idle, short x, short y, int state, bool up) __attribute__((always_inline))->bool
  {
    if constexpr (!decltype(inline_idle)::value)
      return mouseWheelStart(x, y, state, up);
    else
      return (inputTarget || inputObjs.size() || focusedObj) && mouseWheelOffer(x, y, state, up);
  };
  auto kbd_start = [this](auto inline_idle, int event, int key) __attribute__((always_inline))->bool
  {
    if constexpr (!decltype(inline_idle)::value)
      return kbdEventStart(event, key);
    else
      return (focusedObj || accessKeyCombos.size()) && kbdEventOffer(event, key);
  };
  auto dispatch_pending = [&](auto inline_idle) __attribute__((always_inline))
  {
    if (!pending_btn.pending) return;
    pending_btn.pending = false;
    PendingButton b = pending_btn;
    bool consumed = isActive() && pointer_start(inline_idle, b.x, b.y, b.kind, b.button, b.state, b.release);
    if (!consumed && inputCallback) inputCallback->onMouseCallback((InputEvent)b.event, b.button, b.x, b.y, b.state);
  };
  auto read = [&](auto inline_idle) __attribute__((always_inline))
  {
    for (int left = count; left > 0; left--)
    {
      const uint8_t *payload;
      int tag = line->nextRecord(at, payload, scratch);
      RecordReader rd{payload};
      if (pending_btn.pending && tag != INPUT_MOUSE_DBL_RELEASE && tag != INPUT_MOUSE_DBL_PRESS) dispatch_pending(inline_idle);
      const bool active = isActive();
      switch (tag)
      {
        case INPUT_MOUSE_MOVE:
        {
          // Only records change lastX and lastY, and no record is read while
          // this one is handled: the position stays in registers.
          const int16_t x = rd.get16(), y = rd.get16();
          lastX = x;
          lastY = y;
          pending_btn.pending = false;
          int state = pending_btn.state;
          if (!(active && pointer_start(inline_idle, x, y, 4, -1, state, false)) && inputCallback)
            inputCallback->onMouseCallback(INPUT_MOUSE_MOVE, -1, x, y, state);
          break;
        }
        case INPUT_MOUSE_PRESS:
        case INPUT_MOUSE_RELEASE:
        {
          const int16_t x = rd.get16(), y = rd.get16();
          lastX = x;
          lastY = y;
          int button = rd.get8(), state = rd.get8();
          keymodel::set_mouse_state(state);
          pending_btn.event = tag;
          pending_btn.kind = button == 0 ? 1 : 2;
          pending_btn.release = tag == INPUT_MOUSE_RELEASE;
          pending_btn.x = x;
          pending_btn.y = y;
          pending_btn.button = button;
          pending_btn.state = state;
          pending_btn.pending = active;
          if (!active && inputCallback) inputCallback->onMouseCallback((InputEvent)tag, button, x, y, state);
          break;
        }
        case INPUT_MOUSE_WHEEL:
        {
          const int16_t x = rd.get16(), y = rd.get16();
          lastX = x;
          lastY = y;
          int delta = rd.get16();
          int state = (uint16_t)rd.get16();
          pending_btn.state = state;
          if (active && wheel_start(inline_idle, x, y, state, delta > 0))
            markChanged();
          else if (inputCallback)
            inputCallback->onMouseCallback(INPUT_MOUSE_WHEEL, delta, x, y, state);
          break;
        }
        case INPUT_KEY_PRESS:
        {
          int key = rd.get8();
          KeyRepeater *r = keyRepeater;
          if (active && r && (r->flags & KeyRepeater::F_REPEAT_KBD) && r->repeatInterval > 0)
          {
            // The system's own auto-repeat of the key we repeat already.
            if ((r->flags & KeyRepeater::F_REPEATING) && r->kind == KeyRepeater::KIND_KBD && r->key == key) break;
            r->kind = KeyRepeater::KIND_KBD;
            r->code = 8192;
            r->key = key;
            r->joy = nullptr;
            r->flags |= KeyRepeater::F_REPEATING;
            r->phase = 0;
            r->elapsed = 0;
          }
          int mods = rd.get8();
          wchar_t ch = (wchar_t)(uint16_t)rd.get16();
          keymodel::kbd_key_down(key, ch);
          if (!(active && kbd_start(inline_idle, 8192, key)) && inputCallback)
            inputCallback->onKbdCallback(INPUT_KEY_PRESS, key, mods, ch);
          break;
        }
        case INPUT_KEY_RELEASE:
        {
          int key = rd.get8();
          if (keyRepeater) keyRepeater->stop();
          int mods = rd.get8();
          keymodel::kbd_key_up(key);
          if (!(active && kbd_start(inline_idle, 4096, key)) && inputCallback)
            inputCallback->onKbdCallback(INPUT_KEY_RELEASE, key, mods, (wchar_t)keymodel::kbd_key_char(key));
          keymodel::kbd_clr_symbol(key);
          break;
        }
        case INPUT_MOUSE_DBL_RELEASE:
        case INPUT_MOUSE_DBL_PRESS:
        {
          const int16_t x = rd.get16(), y = rd.get16();
          lastX = x;
          lastY = y;
          int button = rd.get8(), state = rd.get8();
          pending_btn.button = button;
          pending_btn.state = state;
          keymodel::set_mouse_state(state);
          PendingButton b = pending_btn;
          pending_btn.pending = false;
          if (!(active && pointer_start(inline_idle, b.x, b.y, b.kind | 0x80, button, state, tag == INPUT_MOUSE_DBL_RELEASE)) &&
              inputCallback)
            inputCallback->onMouseCallback((InputEvent)b.event, button, x, y, state);
          break;
        }
        case INPUT_JOY_RELEASE:
        case INPUT_JOY_PRESS:
        case INPUT_DEF_JOY_RELEASE:
        case INPUT_DEF_JOY_PRESS:
        {
          int button = rd.get8(), joy_n = rd.get8();
          HumanInput::IGenJoystick *joy;
          memcpy(&joy, rd.p, sizeof(joy));
          if (!joystick_alive(joy)) break;
          bool release = tag == INPUT_JOY_RELEASE || tag == INPUT_DEF_JOY_RELEASE;
          bool def = tag == INPUT_DEF_JOY_RELEASE || tag == INPUT_DEF_JOY_PRESS;
          if (release)
            AccessKey::onJoyKeyUp(joy_n, button);
          else
            AccessKey::onJoyKeyDown(joy_n, button);
          const HumanInput::ButtonBits &buttons = AccessKey::getKeys(joy_n);
          if (def && release && keyRepeater) keyRepeater->stop();
          bool consumed = false;
          if (def && active)
          {
            KeyRepeater *r = keyRepeater;
            if (!release && r && (r->flags & KeyRepeater::F_REPEAT_JOY) && r->repeatInterval > 0)
            {
              r->kind = KeyRepeater::KIND_JOY;
              r->code = int(buttons.word[0] * 2u);
              r->key = joy_n * 256 + button;
              r->joy = joy;
              r->flags |= KeyRepeater::F_REPEATING;
              r->phase = 0;
              r->elapsed = 0;
            }
            consumed = joystickEventStart(joy, joy_n, button, release, buttons);
          }
          if (!consumed && inputCallback) inputCallback->onJoystickCallback(joy, joy_n, release ? 8 : 9, button, buttons, def);
          break;
        }
        default:
          errorMessage(MSG_ERROR, "error message line TAG: %d", tag);
          break;
      }
    }
  };
  if (input_reader_inline)
    read(std::true_type());
  else
    read(std::false_type());
  msgLine->endRead();
  dispatchPendingButton();
}

void ObjScene::keyRepeatStep(float dt)
{
  KeyRepeater *r = keyRepeater;
  if (!r || !(r->flags & KeyRepeater::F_REPEATING) || r->sleeping) return;
  const bool accel = r->accelDelay != 0 && r->finalInterval != 0;
  r->elapsed += dt;
  if (accel) r->accelElapsed += dt;
  float interval = 0;
  switch (r->phase)
  {
    case 0:
      if (r->elapsed >= r->repeatDelay)
      {
        r->phase = 1;
        r->elapsed = 0;
        r->accelElapsed = 0;
      }
      return;
    case 1:
      interval = r->repeatInterval;
      if (r->accelElapsed >= r->accelDelay)
      {
        r->phase = 2;
        if (accel) r->accelElapsed = r->elapsed - r->repeatInterval;
      }
      break;
    case 2:
    {
      float ratio = r->buildUpTime > 0 ? r->accelElapsed / r->buildUpTime : 1.0f;
      if (ratio >= 1)
      {
        r->phase = 3;
        interval = r->finalInterval;
      }
      else if (ratio <= 0)
        interval = r->repeatInterval;
      else
        interval = r->repeatInterval + ratio * (r->finalInterval - r->repeatInterval);
      break;
    }
    default:
      interval = r->finalInterval;
      break;
  }
  // A handler may stop or restart the repeat: the record is read again after each firing.
  while (interval > 0 && (r->flags & KeyRepeater::F_REPEATING) && r->elapsed >= interval)
  {
    r->elapsed -= interval;
    if (r->kind == KeyRepeater::KIND_KBD)
      kbdEventStart(r->code, r->key);
    else
    {
      HumanInput::ButtonBits b = HumanInput::ButtonBits::ZERO;
      b.word[0] = uint32_t(r->code) / 2;
      joystickEventStart(r->joy, r->key / 256, r->key % 256, r->code & 1, b);
    }
  }
}

void ObjScene::runTimers(float dt)
{
  for (int i = timerList.size() - 1; i >= 0; i--)
  {
    TimerEntry e = timerList[i];
    if (e.bhv)
    {
      if (e.bhv->events & BHV_EV_TIMER)
        e.bhv->timerEvent(e.obj, dt);
      else
        markChanged();
    }
    if (i - 1 >= timerList.size()) break; // a handler shrank the list
  }
}

void ObjScene::runDelayedDeletion()
{
  if (!delayedDelObjs.size()) return;
  if (customObjectRemover)
    customObjectRemover->deleteObjectsFromScene(delayedDelObjs);
  else
  {
    // Deleting drops an object from the lists, so work on copies.
    Tab<Object *> objs(delayedDelObjs);
    Tab<int> uids(delayedDelUids);
    ZaguiExtendedChecker &checker = get_object_checker();
    for (int i = objs.size() - 1; i >= 0; i--)
    {
      if (!root) break;
      bool gone;
      {
        WinAutoLock lock(critSec);
        gone = checker.isDeleted(uids[i]);
      }
      if (gone) continue;
      Object *obj = root->uid == uids[i] ? root : root->findObjByUid((unsigned)uids[i]);
      if (obj != objs[i] || !obj->parent || !obj->parent->isValid()) continue;
      markChanged();
      delObject(obj->parent, obj, false);
    }
  }
  delayedDelObjs.reset();
  delayedDelUids.reset();
}

void ObjScene::act(float dt)
{
  DetachedJobLock jobs;
  int64_t t0 = ref_time_ticks();
  flags |= FLAG_IN_ACT;
  // The entry points write unlocked while no move is held; a held one is
  // flushed under their lock, which the flush releases only once written.
  if (std::atomic_ref<bool>(pendingMove.pending).load(std::memory_order_acquire))
  {
    InputLock lock(inputBusy);
    pendingMove.flush(msgLine);
  }
  frame_time_acc += dt;
  animClock += dt;
  objectPool.act();
  bool attached = false;
  runBehAttach(behAttachQueue, attached);
  if (flags & FLAG_RESEND_MOVE)
  {
    flags &= ~FLAG_RESEND_MOVE;
    mouseEventStart(lastX, lastY, 4, -1, AccessKey::getMouseState(), false);
    markChanged();
  }
  if (!inputBlockCount) readInputBatch();
  if (isActive())
  {
    if (tooltip) tooltip->timer(dt);
    if (effectsMgr && effectsMgr->act(dt, this)) markChanged();
    keyRepeatStep(dt);
    runTimers(dt);
  }
  runDelayedDeletion();
  flags &= ~FLAG_IN_ACT;
  perf_counters[PERF_ACT_USEC] += usec_since(t0);
}

void ObjScene::beforeRender()
{
  zagui_render_game_time = frame_time_acc;
  frame_time_acc = 0;
  if (!isActive() || !isChanged()) return;
  DetachedJobLock jobs;
  int64_t t0 = ref_time_ticks();
  for (int pass = 0; isChanged() && pass < 4; pass++)
  {
    int64_t ts = ref_time_ticks();
    clearChanged();
    if (root) root->applyCss(true, false);
    perf_counters[PERF_CSS_USEC] += usec_since(ts);
  }
  if (isChanged())
  {
    errorMessage(MSG_ERROR, "4 iterations of applyCss() didn't clear changed state");
    clearChanged();
  }
  recalc();
  if (isChanged())
  {
    errorMessage(MSG_WARNING, "recalc() marked scene changed, do applyCss() and recalc() again");
    clearChanged();
    if (root) root->applyCss(true, false);
    recalc();
    if (isChanged())
    {
      errorMessage(MSG_ERROR, "2 iterations of recalc() didn't clear changed state, cease it!");
      clearChanged();
    }
  }
  perf_counters[PERF_BEFORE_RENDER_USEC] += usec_since(t0);
}

void ObjScene::recalc()
{
  if (!root) return;
  int64_t t0 = ref_time_ticks();
  perf_counters[PERF_LAYOUT_PASSES]++;
  if (!root->props.getProp(PROPID_POS))
  {
    char buf[32];
    snprintf(buf, sizeof(buf), "%d,%d", rootX, rootY);
    root->props.setProp(PROPID_POS, buf);
    root->finalProps.setProp(PROPID_POS, buf);
    root->invalidateLayout();
  }
  if (!root->props.getProp(PROPID_HEIGHT))
  {
    root->props.setPropInt(PROPID_HEIGHT, rootH);
    root->finalProps.setPropInt(PROPID_HEIGHT, rootH);
    root->invalidateLayout();
  }
  if (!root->props.getProp(PROPID_WIDTH))
  {
    root->props.setPropInt(PROPID_WIDTH, rootW);
    root->finalProps.setPropInt(PROPID_WIDTH, rootW);
    root->invalidateLayout();
  }
  int w = calculator->calcRounded(root->finalProps.getProp(PROPID_WIDTH), root);
  int h = calculator->calcRounded(root->finalProps.getProp(PROPID_HEIGHT), root);
  if (w != calculator->getRootW() || h != calculator->getRootH())
  {
    calculator->setRootSize(w, h);
    calculator->onRootSizeChanged();
  }
  // Stored results hold values of compiled texts: once texts may compile
  // differently (a new root size), the whole tree is laid out again.
  const uint32_t generation = calculator->getGeneration();
  layoutPassReuse = layoutReuse && generation == layoutCalcGeneration;
  layoutCalcGeneration = generation;
  applyLayoutChanges();
  layoutPassDepth++;
  timerList.clear();
  timerListEpoch++;
  root->recalcSize(false);
  // A static root ignores its `pos` text: it is placed at the root rectangle.
  bool is_static = root->stProps.getProp(PROPID_POSITION, 0) == 0;
  root->recalcPos(is_static ? IPoint2{rootX, rootY} : IPoint2{0, 0}, -1, -1, false);
  layoutPassDepth--;
  perf_counters[PERF_LAYOUT_USEC] += usec_since(t0);
}

namespace
{
std::atomic<uint32_t> draw_changes{0};
} // namespace

void note_draw_change()
{
  draw_changes.fetch_add(1, std::memory_order_relaxed);
}

uint32_t draw_change_count()
{
  return draw_changes.load(std::memory_order_relaxed);
}

bool ObjScene::hasChangesToDraw(const IPoint2 *cursor) const
{
  const DrawnFrom &d = drawnFrom;
  if (!d.drawn || d.active != isActive()) return true;
  if (!isActive()) return false;
  if (isChanged() || d.drawChanges != draw_change_count()) return true;
  if (d.cursor != (cursor != nullptr)) return true;
  if (!cursor) return false;
  if (cursor->x != d.cursorPos.x || cursor->y != d.cursorPos.y) return true;
  if (!mousePointer) return d.pointer != -1;
  return mousePointer->getCurrent() != d.pointer || mousePointer->isHidden() != d.pointerHidden ||
         mousePointer->getSize().x != d.pointerSize.x || mousePointer->getSize().y != d.pointerSize.y;
}

void ObjScene::render()
{
  // Taken first: whatever notes a change while this frame draws is drawn by the next.
  drawnFrom.drawn = true;
  drawnFrom.active = isActive();
  drawnFrom.cursor = false;
  drawnFrom.drawChanges = draw_change_count();
  if (!isActive()) return;
  DetachedJobLock jobs;
  int64_t t0 = ref_time_ticks();
  curViewTm = -1;
  viewTms.clear();
  invViewTms.clear();
  invViewTmValid.clear();
  GuiVertex::resetViewTm();
  popups.clear();
  inputObjs.clear();
  if (root)
  {
    root->render(popups, Object::POPUP_STAGE_NORMAL);
    // A popup opened by a popup is drawn right after its opener.
    Tab<Object *> tmp(tmpmem);
    for (int i = 0; i < popups.size(); i++)
    {
      popups[i]->render(tmp, Object::POPUP_STAGE_POPUPS);
      if (tmp.size())
      {
        popups.insert(i + 1, tmp.size(), tmp.data());
        tmp.clear();
      }
    }
  }
  StdGuiRender::set_draw_str_attr(0, 0, 0, E3DCOLOR{0}, 0);
  GuiVertex::resetViewTm();
  perf_counters[PERF_RENDER_USEC] += usec_since(t0);
}

int ObjScene::pushViewTm()
{
  ViewTm e;
  GuiVertex::getViewTm(e.m, true);
  return curViewTm = viewTms.push_back(e, 4);
}

bool ObjScene::convertToLocal(int idx, int &x, int &y)
{
  if (idx < 0 || idx >= viewTms.size()) return false;
  while (invViewTmValid.size() < idx + 1) invViewTmValid.push_back(0);
  if (!invViewTmValid[idx])
  {
    if (invViewTms.size() < idx + 1) invViewTms.resize(idx + 1);
    GuiVertex::inverseViewTm(invViewTms[idx].m, viewTms[idx].m);
    invViewTmValid[idx] = 1;
  }
  const float(*m)[3] = invViewTms[idx].m;
  float fx = (float)x, fy = (float)y;
  x = (int)(m[0][0] * fx + m[0][1] * fy + m[0][2]);
  y = (int)(m[1][0] * fx + m[1][1] * fy + m[1][2]);
  return true;
}
} // namespace zagui
