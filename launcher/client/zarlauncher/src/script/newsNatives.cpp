// The news feed: "get_news" fetches GUI markup over HTTPS on a pool thread
// and the reply is put into its element on the main thread, through the
// delayed-action queue.
//
// The reply comes from the network, so it is read as plain data: no file it
// names is included, the only handlers it keeps are the news page's own
// ("news_" functions), and only its items reach the page. Each reply replaces the items of the one before in its
// element; a reply to an older request that arrives after a newer one was
// shown is dropped.
#include "natives.h"

#include "../gui/guiHost.h"

#include <app.h>

#include <ioSys/dataBlock.h>
#include <ioSys/genIo.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <util/delayedActions.h>

#include "koHttp.h"

#include <stdint.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The hidden mark of the items a reply put in, so that the next one can take
// them out. A text: the GUI keeps no other kind of property.
const char *const REPLY_MARK = "newsReply";

// Main thread only: the request whose reply each element shows.
std::map<std::string, uint64_t> shown;
uint64_t last_request = 0;

bool keeps_handler(const DataBlock &b, int i)
{
  if (b.getParamType(i) != DataBlock::TYPE_STRING) return false;
  const char *fn = b.getStr(i);
  return fn && strncmp(fn, "news_", 5) == 0;
}

void strip(DataBlock &b)
{
  for (int i = b.paramCount() - 1; i >= 0; i--)
  {
    const char *name = b.getParamName(i);
    if (!name) continue;
    const bool handler = strcmp(name, "on_click") == 0 || strcmp(name, "on_change") == 0;
    // The parser keeps "@" names only for includes and comments, neither of
    // them content; a comment's text would also be written out raw.
    if ((handler && !keeps_handler(b, i)) || name[0] == '@') b.removeParam(i);
  }
  for (int i = 0; i < b.blockCount(); i++) strip(*b.getBlock(i));
}
} // namespace

bool natives::sanitize_news(const char *body, int len, DataBlock &blk)
{
  blk.reset();
  if (len <= 0) return true;
  // Includes become parameters, which strip() drops. Text BLK is parsed on
  // the main thread only.
  const bool includes = DataBlock::parseIncludesAsParams;
  DataBlock::parseIncludesAsParams = true;
  const bool ok = blk.loadText(body, len, "news");
  DataBlock::parseIncludesAsParams = includes;
  if (!ok)
  {
    blk.reset();
    return false;
  }
  strip(blk);
  // The reply's own values would land on the element it goes into: a reply
  // could rename it (so that the next one finds no element), hide it or
  // restyle it. Only its items go in.
  while (blk.paramCount()) blk.removeParam(blk.paramCount() - 1);
  for (int i = 0; i < blk.blockCount(); i++) blk.getBlock(i)->setStr(REPLY_MARK, "yes");
  return true;
}

bool natives::show_news(const char *element_id, const char *body, int len)
{
  // The GUI takes the tree made safe as it is: nothing reads the reply again.
  auto tree = std::make_shared<DataBlock>(tmpmem, DataBlock::defaultHashBucketSizeExp);
  if (!natives::sanitize_news(body, len, *tree))
  {
    ::debug("get_news: the reply for \"%s\" is no GUI markup, dropped", element_id);
    return false;
  }
  gui::setElementProperty("moreNewsLink", "display", "yes");
  gui::setElementProperty("newsSpinner", "display", "hide");
  gui::removeElementChildren(element_id, REPLY_MARK);
  gui::setElementContentTree(element_id, std::move(tree), 0);
  gui::assignNewsItemIds(element_id);
  return true;
}

namespace getNews
{
class OnNewsReady : public DelayedAction
{
public:
  OnNewsReady(const char *id, uint64_t request) : elementId(id), request(request) {}

  void perform() override
  {
    if (app::stop_evt.check()) return;
    // A newer reply is already in front: this one is stale.
    uint64_t &last = shown[elementId];
    if (request < last) return;
    if (natives::show_news(elementId.c_str(), body.data(), int(body.size()) - 1)) last = request;
  }

  std::string elementId;
  uint64_t request;
  std::vector<char> body;
};

class NewsCb final : public IHttpCallback
{
public:
  explicit NewsCb(OnNewsReady *action) : pending(action) {}

  bool onHttpStart(const std::string &) override { return !app::stop_evt.check(); }
  void onHttpResponse(const std::string &, const KoBytes &answer) override
  {
    if (!pending) return;
    pending->body.assign(answer.begin(), answer.end());
    pending->body.push_back(0);
    add_delayed_action(pending);
    pending = nullptr;
  }
  void onHttpError(const std::string &, int) override {}
  void onHttpProgress(const std::string &, int) override {}
  // The client's last call on this object.
  void onHttpEnd(const std::string &) override
  {
    delete pending;
    delete this;
  }

private:
  ~NewsCb() = default;
  OnNewsReady *pending;
};
} // namespace getNews

void natives::getNews(const char *url, const char *element_id)
{
  if (strncmp(url, "https://", 8) != 0)
  {
    ::debug("get_news: refused \"%s\": news come over https only", url);
    return;
  }
  // The queue frees actions with memfree_anywhere.
  auto *action = new (defaultmem->alloc(sizeof(getNews::OnNewsReady))) getNews::OnNewsReady(element_id, ++last_request);
  KoHttp::self().get(url, new getNews::NewsCb(action));
}
