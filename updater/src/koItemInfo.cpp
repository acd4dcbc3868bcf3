// Item information: the one-item and several-items requests and their
// result objects.
#include "koItemInfo.h"
#include "koSessionStatus.h"

#include <iterator>

namespace
{
// The pointer is tested before it is read, so null and "" both count as missing.
bool nonEmpty(const char *text)
{
  return text && *text;
}

// Only the bytes A to Z change ('K' becomes 'k'); digits, dashes and bytes above 127 pass through
// whatever the locale is.
char lowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
} // namespace

bool koSameGuid(const std::string &a, const std::string &b)
{
  // Equal lengths also keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Duplicates collapse, but only exact ones: "AB" and "ab" stay two entries. On false the set may
// already hold the guids before the missing one, so callers must discard it.
bool koGuidSet(const char *const *guids, uint32_t count, std::set<std::string> &set)
{
  if (!guids || !count) return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    if (!nonEmpty(guids[i])) return false;
    set.insert(guids[i]);
  }
  return true;
}

// ---------------------------------------------------------------- result objects

void KoItemInfo::assign(const std::string &key, const KoParserVal &value)
{
  guid = key;
  // Cleared first because the flag is or-ed in below and one object can be filled more than once.
  flags = 0;
  // The comparison that follows is negated so that a NaN, which fails every comparison, also ends
  // up as 0.
  price = value.at("price").f();
  // Anything up to a cent is no price.
  if (!(price > 0.01f)) price = 0;
  title = value.at("title").s();
  url = value.at("url").s();
  shortDesc = value.at("short_desc").s();
  // A JSON true only: 1 or "true" do not count.
  const KoParserVal &multi = value.at("multi_purch");
  if (multi.isBool() && multi.b()) flags |= FLAG_MULTI_PURCHASE;
}

KoItemsInfo::KoItemsInfo(const KoParserVal &reply, const std::set<std::string> &requested)
{
  // Every requested spelling that matches gets its own copy: "AB" and "ab" are both filled from a
  // reply key "Ab". If two reply keys match one guid, the one visited later overwrites the
  // earlier. Members nobody asked for are dropped, and a guid without a match has no entry.
  for (const auto &[key, value] : reply.d())
    for (const std::string &guid : requested)
      if (koSameGuid(guid, key)) items[guid].assign(guid, value);
}

// The lookup is exact, so the guid must be spelled as it was requested. The item lives inside the
// map: it stays valid until the collection is freed and must not be freed by itself.
IKovala2ItemInfo *KoItemsInfo::itemInfo(const char *guid)
{
  if (!guid) return nullptr;
  auto it = items.find(guid);
  return it == items.end() ? nullptr : &it->second;
}

const char *KoItemsInfo::getGuid(uint32_t index)
{
  // An index equal to the count is already out of range; advancing to it would dereference end().
  if (index >= items.size()) return nullptr;
  auto it = items.begin();
  // Map iterators only step, so each call walks from the start in the byte order of the guids.
  std::advance(it, index);
  return it->first.c_str();
}

// ---------------------------------------------------------------- one item

KoHttp::Params ItemInfoAction::fields(const std::string &guid) const
{
  KoHttp::Params params{{"guid", guid}};
  const std::string token = session.token();
  if (!token.empty()) params["token"] = token;
  return params;
}

// Writes to info only on KOVALA2_OK; the new object then belongs to the receiver, who releases it
// with free().
Kovala2Status ItemInfoAction::parseServerAnswer(const KoBytes &body, IKovala2ItemInfo **info)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  const KoParserVal::Map &items = root.at("items").d();
  // Must precede begin() below, which has nothing to point at in an empty map.
  if (items.empty()) return KOVALA2_ERROR;
  KoItemInfo *item = new KoItemInfo();
  item->assign(items.begin()->first, items.begin()->second);
  *info = item;
  return KOVALA2_OK;
}

bool ItemInfoAction::run(const std::string &guid)
{
  handle = KoHttp::self().post(session.serviceUrl(KoSession::SVC_API, "/item_info.php"), fields(guid), this);
  return handle != nullptr;
}

Kovala2Status ItemInfoAction::runSync(const std::string &guid, IKovala2ItemInfo **info)
{
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  // When the request itself fails, the status filled in by postSync is returned and the body is
  // not parsed.
  if (!postSync(session.serviceUrl(KoSession::SVC_API, "/item_info.php"), fields(guid), body, status)) return status;
  return parseServerAnswer(body, info);
}

void ItemInfoAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  // Parsing allocates an object for the callback to take over, so without a callback nothing is
  // built.
  if (!callback) return;
  IKovala2ItemInfo *info = nullptr;
  const Kovala2Status status = parseServerAnswer(body, &info);
  report(status, info);
}

// ---------------------------------------------------------------- several items

KoHttp::Params MultiItemInfoAction::fields() const
{
  KoHttp::Params params;
  KoHttp::addArrayToUri(params, "guids", guids);
  // Always sent, empty without a login.
  params["token"] = session.token();
  return params;
}

// Unlike the one-item form, a reply without items is a success with a count of 0. Matching reads
// the stored guids, so run() or runSync() has to come first.
Kovala2Status MultiItemInfoAction::parseServerAnswer(const KoBytes &body, IKovala2ItemsInfo **info) const
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  *info = new KoItemsInfo(root.at("items"), guids);
  return KOVALA2_OK;
}

bool MultiItemInfoAction::run(const std::set<std::string> &requested)
{
  // Stored before fields() is called, which reads the member, and kept for matching the reply
  // later.
  guids = requested;
  handle = KoHttp::self().post(session.serviceUrl(KoSession::SVC_API, "/item_info.php"), fields(), this);
  return handle != nullptr;
}

Kovala2Status MultiItemInfoAction::runSync(const std::set<std::string> &requested, IKovala2ItemsInfo **info)
{
  guids = requested;
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.serviceUrl(KoSession::SVC_API, "/item_info.php"), fields(), body, status)) return status;
  return parseServerAnswer(body, info);
}

void MultiItemInfoAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  if (!callback) return;
  IKovala2ItemsInfo *info = nullptr;
  const Kovala2Status status = parseServerAnswer(body, &info);
  report(status, info);
}

// ---------------------------------------------------------------- the session's operations

Kovala2Status KoSession::getItemInfoSync(const char *guid, IKovala2ItemInfo **info)
{
  if (!nonEmpty(guid) || !info) return KOVALA2_WRONG;
  return koRunSync<ItemInfoAction>(*this, false, std::string(guid), info);
}

Kovala2Status KoSession::getItemInfoAsync(const char *guid, Kovala2AsyncCall *call)
{
  if (!nonEmpty(guid) || !call) return KOVALA2_WRONG;
  return koStartAsync<ItemInfoAction>(*this, false, call, std::string(guid));
}

Kovala2Status KoSession::getMultiItemsInfoSync(const char **guids, uint32_t count, IKovala2ItemsInfo **info)
{
  std::set<std::string> set;
  // A count of 0, a null array or one empty guid among many refuses the whole call before any
  // request is made.
  if (!info || !koGuidSet(guids, count, set)) return KOVALA2_WRONG;
  return koRunSync<MultiItemInfoAction>(*this, false, set, info);
}

Kovala2Status KoSession::getMultiItemsInfoAsync(const char **guids, uint32_t count, Kovala2AsyncCall *call)
{
  std::set<std::string> set;
  if (!call || !koGuidSet(guids, count, set)) return KOVALA2_WRONG;
  return koStartAsync<MultiItemInfoAction>(*this, false, call, set);
}
