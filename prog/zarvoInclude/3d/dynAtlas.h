// A texture handed out at run time to small images, and the staging pages
// they are drawn on first. DynamicAtlasTex keeps the free area of its
// texture in a guillotine packer and its items under 32-bit keys; an item
// not looked up for more than 3 frames is taken back when room runs out.
// DynamicAtlasTexUpdater keeps up to 3 processor-writable pages, filled by
// skyline packers and wiped once idle for 3 frames.
//
// Neither makes the atlas texture: the owner sets size, invSize and margin,
// initialises the packer and registers the texture in `tex`. Not thread-safe.
#pragma once

#include <3d/textureIDHolder.h>
#include <binPack2D/guillotineBinPack.h>
#include <binPack2D/skylineBinPack.h>
#include <math/point2.h>

#include <stdint.h>

#include <unordered_map>
#include <vector>

class BaseTexture;

class DynamicAtlasTex
{
public:
  struct ItemData
  {
    float uLeft, vTop, uRight, vBottom; // the interior, in texture coordinates
    uint16_t w, h;                      // interior size
    uint16_t x, y;                      // interior left-top corner
    int16_t ox, oy;                     // the box's own corner as the user gave it
    uint16_t user;                      // free for the user
    uint16_t allocW;                    // width as allocated (to give the space back)
    int32_t lastUsedFrame;
    uint32_t key; // 0: a free item
  };

  DynamicAtlasTex();
  ~DynamicAtlasTex();
  DynamicAtlasTex(const DynamicAtlasTex &) = delete;
  DynamicAtlasTex &operator=(const DynamicAtlasTex &) = delete;

  // Room for (x1 - x0) x (y1 - y0) plus the margin on every side, filed under
  // `key` (never 0); null when it does not fit even after evicting stale
  // items. The pointer is valid until the next addItem.
  ItemData *addItem(int x0, int y0, int x1, int y1, uint32_t key);
  // The live item of `key`, marked used in this frame.
  ItemData *findItem(uint32_t key);
  // Empties the items and the map and closes the texture (the packer is the owner's).
  void clear();
  int liveItemCount() const { return (int)itemMap.size(); }

  TextureIDHolder tex;
  std::unordered_map<uint32_t, int> itemMap;
  std::vector<ItemData> items;
  std::vector<int> freeItems;
  IPoint2 size = {1, 1};
  Point2 invSize = {1.f, 1.f};
  rbp::GuillotineBinPack packer;
  int margin = 1;
  // When set, a stale item it answers true for is kept (its owner still shows it).
  bool (*keepItem)(uint32_t key, void *ctx) = nullptr;
  void *keepItemCtx = nullptr;

private:
  void freeItem(int i);
};

class DynamicAtlasTexUpdater
{
public:
  enum
  {
    MAX_GEN_SYS_TEX_CNT = 3
  };
  struct Page
  {
    rbp::SkylineBinPack packer;
    int32_t lastFrame = 0;
    BaseTexture *sysTex = nullptr;
  };

  // Room of w x h on a page: the page's texture and the corner; false when
  // every page is full and none has been idle for 3 frames.
  bool alloc(int w, int h, BaseTexture *&page_tex, int &x, int &y);
  // Destroys every page texture and resets its packer to 1 x 1.
  void releasePages();

  Page pages[MAX_GEN_SYS_TEX_CNT];
  int curIdx = -1;
  int sysTexCount = 0;
  IPoint2 texSz = {1, 1};
  int fmt = 0x12000000;
  int bytesPerPixel = 1;

private:
  bool createPage();
  bool tryPage(int w, int h, BaseTexture *&page_tex, int &x, int &y);
};
