// Delayed and suspended actions and the recalculation on the next frame.
function check(f) { try { f(); print("no error"); } catch (e) { print(e); } }

s <- sgs();
events <- [];
function dump() { local t = ""; foreach (x in events) t += x + " "; print(t); events.clear(); }

// Delayed actions run before suspended ones; a flush asked before a
// suspended action is queued does not take it.
s.flushSuspendedActions();
s.performSuspended(this, function() { events.append("suspended"); });
s.performDelayed(this, function() { events.append("delayed"); });
act();
dump();                               // expect: delayed 
s.flushSuspendedActions();
act();
dump();                               // expect: suspended 
act();
dump();                               // expect: 

// An action that queues another runs it one act later.
s.performDelayed(this, function() {
  events.append("first");
  s.performDelayed(this, function() { events.append("second"); });
});
act();
dump();                               // expect: first 
act();
dump();                               // expect: second 

// Suspended actions queued during a flush run in the same flush.
s.performSuspended(this, function() {
  events.append("s1");
  s.performSuspended(this, function() { events.append("s2"); });
});
s.flushSuspendedActions();
act();
dump();                               // expect: s1 s2 

// clearDelayed inside an action drops only what was queued after the taking.
s.performDelayed(this, function() {
  s.performDelayed(this, function() { events.append("dropped"); });
  s.clearDelayed();
  events.append("a");
});
s.performDelayed(this, function() { events.append("b"); });
act();
act();
dump();                               // expect: a b 

// Arguments: this, then null, 0 and "" as declared.
env <- {name = "env"};
s.performDelayed(env, function(o, cause, text) { events.append(this.name + ":" + (o == null) + ":" + cause + ":[" + text + "]"); });
s.performDelayed(env, function(o) { events.append("one:" + (o == null)); });
act();
dump();                               // expect: env:true:0:[] one:true 

// A failing action does not stop the others.
s.performDelayed(this, function() { throw "boom"; });
s.performDelayed(this, function() { events.append("after"); });
act();
dump();                               // expect: after 

// Only script closures are delayed actions.
check(function() { s.performDelayed({}, print); });  // expect: performDelayed: invalid obj (type = 167772192) or func (type = 134218240)
check(function() { s.performDelayed({}, {}); });     // expect: performDelayed: invalid obj (type = 167772192) or func (type = 167772192)
check(function() { s.performDelayed(null, function() {}); }); // expect: performDelayed: invalid obj (type = 16777217) or func (type = 134217984)

// closeScene drops the delayed actions and keeps the suspended ones.
s.performDelayed(this, function() { events.append("lost"); });
s.performSuspended(this, function() { events.append("kept"); });
s.flushSuspendedActions();
s.closeScene();
act();
dump();                               // expect: kept 
