// What the litehtml peers share: a document container with fixed font
// metrics (8 pixels a character) on a screen of w x h that loads no images
// and draws nothing; a peer that draws overrides the drawing calls.
#pragma once

#include <litehtml/litehtml.h>

#include <string.h>

namespace benchenv
{
// Fixed metrics, no drawing, no images: what styling the document needs.
struct QuietContainer : litehtml::document_container
{
  // Both `get_client_rect` and `get_media_features` report this size, so layout and media queries
  // agree. Set it before the document is created, as `BM_ReFrame_litehtml` does with its 1280 x
  // 4000 target.
  int w = 1280, h = 720;

  // Every face, size and weight gets the same handle 1, so a drawing call cannot tell fonts apart
  // by it and `delete_font` has nothing to free. The metrics come from the size by integer
  // division: size 16 gives ascent 12, descent 4, height 16 and x-height 8.
  litehtml::uint_ptr create_font(const litehtml::tchar_t *, int size, int, litehtml::font_style, unsigned int,
                                 litehtml::font_metrics *fm) override
  {
    if (fm)
    {
      fm->ascent = size * 3 / 4;
      fm->descent = size / 4;
      fm->height = size;
      fm->x_height = size / 2;
      fm->draw_spaces = false;
    }
    return 1;
  }
  void delete_font(litehtml::uint_ptr) override {}
  // Counts bytes, not characters: "Text" is 32 wide, and a two-byte UTF-8 letter takes 16. A peer
  // that draws has to advance 8 a byte too, or its glyphs leave the boxes laid out here.
  int text_width(const litehtml::tchar_t *text, litehtml::uint_ptr) override { return 8 * (int)strlen(text); }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t *, litehtml::uint_ptr, litehtml::web_color,
                 const litehtml::position &) override
  {
  }
  // 4/3 is 96 pixels over 72 points to the inch, in step with the resolution of 96 in
  // `get_media_features`. The division truncates: 12 pt gives 16, 10 pt gives 13.
  int pt_to_px(int pt) const override { return pt * 4 / 3; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t *get_default_font_name() const override { return "sans"; }
  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker &) override {}
  void load_image(const litehtml::tchar_t *, const litehtml::tchar_t *, bool) override {}
  // With no natural size, a picture takes up room only if the style sheet sizes it, unless a
  // derived container overrides this.
  void get_image_size(const litehtml::tchar_t *, const litehtml::tchar_t *, litehtml::size &sz) override
  {
    sz.width = sz.height = 0;
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint &) override {}
  void draw_borders(litehtml::uint_ptr, const litehtml::borders &, const litehtml::position &, bool) override {}
  void set_caption(const litehtml::tchar_t *) override {}
  void set_base_url(const litehtml::tchar_t *) override {}
  void link(const std::shared_ptr<litehtml::document> &, const litehtml::element::ptr &) override {}
  void on_anchor_click(const litehtml::tchar_t *, const litehtml::element::ptr &) override {}
  void set_cursor(const litehtml::tchar_t *) override {}
  void transform_text(litehtml::tstring &, litehtml::text_transform) override {}
  void import_css(litehtml::tstring &, const litehtml::tstring &, litehtml::tstring &) override {}
  void set_clip(const litehtml::position &, const litehtml::border_radiuses &, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position &client) const override { client = litehtml::position(0, 0, w, h); }
  // Null leaves litehtml to build its own element for the tag.
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *, const litehtml::string_map &,
                                                    const std::shared_ptr<litehtml::document> &) override
  {
    return nullptr;
  }
  void get_media_features(litehtml::media_features &media) const override
  {
    media.type = litehtml::media_type_screen;
    // Viewport and device get the same size, so `width` and `device-width` queries give the same
    // answer.
    media.width = media.device_width = w;
    media.height = media.device_height = h;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring &language, litehtml::tstring &culture) const override
  {
    language = "en";
    culture.clear();
  }
};
} // namespace benchenv
