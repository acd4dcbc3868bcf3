// Markup handlers: on_click is called at once with as many arguments as the
// function declares, _on_click one act later with (this, null, 0, ""), the
// immediate one winning when an object has both.
::calls <- [];
::h <- {
  one = function() { ::calls.append("one " + (this == ::h)); }
  two = function(obj) { ::calls.append("two " + obj.id); }
  three = function(obj, cause) { ::calls.append("three " + obj.id + " " + cause); }
  four = function(obj, cause, text) { ::calls.append("four " + obj.id + " " + cause + " [" + text + "]"); }
  later = function(obj, cause, text) { ::calls.append("later " + (obj == null ? "null" : obj.id) + " " + cause + " [" + text + "]"); }
}
// Without "::" the whole text is one key, dot and all.
h["a.b"] <- function(obj) { ::calls.append("dotted " + obj.id); }

local s = sgs();
s.loadSceneFromText(@"
  div { id:t='b1'; pos:t='0, 0'; size:t='10, 10'; position:t='absolute'; behaviour:t='test_clicker'; on_click:t='one' }
  div { id:t='b2'; pos:t='20, 0'; size:t='10, 10'; position:t='absolute'; behaviour:t='test_clicker'; on_click:t='two' }
  div { id:t='b3'; pos:t='40, 0'; size:t='10, 10'; position:t='absolute'; behaviour:t='test_clicker'; on_click:t='three' }
  div { id:t='b4'; pos:t='60, 0'; size:t='10, 10'; position:t='absolute'; behaviour:t='test_clicker'; on_click:t='four'; on_link_click:t='four' }
  div { id:t='b5'; pos:t='80, 0'; size:t='10, 10'; position:t='absolute'; behaviour:t='test_clicker'; _on_click:t='later' }
  div { id:t='b6'; pos:t='100, 0'; size:t='10, 10'; position:t='absolute'; behaviour:t='test_clicker'; on_click:t='two'; _on_click:t='later' }
  div { id:t='b7'; pos:t='120, 0'; size:t='10, 10'; position:t='absolute'; behaviour:t='test_clicker'; on_click:t='a.b' }
", 100000, h);
print(box(s.b4)); // expect: 60,0 10x10
frame();
// One click a frame: the queue keeps the last button change of a frame.
foreach (x in [5, 25, 45, 65, 105, 125]) { s.simulateMouseClick(x, 5, 0); frame(); }
foreach (c in calls) print(c);
// expect: one true
// expect: two b2
// expect: three b3 1
// expect: four b4 1 []
// expect: two b6
// expect: dotted b7
// The deferred handler: queued by the click during the scene's pass, run
// by the same act after it; queued outside an act, run by the next one.
calls.clear();
s.simulateMouseClick(85, 5, 0);
frame();
foreach (c in calls) print(c);
// expect: later null 0 []
send_event(s.b5, 0, INITIALIZER_INPUT);
print(calls.len()); // expect: 1
frame();
print(calls.len()); // expect: 2

// A click outside every object calls nothing.
s.simulateMouseClick(300, 300, 0);
frame(); frame();
print(calls.len()); // expect: 2

// Link clicks pass their text; other events the empty text.
calls.clear();
send_event(s.b4, 7, INITIALIZER_INTERNAL_EVENT, "http://x");
send_event(s.b4, 0, INITIALIZER_INIT, "ignored");
print(calls[0]); // expect: four b4 2 [http://x]
print(calls[1]); // expect: four b4 3 []
