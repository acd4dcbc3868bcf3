// The composite joystick.
//
//   1. The composite device: names, entries, mapping, merged state
//   2. The class driver: held drivers, list rebuilds, per-act update
#include <humanInput/compositeJoystick.h>

#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>

#include <ctype.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <strings.h>

using namespace HumanInput;

namespace
{
const char *or_empty(const char *s)
{
  return s ? s : "";
}

// An empty string is stored as null, and or_empty turns null back into "", so a device without an
// id and one with an empty id compare as equal in addDevice.
char *dup_or_null(const char *s)
{
  return s && *s ? str_dup(s, strmem) : nullptr;
}

// Compares without regard to case and returns the first match. The search covers the whole array,
// not just the ids in use, so a slot that still has its default name is found too: "button5" gives
// 4. It needs every slot to hold a string, which the constructor ensures and setName keeps up.
template<size_t N> int find_name(char *const (&names)[N], const char *name)
{
  if (!name) return -1;
  for (size_t i = 0; i < N; i++)
    if (strcasecmp(names[i], name) == 0) return (int)i;
  return -1;
}
} // namespace

// --- 1. The composite device ------------------------------------------------------

CompositeJoystickDevice::CompositeJoystickDevice() : entries(midmem)
{
  char buf[32];
  for (int i = 0; i < 128; i++)
  {
    buttonNames[i] = (char *)defaultmem->alloc(32);
    snprintf(buf, sizeof(buf), "Button%d", i + 1);
    strcpy(buttonNames[i], buf);
  }
  for (int i = 0; i < 64; i++)
  {
    axisNames[i] = (char *)defaultmem->alloc(32);
    snprintf(buf, sizeof(buf), "Axis%d", i + 1);
    strcpy(axisNames[i], buf);
  }
  for (int i = 0; i < 4; i++)
  {
    hatNames[i] = (char *)defaultmem->alloc(32);
    snprintf(buf, sizeof(buf), "POV%d", i + 1);
    strcpy(hatNames[i], buf);
  }
}

// Frees the names and the entry strings. The joysticks themselves are not deleted here, as the
// entries merely point at devices the class drivers handed out.
CompositeJoystickDevice::~CompositeJoystickDevice()
{
  forgetEntries();
  entries.reset();
  for (char *n : buttonNames) memfree_anywhere(n);
  for (char *n : axisNames) memfree_anywhere(n);
  for (char *n : hatNames) memfree_anywhere(n);
}

void CompositeJoystickDevice::setClient(IGenJoystickClient *cli)
{
  set_device_client(this, client, cli);
}

// The buffer must already be a block of defaultmem, because its size is asked of the allocator.
// The block grows when the text and its terminator do not fit and is otherwise reused. The text
// must not lie inside the buffer, which may be freed before the copy.
void CompositeJoystickDevice::setName(char *&buf, const char *text)
{
  const size_t len = strlen(text) + 1;
  if (len > defaultmem->getSize(buf))
  {
    memfree_anywhere(buf);
    buf = (char *)defaultmem->alloc(len);
  }
  memcpy(buf, text, len);
}

// The default names stay readable for ids that no device covers; "?" is returned just for an index
// outside the array.
const char *CompositeJoystickDevice::getButtonName(int idx) const
{
  return idx >= 0 && idx < 128 ? buttonNames[idx] : "?";
}
const char *CompositeJoystickDevice::getAxisName(int idx) const
{
  return idx >= 0 && idx < 64 ? axisNames[idx] : "?";
}
const char *CompositeJoystickDevice::getPovHatName(int idx) const
{
  return idx >= 0 && idx < 4 ? hatNames[idx] : "?";
}
int CompositeJoystickDevice::getButtonId(const char *name) const
{
  return find_name(buttonNames, name);
}
int CompositeJoystickDevice::getAxisId(const char *name) const
{
  return find_name(axisNames, name);
}
int CompositeJoystickDevice::getPovHatId(const char *name) const
{
  return find_name(hatNames, name);
}

// Sums the counts of the entries in front, absent ones included. With 10 and 12 buttons, entry 1
// starts at 10, and passing 2, the number of entries, gives the total of 22. The argument must not
// exceed the number of entries.
int CompositeJoystickDevice::buttonOffset(int entry) const
{
  int o = 0;
  for (int i = 0; i < entry; i++) o += entries[i].btnCnt;
  return o;
}
int CompositeJoystickDevice::axisOffset(int entry) const
{
  int o = 0;
  for (int i = 0; i < entry; i++) o += entries[i].axesCnt;
  return o;
}
int CompositeJoystickDevice::hatOffset(int entry) const
{
  int o = 0;
  for (int i = 0; i < entry; i++) o += entries[i].povCnt;
  return o;
}

// Absent entries count: their ranges stay reserved.
#define COMPOSITE_REMAP(FN, CNT)                                                                                                 \
  int CompositeJoystickDevice::FN(int id, int &entry) const                                                                      \
  {                                                                                                                              \
    int ofs = 0;                                                                                                                 \
    for (int i = 0; id >= 0 && i < (int)entries.size(); i++)                                                                     \
    {                                                                                                                            \
      if (id < ofs + entries[i].CNT)                                                                                             \
      {                                                                                                                          \
        entry = i;                                                                                                               \
        return id - ofs;                                                                                                         \
      }                                                                                                                          \
      ofs += entries[i].CNT;                                                                                                     \
    }                                                                                                                            \
    entry = -1;                                                                                                                  \
    return -1;                                                                                                                   \
  }
// With button counts 10 and 12, id 14 gives entry 1 and local id 4, while id 22 or a negative id
// gives -1 for both. An entry with a count of zero can't match and is passed over.
COMPOSITE_REMAP(remapButton, btnCnt)
COMPOSITE_REMAP(remapAxis, axesCnt)
COMPOSITE_REMAP(remapHat, povCnt)
#undef COMPOSITE_REMAP

void CompositeJoystickDevice::setAxisLimits(int axis_id, float min_val, float max_val)
{
  // The limits go straight to the device and are not remembered here, so a call for an absent
  // entry has no effect when that device comes back.
  int e;
  const int a = remapAxis(axis_id, e);
  if (e >= 0 && entries[e].joy) entries[e].joy->setAxisLimits(a, min_val, max_val);
}

// Asks the owning device directly instead of reading the merged state, so ids above 127, which
// mergeStates leaves out, can still be queried. Unknown ids and absent devices read as not
// pressed.
bool CompositeJoystickDevice::getButtonState(int btn_id) const
{
  int e;
  const int b = remapButton(btn_id, e);
  return e >= 0 && entries[e].joy && entries[e].joy->getButtonState(b);
}

float CompositeJoystickDevice::getAxisPos(int axis_id) const
{
  int e;
  const int a = remapAxis(axis_id, e);
  return e >= 0 && entries[e].joy ? entries[e].joy->getAxisPos(a) : 0.f;
}

int CompositeJoystickDevice::getAxisPosRaw(int axis_id) const
{
  int e;
  const int a = remapAxis(axis_id, e);
  return e >= 0 && entries[e].joy ? entries[e].joy->getAxisPosRaw(a) : 0;
}

// Unlike buttons and axes, hats are read from the merged state, so the answer is as old as the
// last mergeStates call.
int CompositeJoystickDevice::getPovHatAngle(int hat_id) const
{
  if (hat_id >= 0 && hat_id < JoystickRawState::MAX_POV_HATS) return state.povAngle[hat_id];
  ZAR_ASSERT_FAIL("axis_id >= 0 && axis_id < JoystickRawState::MAX_POV_HATS");
  return -1;
}

// A negative target addresses all present devices. A target of zero or more addresses that one
// entry, and if it is absent or out of range the call does nothing; it does not fall back to the
// others. setLight follows the same rule.
void CompositeJoystickDevice::doRumble(float left, float right)
{
  if (rumbleTarget >= 0)
  {
    if (rumbleTarget < (int)entries.size() && entries[rumbleTarget].joy) entries[rumbleTarget].joy->doRumble(left, right);
    return;
  }
  for (Device &e : entries)
    if (e.joy) e.joy->doRumble(left, right);
}

void CompositeJoystickDevice::setLight(bool set, uint8_t r, uint8_t g, uint8_t b)
{
  if (rumbleTarget >= 0)
  {
    if (rumbleTarget < (int)entries.size() && entries[rumbleTarget].joy) entries[rumbleTarget].joy->setLight(set, r, g, b);
    return;
  }
  for (Device &e : entries)
    if (e.joy) e.joy->setLight(set, r, g, b);
}

bool CompositeJoystickDevice::isConnected()
{
  for (Device &e : entries)
    if (e.joy && e.joy->isConnected()) return true;
  return false;
}

// Drops the device pointers but keeps names, ids and counts, so an absent device still occupies
// its id range and can be matched when it returns. The totals restart at zero and addDevice raises
// them again.
void CompositeJoystickDevice::clearPresence()
{
  for (Device &e : entries) e.joy = nullptr;
  buttonCount = axisCount = hatCount = 0;
}

// Frees the strings and drops the entries, so numbering starts afresh with the next addDevice. The
// totals are left as they are; resetDevicesList has them cleared by the refresh that follows.
void CompositeJoystickDevice::forgetEntries()
{
  for (Device &e : entries)
  {
    memfree_anywhere(e.name);
    memfree_anywhere(e.devId);
  }
  entries.clear();
}

// Places a device in the first absent entry that has the same id, or where both sides are
// interchangeable; otherwise it appends a new entry. The lowest matching index wins, even if a
// later entry has the exact id. Entries with a device are skipped, which is why a rebuild must
// call clearPresence first. The joystick must not be null.
void CompositeJoystickDevice::addDevice(IGenJoystick *joy, bool interchangeable, ICompositeLocalization *loc)
{
  const char *id = or_empty(joy->getDeviceID());
  int k = -1;
  for (int i = 0; i < (int)entries.size() && k < 0; i++)
  {
    const Device &e = entries[i];
    if (!e.joy && (strcasecmp(or_empty(e.devId), id) == 0 || (e.interchangeable && interchangeable))) k = i;
  }
  if (k < 0)
  {
    entries.push_back(Device());
    k = (int)entries.size() - 1;
  }
  // Offsets and the reference are taken after the possible push_back, since growing the array may
  // move its elements.
  const int bo = buttonOffset(k), ao = axisOffset(k), ho = hatOffset(k);
  Device &e = entries[k];
  e.joy = joy;
  // Both new strings are copied before the old ones are freed, so the source text is still valid
  // while it is read, whatever it points to.
  char *name = dup_or_null(joy->getName()), *dev_id = dup_or_null(joy->getDeviceID());
  memfree_anywhere(e.name);
  memfree_anywhere(e.devId);
  e.name = name;
  e.devId = dev_id;
  e.interchangeable = interchangeable;
  e.btnCnt = joy->getButtonCount();
  e.povCnt = joy->getPovHatCount();
  e.axesCnt = joy->getAxisCount();

  // The device name appears in axis names only. A localised name is kept by pointer while
  // control_text makes further localize calls, so the localiser's text has to stay valid across
  // them.
  const char *dev_name = or_empty(e.name);
  if (loc)
    if (const char *l = loc->localize(1, dev_name); l && *l) dev_name = l;

  // The control's text: generated, or its localisation followed by the generated number.
  char text[128], name_buf[512];
  auto control_text = [&](int kind, const char *fmt, int n)
  {
    snprintf(text, sizeof(text), fmt, n);
    if (!loc) return;
    const char *digits = text;
    while (*digits && !isdigit((unsigned char)*digits)) digits++;
    const char *l = loc->localize(kind, text);
    // A second buffer is needed because the digits still point into the text being replaced. For
    // "Button5" localised as "Btn" the result is "Btn5"; a null or empty localisation leaves the
    // text empty.
    char out[128];
    if (l && *l)
      snprintf(out, sizeof(out), "%s%s", l, digits);
    else
      out[0] = 0;
    strcpy(text, out);
  };
  // The entry number in the name counts from 1: button index 4 of entry 1 becomes "J2:Button5".
  // Names stop at the end of the array, so 12 buttons starting at offset 120 name slots 120 to 127
  // and the last four get none, though they still count in btnCnt.
  for (int i = 0; i < e.btnCnt && bo + i <= 127; i++)
  {
    control_text(4, "Button%d", i + 1);
    snprintf(name_buf, sizeof(name_buf), "J%d:%s", k + 1, text);
    setName(buttonNames[bo + i], name_buf);
  }
  for (int i = 0; i < e.axesCnt && ao + i <= 63; i++)
  {
    control_text(2, "Axis%d", i + 1);
    snprintf(name_buf, sizeof(name_buf), "J%d:%s:%s", k + 1, dev_name, text);
    setName(axisNames[ao + i], name_buf);
  }
  for (int i = 0; i < e.povCnt && ho + i <= 3; i++)
  {
    control_text(3, "POV%d", i + 1);
    snprintf(name_buf, sizeof(name_buf), "J%d:%s", k + 1, text);
    setName(hatNames[ho + i], name_buf);
  }
  // The total is the end of the furthest present entry, so absent entries before it are covered.
  // With counts 10 and 12 and just the second device present, the offset is 10 and the total 22;
  // when the first returns at offset 0, the total stays 22.
  if (bo >= buttonCount) buttonCount = bo + e.btnCnt;
  if (ao >= axisCount) axisCount = ao + e.axesCnt;
  if (ho >= hatCount) hatCount = ho + e.povCnt;
}

// Rebuilds the merged state from the devices' raw states, so the drivers must have been updated
// beforehand. The result tells updateDevices whether to publish the whole state and notify the
// client.
bool CompositeJoystickDevice::mergeStates(int elapsed_ms)
{
  const int32_t axes_before[8] = {state.x, state.y, state.z, state.rx, state.ry, state.rz, state.slider0, state.slider1};
  const ButtonBits buttons_before = state.buttons;
  const uint32_t prev_before[2] = {state.buttonsPrev.word[0], state.buttonsPrev.word[1]};

  // The old buttons and hat angles must be saved before the lines below clear them, or presses
  // could not be told from held buttons.
  state.buttonsPrev = state.buttons;
  memcpy(state.povAnglePrev, state.povAngle, sizeof(state.povAngle));
  // Hats start at -1, so one whose device is absent reads as -1 instead of keeping its last angle.
  for (int32_t &a : state.povAngle) a = -1;
  state.buttons = ButtonBits::ZERO;
  state.x = state.y = state.z = state.rx = state.ry = state.rz = state.slider0 = state.slider1 = 0;

  // Running offsets that give the same values as buttonOffset and hatOffset without summing again
  // for each entry. They advance past absent entries too, which keeps later devices on their ids.
  int bo = 0, ho = 0;
  for (const Device &e : entries)
  {
    if (e.joy)
    {
      const JoystickRawState &s = e.joy->getRawState();
      for (int t = 0; t < e.btnCnt && bo + t <= 127; t++)
        if (s.buttons.get(t)) state.buttons.set(bo + t);
      // Two limits apply: at most four hats are read from a device, and the merged index must stay
      // below four. A device with two hats at offset 3 contributes its first one.
      const int hats = e.joy->getPovHatCount() < 4 ? e.joy->getPovHatCount() : 4;
      for (int t = 0; t < hats && ho + t <= 3; t++) state.povAngle[ho + t] = s.povAngle[t];
      // Axes are added up by kind and not placed by offset, so x values of 300 and -100 merge to
      // 200. getAxisPos, by contrast, reads a single device's axis.
      state.x += s.x;
      state.y += s.y;
      state.z += s.z;
      state.rx += s.rx;
      state.ry += s.ry;
      state.rz += s.rz;
      state.slider0 += s.slider0;
      state.slider1 += s.slider1;
    }
    bo += e.btnCnt;
    ho += e.povCnt;
  }

  const int32_t axes_now[8] = {state.x, state.y, state.z, state.rx, state.ry, state.rz, state.slider0, state.slider1};
  // Comparing the previous-button words makes the call after a press count as a change as well. If
  // button 3 goes down, the first call sees new buttons; the second sees the same buttons but a
  // buttonsPrev that now has the bit, so the global copy receives it. With steady axes a third
  // call reports no change.
  const bool changed = state.buttons != state.buttonsPrev || memcmp(axes_before, axes_now, sizeof(axes_now)) != 0 ||
                       buttons_before != state.buttons || prev_before[0] != state.buttonsPrev.word[0] ||
                       prev_before[1] != state.buttonsPrev.word[1];
  // A newly pressed button is set to 0 and is not yet in buttonsPrev, so it gains no time in this
  // call. With 16 ms per call it reads 0, then 16; if released in the third call it ends at 32 and
  // keeps that until the next press. The sum is cut to 16 bits and wraps past 65535.
  if (state.buttons != state.buttonsPrev)
    state.buttons.andNot(state.buttonsPrev).iterate([this](int i) { state.holdTimeMs[i] = 0; });
  state.buttonsPrev.iterate([this, elapsed_ms](int i) { state.holdTimeMs[i] = uint16_t(state.holdTimeMs[i] + elapsed_ms); });
  return changed;
}

// --- 2. The class driver ------------------------------------------------------------

CompositeJoystickClassDriver *CompositeJoystickClassDriver::create()
{
  // Built in place on defaultmem because destroy runs the destructor and frees the block itself.
  // An object made in another way must not be ended through destroy.
  CompositeJoystickClassDriver *d = new (defaultmem->alloc(sizeof(CompositeJoystickClassDriver))) CompositeJoystickClassDriver();
  d->init();
  return d;
}

// Starting the clock here keeps the first update from measuring its elapsed time from zero.
CompositeJoystickClassDriver::CompositeJoystickClassDriver() : lastUpdate(ref_time_ticks())
{
  compositeDevice = new (defaultmem->alloc(sizeof(CompositeJoystickDevice))) CompositeJoystickDevice();
}

CompositeJoystickClassDriver::~CompositeJoystickClassDriver()
{
  if (compositeDevice)
  {
    compositeDevice->~CompositeJoystickDevice();
    memfree_anywhere(compositeDevice);
  }
  compositeDevice = nullptr;
}

// Null and already held drivers are ignored, and a repeated driver keeps its first interchangeable
// flag. The devices join the list at once, and configChanged stays set until the next
// updateDevices clears it. When no slot is free the driver is logged and not held, so destroy will
// not end it.
void CompositeJoystickClassDriver::addClassDrv(IGenJoystickClassDrv *drv, bool interchangeable)
{
  if (!drv) return;
  for (const Held &h : classDrv)
    if (h.drv == drv) return;
  for (Held &h : classDrv)
    if (!h.drv)
    {
      h = {drv, interchangeable};
      configChanged = true;
      refreshCompositeDevicesList();
      return;
    }
  logmessage(LOGLEVEL_DEBUG, "[ERROR] CompositeJoystickClassDriver: Too many class drivers.");
}

// The pointer is kept and used in later rebuilds, so it must stay valid until replaced. Without a
// refresh the present names remain until the next rebuild.
void CompositeJoystickClassDriver::setLocClient(ICompositeLocalization *loc, bool refresh)
{
  locClient = loc;
  if (refresh) refreshCompositeDevicesList();
}

// Entries keep raw device pointers, so this has to run after a driver may have changed its device
// list. Presence is cleared first because addDevice fills absent entries only; otherwise the same
// devices would be appended a second time. Slot order, then device order, decides who claims an
// entry first.
void CompositeJoystickClassDriver::refreshCompositeDevicesList()
{
  if (!compositeDevice) return;
  compositeDevice->clearPresence();
  for (const Held &h : classDrv)
    if (h.drv)
      for (int j = 0; j < h.drv->getDeviceCount(); j++)
        if (IGenJoystick *joy = h.drv->getDevice(j)) compositeDevice->addDevice(joy, h.interchangeable, locClient);
}

// Unlike a plain refresh, this also forgets absent devices, so their reserved ranges vanish and
// the ids of later devices can move down.
void CompositeJoystickClassDriver::resetDevicesList()
{
  if (!compositeDevice) return;
  compositeDevice->forgetEntries();
  refreshCompositeDevicesList();
}

bool CompositeJoystickClassDriver::validEntry(int idx) const
{
  if (compositeDevice && idx >= 0 && idx < compositeDevice->getNumDevices()) return true;
  ZAR_ASSERT_FAIL("real_dev_idx >= 0 && real_dev_idx < compositeDevice->getNumDevices()");
  return false;
}

// With absent devices included, the result is the upper bound for the indices the getRealDevice
// calls accept. Without them it is just a count: three entries with one absent give 2, yet index 2
// is still valid.
int CompositeJoystickClassDriver::getRealDeviceCount(bool include_absent) const
{
  if (include_absent) return compositeDevice ? compositeDevice->getNumDevices() : 0;
  int n = 0;
  for (const Held &h : classDrv)
    if (h.drv) n += h.drv->getDeviceCount();
  return n;
}

const char *CompositeJoystickClassDriver::getRealDeviceName(int idx) const
{
  return validEntry(idx) ? or_empty(compositeDevice->getEntry(idx).name) : "";
}

const char *CompositeJoystickClassDriver::getRealDeviceID(int idx) const
{
  return validEntry(idx) ? or_empty(compositeDevice->getEntry(idx).devId) : "";
}

// An absent device still succeeds: it yields "disconnected" together with its remembered name,
// counts and offsets. Only a bad index returns false.
bool CompositeJoystickClassDriver::getRealDeviceDesc(int idx, DataBlock &desc) const
{
  if (!validEntry(idx))
  {
    desc.clearData();
    return false;
  }
  const Device &e = compositeDevice->getEntry(idx);
  if (!e.joy)
  {
    desc.clearData();
    desc.setBool("disconnected", true);
  }
  else if (!e.joy->getDeviceDesc(desc))
    desc.clearData();
  // These come last, since clearData above would wipe them and they are meant to hold the
  // composite's values over whatever the device wrote.
  desc.setStr("name", or_empty(e.name));
  desc.setStr("devId", or_empty(e.devId));
  desc.setInt("btnOfs", compositeDevice->buttonOffset(idx));
  desc.setInt("btnCnt", e.btnCnt);
  desc.setInt("axesOfs", compositeDevice->axisOffset(idx));
  desc.setInt("axesCnt", e.axesCnt);
  return true;
}

// Gives the device's own name for the button, without the "J1:" prefix of the composite name, or
// null if the id is unknown or its device absent.
const char *CompositeJoystickClassDriver::getNativeButtonName(int btn_id) const
{
  int e;
  const int b = compositeDevice ? compositeDevice->remapButton(btn_id, e) : -1;
  // The device test must stay first: without a composite device the remap is not called and the
  // entry index is unset.
  if (!compositeDevice || e < 0 || !compositeDevice->getEntry(e).joy) return nullptr;
  return compositeDevice->getEntry(e).joy->getButtonName(b);
}

const char *CompositeJoystickClassDriver::getNativeAxisName(int axis_id) const
{
  int e;
  const int a = compositeDevice ? compositeDevice->remapAxis(axis_id, e) : -1;
  if (!compositeDevice || e < 0 || !compositeDevice->getEntry(e).joy) return nullptr;
  return compositeDevice->getEntry(e).joy->getAxisName(a);
}

bool CompositeJoystickClassDriver::isAxisDigital(int axis_id) const
{
  if (!compositeDevice) return false;
  int e;
  const int a = compositeDevice->remapAxis(axis_id, e);
  if (e < 0) return false;
  const Device &d = compositeDevice->getEntry(e);
  // The last two axes per hat count as digital. With 8 axes and 1 hat, local axes 6 and 7 qualify.
  // The remembered counts are used, so absent devices get an answer too.
  return a >= d.axesCnt - 2 * d.povCnt;
}

int CompositeJoystickClassDriver::remapAbsButtonId(int btn_id, int &entry) const
{
  entry = -1;
  return compositeDevice ? compositeDevice->remapButton(btn_id, entry) : -1;
}
int CompositeJoystickClassDriver::remapAbsAxisId(int axis_id, int &entry) const
{
  entry = -1;
  return compositeDevice ? compositeDevice->remapAxis(axis_id, entry) : -1;
}
int CompositeJoystickClassDriver::remapAbsPovHatId(int hat_id, int &entry) const
{
  entry = -1;
  return compositeDevice ? compositeDevice->remapHat(hat_id, entry) : -1;
}
// The reverse of remapAbsButtonId: local id 4 in an entry at offset 10 gives 14. The id is not
// checked against the entry's count, so a larger one lands in a following entry's range.
int CompositeJoystickClassDriver::remapRelButtonId(int btn_id, int entry) const
{
  if (!compositeDevice || entry < 0 || entry >= compositeDevice->getNumDevices()) return -1;
  return btn_id + compositeDevice->buttonOffset(entry);
}
int CompositeJoystickClassDriver::remapRelAxisId(int axis_id, int entry) const
{
  if (!compositeDevice || entry < 0 || entry >= compositeDevice->getNumDevices()) return -1;
  return axis_id + compositeDevice->axisOffset(entry);
}
int CompositeJoystickClassDriver::remapRelPovHatId(int hat_id, int entry) const
{
  if (!compositeDevice || entry < 0 || entry >= compositeDevice->getNumDevices()) return -1;
  return hat_id + compositeDevice->hatOffset(entry);
}

// The index is stored unchecked; doRumble and setLight test it at each use, as the list may change
// in between. A negative value selects all devices.
void CompositeJoystickClassDriver::setRumbleTargetRealDevIdx(int entry)
{
  if (compositeDevice) compositeDevice->rumbleTarget = entry;
}

// Restarting the clock keeps the time before this call out of the hold times at the next update.
void CompositeJoystickClassDriver::enable(bool en)
{
  enabled = en;
  stg_joy.enabled = en;
  lastUpdate = ref_time_ticks();
}

void CompositeJoystickClassDriver::acquireDevices()
{
  for (const Held &h : classDrv)
    if (h.drv) h.drv->acquireDevices();
  refreshCompositeDevicesList();
}

void CompositeJoystickClassDriver::unacquireDevices()
{
  for (const Held &h : classDrv)
    if (h.drv) h.drv->unacquireDevices();
  refreshCompositeDevicesList();
}

// The drivers are released while still held, then each slot is emptied before its driver is
// destroyed, so nothing can reach a dying driver through classDrv. The composite's entries still
// point at the gone devices, but its destructor frees only strings and does not follow them. The
// object frees itself, so it must not be touched afterwards.
void CompositeJoystickClassDriver::destroy()
{
  unacquireDevices();
  stg_joy.present = false;
  for (Held &h : classDrv)
    if (h.drv)
    {
      IGenJoystickClassDrv *d = h.drv;
      h.drv = nullptr;
      d->destroy();
    }
  this->~CompositeJoystickClassDriver();
  memfree_anywhere(this);
}

IGenJoystick *CompositeJoystickClassDriver::getDeviceByUserId(uint16_t user_id) const
{
  if (user_id != 0) ZAR_ASSERT_FAIL("userId == 0");
  return compositeDevice;
}

// The client is remembered even if there is no composite device to pass it to.
void CompositeJoystickClassDriver::useDefClient(IGenJoystickClient *cli)
{
  defClient = cli;
  if (!compositeDevice)
  {
    ZAR_ASSERT_FAIL("compositeDevice");
    return;
  }
  compositeDevice->setClient(cli);
}

IGenJoystickClassDrv *CompositeJoystickClassDriver::setSecondaryClassDrv(IGenJoystickClassDrv *)
{
  ZAR_ASSERT_FAIL("0");
  return nullptr;
}

// Updates the held drivers, rebuilds the list if one of them changed, then merges and publishes.
// The elapsed time is cut to whole milliseconds and feeds the hold times.
void CompositeJoystickClassDriver::updateDevices()
{
  const int64_t now = ref_time_ticks();
  const int elapsed = (int)(ref_time_delta_to_usec(now - lastUpdate) / 1000);
  lastUpdate = now;
  configChanged = false;
  // A held driver with a default of its own mirrors that pad into the global
  // state; under the composite only the merged state may be there.
  const JoystickRawState global = raw_state_joy;
  for (const Held &h : classDrv)
  {
    if (!h.drv) continue;
    h.drv->updateDevices();
    // A changed driver renews its own list before the composite reads it, and is enabled again if
    // it has devices.
    if (!h.drv->isDeviceConfigChanged()) continue;
    h.drv->refreshDeviceList();
    configChanged = true;
    if (h.drv->getDeviceCount() > 0) h.drv->enable(true);
  }
  raw_state_joy = global;
  // Must come before the merge, because refreshDeviceList may have replaced devices that the
  // entries still point to.
  if (configChanged) refreshCompositeDevicesList();
  if (!compositeDevice) return;
  // The global state is written before the client is called, so a client that reads it sees the
  // new values. Without a change just the hold times are copied, since they grow while a button is
  // simply held.
  if (compositeDevice->mergeStates(elapsed))
  {
    raw_state_joy = compositeDevice->getRawState();
    if (IGenJoystickClient *cli = compositeDevice->getClient()) cli->stateChanged(compositeDevice, 0);
  }
  else
    memcpy(raw_state_joy.holdTimeMs, compositeDevice->getRawState().holdTimeMs, sizeof(raw_state_joy.holdTimeMs));
}
