// Member access through delegates and every metamethod, strings and arrays
// by index, classes and instances, clone, delete and foreach.
local s = "h\xe9llo";
print(s[-1]);                       // expect: 111
print(s[1]);                        // expect: -23
try { s[5]; } catch (e) { print(e); }   // expect: the index '5' does not exist
local a = [10, 20, 30];
print(a[1.9]);                      // expect: 20
try { a[3]; } catch (e) { print(e); }   // expect: the index '3' does not exist
try { a[-1]; } catch (e) { print(e); }  // expect: the index '-1' does not exist
a[0] = 5;
print(a[0]);                        // expect: 5
try { a.x = 1; } catch (e) { print(e); } // expect: the index 'x' does not exist

// Tables: the delegate chain, then _get, _set, _newslot, _delslot.
local log = [];
local meta = {
  greet = "hi"
  _get = function(k) { return "got " + k; }
  _set = function(k, v) { ::lastset <- k + "=" + v; }
  _newslot = function(k, v) { ::lastnew <- k + ":" + v; }
  _delslot = function(k) { return "deleted " + k; }
  _call = function(self, x) { return "called with " + x; }
  _tostring = function() { return "<obj>"; }
  _typeof = function() { return "special"; }
  _cmp = function(o) { return 0; }
  _unm = function() { return "negated"; }
  _add = function(o) { return "added " + o; }
  _cloned = function(src) { ::clonedfrom <- src.own; }
  _nexti = function(i) { return null; }
}
local obj = delegate meta : { own = 1 };
print(obj.own);                     // expect: 1
print(obj.greet);                   // expect: hi
print(obj.missing);                 // expect: got missing
obj.greet = "hello";                // replaces the slot in the delegate
print(meta.greet);                  // expect: hello
obj.other = 5;
print(::lastset);                   // expect: other=5
obj.made <- 3;
print(::lastnew);                   // expect: made:3
obj.own <- 2;                       // exists: no _newslot
print(obj.own);                     // expect: 2
print(delete obj.whatever);         // expect: deleted whatever
print(obj(7));                      // expect: called with 7
print(obj);                         // expect: <obj>
print(typeof obj);                  // expect: special
print(obj == obj);                  // expect: true
print(obj <= {});                   // expect: true
print(-obj);                        // expect: negated
print(obj + 1);                     // expect: added 1
local c = clone obj;
print(::clonedfrom);                // expect: 2
print(c.own);                       // expect: 2
local plain = {x = 1};
print(delete plain.x);              // expect: 1
try { delete plain.x; } catch (e) { print(e); } // expect: the index 'x' does not exist
print("x" in plain);                // expect: false
print("own" in obj);                // expect: true

// Classes and instances.
class Base {
  name = "base";
  static count = 2;
  constructor(n) { name = n; }
  function hello() { return "I am " + name; }
  function _get(k) { return "no " + k; }
  function _nexti(i) { return null; }
}
class Derived extends Base {
  extra = 1;
  function hello() { return "derived " + name; }
}
local b = Base("b");
local d = Derived("d");
print(b.hello());                   // expect: I am b
print(d.hello());                   // expect: derived d
print(d.nothing);                   // expect: no nothing
print(Base.count);                  // expect: 2
try { Base.count++; } catch (e) { print(e); } // expect: the index 'count' does not exist
print(d instanceof Base);           // expect: true
print(b instanceof Derived);        // expect: false
d.name = "dd";
print(d.name);                      // expect: dd
print(typeof d);                    // expect: instance
local dc = clone d;
dc.name = "copy";
print(d.name + " " + dc.name);      // expect: dd copy
try { d.brandnew <- 1; } catch (e) { print(e); } // expect: class instances do not support the new slot operator
try { Base.late <- 1; } catch (e) { print(e); }  // expect: trying to modify a class that has already been instantiated
try { d.fresh = 1; } catch (e) { print(e); }     // expect: the index 'fresh' does not exist
class Plain { x = 1; y = 2; }
local p = Plain();
p.y = 20;
local names = "";
foreach (k, v in p) names += k + "=" + v + ";";
print(names);                       // expect: y=20;x=1;
local t = {n = 1}; t.n += 4; print(t.n); // expect: 5
local notfn = 5;
notfn();                            // error: attempt to call 'integer'
