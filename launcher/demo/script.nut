// The demo launcher's script: installs and keeps up to date the project
// "demo" in games/demo, as the headless road does from C++, shows what the
// jobs report, and answers the screen's controls. config.blk's "newsUrl"
// names the news page (https only), "newsLinkUrl" the page its link opens
// (the news page itself when absent), "playProgram" and "playArgs" the
// game's program and its arguments that Play starts as the launcher exits.

project <- "demo"
packsWanted <- ["data", "maps", "res"]
// Seconds between the jobs that look for a newer version.
recheckSeconds <- 15

idleSeconds <- 0
newsUrl <- ""
newsLinkUrl <- ""
playProgram <- ""
playArgs <- ""
paused <- false
// The download's progress at its first sample, and when that was (seconds
// of get_time_diff), for the ETA; -1 while no download is measured.
etaFromProgress <- -1
etaFromTime <- 0
// What the controls showed last: a change restyles only what changed.
shownEnabled <- {}

function loc(key)
{
  return get_localized_text(key)
}

function setText(id, text)
{
  local o = find_element(id)
  if (o != null && o.text != text) o.text = text
}

function setEnabled(id, on)
{
  if (id in shownEnabled && shownEnabled[id] == on) return
  local o = find_element(id)
  if (o == null) return
  o.enable(on)
  shownEnabled[id] <- on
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
  paused = false
  etaFromProgress = -1
  if (!start_downloader_project()) debug("demo: no project to start")
}

// A job is at work: started, neither done nor failed.
function jobRunning()
{
  return !get_complete() && get_error() == ""
}

function downloading()
{
  return jobRunning() && get_status() == loc("kovala/downloading")
}

// The natives' speed texts ("0", "512B/s", "0.6KB/s", "2.0MB/s", in units
// of 1024) in MiB/s with one decimal, as the road's console line shows them.
function mibPerSecond(text)
{
  local bytes = 0.0
  local at = -1
  if ((at = text.find("MB/s")) != null) bytes = text.slice(0, at).tofloat() * 1048576
  else if ((at = text.find("KB/s")) != null) bytes = text.slice(0, at).tofloat() * 1024
  else if ((at = text.find("B/s")) != null) bytes = text.slice(0, at).tofloat()
  local tenths = (bytes * 10 / 1048576 + 0.5).tointeger()
  return (tenths / 10) + "." + (tenths % 10) + " MiB/s"
}

function twoDigits(n)
{
  return n < 10 ? "0" + n : "" + n
}

// Seconds left of the running download from its progress so far; "∞" until
// it moves.
function etaText(percent)
{
  if (!downloading() || paused)
  {
    etaFromProgress = -1
    return "∞"
  }
  local now = get_time_diff(false)
  if (etaFromProgress < 0 || percent < etaFromProgress)
  {
    etaFromProgress = percent
    etaFromTime = now
  }
  local gained = percent - etaFromProgress
  local spent = now - etaFromTime
  if (gained <= 0 || spent <= 0) return "∞"
  local left = (spent * (100 - percent) / gained).tointeger()
  return (left / 60) + ":" + twoDigits(left % 60)
}

function showProgress(percent)
{
  local track = find_element("progressTrack")
  local fill = find_element("progressFill")
  if (track == null || fill == null) return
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
  else if (paused)
    setText("status", loc("demo/status") + ": " + loc("demo/paused"))
  else
    setText("status", loc("demo/status") + ": " + get_status())
  local percent = get_complete() ? 100 : get_progress()
  if (percent < 0) percent = 0
  if (percent > 100) percent = 100
  showProgress(percent)
  setText("speeds", loc("demo/down") + " " + mibPerSecond(get_down_speed_total()) + " (" + loc("demo/http") + " " +
          mibPerSecond(get_down_speed_http()) + ", " + loc("demo/p2p") + " " + mibPerSecond(get_down_speed_p2p()) + ")   " +
          loc("demo/up") + " " + mibPerSecond(get_up_speed_total()) + "   " + loc("demo/seeds") + " " + get_seeds_total() +
          " (" + loc("demo/http") + " " + get_http_seeds() + ", " + loc("demo/p2p") + " " + get_p2p_seeds() + ")   " +
          loc("demo/eta") + ": " + etaText(percent))
  local version = get_local_game_version()
  setText("version", loc("demo/version") + ": " + (version != "" ? version : loc("demo/no_version")))

  // What can act now: Play once a version is installed and no job is at
  // work, Pause while downloading (Resume while paused), Check files once
  // installed.
  local running = jobRunning()
  setEnabled("play", version != "" && !running)
  setEnabled("check", version != "")
  setEnabled("pause", paused || downloading())
  setText("pause", loc(paused ? "demo/resume" : "demo/pause"))
}

function onApplicationStart(cfg)
{
  newsUrl = cfg.getStr("newsUrl", "")
  newsLinkUrl = cfg.getStr("newsLinkUrl", newsUrl)
  playProgram = cfg.getStr("playProgram", "")
  playArgs = cfg.getStr("playArgs", "")
  set_download_folder("games/demo")
  set_project(project)
  requestPacks()
  // Each job ends once its files are in place; the next one is started here.
  set_seeding_on(false)
  startJob()
  if (newsUrl != "") get_news(newsUrl, "news")
  get_time_diff(true)
  showState()
  set_focus_to("exit")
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

function onPlay(obj)
{
  if (get_local_game_version() == "" || jobRunning()) return
  if (playProgram == "")
  {
    debug("demo: no game program configured (playProgram)")
    return
  }
  debug("demo: playing " + playProgram + " " + playArgs)
  set_execute_on_exit(playProgram, playArgs)
  exit_application()
}

function onCheckFiles(obj)
{
  debug("demo: checking files")
  paused = false
  etaFromProgress = -1
  idleSeconds = 0
  check_files()
  showState()
}

function onPause(obj)
{
  if (paused)
  {
    if (pause_download(false)) paused = false
  }
  else if (pause_download(true))
    paused = true
  debug("demo: download " + (paused ? "paused" : "resumed"))
  showState()
}

function onSettings(obj)
{
  debug("demo: settings")
}

function onNewsLink(obj)
{
  if (newsLinkUrl != "") open_url(newsLinkUrl)
}

function onExit(obj)
{
  if (downloading() && !question_message("demo/exit_question", "demo/exit_caption")) return
  exit_application()
}

function onApplicationClose()
{
  debug("demo: closing")
}
