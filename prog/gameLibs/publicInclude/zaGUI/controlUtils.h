// Driving GUI controls without knowing their behaviours: each request becomes
// a behaviour command (IBehaviour::onCmd), and a few fall back to the
// object's properties when no behaviour takes it. The same commands are how
// behaviours talk to each other and how layout asks for scroll sizes. Beside
// them: table building, the text-holding object, enabled and visible state,
// colour texts and UTF-8 stepping. Main thread only.
#pragma once

#include <math/point2.h>

#include <stdint.h>
#include <wchar.h>

namespace zagui
{
class Object;

// Command codes of IBehaviour::onCmd (value types: 1 int, 2 text, 3 bool).
enum
{
  BHVCMD_SET_VALUE = 0,
  BHVCMD_GET_VALUE = 1,
  BHVCMD_ADD_VALUE = 2,
  BHVCMD_GET_CHILDREN_COUNT = 3,
  BHVCMD_GET_CHILD = 4,
  BHVCMD_SET_SCROLL_POS_X = 6,
  BHVCMD_SET_SCROLL_POS_Y = 7,
  BHVCMD_GET_SCROLL_POS_X = 8,
  BHVCMD_GET_SCROLL_POS_Y = 9,
  BHVCMD_GET_SCROLL_AREA_X = 10,
  BHVCMD_GET_SCROLL_AREA_Y = 11,
  BHVCMD_GET_SCROLL_BOX_X = 12,
  BHVCMD_GET_SCROLL_BOX_Y = 13,
  BHVCMD_GET_SCROLL_CONT_OFFSET = 14,
  BHVCMD_GET_VERT_SCROLL_SIZE = 15,
  BHVCMD_SCROLL_TO_VIEW = 16,
  BHVCMD_SCROLL_TO_VIEW_SOFT = 17,
  BHVCMD_SCROLL_TO_COORD = 18,
  BHVCMD_SET_VALUE_NOSCROLL = 22,
  BHVCMD_GET_CLONED = 23,
  BHVCMD_CHILD_LAYOUT = 0x40000,
  BHVCMD_HIT_AREA = 0x40000000,
};

enum
{
  CMDTYPE_ANY = 0,
  CMDTYPE_INT = 1,
  CMDTYPE_STR = 2,
  CMDTYPE_BOOL = 3,
};

struct ScrollToViewData
{
  IPoint2 pos, size;
  bool horz, vert;
};

void set_value_int(Object *obj, int value);
void set_value_bool(Object *obj, bool value);
void set_value_str(Object *obj, const char *text);
void set_value_str_noscroll(Object *obj, const char *text);
void add_value_str(Object *obj, const char *text);
bool set_value_raw(Object *obj, int value_type, void *data);

bool get_value_int(Object *obj, int &out);
bool get_value_bool(Object *obj, bool &out);
bool get_value_str(Object *obj, const char *&out);
bool get_value_raw(Object *obj, int value_type, void *out);

bool set_scroll_pos_x(Object *obj, int pos);
bool set_scroll_pos_y(Object *obj, int pos);
void reset_scroll_view(Object *obj);
int get_scroll_pos_x(Object *obj);
int get_scroll_pos_y(Object *obj);
int get_scroll_area_x(Object *obj);
int get_scroll_area_y(Object *obj);
int get_scroll_box_x(Object *obj);
int get_scroll_box_y(Object *obj);
int get_scroll_cont_area_offset(Object *obj);
int get_vertical_scroll_size(Object *obj, bool flag);

// Brings obj into view in its nearest scrolling ancestor, or in every one
// up the tree when up_the_tree is set.
void scroll_to_view(Object *obj, bool flag, bool up_the_tree);
bool scroll_to_view(Object *container, Object *child, bool flag);
bool scroll_to_view_coord(Object *container, ScrollToViewData &data);

namespace table
{
int add_lines(Object *table, int n);
int calc_line_count(Object *table);
int calc_column_count(Object *table);
int column_supplement(Object *table);
int add_columns(Object *table, int n);
Object *get_cell(Object *table, int row, int col);
int clear(Object *table);
} // namespace table

Object *get_text_object(Object *obj);
const char *get_text(Object *obj);
bool set_text(Object *obj, const char *text, bool search_child);

bool get_visible(Object *obj, bool also_display);
void set_enable(Object *obj, bool enabled);

// false: AARRGGBB (the default); true: RRGGBBAA.
void set_color_format(bool rrggbbaa);
bool get_color_format();
uint32_t string_to_color(const char *text, int *digits = nullptr);

int getNextCharOfs(const char *text);
int getPrevCharOfs(const char *text, int count);
// The character as text in the renderer's text mode; 0 for control
// characters and what does not convert.
int convertWcharToSymbol(wchar_t c, char *buf, int buffer_sz);
} // namespace zagui
