// Root-table handler names, refusals of double and right clicks, sounds,
// missing functions and the handlers of clones.
::calls <- [];
function check(f) { try { f(); print("no error"); } catch (e) print(e); }

::rootf <- function(obj) { ::calls.append("rootf " + obj.id + " " + (this == ::getroottable())); }
::tools <- { f = function(obj) { ::calls.append("tools.f " + obj.id + " " + (this == ::tools)); } }
::h <- {
  dbl = function(obj) { ::calls.append("dbl " + obj.id); }
  rc = function(obj) { ::calls.append("rc " + obj.id); }
  click = function(obj) { ::calls.append("click " + obj.id); }
}

// "::" names bind in markup of the launcher's images, and nowhere else.
local s = sgs();
::markup <- "div { id:t='a'; on_click:t='::rootf' } div { id:t='b'; on_click:t='::tools.f' }";
mount_image("ui/roots.blk", ::markup);
s.loadScene("ui/roots.blk", ::h);
send_event(s.a, 0, INITIALIZER_INPUT);
send_event(s.b, 0, INITIALIZER_INPUT);
foreach (c in ::calls) print(c);
// expect: rootf a true
// expect: tools.f b true
check(function() { sgs().loadSceneFromText(::markup, ::markup.len(), {}); });
// expect: Handler '::rootf' of the root table is refused in markup from text
print(handler_count(0)); // expect: 0
check(function() { sgs().loadScene(write_file("roots.blk", ::markup), {}); });
// expect: Handler '::rootf' of the root table is refused in markup from text

// A missing function binds nothing of the call.
::markup = "div { id:t='a'; on_click:t='click' } div { id:t='b'; on_click:t='nope' }";
check(function() { sgs().loadSceneFromText(::markup, ::markup.len(), ::h); });
// expect: Missing function 'nope'
print(handler_count(0)); // expect: 0

// A double click on a disabled object and a right click on press call nothing.
::calls.clear();
::markup = "div { id:t='d'; on_dbl_click:t='dbl'; on_click:t='click'; on_r_click:t='rc' }";
s.loadSceneFromText(::markup, ::markup.len(), ::h);
set_disabled(s.d, true);
send_event(s.d, 15, INITIALIZER_INPUT);
send_event(s.d, 0, INITIALIZER_INPUT);
set_disabled(s.d, false);
send_event(s.d, 15, INITIALIZER_INPUT);
send_event(s.d, 14, INITIALIZER_INPUT, "");
send_event(s.d, 14, INITIALIZER_INPUT, "up");
foreach (c in ::calls) print(c);
// expect: click d
// expect: dbl d
// expect: rc d

// Sounds play for input events only, before the handler runs.
::calls.clear();
::markup = "div { id:t='snd'; snd_click:t='tick'; on_click:t='click' } div { id:t='quiet'; on_click:t='click' }";
s.loadSceneFromText(::markup, ::markup.len(), ::h);
send_event(s.snd, 0, INITIALIZER_INTERNAL_EVENT);
print(sounds()); // expect: 
send_event(s.snd, 0, INITIALIZER_INPUT);
send_event(s.quiet, 0, INITIALIZER_INPUT);
print(sounds()); // expect: tick;
print(::calls.len()); // expect: 3

// A clone made with a handler table gets its own bindings; without one, none.
::calls.clear();
local c1 = s.snd.getClone(s.getRoot(), ::h);
c1.id = "copy";
local c2 = s.snd.getClone(s.getRoot());
c2.id = "bare";
send_event(c1, 0, INITIALIZER_INIT);
send_event(c2, 0, INITIALIZER_INIT);
foreach (c in ::calls) print(c);
// expect: click copy
print(handler_count(0)); // expect: 3

// Destroying an element unbinds it; the other records keep their order.
s.destroyElement(s.snd);
print(handler_count(0)); // expect: 2
::calls.clear();
send_event(s.quiet, 0, INITIALIZER_INIT);
send_event(c1, 0, INITIALIZER_INIT);
foreach (c in ::calls) print(c);
// expect: click quiet
// expect: click copy

// A handler that deletes its own object and then fails: the scene goes on.
::h.killer <- function(obj) { kill(obj); throw "boom"; }
::markup <- "div { id:t='k'; on_click:t='killer' } div { id:t='next'; on_click:t='click' }";
s.loadSceneFromText(::markup, ::markup.len(), ::h);
::calls.clear();
send_event(s.k, 0, INITIALIZER_INPUT);
print(s.k); // expect: null
send_event(s.next, 0, INITIALIZER_INPUT);
print(::calls[0]); // expect: click next
