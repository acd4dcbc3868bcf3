// The software mouse cursor: named cursor modes, each a texture with a drawn
// size and a hot spot, of which one is current and drawn at the pointer
// position through the standard GUI renderer. Modes are named in the GUI's
// global name map; two ids name the same mode when they name the same text.
#pragma once

#include <3d/texMgr.h>
#include <generic/zar_tab.h>
#include <math/point2.h>
#include <util/smartNameId.h>

class GuiScreen;

class IGenGuiCursor
{
public:
  using ModeName = SmartNameId<GuiGlobalNameMap>;

  virtual ~IGenGuiCursor() = default;
  virtual void render(const Point2 &pos, GuiScreen *screen) = 0;
  virtual void timeStep(float dt) = 0;
  virtual void setMode(const ModeName &mode) = 0;
  virtual void setVisible(bool on) = 0;
  virtual bool getVisible() const = 0;
  // Defines or redefines a mode; the texture is registered by name.
  virtual bool setModeCursor(const ModeName &mode, float w, float h, float hot_x, float hot_y, const char *tex_name) = 0;
  virtual bool setModeCursor(const ModeName &mode, float w, float h, float hot_x, float hot_y, TEXTUREID tex) = 0;
};

class GuiCursorLite final : public IGenGuiCursor
{
public:
  // Holds one reference on its name and one on its texture (when not -1).
  struct CursorMode
  {
    int name;
    TEXTUREID tex;
    float w, h;
    float hotX, hotY;
  };

  Tab<CursorMode> modes;
  int curModeIdx = -1; // in modes, -1 for none
  ModeName curMode;    // the mode last selected, defined or not
  bool visible = true;

  GuiCursorLite();
  ~GuiCursorLite() override;
  GuiCursorLite(const GuiCursorLite &) = delete;
  GuiCursorLite &operator=(const GuiCursorLite &) = delete;
  // Made on uimem by create_gui_cursor_lite; delete gives the memory back there.
  static void operator delete(void *p);

  // Draws the current mode with its hot spot at pos; `screen` is not used.
  void render(const Point2 &pos, GuiScreen *screen) override;
  void timeStep(float) override {}
  void setMode(const ModeName &mode) override;
  void setVisible(bool on) override { visible = on; }
  // Visible and a mode is current.
  bool getVisible() const override { return visible && curModeIdx >= 0; }
  bool setModeCursor(const ModeName &mode, float w, float h, float hot_x, float hot_y, const char *tex_name) override;
  bool setModeCursor(const ModeName &mode, float w, float h, float hot_x, float hot_y, TEXTUREID tex) override;

private:
  int findMode(int name_id) const;
};

// A cursor on uimem without modes, none current, visible.
GuiCursorLite *create_gui_cursor_lite();

// The application's software cursor, null until the GUI host makes one.
extern IGenGuiCursor *gui_cursor;
