// The scripted scene from scripts: lookups by id, the recalculation request
// and the guard of a destroyed scripted scene.
function check(f) { try { f(); print("no error"); } catch (e) { print(e); } }

s <- sgs();
box <- add(root(), "Box");
inner <- add(box, "inner");
print(s.getObjectById("").isEqual(root()));      // expect: true
print(s.getObjectById("box").isEqual(box));      // expect: true
print(s.getObjectById("INNER").isEqual(inner));  // expect: true
check(function() { s.getObjectById("missing"); }); // expect: Object with id = 'missing' not found
print(box.getScene() != null);                   // expect: true
// The instance getScene gives reaches the same scripted scene.
box.getScene().performDelayed(this, function() { print("via getScene"); });
act();                                           // expect: via getScene

// The recalculation comes at frame n + 1; a second request replaces the first.
set_frame(10);
s.recalcOnNextFrame(box);
s.recalcOnNextFrame(inner);
clear_changed();
act();
print(obj_changed(inner));                       // expect: false
set_frame(11);
act();
print(obj_changed(inner) + " " + obj_changed(box) + " " + scene_changed()); // expect: true false true
clear_changed();
set_frame(12);
act();
print(obj_changed(inner));                       // expect: false
// A request whose object is deleted before its frame comes is cancelled.
s.recalcOnNextFrame(inner);
kill(inner);
clear_changed();
set_frame(13);
act();
print(scene_changed());                          // expect: false
s.recalcOnNextFrame(null);

// A scripted scene that destroys itself from an action ends act there.
events <- [];
s.performDelayed(this, function() { events.append("one"); s.destroy(); });
s.performDelayed(this, function() { events.append("two"); });
act();
act();
print(events.len() + " " + events[0]);                 // expect: 1 one
check(function() { s.flushSuspendedActions(); }); // expect: attempt to use deleted gui scene!
check(function() { box.getScene(); });            // expect: trying to use deleted gui object
