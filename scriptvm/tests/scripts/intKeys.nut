// Tables of integer keys: node-order iteration, len, rawget and delegates
// with holes, negative and float keys among them, deletion while iterating,
// shrink and regrowth, clone and clear.
function keys(t) {
  local s = "";
  foreach (k, v in t) s += k + "=" + v + " ";
  return s;
}
local t = {};
for (local i = 1; i <= 9; i++) t[i] <- i * 10;
print(keys(t));       // expect: 1=10 2=20 3=30 4=40 5=50 6=60 7=70 8=80 9=90 
print(t.len());       // expect: 9
// Holes, a negative key and a float equal to an integer are keys of their own.
delete t[4];
t[-1] <- "neg";
t[2.0] <- "two";
print(t.len());       // expect: 10
print(t[2] + " " + t[2.0] + " " + t[-1]);   // expect: 20 two neg
print(keys(t));       // expect: 1=10 2=20 3=30 5=50 6=60 7=70 8=80 9=90 2=two -1=neg 
print(t.rawin(4) + " " + t.rawin(2.0));     // expect: false true
delete t[2.0];
delete t[-1];
print(keys(t));       // expect: 1=10 2=20 3=30 5=50 6=60 7=70 8=80 9=90 
// A missing integer key goes to the delegate; rawget does not.
local d = {};
d[4] <- "from delegate";
t = delegate d : t;
print(t[4]);          // expect: from delegate
try { t.rawget(4); } catch (e) { print(e); }  // expect: the index doesn't exist
print(t.rawget(5));   // expect: 50
// Deleting while iterating: every key is still met once.
local u = {}, seen = 0;
for (local i = 0; i < 40; i++) u[i] <- i;
foreach (k, v in u) { seen++; if (k % 2 == 0) delete u[k]; }
print(seen + " " + u.len());  // expect: 40 20
// Shrink by deleting most of them, then grow again.
for (local i = 1; i < 39; i += 2) delete u[i];
print(keys(u));       // expect: 39=39 
for (local i = 0; i < 6; i++) u[i] <- "r" + i;
print(keys(u));       // expect: 0=r0 1=r1 2=r2 3=r3 4=r4 5=r5 39=39 
// Clones and clear.
local c = clone u;
c[6] <- 6;
print(c.len() + " " + u.len());  // expect: 8 7
u.clear();
print(u.len() + "[" + keys(u) + "]");  // expect: 0[]
