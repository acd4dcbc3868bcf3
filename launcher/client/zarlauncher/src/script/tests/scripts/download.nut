// Download control, statistics and transfer settings through the launcher's
// natives; each function hands what it reads to the test through note().

function flag(b) { return b ? "true" : "false" }

function values_before() {
  note(get_project())
  note(get_tag())
  note(flag(get_check_game_update()))
  note(flag(get_use_release_candidate()))
  note(get_version())
  note(get_error())
  note(get_progress().tostring())
  note(flag(get_complete()))
}

function folders() {
  set_project("proj")
  set_download_folder("games/x")
  note(get_download_folder())
  note(get_packs_folder())
  note(get_kop_path())
  set_packs_folder("packs/")
  set_kop_path("a/b/")
  note(get_packs_folder())
  note(get_kop_path())
  note(get_download_folder())
}

function switches() {
  set_tag("production-rc")
  set_use_release_candidate(true)
  set_check_game_update(false)
  // Kept as given: a script's text is no format.
  set_error("50% of %s")
  note(get_project() + "|" + get_tag() + "|" + get_error())
  note(flag(get_use_release_candidate()) + "|" + flag(get_check_game_update()))
}

function local_version() { note(get_local_game_version()) }

function start_job() { note(flag(start_downloader_project())) }
function check() { check_files() }
function pause_on() { note(flag(pause_download(true))) }
function pause_off() { note(flag(pause_download(false))) }
function seeding_on() { set_seeding_on(true) }
function seeding_off() { set_seeding_on(false) }

function speeds() {
  note(get_down_speed_total())
  note(get_down_speed_p2p())
  note(get_down_speed_http())
  note(get_up_speed_total())
  note(get_p2p_seeds() + "+" + get_http_seeds() + "=" + get_seeds_total())
}

function transfer_settings() {
  set_utp(false)
  set_dht(true)
  set_peer_exchange(false)
  set_tracker_exchange(true)
  set_download_limit(0)
  set_upload_limit(4294967295L)
}

// The whole road as a launcher script drives it: choose, start, then poll.
function onApplicationStart(blk) {
  set_download_folder("games/proj")
  set_project("proj")
  set_seeding_on(false)
  note(flag(start_downloader_project()))
  return true
}

function scriptWorkCycle() {
  local p = get_progress()
  if (p < 0 || p > 100) note("progress out of range: " + p)
  return get_complete() && p == 100
}
