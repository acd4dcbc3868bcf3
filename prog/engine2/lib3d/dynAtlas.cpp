// Dynamic texture atlas and its staging pages.
#include <3d/dynAtlas.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <kernel/assertion.h>
#include <startup/globals.h>

DynamicAtlasTex::DynamicAtlasTex()
{
  itemMap.max_load_factor(1.0f);
}

DynamicAtlasTex::~DynamicAtlasTex()
{
  clear();
}

void DynamicAtlasTex::clear()
{
  itemMap.clear();
  items.clear();
  items.shrink_to_fit();
  freeItems.clear();
  freeItems.shrink_to_fit();
  tex.close();
}

// With a last use in frame 10 the item still counts as fresh in frame 13 and turns stale in frame
// 14.
static bool stale(int32_t last_used, unsigned frame)
{
  return unsigned(last_used) + 3u < frame;
}

// The slot stays in items, so the indices held by itemMap remain valid; a zero key marks it free
// and makes the eviction scan pass over it. The rectangle goes back with its margins, exactly as
// addItem reserved it.
void DynamicAtlasTex::freeItem(int i)
{
  ItemData &it = items[i];
  packer.freeUsedRect(rbp::Rect{it.x - margin, it.y - margin, it.allocW + 2 * margin, it.h + 2 * margin}, true);
  auto found = itemMap.find(it.key);
  // The entry is erased only while it still points at this slot, so another item under the same
  // key keeps its mapping.
  if (found != itemMap.end() && found->second == i) itemMap.erase(found);
  it.key = 0;
  freeItems.push_back(i);
}

// Returns null when nothing fits even after eviction; an earlier item with the same key is gone by
// then. The pointer goes into items, so a later call that grows the array invalidates it.
DynamicAtlasTex::ItemData *DynamicAtlasTex::addItem(int x0, int y0, int x1, int y1, uint32_t key)
{
  const int m = margin;
  // A key names one item: the one it named before gives its space back now
  // rather than lingering unreachable until it ages out.
  if (auto had = itemMap.find(key); had != itemMap.end()) freeItem(had->second);
  // The margin is reserved on both sides: a 10x6 item with margin 1 asks for 12x8.
  const int pw = (x1 - x0) + 2 * m, ph = (y1 - y0) + 2 * m;
  auto place = [&]
  {
    return packer.Insert(pw, ph, true, rbp::GuillotineBinPack::FitBestShortSide, rbp::GuillotineBinPack::SplitMinimisingArea,
                         false);
  };
  rbp::Rect r = place();
  if (r.width == 0 || r.height == 0)
  {
    const unsigned frame = zarvo_frame_no;
    for (int i = 0; i < (int)items.size(); i++)
    {
      ItemData &it = items[i];
      if (!it.key || !stale(it.lastUsedFrame, frame)) continue;
      if (keepItem && keepItem(it.key, keepItemCtx)) continue;
      // One stale item that is large enough ends the scan and spares the rest. Otherwise all
      // evictable stale items go, since their merged space may still fit the request.
      const bool bigEnough = it.allocW + 2 * m >= pw && it.h + 2 * m >= ph;
      freeItem(i);
      if (bigEnough) break;
    }
    r = place();
    if (r.width == 0 || r.height == 0) return nullptr;
  }

  int idx;
  if (!freeItems.empty())
  {
    idx = freeItems.back();
    freeItems.pop_back();
  }
  else
  {
    // Capacity grows in steps of 16: a full array of 16 reserves 32.
    if (items.size() == items.capacity()) items.reserve((items.size() + 16) & ~size_t(15));
    items.push_back(ItemData{});
    idx = (int)items.size() - 1;
  }
  itemMap[key] = idx;

  ItemData &it = items[idx];
  it.x = uint16_t(r.x + m);
  it.y = uint16_t(r.y + m);
  it.w = uint16_t(r.width - 2 * m);
  it.allocW = it.w;
  it.h = uint16_t(r.height - 2 * m);
  it.ox = int16_t(x0);
  it.oy = int16_t(y0);
  it.user = 0;
  it.lastUsedFrame = int32_t(zarvo_frame_no);
  it.key = key;
  it.uLeft = float(it.x) * invSize.x;
  it.vTop = float(it.y) * invSize.y;
  it.uRight = float(it.x + it.w) * invSize.x;
  it.vBottom = float(it.y + it.h) * invSize.y;
  return &it;
}

// A lookup counts as a use and so postpones eviction.
DynamicAtlasTex::ItemData *DynamicAtlasTex::findItem(uint32_t key)
{
  auto found = itemMap.find(key);
  if (found == itemMap.end()) return nullptr;
  ItemData &it = items[found->second];
  it.lastUsedFrame = int32_t(zarvo_frame_no);
  return &it;
}

bool DynamicAtlasTexUpdater::createPage()
{
  ZAR_ASSERT_RETURN(sysTexCount < MAX_GEN_SYS_TEX_CNT, false);
  Page &p = pages[sysTexCount];
  p.sysTex = d3d::create_tex(nullptr, texSz.x, texSz.y, fmt | 0x10300, 1, "upd-sysTex");
  p.packer.Init(texSz.x, texSz.y, false);
  p.lastFrame = int32_t(zarvo_frame_no);
  curIdx = sysTexCount++;
  return true;
}

bool DynamicAtlasTexUpdater::tryPage(int w, int h, BaseTexture *&page_tex, int &x, int &y)
{
  Page &p = pages[curIdx];
  const rbp::Rect r = p.packer.Insert(w, h, rbp::SkylineBinPack::LevelMinWasteFit, false);
  if (r.height == 0) return false;
  p.lastFrame = int32_t(zarvo_frame_no);
  page_tex = p.sysTex;
  x = r.x;
  y = r.y;
  return true;
}

bool DynamicAtlasTexUpdater::alloc(int w, int h, BaseTexture *&page_tex, int &x, int &y)
{
  page_tex = nullptr;
  if (curIdx < 0 && !createPage()) return false;
  for (int attempt = 0; attempt < sysTexCount; attempt++)
  {
    // A page whose texture is null can still yield a rectangle, so the pointer decides success.
    if (tryPage(w, h, page_tex, x, y)) return page_tex != nullptr;
    curIdx = (curIdx + 1) % sysTexCount;
    Page &p = pages[curIdx];
    // A page last used in frame 10 is emptied from frame 13 on, and its earlier rectangles may
    // then be handed out again.
    if (!(unsigned(p.lastFrame) + 3u > zarvo_frame_no))
    {
      p.packer.Init(texSz.x, texSz.y, false);
      void *data = nullptr;
      int stride = 0;
      if (p.sysTex && static_cast<Texture *>(p.sysTex)->lockimg(&data, stride, 0, 3))
        static_cast<Texture *>(p.sysTex)->unlockimg();
    }
  }
  // createPage makes the new page current, so tryPage works on an empty one; a request larger than
  // a page still fails.
  if (sysTexCount >= MAX_GEN_SYS_TEX_CNT || !createPage()) return false;
  return tryPage(w, h, page_tex, x, y) && page_tex != nullptr;
}

void DynamicAtlasTexUpdater::releasePages()
{
  for (Page &p : pages)
  {
    if (p.sysTex) p.sysTex->destroy();
    p.sysTex = nullptr;
    p.packer.Init(1, 1, false);
  }
  // The negative index makes the next alloc create a page first.
  curIdx = -1;
  sysTexCount = 0;
}
