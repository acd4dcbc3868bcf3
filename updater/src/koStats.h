// Game and user statistics (named 64-bit counters per title) and game data
// (a title's opaque data block), on the statistics service. The replies are
// plain text: a status word, name=value lines, or the data itself.
#pragma once

#include "kovala2Session.h"
#include "koSessionAction.h"

#include <map>
#include <string>

class KoUserStats final : public IKovala2UserStats
{
public:
  explicit KoUserStats(std::map<std::string, int64_t> vars) : vars(std::move(vars)) {}

  void free() override { delete this; }
  bool varPresented(const char *name) override;
  bool getVar(const char *name, long *value) override;
  uint32_t count() override { return uint32_t(vars.size()); }
  bool getVars(Kovala2GameStatVar *out, uint32_t capacity) override;

private:
  ~KoUserStats() = default;
  std::map<std::string, int64_t> vars;
};

class GameStatsSetAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 3;
  static constexpr Kovala2Msg message = KOVALA2_MSG_SET_GAME_STATS;

  GameStatsSetAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  // Both false without a request for an action code other than inc, dec, set.
  bool run(const std::string &titleId, const Kovala2GameStatSet *stats, uint32_t count);
  Kovala2Status runSync(const std::string &titleId, const Kovala2GameStatSet *stats, uint32_t count);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // A setter's reply: a status word at its start, anything else 65535.
  static Kovala2Status parseServerAnswer(const KoBytes &body);

protected:
  GameStatsSetAction(KoSession &session, IKovala2Cb *callback, uint32_t id, Kovala2Msg msg)
      : AsyncHttpAction(session, callback, id, msg)
  {
  }
  virtual bool fillUri(KoHttp::Params &params, const std::string &titleId, const Kovala2GameStatSet *stats, uint32_t count) const;
  virtual std::string url() const;
};

class UserStatsSetAction : public GameStatsSetAction
{
public:
  static constexpr uint32_t actionId = 4;
  static constexpr Kovala2Msg message = KOVALA2_MSG_SET_USER_STATS;

  UserStatsSetAction(KoSession &session, IKovala2Cb *callback) : GameStatsSetAction(session, callback, actionId, message) {}

protected:
  // The game's fields and the user's id and token.
  bool fillUri(KoHttp::Params &params, const std::string &titleId, const Kovala2GameStatSet *stats,
               uint32_t count) const override;
  std::string url() const override;
};

class UserStatsGetAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 5;
  static constexpr Kovala2Msg message = KOVALA2_MSG_GET_USER_STATS;

  UserStatsGetAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &titleId, const char **names, uint32_t count);
  Kovala2Status runSync(const std::string &titleId, const char **names, uint32_t count, IKovala2UserStats **stats);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // A status word at its start, or name=value lines (an empty body: none).
  static Kovala2Status parseServerAnswer(const KoBytes &body, IKovala2UserStats **stats);

private:
  KoHttp::Params fields(const std::string &titleId, const char **names, uint32_t count) const;
};

class GameDataGetAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 6;
  static constexpr Kovala2Msg message = KOVALA2_MSG_GAME_DATA;

  GameDataGetAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &titleId);
  Kovala2Status runSync(const std::string &titleId, IKovala2Binary **data);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // A status word at its start (data untouched), else the body itself; an
  // empty body writes null and gives 65535.
  static Kovala2Status parseServerAnswer(const KoBytes &body, IKovala2Binary **data);
};
