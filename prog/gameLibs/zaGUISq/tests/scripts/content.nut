// Content operations: whole scenes, replaced, appended and prepended
// children, single elements and their handlers.
::calls <- [];
function check(f) { try { f(); print("no error"); } catch (e) print(e); }
::h <- { click = function(obj) { ::calls.append(obj.id); } }
::join <- function(list) {
  local r = "";
  foreach (x in list) r += (r.len() ? " " : "") + x;
  return r.len() ? r : "-";
}
::ids <- function(o) {
  local r = [];
  for (local i = 0; i < o.childrenCount(); i++) r.append(o.getChild(i).id);
  return ::join(r);
}
local s = sgs();
local m = "div { id:t='box'; on_click:t='click'; a { id:t='a1'; on_click:t='click' } }";
s.loadSceneFromText(m, m.len(), ::h);
print(handler_count(0)); // expect: 2

// A second load drops the first scene's delayed actions and keeps the suspended ones.
s.performDelayed(this, function() { print("delayed"); });
s.performSuspended(this, function() { print("suspended"); });
s.loadSceneFromText(m, m.len(), ::h);
s.flushSuspendedActions();
act(); // expect: suspended

// Markup that does not parse is an error and the scene keeps what it had.
check(function() { sgs().loadSceneFromText("div { id:t='x'", 14, ::h); }); // expect: Error loading scene
print(ids(s.box)); // expect: a1
print(handler_count(0)); // expect: 2

// Replacing with a null table leaves the object without handlers, its own included.
m = "b { id:t='b1'; on_click:t='click' } b { id:t='b2' }";
s.replaceContentFromText("box", m, m.len(), null);
print(ids(s.box)); // expect: b1 b2
print(handler_count(0)); // expect: 0
s.replaceContentFromText(s.box, m, m.len(), ::h);
print(handler_count(0)); // expect: 2
check(function() { sgs().replaceContentFromText(5, "", 0, null); }); // expect: can't get gui object
check(function() { sgs().replaceContentFromText("nobody", "", 0, null); }); // expect: Object with id = 'nobody' not found
// A negative size empties the content; the object itself is bound again.
s.replaceContentFromText(s.box, m, -1, ::h);
print(ids(s.box)); // expect: -
print(handler_count(0)); // expect: 1

// Three children, then two prepended with a table: only the new ones are bound.
m = "c { id:t='c1'; on_click:t='click' } c { id:t='c2'; on_click:t='click' } c { id:t='c3'; on_click:t='click' }";
s.appendWithBlk(s.box, m);
s.appendWithBlk("box", "c { id:t='c4'; on_click:t='click' }", null);
print(ids(s.box)); // expect: c1 c2 c3 c4
print(handler_count(0)); // expect: 1
s.prependWithBlk(s.box, "p { id:t='p1'; on_click:t='click' } p { id:t='p2'; on_click:t='click' }", ::h);
print(ids(s.box)); // expect: p1 p2 c1 c2 c3 c4
print(handler_count(0)); // expect: 3
s.appendWithBlk(s.box, "c { id:t='c5'; on_click:t='click' }", ::h);
foreach (id in ["p1", "p2", "c1", "c5"]) send_event(s[id], 0, INITIALIZER_INPUT);
print(::join(::calls)); // expect: p1 p2 c5
check(function() { sgs().appendWithBlk(sgs().box, "c { id:t='broken'"); }); // expect: Failed to load markup text
print(s.box.childrenCount()); // expect: 7

// An element made by tag takes the style of its tag and goes last.
print(s.addCssFromFile(write_file("tags.css", "button { on_click:'click'; color:#ff102030; }"))); // expect: true
local e = s.createElement(s.box, "button", ::h);
print(s.box.getChild(s.box.childrenCount() - 1).isEqual(e)); // expect: true
e.id = "made";
print(e.getFinalProp("color")); // expect: #ff102030
::calls.clear();
send_event(e, 0, INITIALIZER_INPUT);
print(::calls[0]); // expect: made

// An element from a file: the file gives its properties and children.
local f = write_file("item.blk", "id:t='item'; i { id:t='inner'; on_click:t='click' }");
local it = s.createElementByObject(s.getRoot(), f, "item", ::h);
print(it.id + " " + ids(it)); // expect: item inner
check(function() { sgs().createElementByObject(sgs().getRoot(), "no_such.blk", "x", null); }); // expect: Failed to load 'no_such.blk'

// Destroying an element of another scene changes nothing.
local other = ScriptedGuiScene();
other.loadSceneFromText("q { id:t='q' }", 14, null);
s.destroyElement(other.q);
print(other.q != null); // expect: true
s.destroyElement(it);
print(s.item); // expect: null

// Content from data blocks and files.
local b = DataBlock();
b.addBlock("div").setStr("id", "fromBlk");
b.getBlock(0).setStr("on_click", "click");
s.loadSceneFromDataBlock(b, ::h);
print(s.fromBlk.id + " " + handler_count(0)); // expect: fromBlk 1
b.getBlock(0).setStr("id", "again");
s.replaceContentFromDataBlock(s.getRoot(), b, null);
print(ids(s.getRoot()) + " " + handler_count(0)); // expect: again 0
s.replaceContent("again", write_file("kids.blk", "k { id:t='k1'; on_click:t='click' } k { id:t='k2' }"), ::h);
// The object keeps the handler its own block named: bound with its new children.
print(ids(s.again) + " " + handler_count(0)); // expect: k1 k2 2
try { s.replaceContent("again", write_file("bad.blk", "k {"), ::h); } catch (e) print(e.find("Failed to load '") == 0); // expect: true
print(ids(s.again)); // expect: k1 k2
check(function() { sgs().loadScene("no_such_scene.blk", null); }); // expect: Failed to load GUI markup from 'no_such_scene.blk'
print(s.again != null); // expect: true

// A modal from a file, bound to the table, opened without moving the focus.
local dlg = s.loadModal("", write_file("dlg.blk", "id:t='dlg'; on_click:t='click'; btn { id:t='ok'; on_click:t='click' }"), "dialog", ::h);
print(dlg.id + " " + s.hasModalObject() + " " + handler_count(0)); // expect: dlg true 4
print(s.getSelectedObject()); // expect: null
check(function() { sgs().loadModal("nowhere", "dlg.blk", "dialog", null); }); // expect: Object with id = 'nowhere' not found
