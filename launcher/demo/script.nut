// The demo launcher's script: installs and keeps up to date the project
// "demo" in games/demo, as the headless road does from C++, and shows what
// the jobs report. config.blk's "newsUrl" names the news page (https only).

project <- "demo"
packsWanted <- ["data", "maps", "res"]
// Seconds between the jobs that look for a newer version.
recheckSeconds <- 15

idleSeconds <- 0
newsUrl <- ""

function loc(key)
{
  return get_localized_text(key)
}

function setText(id, text)
{
  local o = find_element(id)
  if (o != null) o.text = text
}

function requestPacks()
{
  local folder = get_packs_folder()
  foreach (pack in packsWanted)
    save_file(make_full_path(folder, pack + ".rq2"), "")
}

function startJob()
{
  idleSeconds = 0
  if (!start_downloader_project()) debug("demo: no project to start")
}

function showProgress()
{
  local track = find_element("progressTrack")
  local fill = find_element("progressFill")
  if (track == null || fill == null) return
  local percent = get_complete() ? 100 : get_progress()
  if (percent < 0) percent = 0
  if (percent > 100) percent = 100
  // The track's laid-out width, 1200 before its first layout.
  local size = track.getSize()
  local full = size[0] > 0 ? size[0] : 1200
  local width = full * percent / 100
  fill.width = width.tostring()
}

function showState()
{
  local error = get_error()
  if (error != "")
    setText("status", loc("demo/error") + ": " + error)
  else
    setText("status", loc("demo/status") + ": " + get_status())
  showProgress()
  setText("speeds", loc("demo/down") + " " + get_down_speed_total() + " (" + loc("demo/http") + " " + get_down_speed_http() + ")   " +
          loc("demo/up") + " " + get_up_speed_total() + "   " +
          loc("demo/seeds") + " " + get_seeds_total() + " (" + loc("demo/http") + " " + get_http_seeds() + ")")
  local version = get_local_game_version()
  setText("version", loc("demo/version") + ": " + (version != "" ? version : loc("demo/no_version")))
}

function onApplicationStart(cfg)
{
  newsUrl = cfg.getStr("newsUrl", "")
  set_download_folder("games/demo")
  set_project(project)
  requestPacks()
  // Each job ends once its files are in place; the next one is started here.
  set_seeding_on(false)
  startJob()
  if (newsUrl != "") get_news(newsUrl, "news")
  showState()
  return true
}

function scriptWorkCycle()
{
  showState()
  local idle = get_complete() || get_error() != ""
  if (!idle)
  {
    idleSeconds = 0
    return
  }
  idleSeconds++
  if (idleSeconds >= recheckSeconds) startJob()
}

function onExit(obj)
{
  exit_application()
}

function onApplicationClose()
{
  debug("demo: closing")
}
