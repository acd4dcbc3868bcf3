// Property keys by name or id, writes with and without change marks, reads
// of the base and final sets, and the static property methods.
function check(f) { try { f(); print("no error"); } catch (e) { print(e); } }

o <- add(root(), "box");
clear_changed();
o.text = "hello";
print(o.text);                        // expect: hello
print(o[ZAGUI_PROPID_TEXT]);          // expect: hello
print(o.getFinalProp("text"));        // expect: hello
print(scene_changed());               // expect: true
print(obj_changed(o));                // expect: true
clear_changed();
o.text = "hello";
print(scene_changed());               // expect: false
o.set_prop_latent("text", "quiet");
print(o.text);                        // expect: quiet
print(scene_changed());               // expect: false
print(obj_changed(o));                // expect: false
o[ZAGUI_PROPID_TEXT] = 42;
print(o.text);                        // expect: 42
o.text = null;
print(o.text);                        // expect: null
print(o.nothing_like_this);           // expect: null
print(o.getFinalProp("nothing_like_this")); // expect: null
print(typeof o.tostring);             // expect: function
print(o.tostring().find("instance") != null); // expect: true
print(o.getclass() == ZaGuiObject);   // expect: true
print("text" in o);                   // expect: false
o.text = "back";
print("text" in o);                   // expect: true

check(function() { o.text = 1.5; });   // expect: Invalid value type 5000004 for property 'text'
print(o.text);                        // expect: back
check(function() { o.no_such_prop = "x"; }); // expect: Invalid property no_such_prop
check(function() { o.set_prop_latent("no_such_prop", "x"); }); // expect: Invalid property no_such_prop
o[true] = "ignored";
print(o[true]);                       // expect: null

// Static properties.
o.setIntProp(300, -5);
print(o.getIntProp(300));             // expect: -5
print(o.getIntProp(301));             // expect: null
print(o.getIntProp(301, 7));          // expect: 7
o.setIntProp2x16(302, -1, 2);
print(o.getIntProp(302));             // expect: -65534
print(o.getIntProp2x16(302)[0] + "," + o.getIntProp2x16(302)[1]); // expect: -1,2
print(o.getIntProp2x16(303));         // expect: null
o.setFloatProp(304, 2.5);
print(o.getFloatProp(304));           // expect: 2.5
print(o.getFloatProp(305));           // expect: null
print(o.getFloatProp(305, 1.25));     // expect: 1.25
check(function() { o.getIntProp("x"); }); // expect: Incorrect function argument
print(scene_changed());               // expect: true

// Values: without behaviours they land in the value property, and no
// behaviour answers a read.
o.setValue(3.9);
print(o.value);                       // expect: 3
print(o.getValue());                  // expect: null
o.setValue(-3.9);
print(o.value);                       // expect: -3
o.setValue([1, 2]);
print(o.value);                       // expect: -3
o.setValue("word");
print(o.value + " " + o.text);        // expect: word word
print(o.getValueStr());               // expect: null
clear_changed();
o.setValue("word");
print(scene_changed());               // expect: false
check(function() { o.addValue(5); }); // expect: Incorrect function argument

// show: hide, none, and back.
clear_changed();
o.show(false);
print(o.display);                     // expect: hide
print(scene_changed());               // expect: true
clear_changed();
o.show(false);
print(scene_changed());               // expect: false
o.show(false, true);
print(o.getFinalProp("display"));     // expect: none
o.show();
print(o.display);                     // expect: null
print(o.isEnabled());                 // expect: true
o.enable(false);
print(o.isEnabled());                 // expect: false
