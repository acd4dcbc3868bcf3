// zagui::TextAreaBhv: the standard behaviour "textarea". It formats its
// object's text into lines of one run each, in the object's font and the
// element's colour, broken at newlines and, by word, at the width the
// element has or may take (its `max-width`), and hands them to the
// text-area element (commands 8 and 9, ownership passing with them): when
// a value is set or added, and when the placement finds an element without
// lines for a text. An element of automatic size takes the size of the
// formatted text.
#pragma once

#include "stdBhvBase.h"

#include <generic/zar_tab.h>

namespace zagui
{
class TextAreaBhv final : public StdBhvBase
{
public:
  constexpr TextAreaBhv() : StdBhvBase("textarea", 0x1100003u) {}

  bool onCmd(Object *obj, int cmd, int value_type, void *data) override;
  // An element without lines gets the object's text (from markup or styles).
  void afterRecalc(Object *obj, int reason) override;

  // Replaces (or, with append, extends) the element's lines by the
  // formatted text; false without a text-area element.
  static bool setText(Object *obj, const char *text, bool append);
  // Drops the oldest lines beyond max_lines (command 13); the removed
  // source length.
  static int trimLines(Object *obj, int max_lines);
};

// The singleton that the registry and get_std_behaviour hand out.
extern TextAreaBhv textAreaBhv_obj;
} // namespace zagui
