// The news feed: "get_news" fetches GUI markup over HTTPS on a pool thread
// and the reply is put into its element on the main thread, through the
// delayed-action queue.
//
// The reply comes from the network, so it is read as plain data: no file it
// names is included, and the only handlers it keeps are the news page's own
// ("news_" functions). Each reply replaces the items of the one before in its
// element; a reply to an older request that arrives after a newer one was
// shown is dropped.
#include "natives.h"

#include <app.h>
#include <guiState.h>

#include <ioSys/dataBlock.h>
#include <ioSys/genIo.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <util/delayedActions.h>

#include "koHttp.h"

#include <stdint.h>
#include <string.h>

#include <map>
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
    if ((handler && !keeps_handler(b, i)) || strcmp(name, "@include") == 0) b.removeParam(i);
  }
  for (int i = 0; i < b.blockCount(); i++) strip(*b.getBlock(i));
}

// The text writer hands over a character or two at a time: appending to a
// string with room for the whole text keeps that cheap.
class TextOut final : public IGenSave
{
public:
  explicit TextOut(std::string &text) : text(text) {}
  void write(const void *ptr, int size) override
  {
    if (size == 1)
      text.push_back(*(const char *)ptr);
    else if (size > 0)
      text.append((const char *)ptr, size_t(size));
  }
  int tell() override { return int(text.size()); }
  void seekto(int) override { throw SaveException("no seek in news text", tell()); }
  void seektoend(int) override {}
  const char *getTargetName() override { return "news"; }
  void beginBlock() override { throw SaveException("no blocks in news text", tell()); }
  void beginTaggedBlock(int) override { throw SaveException("no blocks in news text", tell()); }
  void endBlock() override { throw SaveException("no blocks in news text", tell()); }
  int getBlockLevel() override { return 0; }
  void flush() override {}

private:
  std::string &text;
};
} // namespace

bool natives::sanitize_news(const char *body, int len, std::string &markup)
{
  markup.clear();
  if (len <= 0) return true;
  DataBlock blk(tmpmem, DataBlock::defaultHashBucketSizeExp);
  // Includes become parameters, which strip() drops. Text BLK is parsed on
  // the main thread only.
  const bool includes = DataBlock::parseIncludesAsParams;
  DataBlock::parseIncludesAsParams = true;
  const bool ok = blk.loadText(body, len, "news");
  DataBlock::parseIncludesAsParams = includes;
  if (!ok) return false;
  strip(blk);
  for (int i = 0; i < blk.blockCount(); i++) blk.getBlock(i)->setStr(REPLY_MARK, "yes");
  // The saved form is about the reply's size.
  markup.reserve(size_t(len) + size_t(len) / 4 + 4096);
  TextOut out(markup);
  if (!blk.saveToTextStream(out))
  {
    markup.clear();
    return false;
  }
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
    std::string markup;
    if (!natives::sanitize_news(body.data(), int(body.size()) - 1, markup))
    {
      debug("get_news: the reply for \"%s\" is no GUI markup, dropped", elementId.c_str());
      return;
    }
    last = request;
    gui::setElementProperty("moreNewsLink", "display", "yes");
    gui::setElementProperty("newsSpinner", "display", "hide");
    gui::removeElementChildren(elementId.c_str(), REPLY_MARK);
    gui::setElementContent(elementId.c_str(), markup.c_str(), 0);
    gui::assignNewsItemIds(elementId.c_str());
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
