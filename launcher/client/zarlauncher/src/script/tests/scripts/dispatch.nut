// Argument checks and conversions of the natives' dispatchers. Each function
// is one case; note() hands what happened back to the test, and the natives
// it calls are the test's recording ones.

function attempt(f) {
  try {
    f()
    note("ok")
  } catch (e) {
    note(e)
  }
}

function wrong_kinds() {
  attempt(function() { set_project(5) })
  attempt(function() { set_seeding_on("yes") })
  attempt(function() { set_upload_limit("7") })
  attempt(function() { set_upload_limit(null) })
  attempt(function() { file_exists([]) })
}

function truthiness() {
  foreach (v in [0, null, 0.0, false, 0L, 1, 0.5, true, -3L])
    set_seeding_on(v)
}

function numbers() {
  foreach (v in [1.9, -1.9, -1, 4294967301L, 1.0e30, -1.0e30, 7L, 2147483648L])
    set_upload_limit(v)
}

function too_few() {
  attempt(function() { set_project() })
  attempt(function() { shell_execute("prog", "args") })
  attempt(function() { get_default_resolution(800) })
  save_file("a")
}

function extra_ignored() {
  set_project("p", 1, [2])
  set_seeding_on(true, "extra")
  note(get_status("ignored"))
}

function texts() {
  local first = get_status()
  note(first + "|" + get_status() + "|" + first)
}

// Texts of one length from one native, one coming back, then other natives.
function repeated_texts() {
  local a = make_full_path("a", "b"), b = make_full_path("a", "c"), c = make_full_path("a", "b")
  note(a + "|" + b + "|" + c + "|" + make_full_path("", "") + "|" + get_localized_text("k") + "|" + get_status().len())
}

function results() {
  note(typeof get_progress() + " " + get_progress())
  note(typeof get_complete() + " " + get_complete())
  note(typeof pause_download(true) + " " + pause_download(false))
  note(typeof get_time_diff(false) + " " + get_time_diff(true))
  note(make_full_path("dir", "name"))
  note(get_localized_text("key"))
  note(get_default_resolution(800, 600))
  note("" + question_message("q", "c") + " " + file_exists("f"))
  note("" + shell_execute("prog", "args", "folder", 3.7))
  note(typeof check_files())
  info_message("text", "caption")
  fill_video_modes("modes", 1024, -5)
}

function any_value() {
  save_file("s", "text")
  save_file("n", 5)
  save_file("t", {})
  save_file("z", null)
}
