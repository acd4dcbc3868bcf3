// The class ScriptedGuiScene: argument kinds, lookups by indexing, equality,
// expressions, style sources, templates and the root functions.
function check(f) { try { f(); print("no error"); } catch (e) print(e); }
local s = sgs();
local m = "div { id:t='Box'; size:t='200, 100'; position:t='absolute' }";
s.loadSceneFromText(m, m.len(), null);

print(INITIALIZER_UNKNOWN + " " + INITIALIZER_INPUT + " " + INITIALIZER_INTERNAL_EVENT + " " + INITIALIZER_INIT); // expect: 0 1 2 3
check(function() { sgs().setUpdatesEnabled("yes", false); }); // expect: Incorrect function argument
check(function() { sgs().calcString(5, null); }); // expect: Incorrect function argument
check(function() { sgs().simulateMouseClick(1, 2); }); // expect: Incorrect function argument
check(function() { sgs().createElement({}, "x", null); }); // expect: Incorrect function argument
check(function() { sgs().loadSceneFromDataBlock("blk", null); }); // expect: GetInstance: Invalid argument type

// Indexing and dividing by an id find the object in any letter case; built-ins stay.
print(s.box.isEqual(s / "BOX")); // expect: true
print(s.nothing); // expect: null
print(typeof s.tostring()); // expect: string
print(s.getclass() == ScriptedGuiScene); // expect: true
print(s.getRoot().isEqual(s.box.getParent())); // expect: true

local other = ScriptedGuiScene();
print(s.isEqual(sgs()) + " " + s.isEqual(other)); // expect: true false
check(function() { sgs().isEqual(5); }); // expect: GetInstance: Invalid argument type
// A scene of its own has no content until it loads some.
print(other.getRoot()); // expect: null
print(other.getSelectedObject()); // expect: null
print(other.isAsyncJobDone(0) + " " + other.hasModalObject() + " " + other.calcString("10", null)); // expect: false false 0

// Expressions round half up.
print(s.calcString("2.5", null) + " " + s.calcString("-2.5", null) + " " + s.calcString("", null)); // expect: 3 -2 0
print(s.isAsyncJobDone(0) + " " + s.isAsyncJobDone(1)); // expect: true false

// Style sources: set, read back, cleared by the empty text.
set_zagui_pre_include_css_str("root { color:#ff000000; }");
print(get_zagui_pre_include_css_str()); // expect: root { color:#ff000000; }
set_zagui_pre_include_css_str("");
print("[" + get_zagui_pre_include_css_str() + "]"); // expect: []
set_zagui_post_include_css("a.css;b.css");
set_zagui_post_include_css("");
print("[" + get_zagui_post_include_css_str() + "]"); // expect: []

local p1 = get_zagui_mouse_cursor_pos(), p2 = get_zagui_mouse_cursor_pos();
p1[0] = 99;
print(p1.len() + " " + (p2[0] != 99)); // expect: 2 true
print(display_scale() + " " + display_scale()); // expect: 1 1

// Templates: the whole file, zero bytes kept; names that leave the folder refused.
write_file("t1.tpl", "a\x0000" + "b");
local t = load_scene_template("t1");
print(t.len() + " " + t[0] + " " + t[1] + " " + t[2]); // expect: 3 97 0 98
print("[" + load_scene_template("") + "]"); // expect: []
check(function() { load_scene_template("missing"); }); // expect: cannot load 'missing'
check(function() { load_scene_template("../t1"); }); // expect: Bad scene template name '../t1'
check(function() { load_scene_template("/etc/passwd"); }); // expect: Bad scene template name '/etc/passwd'
check(function() { load_scene_template("a:b"); }); // expect: Bad scene template name 'a:b'
check(function() { load_scene_template("a\\b"); }); // expect: Bad scene template name 'a\b'

// A scripted scene released by its script: its values fail the guard.
::gone <- ScriptedGuiScene();
::gone.destroy();
check(function() { ::gone.getRoot(); }); // expect: attempt to use deleted gui scene!

// Style sheets added to a loaded scene, and their constants.
print(s.addCssFromFile("no_such.css")); // expect: false
print(s.addCssFromFile(write_file("consts.css", "@const gap: 4;"))); // expect: true
print(s.getConstantValue("gap")); // expect: 4
print(s.getConstantValue("nope")); // expect: null
print(other.getConstantValue("gap")); // expect: null
print(other.addCssFromFile("consts.css")); // expect: false
