// Error texts of bad operands, missing members and bad calls.
function check(f) { try { f(); } catch (e) { print(e); } }
check(function() { return 1 + {}; });          // expect: arith op + on between 'integer' and 'table'
check(function() { return [] - 1; });          // expect: arith op - on between 'array' and 'integer'
check(function() { return 1 & 1L; });          // expect: bitwise op between 'integer' and 'int64'
check(function() { return 1.5 | 1; });         // expect: bitwise op between 'float' and 'integer'
check(function() { return ~1.5; });            // expect: attempt to perform a bitwise op on a float
check(function() { return -"x"; });            // expect: attempt to negate a string
check(function() { return {} < []; });         // expect: comparsion between 'table' and 'array'
check(function() { return "012345678901234567890123456789012345678901234567890123456789" < 1; });
// expect: comparsion between '01234567890123456789012345678901234567890123456789' and '1'
check(function() { local t = {}; return t[1.5]; }); // expect: the index '1.5' does not exist
check(function() { local t = {}; return t[{}]; }); // expect: the index 'table' does not exist
check(function() { local t = {}; t[null] <- 1; }); // expect: null cannot be used as index
check(function() { local x = 1; x.y <- 2; });  // expect: indexing integer with string
check(function() { return clone 1; });         // expect: cloning a integer
check(function() { local t = {}; return t instanceof t; }); // expect: cannot apply instanceof between a table and a table
check(function() { resume 5; });               // expect: trying to resume a 'integer',only genenerator can be resumed
check(function() { foreach (x in 5) {} });     // expect: cannot iterate integer
check(function() { return vargv[0]; });        // expect: the function doesn't have var args
function checkv(f) { try { f(1, 2); } catch (e) { print(e); } }
checkv(function(...) { return vargv[5]; });    // expect: vargv index out of range
checkv(function(...) { return vargv[-1]; });   // expect: vargv index out of range
checkv(function(...) { return vargv["a"]; });  // expect: indexing 'vargv' with string
check(function() { local x = "s"; x.y = 1; }); // expect: the index 'y' does not exist
check(function() { local x = "s"; x[0] += 1; }); // expect: the index '0' does not exist
check(function() { local t = {}; t.n += 1; }); // expect: the index 'n' does not exist
check(function() { return delete (1).x; });    // expect: attempt to delete a slot from a integer
check(function() { class A extends 5 {} });   // expect: trying to inherit from a integer
check(function() { delegate 1 : {}; });        // expect: using 'integer' as delegate
check(function() { local a = {}; local b = delegate a : {}; delegate b : a; }); // expect: delegate cycle detected
check(function() { return (1).parent; });      // expect: the integer type doesn't have a parent slot
check(function(a, b) {});                      // expect: wrong number of parameters (1 passed, 3 required)
check(function(a, b = 1) {});                  // expect: wrong number of parameters (1 passed, at least 3 required)
check(function() { local f = function(a, b = 1, c = 2) {}; f(); }); // expect: wrong number of parameters (1 passed, at least 4 required)
function recurse(n) { return 1 + recurse(n + 1); }
check(function() { recurse(0); });             // expect: stack overflow, too many nested calls (10000)
print("still running");                        // expect: still running
throw "done";                                  // error: done
