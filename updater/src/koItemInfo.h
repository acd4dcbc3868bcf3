// Item information of the store: what an item is (title, page, short
// description, price, whether it may be bought again), for one guid or
// several in one request to the API service's "/item_info.php".
#pragma once

#include "kovala2Session.h"
#include "koParserVal.h"
#include "koSessionAction.h"

#include <map>
#include <set>
#include <string>

class KoItemInfo final : public IKovala2ItemInfo
{
public:
  static constexpr uint32_t FLAG_MULTI_PURCHASE = 1;

  KoItemInfo() = default;

  const char *getGuid() override { return guid.c_str(); }
  const char *getTitle() override { return title.c_str(); }
  const char *getUrl() override { return url.c_str(); }
  const char *getShortDesc() override { return shortDesc.c_str(); }
  float getPrice() override { return price; }
  uint32_t getFlags() override { return flags; }
  // Only for an object handed out on its own; a collection's items go with it.
  void free() override { delete this; }

  // Fills the object from one member of a reply's "items".
  void assign(const std::string &key, const KoParserVal &value);

private:
  std::string guid;
  std::string title;
  std::string url;
  std::string shortDesc;
  float price = 0;
  uint32_t flags = 0;
};

class KoItemsInfo final : public IKovala2ItemsInfo
{
public:
  // The reply's "items" matched against the guids asked for, without ASCII
  // case; each item is kept under the guid as it was asked.
  KoItemsInfo(const KoParserVal &items, const std::set<std::string> &requested);

  void free() override { delete this; }
  IKovala2ItemInfo *itemInfo(const char *guid) override;
  uint32_t getGuidsCount() override { return uint32_t(items.size()); }
  const char *getGuid(uint32_t index) override;

private:
  ~KoItemsInfo() = default;
  std::map<std::string, KoItemInfo> items;
};

class ItemInfoAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 12;
  static constexpr Kovala2Msg message = KOVALA2_MSG_ITEM_INFO;

  ItemInfoAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &guid);
  Kovala2Status runSync(const std::string &guid, IKovala2ItemInfo **info);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // The first member of "items" in key order, under its own key.
  static Kovala2Status parseServerAnswer(const KoBytes &body, IKovala2ItemInfo **info);

private:
  KoHttp::Params fields(const std::string &guid) const;
};

class MultiItemInfoAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 13;
  static constexpr Kovala2Msg message = KOVALA2_MSG_MULTI_ITEMS_INFO;

  MultiItemInfoAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::set<std::string> &guids);
  Kovala2Status runSync(const std::set<std::string> &guids, IKovala2ItemsInfo **info);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  Kovala2Status parseServerAnswer(const KoBytes &body, IKovala2ItemsInfo **info) const;

private:
  KoHttp::Params fields() const;

  std::set<std::string> guids;
};

// Whether two guids are the same apart from ASCII case.
bool koSameGuid(const std::string &a, const std::string &b);
// The guids of a call, each once in byte order; false for a missing one.
bool koGuidSet(const char *const *guids, uint32_t count, std::set<std::string> &set);
