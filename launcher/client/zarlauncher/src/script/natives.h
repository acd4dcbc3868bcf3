// The launcher's script natives: the functions behind the root-table names
// that scripts call, grouped by the file that holds them. Their signatures are
// what the dispatchers bind (nativeDispatch.h); registerNatives puts them into
// the root table in a fixed order (registerNatives.cpp), so a family changes
// its own file and never that list.
//
// Natives raise no script errors of their own: failures are results (false,
// empty texts, 0) and debug lines.
#pragma once

#include <sqplus/squirrelObject.h>
#include <util/str.h>

#include <stdint.h>
#include <string>

class DataBlock;

namespace natives
{
// Puts the standard libraries, the engine's script API and the natives into
// the root table of the current machine.
void registerNatives();

// One registration: the script name, its dispatcher and the function's
// address (the free variable's bytes).
struct Native
{
  const char *name;
  SQFUNCTION dispatch;
  void (*fn)();
};
// The registrations in their order; `count` receives their number.
const Native *native_table(int &count);

// The text that natives returning a built or copied text hand back: valid
// until the next such native runs (the dispatcher copies it at once).
extern String resultStr;
const char *set_result(const char *text);

// The debug line of a native whose family has not landed yet.
void not_available(const char *name);

// ---- application, OS, language and files (appNatives.cpp) ----
void debug(const char *text);
const char *getCurrentLanguage();
void setCurrentLanguage(const char *lang);
const char *getLocalizedText(const char *key);
void openUrl(const char *url);
const char *makeFullPath(const char *path, const char *name);
bool fileExists(const char *path);
bool saveFile(const char *path, SquirrelObject content);
bool removeFile(const char *path);
bool shellExecute(const char *program, const char *params, const char *folder, unsigned flags);
void exitApplication();
void restartApplication();
bool isJoystickActive();
void setLauncherId(const char *id);
void setGameInfoPlistPath(const char *path);
void setGameIcnsPath(const char *path);
void setGameBundlePath(const char *path);
const char *getGameInfoPlistPath();
const char *getGameIcnsPath();
const char *getGameBundlePath();
void setExecuteOnExit(const char *program, const char *args);
int getTimeDiff(bool reset);
void minimize(bool on);
bool questionMessage(const char *text, const char *caption);
void infoMessage(const char *text, const char *caption);
void errorMessage(const char *text, const char *caption);
bool isNvidia();
bool isWindowsXp();
bool isWindows64bit();
bool isWindowsSse41();
const char *getPlatform();
bool isSteamos();
// get_time_diff reads this clock (seconds; null: the system clock) and starts
// over as on its first call; for tests.
void set_time_diff_clock(int64_t (*now)());

// ---- download control and network statistics (downloadNatives.cpp) ----
void setDownloadFolder(const char *path);
const char *getDownloadFolder();
void setPacksFolder(const char *path);
const char *getPacksFolder();
void setKopPath(const char *path);
const char *getKopPath();
void addCacheFolder(const char *path);
void setProject(const char *name);
const char *getProject();
void setTag(const char *tag);
const char *getTag();
void setUseReleaseCandidate(bool on);
bool getUseReleaseCandidate();
void setCheckGameUpdate(bool on);
bool getCheckGameUpdate();
const char *getVersion();
const char *getStatus();
void setError(const char *text);
const char *getError();
int getProgress();
bool getComplete();
bool startDownloaderProject();
void checkFiles();
bool pauseDownload(bool pause);
void setSeedingOn(bool on);
const char *getLocalGameVersion();
const char *getDownSpeedP2p();
const char *getDownSpeedHttp();
const char *getDownSpeedTotal();
const char *getUpSpeedTotal();
const char *getP2pSeeds();
const char *getHttpSeeds();
const char *getSeedsTotal();
void setUtp(bool on);
void setUploadLimit(unsigned limit);
void setDownloadLimit(unsigned limit);
void setDht(bool on);
void setPeerExchange(bool on);
void setTrackerExchange(bool on);

// ---- download-folder placement (downloadFolder.cpp) ----
void determineDownloadFolder();

// ---- news (newsNatives.cpp) ----
void getNews(const char *url, const char *element_id);
// A news reply read as GUI markup without includes, its foreign handlers,
// "@" directives and values of its own dropped and its items marked as the
// reply's (empty for an empty reply). False, the tree empty, when it does not parse.
bool sanitize_news(const char *body, int len, DataBlock &blk);
// What a reply to get_news does on the main thread: made safe, it replaces
// the items of the one before in the element, shows the "more news" link
// and hides the spinner. False, the page unchanged, when it is no GUI markup.
bool show_news(const char *element_id, const char *body, int len);

// ---- video modes (videoModeNatives.cpp) ----
const char *getDefaultResolution(int min_width, int min_height);
void fillVideoModes(const char *element_id, int min_width, int min_height);
// "W x H" into its numbers; any other form gives -1 and -1.
void resolutionStrToInt(const char *mode, int &width, int &height);
// Forgets the suggested mode kept for the run; for tests.
void reset_default_resolution();
} // namespace natives
