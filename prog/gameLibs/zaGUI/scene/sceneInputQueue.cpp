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
// The entry points may run on one input thread beside act. Only that thread
// writes records, but for one case: act flushes a move still held, under
// inputBusy, and clears the held flag only once its record is out. So while
// no move is held, nothing but the entry points can write, and they do so
// without the lock; a move held sends them to the locked path, as moves
// themselves go. The double-click state is the entry points' alone.
#include <zaGUI/objScene.h>

#include "sceneMsgLine.h"

#include <kernel/assertion.h>
#include <kernel/refTime.h>

#include <atomic>
#include <string.h>

namespace zagui
{
static int (*time_source)() = nullptr;

void ObjScene::setTimeSource(int (*msec)())
{
  time_source = msec;
}

// A press's time only has to be good to a few milliseconds against the
// double-click time: the tick-updated clock serves, at a fraction of the cost.
static int now_msec()
{
  return time_source ? time_source() : get_time_msec_coarse();
}

// Whether a move is held. Acquiring: when act's flush cleared the flag, its
// record and the queue's writer state are seen whole.
static inline bool move_held(bool &pending)
{
  return std::atomic_ref<bool>(pending).load(std::memory_order_acquire);
}

// The room test and the open-write test that come before every record; kept
// inline, as it runs once per event.
static inline __attribute__((always_inline)) SceneMsgLine *writable(ThreadSafeMsgIo *q, int payload)
{
  if (!checkInputBufferCapacity(q, payload)) return nullptr;
  SceneMsgLine *line = static_cast<SceneMsgLine *>(q);
  return line->canPut() ? line : nullptr;
}

// Payloads as the little-endian values SceneMsgLine::putRecord stores.
static inline uint64_t pointer_payload(int x, int y, int button, int state)
{
  return uint64_t(uint16_t(x)) | uint64_t(uint16_t(y)) << 16 | uint64_t(uint8_t(button)) << 32 | uint64_t(uint8_t(state)) << 40;
}

static inline uint64_t wheel_payload(int x, int y, int delta, int state)
{
  return uint64_t(uint16_t(x)) | uint64_t(uint16_t(y)) << 16 | uint64_t(uint16_t(delta)) << 32 | uint64_t(uint16_t(state)) << 48;
}

static inline uint64_t key_payload(int key, int modifiers, wchar_t ch)
{
  return uint64_t(uint8_t(key)) | uint64_t(uint8_t(modifiers)) << 8 | uint64_t(uint16_t(ch)) << 16;
}

void ObjScene::PendingMouseMove::flush(ThreadSafeMsgIo *msg_line)
{
  // The flag is read unlocked by the entry points' quick path: every access is atomic.
  if (!std::atomic_ref<bool>(pending).load(std::memory_order_relaxed)) return;
  // A move that does not fit is lost: the next one will say where the pointer is.
  if (SceneMsgLine *line = writable(msg_line, 6)) line->putRecord(INPUT_MOUSE_MOVE, 6, pointer_payload(x, y, 0, buttonState));
  // Only now: an entry point that sees the flag clear writes without the lock.
  std::atomic_ref<bool>(pending).store(false, std::memory_order_release);
}

bool input_quick_path = true;

// The common case of an entry point in one go: no move held, no write open
// and room for the record. Then the record is written (`fill` may settle its
// tag and state first) and true returned; otherwise nothing has changed, and
// the entry point's general path runs, in a frame of its own: this path
// calls nothing but a press's clock.
template<class Fill>
static inline __attribute__((always_inline)) bool put_quick(bool &move_pending, ThreadSafeMsgIo *q, int size, Fill fill)
{
  // The queue is made with the scene and goes only with it: no null to test.
  SceneMsgLine *line = static_cast<SceneMsgLine *>(q);
  if (move_held(move_pending) || !line->hasRoomIdle(size)) return false;
  fill(line);
  return true;
}

namespace
{
// What became of an event on its way into the queue.
enum class Put
{
  QUEUED,
  QUEUED_DBL_CLICK, // queued as a double-click press: the note follows
  FAILED,           // no room, or a write open elsewhere: the callback takes it
};

// The tag a press goes out under, after the write has been opened: a plain
// or a double-click press, or -1 for the twin of an armed double click,
// which queues nothing. Only an unarmed press asks the clock.
inline __attribute__((always_inline)) int press_tag(int button, bool &armed, int32_t &last_btn, int32_t &last_time, int dbl_time)
{
  if (armed) return button == last_btn ? -1 : INPUT_MOUSE_PRESS;
  const int t = now_msec();
  if (t - last_time < dbl_time && button == last_btn && button != 5 && button != 6)
  {
    last_time = 0;
    armed = true;
    return INPUT_MOUSE_DBL_PRESS;
  }
  last_btn = button;
  last_time = t;
  return INPUT_MOUSE_PRESS;
}
} // namespace

void ObjScene::onMouseEvent(InputEvent event, int button, short x, short y, int button_state)
{
  // A wheel or a release whose write opens at once: no clock, at most the
  // double click's end. A press, which calls the clock, has a quick path of
  // its own, keeping this one free of calls.
  if (root && !inputBlockCount && input_quick_path)
  {
    if (event == INPUT_MOUSE_WHEEL)
    {
      if (put_quick(pendingMove.pending, msgLine, 8,
                    [&](SceneMsgLine *line)
                    { line->putRecord(INPUT_MOUSE_WHEEL, 8, wheel_payload(x, y, button, button_state)); }))
        return;
    }
    else if (event == INPUT_MOUSE_RELEASE)
    {
      if (put_quick(pendingMove.pending, msgLine, 6,
                    [&](SceneMsgLine *line)
                    {
                      int tag = INPUT_MOUSE_RELEASE;
                      if (dblClickArmed && button == lastPressBtn)
                      {
                        tag = INPUT_MOUSE_DBL_RELEASE;
                        dblClickArmed = false;
                      }
                      line->putRecord(tag, 6, pointer_payload(x, y, button, button_state));
                    }))
        return;
    }
    else if (event == INPUT_MOUSE_PRESS)
      return queueMousePress(button, x, y, button_state);
  }
  queueMouseEvent(event, button, x, y, button_state);
}

__attribute__((noinline)) void ObjScene::queueMousePress(int button, short x, short y, int button_state)
{
  // As in the general path, a press is timed once its write is sure to go through.
  int tag = INPUT_MOUSE_PRESS;
  if (put_quick(pendingMove.pending, msgLine, 6,
                [&](SceneMsgLine *line)
                {
                  tag = press_tag(button, dblClickArmed, lastPressBtn, lastPressTime, doubleClickTime);
                  if (tag >= 0) line->putRecord(tag, 6, pointer_payload(x, y, button, button_state));
                })) [[likely]]
  {
    if (tag == INPUT_MOUSE_DBL_PRESS) errorMessage(MSG_NOTE, "double_click");
    return;
  }
  queueMouseEvent(INPUT_MOUSE_PRESS, button, x, y, button_state);
}

__attribute__((noinline)) void ObjScene::queueMouseEvent(InputEvent event, int button, short x, short y, int button_state)
{
  if (!root) [[unlikely]]
  {
    if (inputCallback) inputCallback->onMouseCallback(event, button, x, y, button_state);
    return;
  }
  if (inputBlockCount) return;
  Put put = Put::FAILED;
  {
    InputLock lock(inputBusy);
    if (event == INPUT_MOUSE_MOVE)
    {
      pendingMove.x = x;
      pendingMove.y = y;
      pendingMove.buttonState = button_state;
      std::atomic_ref<bool>(pendingMove.pending).store(true, std::memory_order_release);
      return;
    }
    if (move_held(pendingMove.pending)) pendingMove.flush(msgLine);
    if (event == INPUT_MOUSE_WHEEL)
    {
      if (SceneMsgLine *line = writable(msgLine, 8))
      {
        line->putRecord(INPUT_MOUSE_WHEEL, 8, wheel_payload(x, y, button, button_state));
        put = Put::QUEUED;
      }
    }
    else if (event == INPUT_MOUSE_PRESS || event == INPUT_MOUSE_RELEASE)
    {
      if (SceneMsgLine *line = writable(msgLine, 6))
      {
        int tag = event;
        put = Put::QUEUED;
        if (event == INPUT_MOUSE_RELEASE)
        {
          if (dblClickArmed && button == lastPressBtn)
          {
            tag = INPUT_MOUSE_DBL_RELEASE;
            dblClickArmed = false;
          }
        }
        else
        {
          tag = press_tag(button, dblClickArmed, lastPressBtn, lastPressTime, doubleClickTime);
          // The second press's twin: its release ends the double click.
          if (tag < 0) return;
          if (tag == INPUT_MOUSE_DBL_PRESS) put = Put::QUEUED_DBL_CLICK;
        }
        line->putRecord(tag, 6, pointer_payload(x, y, button, button_state));
      }
    }
  }
  if (put == Put::QUEUED) [[likely]]
    return;
  // Messages go out after the lock: the host's handler may feed events back.
  if (put == Put::QUEUED_DBL_CLICK)
  {
    errorMessage(MSG_NOTE, "double_click");
    return;
  }
  inputNotQueued();
  if (inputCallback) inputCallback->onMouseCallback(event, button, x, y, button_state);
}

void ObjScene::onKbdEvent(InputEvent event, int key, int modifiers, wchar_t ch)
{
  if (root && input_quick_path &&
      put_quick(pendingMove.pending, msgLine, 4,
                [&](SceneMsgLine *line) { line->putRecord(event, 4, key_payload(key, modifiers, ch)); })) [[likely]]
    return;
  queueKbdEvent(event, key, modifiers, ch);
}

__attribute__((noinline)) void ObjScene::queueKbdEvent(InputEvent event, int key, int modifiers, wchar_t ch)
{
  if (root) [[likely]]
  {
    bool queued = false;
    {
      InputLock lock(inputBusy);
      if (move_held(pendingMove.pending)) pendingMove.flush(msgLine);
      if (SceneMsgLine *line = writable(msgLine, 4))
      {
        line->putRecord(event, 4, key_payload(key, modifiers, ch));
        queued = true;
      }
    }
    if (queued) [[likely]]
      return;
    inputNotQueued();
  }
  if (inputCallback) inputCallback->onKbdCallback(event, key, modifiers, ch);
}

void ObjScene::onJoystickBtnEvent(HumanInput::IGenJoystick *joy, InputEvent event, int button, int joy_n,
                                  const HumanInput::ButtonBits &buttons)
{
  bool queued = false;
  if (root)
  {
    {
      InputLock lock(inputBusy);
      if (move_held(pendingMove.pending)) pendingMove.flush(msgLine);
      if (SceneMsgLine *line = writable(msgLine, 10))
      {
        uint8_t *p = line->beginRecord(event, 10);
        p[0] = uint8_t(button);
        p[1] = uint8_t(joy_n);
        memcpy(p + 2, &joy, sizeof(joy));
        line->commitRecord();
        queued = true;
      }
    }
    if (!queued) inputNotQueued();
  }
  if (!queued && inputCallback)
    inputCallback->onJoystickCallback(joy, joy_n, event == INPUT_JOY_RELEASE || event == INPUT_DEF_JOY_RELEASE ? 8 : 9, button,
                                      buttons, event == INPUT_DEF_JOY_RELEASE || event == INPUT_DEF_JOY_PRESS);
}

// Out of the entry points' way: it formats a message.
__attribute__((noinline, cold)) void ObjScene::inputNotQueued()
{
  errorMessage(MSG_ERROR, "scene[%p] input buffer overflowed or locked!", (void *)this);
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
    pendingMove.x = pendingMove.y = 0;
    pendingMove.buttonState = 0;
    std::atomic_ref<bool>(pendingMove.pending).store(false, std::memory_order_release);
  }
  if (keyRepeater) keyRepeater->stop();
}
} // namespace zagui
