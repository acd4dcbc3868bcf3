// The scene's own mouse cursor and the scene calls around it: named cursor
// pictures, the lock of a forced choice, the size multiplier, drawing and
// the process-wide last cursor positions and pattern size multiplier.
#include <zaGUI/mousePointer.h>
#include <zaGUI/objScene.h>
#include <zaGUI/rendElemUtils.h>

#include <zaGUI/toolTip.h>

#include <3d/picMgr.h>
#include <gui/stdGuiRender.h>
#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <math.h>
#include <new>
#include <string.h>

namespace zagui
{
// Loads cursor pictures into an append-only list and finds them by index, or by name through a
// separate sorted table. Choosing a cursor copies its texture and scaled size into the fields that
// render draws from, so a change of multiplier has to choose the current cursor again. ObjScene
// creates the pointer object on the first load or size call. Its other cursor calls do without
// one, and renderCursor also records what was drawn and where.
static const char DEFAULT_CURSOR[] = "normal";

MousePointer::MousePointer() : names(tmpmem), cursors(uimem) {}

MousePointer::~MousePointer()
{
  // The object owns a texture reference for each cursor and its copy of each name.
  for (Cursor &c : cursors) free_texture(c.texId, c.picId);
  cursors.reset();
  for (Name &n : names) memfree_anywhere(n.name);
  names.reset();
}

int MousePointer::findName(const char *name) const
{
  // Sorted by name: binary search, case-sensitive.
  int lo = 0, hi = names.size() - 1;
  while (lo <= hi)
  {
    int mid = (lo + hi) / 2, c = strcmp(names[mid].name, name);
    if (!c) return names[mid].index;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

bool MousePointer::loadCursor(const char *pic_name, const IPoint2 &hot_spot)
{
  if (!pic_name) return false;
  PictureDescLight pic;
  bool alt = false;
  update_texture_by_name(pic_name, pic, &alt);
  if (pic.texId == BAD_TEXTUREID) return false;
  cursors.push_back(Cursor{pic.texId, pic.picId, (int)pic.size.x, (int)pic.size.y, hot_spot, alt});
  return true;
}

// A cursor added this way has no name and can be chosen by index only.
bool MousePointer::addCursor(const char *pic_name, const IPoint2 &hot_spot)
{
  return loadCursor(pic_name, hot_spot);
}

int MousePointer::loadData(const DataBlock *blk)
{
  if (!blk) return 0;
  for (int i = 0; i < blk->blockCount(); i++)
  {
    const DataBlock *b = blk->getBlock(i);
    const char *path = b->getStr("path", nullptr);
    const char *name = b->getBlockName();
    // The first block with a given name wins, also across calls. Testing before the load avoids
    // loading a picture that would have no name.
    if (!path || !name || findName(name) >= 0) continue;
    if (!loadCursor(path, b->getIPoint2("nullPos", IPoint2{0, 0}))) continue;
    int at = 0;
    while (at < names.size() && strcmp(names[at].name, name) < 0) at++;
    // The insertion point keeps the names sorted, as findName's binary search needs. The index is
    // that of the cursor just appended, and it stays valid because cursors are not removed one by
    // one.
    names.insertOne(at, Name{str_dup(name, tmpmem), cursors.size() - 1});
  }
  int normal = findName(DEFAULT_CURSOR);
  // Without a "normal" cursor the default is cursor 0, the first one loaded, not the first name in
  // sorted order.
  defaultIdx = normal >= 0 ? normal : names.size() ? 0 : -1;
  // The total number of names known, including those from earlier calls.
  return names.size();
}

bool MousePointer::setCursor(const char *name, bool force)
{
  int index = findName(name ? name : DEFAULT_CURSOR);
  return index >= 0 && setCursor(index, force);
}

// The scaled size rounds and stays at least a pixel, so a small multiplier
// never makes the cursor vanish.
static int scaled(int v, float mul, int least)
{
  int s = (int)lroundf(v * mul);
  return v > 0 && s < least ? least : s;
}

bool MousePointer::setCursor(int index, bool force)
{
  // While a forced choice holds, only another forced one can replace it.
  if (locked && !force) return false;
  if (index < 0 || index >= cursors.size()) return false;
  current = index;
  // Choosing the default cursor releases the lock even when forced. After a forced "wait", an
  // unforced "hand" is refused, while a forced "normal" is shown and leaves later choices free.
  locked = index == defaultIdx ? false : force;
  const Cursor &c = cursors[index];
  texId = c.texId;
  picId = c.picId;
  altBlend = c.altBlend;
  width = scaled(c.w, sizeMul, 1);
  height = scaled(c.h, sizeMul, 1);
  // The hot spot scales with the picture so that it stays on the same detail, and unlike the size
  // it may round down to 0.
  hotX = scaled(c.hotSpot.x, sizeMul, 0);
  hotY = scaled(c.hotSpot.y, sizeMul, 0);
  return true;
}

void MousePointer::setSizeMul(float mul)
{
  sizeMul = mul;
  // Passing the current lock as force gets past the lock test and leaves the lock as it was. With
  // no cursor chosen yet, the multiplier waits for the first choice.
  if (current >= 0) setCursor(current, locked);
}

void MousePointer::render(const IPoint2 &pos)
{
  if (hidden || width <= 0 || height <= 0) return;
  const bool started = StdGuiRender::is_render_started();
  // Opens a render pass only when none is running and closes only the one it opened, so a caller's
  // pass stays open.
  if (!started) StdGuiRender::start_render();
  Point2 uv0{0, 0}, uv1{1, 1};
  // A picture held in the picture manager supplies its own texture coordinates. Otherwise the
  // whole texture is drawn.
  if (picId != -1) PictureManager::get_picture_data(picId, uv0, uv1);
  const float l = float(pos.x - hotX), t = float(pos.y - hotY);
  StdGuiRender::set_color(E3DCOLOR{0xFFFFFFFFu});
  StdGuiRender::set_texture(texId);
  StdGuiRender::set_alpha_blend(altBlend ? 2 : 1);
  StdGuiRender::render_rect_t(l, t, l + width, t + height, uv0, uv1);
  if (!started) StdGuiRender::end_render();
}

// --- the scene's calls -----------------------------------------------------------

static IPoint2 last_cursor_pos{0, 0}, last_cursor_pos_rc{0, 0};

int ObjScene::loadCursorData(const DataBlock *blk)
{
  if (!mousePointer) mousePointer = new (uimem->alloc(sizeof(MousePointer))) MousePointer;
  return mousePointer->loadData(blk);
}

void ObjScene::setCursorSizeMul(float mul)
{
  // Creating the pointer here keeps a multiplier set before any cursor data is loaded.
  if (!mousePointer) mousePointer = new (uimem->alloc(sizeof(MousePointer))) MousePointer;
  mousePointer->setSizeMul(mul);
}

bool ObjScene::setCursor(const char *name, bool force)
{
  return mousePointer && mousePointer->setCursor(name, force);
}

bool ObjScene::setCursor(int index, bool force)
{
  return mousePointer && mousePointer->setCursor(index, force);
}

void ObjScene::showCursor(bool show)
{
  if (mousePointer) mousePointer->setHidden(!show);
}

bool ObjScene::isShowCursor() const
{
  return mousePointer && !mousePointer->isHidden();
}

void ObjScene::renderCursor(const IPoint2 &pos)
{
  if (!isActive()) return;
  // The tooltip is drawn first, so the cursor lies over it.
  if (tooltip) tooltip->render(pos);
  if (mousePointer) mousePointer->render(pos);
  drawnFrom.cursor = true;
  drawnFrom.cursorPos = pos;
  drawnFrom.pointer = mousePointer ? mousePointer->getCurrent() : -1;
  drawnFrom.pointerHidden = mousePointer && mousePointer->isHidden();
  drawnFrom.pointerSize = mousePointer ? mousePointer->getSize() : IPoint2{0, 0};
  last_cursor_pos = pos;
  // Relative to the scene's root: position (500, 300) with the root at (100, 50) gives (400, 250).
  last_cursor_pos_rc = IPoint2{pos.x - rootX, pos.y - rootY};
}

IPoint2 ObjScene::getLastCursorPos()
{
  return last_cursor_pos;
}

IPoint2 ObjScene::getLastCursorPosRC()
{
  return last_cursor_pos_rc;
}

void ObjScene::setPatternSizeMul(float mul)
{
  // Both limits are exclusive. A value outside them asserts and leaves the old multiplier in
  // place.
  ZAR_ASSERT_RETURN(mul > 0.1 && mul < 10, );
  patternSizeMul = mul;
}

void ObjScene::destroyMousePointer()
{
  if (!mousePointer) return;
  // The object was built in place on uimem, so its destructor is called by hand before the memory
  // is released.
  mousePointer->~MousePointer();
  memfree_anywhere(mousePointer);
  mousePointer = nullptr;
}
} // namespace zagui
