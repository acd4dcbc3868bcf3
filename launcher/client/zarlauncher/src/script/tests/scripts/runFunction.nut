// The host's calls into script functions: entry functions with their
// results, arguments passed in, failing handlers and GUI element handles.

not_a_function <- 5
kept <- []

function returns_nothing() {}
function returns_zero() { return 0 }
function returns_two() { return 2 }
function returns_text() { return "" }
function returns_float_zero() { return 0.0 }

function takes(arg) {
  note(arg == null ? "null" : typeof arg)
}

function onApplicationStart(cfg) {
  note(cfg.getStr("name", "?"))
  cfg.setInt("seen", 1)
  return cfg.getBool("ok", false)
}

function throws() {
  throw "handler failed"
}

function click_fails(el) {
  throw "click failed"
}

function needs_an_argument(a, b) {}

function keep(el) {
  kept.append(el)
}

function drop_all() {
  kept.clear()
}

function check_this() {
  note(this == getroottable() ? "root" : "other")
}
