// Calls: defaults, varargs, tail calls and recursion.
function add(a, b = 10, c = 100) { return a + b + c; }
print(add(1));            // expect: 111
print(add(1, 2));         // expect: 103
print(add(1, 2, 3));      // expect: 6
function count(...) { return vargc; }
print(count());           // expect: 0
print(count(1, 2, 3));    // expect: 3
function pick(first, ...) { return first + vargv[vargc - 1]; }
print(pick(1, 2, 3));     // expect: 4
function loop(n, acc) { if (n == 0) return acc; return loop(n - 1, acc + 1); }
print(loop(100000, 0));   // expect: 100000
function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
print(fib(20));           // expect: 6765
