// Purchase counts, item purchases and the Harcove gold operations.
#include "koPurchase.h"
#include "koItemInfo.h"
#include "koSessionStatus.h"

#include <cstdio>
#include <iterator>

namespace
{
bool nonEmpty(const char *text)
{
  return text && *text;
}
} // namespace

// ---------------------------------------------------------------- purchase counts

KoItemPurchases::KoItemPurchases(const KoParserVal &items, const std::set<std::string> &requested)
{
  for (const std::string &guid : requested) counts[guid] = 0;
  for (const auto &[key, value] : items.d())
    for (const std::string &guid : requested)
      if (koSameGuid(guid, key)) counts[guid] = int32_t(value.i());
}

int32_t KoItemPurchases::purchaseCount(const char *guid)
{
  if (!guid) return 0;
  auto it = counts.find(guid);
  return it == counts.end() ? 0 : it->second;
}

const char *KoItemPurchases::getGuid(uint32_t index)
{
  if (index >= counts.size()) return nullptr;
  auto it = counts.begin();
  std::advance(it, index);
  return it->first.c_str();
}

KoHttp::Params PurchCountAction::fields(const std::string &guid) const
{
  return {{"guid", guid}, {"token", session.token()}};
}

Kovala2Status PurchCountAction::parseServerAnswer(const KoBytes &body, const std::string &guid, int &count)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  count = 0;
  for (const auto &[key, value] : root.at("items").d())
    if (koSameGuid(guid, key))
    {
      count = int32_t(value.i());
      break;
    }
  return KOVALA2_OK;
}

bool PurchCountAction::run(const std::string &itemGuid)
{
  guid = itemGuid;
  handle = KoHttp::self().post(session.serviceUrl(KoSession::SVC_PURCHASE, "/check_purchase.php"), fields(guid), this);
  return handle != nullptr;
}

Kovala2Status PurchCountAction::runSync(const std::string &itemGuid, int *count)
{
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.serviceUrl(KoSession::SVC_PURCHASE, "/check_purchase.php"), fields(itemGuid), body, status))
    return status;
  int value = 0;
  status = parseServerAnswer(body, itemGuid, value);
  if (status == KOVALA2_OK) *count = value;
  return status;
}

void PurchCountAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  // Valid only during the report; 0 unless the reply said OK.
  int count = 0;
  const Kovala2Status status = parseServerAnswer(body, guid, count);
  if (status != KOVALA2_OK) count = 0;
  report(status, &count);
}

KoHttp::Params MultiPurchCountAction::fields() const
{
  KoHttp::Params params;
  KoHttp::addArrayToUri(params, "guids", guids);
  params["token"] = session.token();
  return params;
}

Kovala2Status MultiPurchCountAction::parseServerAnswer(const KoBytes &body, IKovala2ItemPurchases **purchases) const
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  *purchases = new KoItemPurchases(root.at("items"), guids);
  return KOVALA2_OK;
}

bool MultiPurchCountAction::run(const std::set<std::string> &requested)
{
  guids = requested;
  handle = KoHttp::self().post(session.serviceUrl(KoSession::SVC_PURCHASE, "/check_purchase.php"), fields(), this);
  return handle != nullptr;
}

Kovala2Status MultiPurchCountAction::runSync(const std::set<std::string> &requested, IKovala2ItemPurchases **purchases)
{
  guids = requested;
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.serviceUrl(KoSession::SVC_PURCHASE, "/check_purchase.php"), fields(), body, status)) return status;
  return parseServerAnswer(body, purchases);
}

void MultiPurchCountAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  if (!callback) return;
  IKovala2ItemPurchases *purchases = nullptr;
  const Kovala2Status status = parseServerAnswer(body, &purchases);
  report(status, purchases);
}

// ---------------------------------------------------------------- item purchase

KoHttp::Params PurchaseAction::fields(const std::string &guid, Kovala2PaymentMethods method) const
{
  KoHttp::Params params{{"guid", guid}, {"token", session.token()}};
  if (method == KOVALA2_PAY_QIWI)
    params["pay"] = "qiwi";
  else if (method == KOVALA2_PAY_YAM)
    params["pay"] = "yam";
  return params;
}

bool PurchaseAction::run(const std::string &guid, Kovala2PaymentMethods method)
{
  handle = KoHttp::self().post(session.serviceUrl(KoSession::SVC_API, "/item_purchase.php"), fields(guid, method), this);
  return handle != nullptr;
}

Kovala2Status PurchaseAction::runSync(const std::string &guid, Kovala2PaymentMethods method)
{
  // One attempt only: a purchase whose answer was lost may have been made.
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.serviceUrl(KoSession::SVC_API, "/item_purchase.php"), fields(guid, method), body, status)) return status;
  KoParserVal root;
  return KoSessionStatus::fromJson(body, root);
}

void PurchaseAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  KoParserVal root;
  report(KoSessionStatus::fromJson(body, root), nullptr);
}

// ---------------------------------------------------------------- Harcove gold

HarcoveBuyGoldAction::HarcoveBuyGoldAction(KoSession &session, IKovala2Cb *callback)
    : AuthFailbackAction(session, callback, actionId, message)
{
  repeatable = false;
}

void HarcoveBuyGoldAction::fill(uint32_t amount)
{
  path = "/purchase_gold.php";
  char gold[16];
  snprintf(gold, sizeof(gold), "%u", unsigned(amount));
  fields["gold"] = gold;
  fields["token"] = session.token();
}

bool HarcoveBuyGoldAction::run(uint32_t amount)
{
  fill(amount);
  return send(session.endpoint(KoSession::EP_HARCOVE_PURCHASE_GOLD));
}

Kovala2Status HarcoveBuyGoldAction::runSync(uint32_t amount)
{
  fill(amount);
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!sendSync(session.endpoint(KoSession::EP_HARCOVE_PURCHASE_GOLD), body, status)) return status;
  KoParserVal root;
  return KoSessionStatus::fromJson(body, root);
}

void HarcoveBuyGoldAction::onAuthResponse(const std::string &, const KoBytes &body)
{
  KoParserVal root;
  report(KoSessionStatus::fromJson(body, root), nullptr);
}

HarcovePaymentConfAction::HarcovePaymentConfAction(KoSession &session, IKovala2Cb *callback)
    : AuthFailbackAction(session, callback, actionId, message)
{
  path = "/payment_conf.php";
  get = true;
}

Kovala2Status HarcovePaymentConfAction::parseServerAnswer(const KoBytes &body)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status == KOVALA2_OK) session.onHarcovePaymentConf(root.at("itc_vorns").f());
  return status;
}

bool HarcovePaymentConfAction::run()
{
  // A rate of 0 or below is none: the next call asks again.
  if (session.harcoveGoldRate() > 0)
  {
    report(KOVALA2_OK, session.harcoveGoldRateField());
    delete this;
    return true;
  }
  return send(session.endpoint(KoSession::EP_HARCOVE_PAYMENT_CONF));
}

Kovala2Status HarcovePaymentConfAction::runSync(float *rate)
{
  if (session.harcoveGoldRate() > 0)
  {
    *rate = session.harcoveGoldRate();
    return KOVALA2_OK;
  }
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!sendSync(session.endpoint(KoSession::EP_HARCOVE_PAYMENT_CONF), body, status)) return status;
  status = parseServerAnswer(body);
  if (status == KOVALA2_OK) *rate = session.harcoveGoldRate();
  return status;
}

void HarcovePaymentConfAction::onAuthResponse(const std::string &, const KoBytes &body)
{
  const Kovala2Status status = parseServerAnswer(body);
  report(status, session.harcoveGoldRateField());
}

// ---------------------------------------------------------------- the session's operations

Kovala2Status KoSession::getPurchasesCountSync(const char *guid, int *count)
{
  if (!nonEmpty(guid) || !count) return KOVALA2_WRONG;
  return koRunSync<PurchCountAction>(*this, true, std::string(guid), count);
}

Kovala2Status KoSession::getPurchasesCountAsync(const char *guid, Kovala2AsyncCall *call)
{
  if (!nonEmpty(guid) || !call) return KOVALA2_WRONG;
  return koStartAsync<PurchCountAction>(*this, true, call, std::string(guid));
}

Kovala2Status KoSession::getMultiPurchasesCountSync(const char **guids, uint32_t count, IKovala2ItemPurchases **purchases)
{
  std::set<std::string> set;
  if (!purchases || !koGuidSet(guids, count, set)) return KOVALA2_WRONG;
  return koRunSync<MultiPurchCountAction>(*this, true, set, purchases);
}

Kovala2Status KoSession::getMultiPurchasesCountAsync(const char **guids, uint32_t count, Kovala2AsyncCall *call)
{
  std::set<std::string> set;
  if (!call || !koGuidSet(guids, count, set)) return KOVALA2_WRONG;
  return koStartAsync<MultiPurchCountAction>(*this, true, call, set);
}

Kovala2Status KoSession::buyItemSync(const char *guid, Kovala2PaymentMethods method)
{
  if (!nonEmpty(guid)) return KOVALA2_WRONG;
  return koRunSync<PurchaseAction>(*this, true, std::string(guid), method);
}

Kovala2Status KoSession::buyItemAsync(const char *guid, Kovala2PaymentMethods method, Kovala2AsyncCall *call)
{
  if (!nonEmpty(guid) || !call) return KOVALA2_WRONG;
  return koStartAsync<PurchaseAction>(*this, true, call, std::string(guid), method);
}

Kovala2Status KoSession::buyHarcoveGoldSync(uint32_t amount)
{
  if (!amount) return KOVALA2_WRONG;
  return koRunSync<HarcoveBuyGoldAction>(*this, true, amount);
}

Kovala2Status KoSession::buyHarcoveGoldAsync(uint32_t amount, Kovala2AsyncCall *call)
{
  if (!amount || !call) return KOVALA2_WRONG;
  return koStartAsync<HarcoveBuyGoldAction>(*this, true, call, amount);
}

Kovala2Status KoSession::getHarcoveGoldRateSync(float *rate)
{
  if (!rate) return KOVALA2_WRONG;
  return koRunSync<HarcovePaymentConfAction>(*this, false, rate);
}

Kovala2Status KoSession::getHarcoveGoldRateAsync(Kovala2AsyncCall *call)
{
  if (!call) return KOVALA2_WRONG;
  return koStartAsync<HarcovePaymentConfAction>(*this, false, call);
}
