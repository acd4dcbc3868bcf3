// Purchases: how often the user bought items, buying an item, and the
// Harcove edition's gold rate and gold purchase.
//
// A purchase is never sent twice: an item purchase has no failback at all,
// and a gold purchase goes to the failback address only when its first
// attempt provably never reached the server.
#pragma once

#include "kovala2Session.h"
#include "koParserVal.h"
#include "koSessionAction.h"

#include <map>
#include <set>
#include <string>

class KoItemPurchases final : public IKovala2ItemPurchases
{
public:
  // Every guid asked for, with the count of the reply's "items" member that
  // matches it without ASCII case (0 without one).
  KoItemPurchases(const KoParserVal &items, const std::set<std::string> &requested);

  void free() override { delete this; }
  int32_t purchaseCount(const char *guid) override;
  uint32_t getGuidsCount() override { return uint32_t(counts.size()); }
  const char *getGuid(uint32_t index) override;

private:
  ~KoItemPurchases() = default;
  std::map<std::string, int32_t> counts;
};

class PurchCountAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 2;
  static constexpr Kovala2Msg message = KOVALA2_MSG_PURCHASES_COUNT;

  PurchCountAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &guid);
  Kovala2Status runSync(const std::string &guid, int *count);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // On status 0 the count of the first member of "items" that matches guid.
  static Kovala2Status parseServerAnswer(const KoBytes &body, const std::string &guid, int &count);

private:
  KoHttp::Params fields(const std::string &guid) const;

  std::string guid;
};

class MultiPurchCountAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 14;
  static constexpr Kovala2Msg message = KOVALA2_MSG_MULTI_PURCHASES_COUNT;

  MultiPurchCountAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::set<std::string> &guids);
  Kovala2Status runSync(const std::set<std::string> &guids, IKovala2ItemPurchases **purchases);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  Kovala2Status parseServerAnswer(const KoBytes &body, IKovala2ItemPurchases **purchases) const;

private:
  KoHttp::Params fields() const;

  std::set<std::string> guids;
};

class PurchaseAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 10;
  static constexpr Kovala2Msg message = KOVALA2_MSG_BUY_ITEM;

  PurchaseAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &guid, Kovala2PaymentMethods method);
  Kovala2Status runSync(const std::string &guid, Kovala2PaymentMethods method);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // "guid", "pay" for a known method, "token".
  KoHttp::Params fields(const std::string &guid, Kovala2PaymentMethods method) const;
};

class HarcoveBuyGoldAction : public AuthFailbackAction
{
public:
  static constexpr uint32_t actionId = 29;
  static constexpr Kovala2Msg message = KOVALA2_MSG_BUY_HARCOVE_GOLD;

  HarcoveBuyGoldAction(KoSession &session, IKovala2Cb *callback);

  bool run(uint32_t amount);
  Kovala2Status runSync(uint32_t amount);

protected:
  void onAuthResponse(const std::string &url, const KoBytes &body) override;

private:
  void fill(uint32_t amount);
};

class HarcovePaymentConfAction : public AuthFailbackAction
{
public:
  static constexpr uint32_t actionId = 30;
  static constexpr Kovala2Msg message = KOVALA2_MSG_HARCOVE_GOLD_RATE;

  HarcovePaymentConfAction(KoSession &session, IKovala2Cb *callback);

  // With a rate kept from before, reports it at once and makes no request.
  bool run();
  Kovala2Status runSync(float *rate);
  // On status 0 the rate ("itc_vorns"), which the session then keeps.
  Kovala2Status parseServerAnswer(const KoBytes &body);

protected:
  void onAuthResponse(const std::string &url, const KoBytes &body) override;
};
