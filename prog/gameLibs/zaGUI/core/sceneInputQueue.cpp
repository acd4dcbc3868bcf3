// The scene's input entry points. They never touch the tree: each event
// becomes one tagged record of the scene's queue, which act reads once per
// frame. Pointer moves are coalesced (only the newest one waits, unqueued,
// until another event or act flushes it) and double clicks are recognised
// by time on the way in. An event that cannot be queued goes to the host's
// input callback at once.
//
// Records (little-endian), by tag:
//   0, 1, 2, 6, 7  x i16, y i16, button u8, state u8        6 bytes
//   3              x i16, y i16, delta i16, state u16       8 bytes
//   4, 5           key u8, modifiers u8, character u16      4 bytes
//   8 to 11        button u8, joystick index u8, device     10 bytes
//
// The entry points may run on one input thread beside act: the pending move
// and the double-click state are taken under inputBusy, which act's flush
// takes too, so the queue keeps a single writer at a time.
#include <zaGUI/objScene.h>

#include "sceneMsgLine.h"

#include <kernel/assertion.h>
#include <kernel/refTime.h>

#include <string.h>

namespace zagui
{
static int (*time_source)() = nullptr;

void ObjScene::setTimeSource(int (*msec)())
{
  time_source = msec;
}

static int now_msec()
{
  return time_source ? time_source() : get_time_msec();
}

// The room test and the open-write test that come before every record; kept
// inline, as it runs once per event.
static inline __attribute__((always_inline)) SceneMsgLine *writable(ThreadSafeMsgIo *q, int payload)
{
  if (!checkInputBufferCapacity(q, payload)) return nullptr;
  SceneMsgLine *line = static_cast<SceneMsgLine *>(q);
  return line->canPut() ? line : nullptr;
}

static void put16(uint8_t *p, int v)
{
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

static void pointer_payload(uint8_t *p, int x, int y, int button, int state)
{
  put16(p, x);
  put16(p + 2, y);
  p[4] = uint8_t(button);
  p[5] = uint8_t(state);
}

void ObjScene::PendingMouseMove::flush(ThreadSafeMsgIo *msg_line)
{
  if (!pending) return;
  pending = false;
  // A move that does not fit is lost: the next one will say where the pointer is.
  if (SceneMsgLine *line = writable(msg_line, 6))
  {
    pointer_payload(line->beginRecord(INPUT_MOUSE_MOVE, 6), x, y, 0, buttonState);
    line->commitRecord();
  }
}

void ObjScene::onMouseEvent(InputEvent event, int button, short x, short y, int button_state)
{
  if (!root)
  {
    if (inputCallback) inputCallback->onMouseCallback(event, button, x, y, button_state);
    return;
  }
  if (inputBlockCount) return;
  bool queued = false, dbl_click = false;
  {
    InputLock lock(inputBusy);
    if (event == INPUT_MOUSE_MOVE)
    {
      pendingMove.pending = true;
      pendingMove.x = x;
      pendingMove.y = y;
      pendingMove.buttonState = button_state;
      return;
    }
    if (pendingMove.pending) pendingMove.flush(msgLine);
    if (event == INPUT_MOUSE_WHEEL)
    {
      if (SceneMsgLine *line = writable(msgLine, 8))
      {
        uint8_t *p = line->beginRecord(INPUT_MOUSE_WHEEL, 8);
        put16(p, x);
        put16(p + 2, y);
        put16(p + 4, button);
        put16(p + 6, button_state);
        line->commitRecord();
        queued = true;
      }
    }
    else if (event == INPUT_MOUSE_PRESS || event == INPUT_MOUSE_RELEASE)
    {
      if (SceneMsgLine *line = writable(msgLine, 6))
      {
        int tag = event;
        if (event == INPUT_MOUSE_RELEASE)
        {
          if (dblClickArmed && button == lastPressBtn)
          {
            tag = INPUT_MOUSE_DBL_RELEASE;
            dblClickArmed = false;
          }
        }
        else if (dblClickArmed)
        {
          if (button == lastPressBtn)
          {
            // The second press's twin: its release ends the double click.
            return;
          }
        }
        else
        {
          // Only an unarmed press asks the clock: releases never use the time.
          int t = now_msec();
          if (t - lastPressTime < doubleClickTime && button == lastPressBtn && button != 5 && button != 6)
          {
            tag = INPUT_MOUSE_DBL_PRESS;
            lastPressTime = 0;
            dblClickArmed = true;
            dbl_click = true;
          }
          else
          {
            lastPressBtn = button;
            lastPressTime = t;
          }
        }
        pointer_payload(line->beginRecord(tag, 6), x, y, button, button_state);
        line->commitRecord();
        queued = true;
      }
    }
  }
  // Messages go out after the lock: the host's handler may feed events back.
  if (dbl_click) errorMessage(MSG_NOTE, "double_click");
  if (queued) return;
  errorMessage(MSG_ERROR, "scene[%p] input buffer overflowed or locked!", (void *)this);
  if (inputCallback) inputCallback->onMouseCallback(event, button, x, y, button_state);
}

// A key or button record: written whole after any held move, under the
// input lock; false when the line is full or being read.
template <class Move, class Fill>
static bool queue_after_move(std::atomic<bool> &busy, Move &move, ThreadSafeMsgIo *q, InputEvent event, int size, Fill fill)
{
  InputLock lock(busy);
  if (move.pending) move.flush(q);
  SceneMsgLine *line = writable(q, size);
  if (!line) return false;
  fill(line->beginRecord(event, size));
  line->commitRecord();
  return true;
}

void ObjScene::onKbdEvent(InputEvent event, int key, int modifiers, wchar_t ch)
{
  bool queued = false;
  if (root)
  {
    queued = queue_after_move(inputBusy, pendingMove, msgLine, event, 4,
                              [&](uint8_t *p)
                              {
                                p[0] = uint8_t(key);
                                p[1] = uint8_t(modifiers);
                                put16(p + 2, (int)ch);
                              });
    if (!queued) errorMessage(MSG_ERROR, "scene[%p] input buffer overflowed or locked!", (void *)this);
  }
  if (!queued && inputCallback) inputCallback->onKbdCallback(event, key, modifiers, ch);
}

void ObjScene::onJoystickBtnEvent(HumanInput::IGenJoystick *joy, InputEvent event, int button, int joy_n,
                                  const HumanInput::ButtonBits &buttons)
{
  bool queued = false;
  if (root)
  {
    queued = queue_after_move(inputBusy, pendingMove, msgLine, event, 10,
                              [&](uint8_t *p)
                              {
                                p[0] = uint8_t(button);
                                p[1] = uint8_t(joy_n);
                                memcpy(p + 2, &joy, sizeof(joy));
                              });
    if (!queued) errorMessage(MSG_ERROR, "scene[%p] input buffer overflowed or locked!", (void *)this);
  }
  if (!queued && inputCallback)
    inputCallback->onJoystickCallback(joy, joy_n, event == INPUT_JOY_RELEASE || event == INPUT_DEF_JOY_RELEASE ? 8 : 9, button,
                                      buttons, event == INPUT_DEF_JOY_RELEASE || event == INPUT_DEF_JOY_PRESS);
}

void ObjScene::clearMsgLine()
{
  if (msgLine)
  {
    int n = 0;
    if (msgLine->startRead(n)) msgLine->endRead();
  }
  {
    InputLock lock(inputBusy);
    pendingMove = PendingMouseMove();
  }
  if (keyRepeater) keyRepeater->stop();
}
} // namespace zagui
