// The text-area render element: lines of runs, each run in its own font and
// colour, formatted by the "textarea" behaviour and handed over whole. The
// element only aligns, draws, shortens the last visible line with "..."
// and gives its lines back for inspection or trimming.
#pragma once

#include <zaGUI/reBase.h>

namespace zagui
{
// specDataIo commands of the text area.
enum
{
  RE_OP_TA_SET_LINES = 8,
  RE_OP_TA_ADD_LINES = 9,
  RE_OP_TA_SET_VALUE = 10,
  RE_OP_TA_GET_VALUE = 11,
  RE_OP_TA_GET_LINES = 12,
  RE_OP_TA_KEEP_LINES = 13,
};

class RendElemTextArea : public RendElemBase
{
public:
  struct Run
  {
    char *text = nullptr;  // strmem, owned
    char *text2 = nullptr; // strmem, owned; kept for the behaviour
    FontAttr font;         // font -1: neither drawn nor advancing
    E3DCOLOR color = {0};
    bool useElemColor = false;
    int16_t width = 0; // pen advance
  };
  struct TextLines
  {
    TextLines() : runs(uimem) {}
    Tab<Run *> runs;
    int x = 0;
    int16_t height = 0, descent = 0;
    int srcLen = 0;
  };

  // Allocation that free_line and the element's own freeing match.
  static Run *new_run();
  static TextLines *new_line();
  static void free_line(TextLines *l);

  ~RendElemTextArea() override;

  void renderText(int alpha) override;
  bool updatePos(const IPoint2 &origin, Object *obj, int extra_x, int extra_y) override;
  bool specDataIo(int cmd, const void *in, void *out) override;
  void update(Object *obj) override;

  void reformatText(Object *obj);

  E3DCOLOR textColor = {0xFF000000};
  int penX = 0, penY = 0;
  E3DCOLOR shadeColor = {0xFF000000};
  int shadeType = TEXT_SHADE_NONE;
  uint8_t shadeX = 1, shadeY = 1;
  uint8_t bhvValue = 0;
  uint8_t shadeFactor = 0;
  Tab<TextLines *> lines{uimem};

private:
  void freeLines();
  void drawRun(const Run &r, E3DCOLOR shade, int alpha, const char *text);
};
} // namespace zagui
