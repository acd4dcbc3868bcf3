// Detached loading and input blocking from scripts: content loaded into an
// object apart from the frame passes, the calls' answers without a scene.
function check(f) { try { f(); print("no error"); } catch (e) print(e); }
::ids <- function(o) {
  local r = "";
  for (local i = 0; i < o.childrenCount(); i++) r += (r.len() ? " " : "") + o.getChild(i).id;
  return r.len() ? r : "-";
}
local s = sgs();
local m = "div { id:t='box'; size:t='200, 100'; position:t='absolute' }";
s.loadSceneFromText(m, m.len(), null);

// The block's own values replace the object's: it names the box again.
local b = DataBlock();
b.setStr("id", "box");
b.addNewBlock("div").setStr("id", "d1");
b.addNewBlock("div").setStr("id", "d2");
s.markObjectDetached(s.box);
// Loaded at once when not asked to run on the job thread: no job id.
print(s.loadSceneDetached(s.box, b, false)); // expect: -1
print(ids(s.box)); // expect: d1 d2
print(s.applyPendingChangesForDetached(s.box, false)); // expect: -1
s.markObjectAttached(s.box);
print(ids(s.box)); // expect: d1 d2

// A null object is no target.
print(s.loadSceneDetached(null, b, false) + " " + s.applyPendingChangesForDetached(null, false)); // expect: -1 -1
check(function() { sgs().loadSceneDetached(sgs().box, "blk", false); }); // expect: GetInstance: Invalid argument type
check(function() { sgs().markObjectDetached(5); }); // expect: Incorrect function argument

// Blocking pairs; an unpaired unblock is only a warning.
s.blockSceneInput("busy");
s.unblockSceneInput();
check(function() { sgs().unblockSceneInput(); }); // expect: no error
check(function() { sgs().blockSceneInput(); }); // expect: Incorrect function argument

// A scene of its own has no content: each call answers as without a target.
local other = ScriptedGuiScene();
print(other.loadSceneDetached(null, b, true) + " " + other.applyPendingChangesForDetached(null, true)); // expect: -1 -1
other.blockSceneInput("busy");
other.unblockSceneInput();
