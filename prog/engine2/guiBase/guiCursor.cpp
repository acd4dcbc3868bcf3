// The software cursor: its modes and their drawing.
#include <gui/guiCursor.h>

#include <gui/stdGuiRender.h>

#include <memory/memAlloc.h>

#include <new>

// Keeps a table of cursor modes, each with a size, a hot spot and perhaps a texture, and draws the
// selected one as a textured rectangle. setModeCursor fills the table, setMode caches the index of
// the chosen entry, and render draws by that index. An entry holds a reference on its name and its
// texture, and the destructor gives both back.
GuiCursorLite::GuiCursorLite() : modes(uimem) {}

GuiCursorLite::~GuiCursorLite()
{
  curMode = ModeName();
  for (CursorMode &m : modes)
  {
    if (m.tex != BAD_TEXTUREID) release_managed_tex(m.tex);
    GuiGlobalNameMap::nameMap.releaseNameId(m.name);
  }
  modes.reset();
}

// The object is built in a uimem block by create_gui_cursor_lite, so delete must not hand it to
// the global heap.
void GuiCursorLite::operator delete(void *p)
{
  memfree_anywhere(p);
}

int GuiCursorLite::findMode(int name_id) const
{
  for (int i = 0; i < (int)modes.size(); i++)
    if (modes[i].name == name_id) return i;
  return -1;
}

void GuiCursorLite::setMode(const ModeName &mode)
{
  if (mode == curMode) return;
  curMode = mode;
  // -1 for a mode without an entry, for which render draws nothing.
  curModeIdx = findMode(mode.get());
}

bool GuiCursorLite::setModeCursor(const ModeName &mode, float w, float h, float hot_x, float hot_y, const char *tex_name)
{
  return setModeCursor(mode, w, h, hot_x, hot_y, add_managed_texture(tex_name, nullptr, -1));
}

bool GuiCursorLite::setModeCursor(const ModeName &mode, float w, float h, float hot_x, float hot_y, TEXTUREID tex)
{
  int i = findMode(mode.get());
  if (i < 0)
  {
    GuiGlobalNameMap::nameMap.addNameRef(mode.get());
    i = modes.push_back(CursorMode{mode.get(), BAD_TEXTUREID, 0, 0, 0, 0}, 8);
  }
  CursorMode &m = modes[i];
  m.w = w, m.h = h, m.hotX = hot_x, m.hotY = hot_y;
  // The new reference first: redefining a mode with its own texture must not
  // let the texture's last reference go in between.
  if (tex != BAD_TEXTUREID) acquire_managed_tex(tex);
  if (m.tex != BAD_TEXTUREID) release_managed_tex(m.tex);
  m.tex = tex;
  return true;
}

void GuiCursorLite::render(const Point2 &pos, GuiScreen *)
{
  if (curModeIdx < 0) return;
  const CursorMode &m = modes[curModeIdx];
  if (m.tex == BAD_TEXTUREID) return;
  StdGuiRender::set_alpha_blend(StdGuiRender::PREMULTIPLIED);
  StdGuiRender::set_color(E3DCOLOR{0xFFFFFFFFu});
  StdGuiRender::set_textures(m.tex, BAD_TEXTUREID);
  // The hot spot lands on pos: at (100, 50) with hot spot (4, 2) and size 32 by 32, the rectangle
  // runs from (96, 48) to (128, 80).
  const float l = pos.x - m.hotX, t = pos.y - m.hotY;
  StdGuiRender::render_rect_t(l, t, l + m.w, t + m.h, Point2{0, 0}, Point2{1, 1});
}

IGenGuiCursor *gui_cursor = nullptr;

GuiCursorLite *create_gui_cursor_lite()
{
  return new (uimem->alloc(sizeof(GuiCursorLite))) GuiCursorLite;
}
