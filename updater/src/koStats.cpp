// Game and user statistics and game data.
#include "koStats.h"
#include "koResults.h"
#include "koSessionStatus.h"

#include <cstdio>
#include <cstdlib>

namespace
{
bool nonEmpty(const char *text)
{
  return text && *text;
}

const char *actionWord(Kovala2GameStatAction action)
{
  switch (action)
  {
    case KOVALA2_STAT_INC:
      return "inc";
    case KOVALA2_STAT_DEC:
      return "dec";
    case KOVALA2_STAT_SET:
      return "set";
  }
  return nullptr;
}

bool statArgs(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count)
{
  return nonEmpty(titleId) && stats && count;
}

bool nameArgs(const char *titleId, const char **names, uint32_t count)
{
  if (!nonEmpty(titleId) || !names || !count) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!nonEmpty(names[i])) return false;
  return true;
}
} // namespace

// ---------------------------------------------------------------- the stats object

bool KoUserStats::varPresented(const char *name)
{
  return nonEmpty(name) && vars.count(name);
}

bool KoUserStats::getVar(const char *name, long *value)
{
  if (!nonEmpty(name) || !value) return false;
  auto it = vars.find(name);
  if (it == vars.end()) return false;
  *value = long(it->second);
  return true;
}

bool KoUserStats::getVars(Kovala2GameStatVar *out, uint32_t capacity)
{
  if (!out || capacity < vars.size()) return false;
  for (const auto &[name, value] : vars) *out++ = {name.c_str(), value};
  return true;
}

// ---------------------------------------------------------------- setters

bool GameStatsSetAction::fillUri(KoHttp::Params &params, const std::string &titleId, const Kovala2GameStatSet *stats,
                                 uint32_t count) const
{
  params["title_id"] = titleId;
  for (uint32_t i = 0; i < count; ++i)
  {
    const char *word = actionWord(stats[i].action);
    if (!word) return false;
    const std::string name = stats[i].name ? stats[i].name : "";
    char value[32];
    snprintf(value, sizeof(value), "%lld", (long long)stats[i].value);
    // A later record of the same name replaces the earlier one.
    params["vars[" + name + "][act]"] = word;
    params["vars[" + name + "][val]"] = value;
  }
  return true;
}

std::string GameStatsSetAction::url() const
{
  return session.serviceUrl(KoSession::SVC_STATS, "/set_game_stats.php");
}

bool UserStatsSetAction::fillUri(KoHttp::Params &params, const std::string &titleId, const Kovala2GameStatSet *stats,
                                 uint32_t count) const
{
  if (!GameStatsSetAction::fillUri(params, titleId, stats, count)) return false;
  const KoSession::Identity user = session.identity();
  // The token as with every other user operation: the service checks whose
  // counters change.
  params["token"] = user.token;
  params["user_id"] = user.userId;
  return true;
}

std::string UserStatsSetAction::url() const
{
  return session.serviceUrl(KoSession::SVC_STATS, "/set_user_stats.php");
}

Kovala2Status GameStatsSetAction::parseServerAnswer(const KoBytes &body)
{
  if (body.empty()) return KOVALA2_ERROR;
  const KoSessionStatus::RawReply raw = KoSessionStatus::fromRaw(body);
  return raw.kind == KoSessionStatus::Raw::Text ? KOVALA2_ERROR : raw.status;
}

bool GameStatsSetAction::run(const std::string &titleId, const Kovala2GameStatSet *stats, uint32_t count)
{
  KoHttp::Params params;
  if (!fillUri(params, titleId, stats, count)) return false;
  handle = KoHttp::self().post(url(), params, this);
  return handle != nullptr;
}

Kovala2Status GameStatsSetAction::runSync(const std::string &titleId, const Kovala2GameStatSet *stats, uint32_t count)
{
  KoHttp::Params params;
  if (!fillUri(params, titleId, stats, count)) return KOVALA2_WRONG;
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(url(), params, body, status)) return status;
  return parseServerAnswer(body);
}

void GameStatsSetAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  report(parseServerAnswer(body), nullptr);
}

// ---------------------------------------------------------------- reader

KoHttp::Params UserStatsGetAction::fields(const std::string &titleId, const char **names, uint32_t count) const
{
  const KoSession::Identity user = session.identity();
  KoHttp::Params params{{"title_id", titleId}, {"token", user.token}, {"user_id", user.userId}};
  KoStr::uriArray(params, "vars", names, count);
  return params;
}

Kovala2Status UserStatsGetAction::parseServerAnswer(const KoBytes &body, IKovala2UserStats **stats)
{
  const KoSessionStatus::RawReply raw = KoSessionStatus::fromRaw(body);
  if (raw.kind != KoSessionStatus::Raw::Text) return raw.status;
  std::map<std::string, int64_t> vars;
  // Every line counts, asked for or not; a value is read as far as it is a
  // number.
  for (const auto &[name, value] : KoStr::strMap(body)) vars[name] = strtoll(value.c_str(), nullptr, 10);
  *stats = new KoUserStats(std::move(vars));
  return KOVALA2_OK;
}

bool UserStatsGetAction::run(const std::string &titleId, const char **names, uint32_t count)
{
  handle =
      KoHttp::self().post(session.serviceUrl(KoSession::SVC_STATS, "/get_user_stats.php"), fields(titleId, names, count), this);
  return handle != nullptr;
}

Kovala2Status UserStatsGetAction::runSync(const std::string &titleId, const char **names, uint32_t count,
                                          IKovala2UserStats **stats)
{
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.serviceUrl(KoSession::SVC_STATS, "/get_user_stats.php"), fields(titleId, names, count), body, status))
    return status;
  return parseServerAnswer(body, stats);
}

void UserStatsGetAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  if (!callback) return;
  IKovala2UserStats *stats = nullptr;
  const Kovala2Status status = parseServerAnswer(body, &stats);
  report(status, stats);
}

// ---------------------------------------------------------------- game data

Kovala2Status GameDataGetAction::parseServerAnswer(const KoBytes &body, IKovala2Binary **data)
{
  const KoSessionStatus::RawReply raw = KoSessionStatus::fromRaw(body);
  if (raw.kind != KoSessionStatus::Raw::Text) return raw.status;
  *data = KoBinary::make(body);
  return body.empty() ? KOVALA2_ERROR : KOVALA2_OK;
}

bool GameDataGetAction::run(const std::string &titleId)
{
  handle = KoHttp::self().post(session.serviceUrl(KoSession::SVC_STATS, "/get_title_data.php"), {{"title_id", titleId}}, this);
  return handle != nullptr;
}

Kovala2Status GameDataGetAction::runSync(const std::string &titleId, IKovala2Binary **data)
{
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.serviceUrl(KoSession::SVC_STATS, "/get_title_data.php"), {{"title_id", titleId}}, body, status))
    return status;
  return parseServerAnswer(body, data);
}

void GameDataGetAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  IKovala2Binary *data = nullptr;
  const Kovala2Status status = parseServerAnswer(body, &data);
  if (callback)
    report(status, data);
  else if (data)
    data->free();
}

// ---------------------------------------------------------------- the session's operations

Kovala2Status KoSession::setGameStatsSync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count)
{
  if (!statArgs(titleId, stats, count)) return KOVALA2_WRONG;
  return koRunSync<GameStatsSetAction>(*this, false, std::string(titleId), stats, count);
}

Kovala2Status KoSession::setGameStatsAsync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count,
                                           Kovala2AsyncCall *call)
{
  if (!statArgs(titleId, stats, count) || !call) return KOVALA2_WRONG;
  return koStartAsync<GameStatsSetAction>(*this, false, call, std::string(titleId), stats, count);
}

Kovala2Status KoSession::setUserStatsSync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count)
{
  if (!statArgs(titleId, stats, count)) return KOVALA2_WRONG;
  return koRunSync<UserStatsSetAction>(*this, true, std::string(titleId), stats, count);
}

Kovala2Status KoSession::setUserStatsAsync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count,
                                           Kovala2AsyncCall *call)
{
  if (!statArgs(titleId, stats, count) || !call) return KOVALA2_WRONG;
  return koStartAsync<UserStatsSetAction>(*this, true, call, std::string(titleId), stats, count);
}

Kovala2Status KoSession::getUserStatsSync(const char *titleId, const char **names, uint32_t count, IKovala2UserStats **stats)
{
  if (!nameArgs(titleId, names, count) || !stats) return KOVALA2_WRONG;
  return koRunSync<UserStatsGetAction>(*this, true, std::string(titleId), names, count, stats);
}

Kovala2Status KoSession::getUserStatsAsync(const char *titleId, const char **names, uint32_t count, Kovala2AsyncCall *call)
{
  if (!nameArgs(titleId, names, count) || !call) return KOVALA2_WRONG;
  return koStartAsync<UserStatsGetAction>(*this, true, call, std::string(titleId), names, count);
}

Kovala2Status KoSession::getGameDataSync(const char *titleId, IKovala2Binary **data)
{
  if (!nonEmpty(titleId) || !data) return KOVALA2_WRONG;
  return koRunSync<GameDataGetAction>(*this, false, std::string(titleId), data);
}

Kovala2Status KoSession::getGameDataAsync(const char *titleId, Kovala2AsyncCall *call)
{
  if (!nonEmpty(titleId) || !call) return KOVALA2_WRONG;
  return koStartAsync<GameDataGetAction>(*this, false, call, std::string(titleId));
}
