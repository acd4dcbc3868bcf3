// What the set-up puts into the root table besides the launcher's natives,
// and the exit and restart requests.

function libraries() {
  foreach (name in ["blob", "file", "getenv", "clock", "DataBlock", "Point3", "zarvo", "loc", "zd_file_exist"])
    note(name + " " + (name in getroottable() ? typeof getroottable()[name] : "missing"))
}

function exit_only() { exit_application() }

function restart_then_exit() {
  restart_application()
  exit_application()
}
