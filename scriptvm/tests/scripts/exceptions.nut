// Exceptions: caught where the nearest try is, three frames up with a
// running generator in between (which dies); thrown values of any type;
// rethrow; a continue out of a try.
function deep3() { throw "from deep"; }
local gen = function() { yield 1; deep3(); yield 2; }
function deep2(g) { return resume g; }
function deep1(g) { local r = deep2(g); return r; }
local g = gen();
print(deep1(g));                               // expect: 1
try {
  deep1(g);
} catch (e) {
  print(e);                                    // expect: from deep
}
print(typeof g);                               // expect: generator
try { resume g; } catch (e) { print(e); }      // expect: resuming dead generator
try { throw 42; } catch (e) { print(e + 1); }  // expect: 43
try { throw {a = 1}; } catch (e) { print(e.a); } // expect: 1
function inner() { try { throw "x"; } catch (e) { throw e + "y"; } }
try { inner(); } catch (e) { print(e); }       // expect: xy
local n = 0;
for (local i = 0; i < 3; i++) {
  try { if (i == 1) continue; n += 10; } catch (e) {}
}
print(n);                                      // expect: 20
try { local x = null; x.foo(); } catch (e) { print(e); } // expect: the index 'foo' does not exist
print("after");                                // expect: after
undefined_name();                              // error: the index 'undefined_name' does not exist
