// The demo launcher's script: installs and keeps up to date the project
// "demo" in games/demo, as the headless road does from C++, shows what the
// jobs report, and answers the screen's controls. config.blk's "newsUrl"
// names the news page (https only), "newsLinkUrl" the page its link opens
// (the news page itself when absent), "playProgram" and "playArgs" the
// game's program and its arguments that Play starts as the launcher exits
// (by default the game's own "play.sh"; the launcher starts only programs
// inside its own folder).

project <- "demo"
packsWanted <- ["data", "maps", "res"]
// Seconds between the jobs that look for a newer version.
recheckSeconds <- 15

// When the last job ended (seconds of get_time_diff); -1 while one runs.
idleSince <- -1
newsUrl <- ""
newsLinkUrl <- ""
playProgram <- ""
playArgs <- ""
paused <- false
// What the controls showed last: a change restyles only what changed.
shownEnabled <- {}
settingsOpen <- false

// The settings, as the script set them last (the natives keep no copy to
// read back). The download folders to choose from: the default and
// config.blk's "altDownloadFolder".
folders <- ["games/demo", "games/demo-alt"]
folderAt <- 0
// Transfer limits in bytes per second; 0 is none.
limits <- [0, 131072, 1048576, 4194304]
downLimitAt <- 0
upLimitAt <- 0
dht <- true
utp <- true
pex <- true
trackerExchange <- true
seeding <- false
releaseCandidate <- false
languages <- ["English", "Russian"]
videoModeAt <- -1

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

// A new job starts clean: the last one's error goes with it.
function startJob()
{
  idleSince = -1
  paused = false
  set_error("")
  if (!start_downloader_project()) debug("demo: no project to start")
}

// A job is at work: started, neither done nor failed.
function jobRunning()
{
  return !get_complete() && get_error() == ""
}

function downloading()
{
  return jobRunning() && statusParts()[0] == loc("kovala/downloading")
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

// The job's status line, "Downloading 2.0MB/s, ETA: 1m:5s" while it
// downloads: its first part for the status box, the rest for the speeds line.
function statusParts()
{
  local status = get_status()
  local running = loc("kovala/downloading")
  if (status.len() >= running.len() && status.slice(0, running.len()) == running)
  {
    local eta = status.find(", ETA: ")
    return [running, eta != null ? status.slice(eta + 7) : "∞"]
  }
  return [status, "∞"]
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
  local parts = statusParts()
  if (error != "")
    setText("status", loc("demo/error") + ": " + error)
  else if (paused)
    setText("status", loc("demo/status") + ": " + loc("demo/paused"))
  else
    setText("status", loc("demo/status") + ": " + parts[0])
  local percent = get_complete() ? 100 : get_progress()
  if (percent < 0) percent = 0
  if (percent > 100) percent = 100
  showProgress(percent)
  setText("speeds", loc("demo/down") + " " + mibPerSecond(get_down_speed_total()) + " (" + loc("demo/http") + " " +
          mibPerSecond(get_down_speed_http()) + ", " + loc("demo/p2p") + " " + mibPerSecond(get_down_speed_p2p()) + ")   " +
          loc("demo/up") + " " + mibPerSecond(get_up_speed_total()) + "   " + loc("demo/seeds") + " " + get_seeds_total() +
          " (" + loc("demo/http") + " " + get_http_seeds() + ", " + loc("demo/p2p") + " " + get_p2p_seeds() + ")   " +
          loc("demo/eta") + ": " + (paused ? "∞" : parts[1]))
  local version = get_local_game_version()
  setText("version", loc("demo/version") + ": " + (version != "" ? version : loc("demo/no_version")))

  // What can act now: Play once a version is installed and no job is at
  // work, Pause while downloading (Resume while paused), Check files once
  // installed.
  local running = jobRunning()
  setEnabled("play", version != "" && !running && gameProgram() != null)
  setEnabled("check", version != "")
  setEnabled("pause", paused || downloading())
  setText("pause", loc(paused ? "demo/resume" : "demo/pause"))
}

function onApplicationStart(cfg)
{
  local services = cfg.getBlockByName("services")
  if (services != null)
  {
    dht = services.getBool("dht", true)
    utp = services.getBool("utp", true)
  }
  folders[1] = cfg.getStr("altDownloadFolder", folders[1])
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
  if (jobRunning())
  {
    idleSince = -1
    return
  }
  local now = get_time_diff(false)
  if (idleSince < 0) idleSince = now
  if (now - idleSince >= recheckSeconds) startJob()
}

// The game's program and its arguments, or null when it has none.
function gameProgram()
{
  if (playProgram != "") return [playProgram, playArgs]
  local program = make_full_path(get_download_folder(), "play.sh")
  return file_exists(program) ? [program, ""] : null
}

function onPlay(obj)
{
  local program = gameProgram()
  if (get_local_game_version() == "" || jobRunning() || program == null) return
  debug("demo: playing " + program[0] + " " + program[1])
  set_execute_on_exit(program[0], program[1])
  exit_application()
}

function onCheckFiles(obj)
{
  debug("demo: checking files")
  paused = false
  idleSince = -1
  set_error("")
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

function onOff(on)
{
  return loc(on ? "demo/on" : "demo/off")
}

function limitText(bytes)
{
  if (bytes == 0) return loc("demo/unlimited")
  if (bytes < 1048576) return (bytes / 1024) + " KiB/s"
  return (bytes / 1048576) + " MiB/s"
}

function videoModeText()
{
  local modes = find_element("videoModes")
  if (modes == null || videoModeAt < 0 || videoModeAt >= modes.childrenCount()) return loc("auto")
  return modes.getChild(videoModeAt).getFinalProp("text")
}

function showSettings()
{
  setText("setFolder", loc("demo/folder") + ": " + get_download_folder())
  setText("setDownLimit", loc("demo/down_limit") + ": " + limitText(limits[downLimitAt]))
  setText("setUpLimit", loc("demo/up_limit") + ": " + limitText(limits[upLimitAt]))
  setText("setDht", loc("demo/dht") + ": " + onOff(dht))
  setText("setUtp", loc("demo/utp") + ": " + onOff(utp))
  setText("setPex", loc("demo/pex") + ": " + onOff(pex))
  setText("setTrackerExchange", loc("demo/tracker_exchange") + ": " + onOff(trackerExchange))
  setText("setSeeding", loc("demo/seeding") + ": " + onOff(seeding))
  local tag = get_tag()
  setText("setReleaseCandidate", loc("demo/release_candidate") + ": " + onOff(releaseCandidate) +
          (tag != "" ? " (" + tag + ")" : ""))
  setText("setLanguage", loc("demo/language") + ": " + loc("demo/language_name"))
  setText("setVideoMode", loc("demo/video_mode") + ": " + videoModeText())
}

function note(text)
{
  debug("demo: " + text)
  setText("settingsNote", text)
}

// The main screen's controls take no input while the panel is open.
function setMainEnabled(on)
{
  foreach (id in ["mainButtons", "moreNewsLink"])
  {
    local o = find_element(id)
    if (o != null) o.enable(on)
  }
}

function onSettings(obj)
{
  if (settingsOpen) return
  settingsOpen = true
  // The display's modes of at least 1024 x 768, after a hidden empty entry
  // and "auto".
  fill_video_modes("videoModes", 1024, 768)
  setMainEnabled(false)
  setText("settingsNote", "")
  showSettings()
  find_element("settingsPanel").show(true)
  set_focus_to("setFolder")
}

function onCloseSettings(obj)
{
  if (!settingsOpen) return
  settingsOpen = false
  find_element("settingsPanel").show(false)
  setMainEnabled(true)
  set_focus_to("settings")
}

// A new folder: the natives take the game from there, or fetch it anew.
function useFolder(folder)
{
  set_download_folder(folder)
  set_project(project)
  requestPacks()
  idleSince = -1
  paused = false
  set_error("")
  check_files()
  note(loc("demo/folder") + ": " + get_download_folder())
  showSettings()
}

function onSetFolder(obj)
{
  folderAt = (folderAt + 1) % folders.len()
  useFolder(folders[folderAt])
}

function onSetFolderDefault(obj)
{
  folderAt = 0
  set_download_folder(folders[0])
  determine_download_folder()
  useFolder(get_download_folder())
}

function onSetDownLimit(obj)
{
  downLimitAt = (downLimitAt + 1) % limits.len()
  set_download_limit(limits[downLimitAt])
  note(loc("demo/down_limit") + ": " + limitText(limits[downLimitAt]))
  showSettings()
}

function onSetUpLimit(obj)
{
  upLimitAt = (upLimitAt + 1) % limits.len()
  set_upload_limit(limits[upLimitAt])
  note(loc("demo/up_limit") + ": " + limitText(limits[upLimitAt]))
  showSettings()
}

function onSetDht(obj)
{
  dht = !dht
  set_dht(dht)
  showSettings()
}

function onSetUtp(obj)
{
  utp = !utp
  set_utp(utp)
  showSettings()
}

// Peer and tracker exchange are read when the downloader's session starts.
function onSetPex(obj)
{
  pex = !pex
  set_peer_exchange(pex)
  note(loc("demo/next_session"))
  showSettings()
}

function onSetTrackerExchange(obj)
{
  trackerExchange = !trackerExchange
  set_tracker_exchange(trackerExchange)
  note(loc("demo/next_session"))
  showSettings()
}

function onSetSeeding(obj)
{
  seeding = !seeding
  set_seeding_on(seeding)
  showSettings()
}

// The next job takes the release candidate when it is as new as production
// or newer; one is started now when none is at work.
function onSetReleaseCandidate(obj)
{
  releaseCandidate = !releaseCandidate
  set_use_release_candidate(releaseCandidate)
  if (!releaseCandidate) set_tag("")
  if (!jobRunning()) startJob()
  else note(loc("demo/next_job"))
  showSettings()
}

// The language takes effect at the next start: the launcher restarts.
function onSetLanguage(obj)
{
  local current = get_current_language()
  local next = current == languages[0] ? languages[1] : languages[0]
  debug("demo: language " + current + " -> " + next)
  set_current_language(next)
  restart_application()
}

// The game's screen mode, kept beside the game for its program.
function onSetVideoMode(obj)
{
  local modes = find_element("videoModes")
  local n = modes != null ? modes.childrenCount() : 0
  if (n < 2) return
  // Past the hidden empty entry: "auto", then each mode.
  videoModeAt = videoModeAt < 1 || videoModeAt + 1 >= n ? 1 : videoModeAt + 1
  local value = modes.getChild(videoModeAt).getFinalProp("value")
  save_file(make_full_path(get_download_folder(), "video.blk"), "resolution:t=\"" + value + "\"\n")
  note(loc("demo/video_mode") + ": " + videoModeText())
  showSettings()
}

function onNewsLink(obj)
{
  if (newsLinkUrl != "") open_url(newsLinkUrl)
}

function onExit(obj)
{
  if (settingsOpen) return
  if (downloading() && !question_message("demo/exit_question", "demo/exit_caption")) return
  exit_application()
}

function onApplicationClose()
{
  debug("demo: closing")
}
