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
// and the double-click state are taken under inputCs, which act's flush
// takes too, so the queue keeps a single writer at a time.
#include <zaGUI/objScene.h>

#include "sceneMsgLine.h"

#include <ioSys/genIo.h>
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

bool checkInputBufferCapacity(ThreadSafeMsgIo *msg_line, int payload)
{
  if (!msg_line)
  {
    ZAR_ASSERT_FAIL("msg_line");
    return false;
  }
  return payload + 7 < static_cast<SceneMsgLine *>(msg_line)->freeRoom();
}

// One record: the room test, then the writer; null when either fails.
static IGenSave *begin_record(ThreadSafeMsgIo *q, int payload)
{
  if (!checkInputBufferCapacity(q, payload)) return nullptr;
  return q->startWrite();
}

static bool end_record(ThreadSafeMsgIo *q, IGenSave *cb, int tag, const void *payload, int size)
{
  try
  {
    cb->beginTaggedBlock(tag);
    cb->write(payload, size);
    cb->endBlock();
    q->endWrite();
    return true;
  }
  catch (const IGenSave::SaveException &)
  {
    q->endWrite();
    return false;
  }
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
  if (IGenSave *cb = begin_record(msg_line, 6))
  {
    uint8_t p[6];
    pointer_payload(p, x, y, 0, buttonState);
    end_record(msg_line, cb, INPUT_MOUSE_MOVE, p, 6);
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
  bool queued = false;
  {
    WinAutoLock lock(inputCs);
    if (event == INPUT_MOUSE_MOVE)
    {
      pendingMove.pending = true;
      pendingMove.x = x;
      pendingMove.y = y;
      pendingMove.buttonState = button_state;
      return;
    }
    pendingMove.flush(msgLine);
    if (event == INPUT_MOUSE_WHEEL)
    {
      if (IGenSave *cb = begin_record(msgLine, 8))
      {
        uint8_t p[8];
        put16(p, x);
        put16(p + 2, y);
        put16(p + 4, button);
        put16(p + 6, button_state);
        queued = end_record(msgLine, cb, INPUT_MOUSE_WHEEL, p, 8);
      }
    }
    else if (event == INPUT_MOUSE_PRESS || event == INPUT_MOUSE_RELEASE)
    {
      if (IGenSave *cb = begin_record(msgLine, 6))
      {
        int t = now_msec();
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
            msgLine->endWrite();
            return;
          }
        }
        else if (t - lastPressTime < doubleClickTime && button == lastPressBtn && button != 5 && button != 6)
        {
          tag = INPUT_MOUSE_DBL_PRESS;
          lastPressTime = 0;
          dblClickArmed = true;
          errorMessage(MSG_NOTE, "double_click");
        }
        else
        {
          lastPressBtn = button;
          lastPressTime = t;
        }
        uint8_t p[6];
        pointer_payload(p, x, y, button, button_state);
        queued = end_record(msgLine, cb, tag, p, 6);
      }
    }
  }
  if (queued) return;
  errorMessage(MSG_ERROR, "scene[%p] input buffer overflowed or locked!", (void *)this);
  if (inputCallback) inputCallback->onMouseCallback(event, button, x, y, button_state);
}

void ObjScene::onKbdEvent(InputEvent event, int key, int modifiers, wchar_t ch)
{
  bool queued = false;
  if (root)
  {
    {
      WinAutoLock lock(inputCs);
      pendingMove.flush(msgLine);
      if (IGenSave *cb = begin_record(msgLine, 4))
      {
        uint8_t p[4] = {uint8_t(key), uint8_t(modifiers)};
        put16(p + 2, (int)ch);
        queued = end_record(msgLine, cb, event, p, 4);
      }
    }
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
    {
      WinAutoLock lock(inputCs);
      pendingMove.flush(msgLine);
      if (IGenSave *cb = begin_record(msgLine, 10))
      {
        uint8_t p[10] = {uint8_t(button), uint8_t(joy_n)};
        memcpy(p + 2, &joy, sizeof(joy));
        queued = end_record(msgLine, cb, event, p, 10);
      }
    }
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
    WinAutoLock lock(inputCs);
    pendingMove = PendingMouseMove();
  }
  if (keyRepeater) keyRepeater->stop();
}
} // namespace zagui
