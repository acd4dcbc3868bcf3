// Generators: yield and resume, foreach over a generator, dead generators,
// generators with varargs and with a try inside.
function counter(n) { for (local i = 0; i < n; i++) yield i * 10; return "done"; }
local g = counter(3);
print(resume g);                   // expect: 0
print(resume g);                   // expect: 10
print(resume g);                   // expect: 20
print(resume g);                   // expect: done
try { resume g; } catch (e) { print(e); } // expect: resuming dead generator
foreach (k, v in counter(3)) print(k + ":" + v);
// expect: 0:0
// expect: 1:10
// expect: 2:20
function args(...) { for (local i = 0; i < vargc; i++) yield vargv[i]; }
foreach (v in args("a", "b")) print(v);
// expect: a
// expect: b
function guarded() {
  try { yield 1; throw "inside"; } catch (e) { yield "caught " + e; }
  yield 3;
}
foreach (v in guarded()) print(v);
// expect: 1
// expect: caught inside
// expect: 3
function nothing() { yield; }
local n = nothing();
print(resume n == null);           // expect: true
selfgen <- null;
function selfish() { foreach (v in selfgen) yield v; }
selfgen = selfish();
resume selfgen;                    // error: cannot iterate generator
