// Operators: the numeric mixing table, division by zero, shifts, comparisons
// with null, equality across types, concatenation and string forms.
print(7 / 2);                 // expect: 3
print(-7 / 2);                // expect: -3
print(-7 % 2);                // expect: -1
print(7 / 2.0);               // expect: 3.5
print(typeof (10L + 1));      // expect: int64
print(10L + 1);               // expect: 11
print(typeof (1 + 10L));      // expect: int64
print(1L + 0.5);              // expect: 1.5
print(typeof (1 + 0.5));      // expect: float
print(0.1 + 0.2);             // expect: 0.3
print(5 / 0);                 // expect: 0
print(lasterror());           // expect: integer division by zero
clearerror();
print(5.0 % 0);               // expect: 0
print(lasterror());           // expect: float division by zero
print(5L % 0L);               // expect: 0
print(1.0 / 0.0);             // expect: 0
local min = -9223372036854775807 - 1;
print(min / -1);              // expect: -9223372036854775808
print(min % -1);              // expect: 0
print(min * -1);              // expect: -9223372036854775808
print(9223372036854775807 + 1); // expect: -9223372036854775808
print(-min);                  // expect: -9223372036854775808
print(1 << 65);               // expect: 2
print(-8 >> 1);               // expect: -4
print(-8 >>> 60);             // expect: 15
print(1L << 63L);             // expect: -9223372036854775808
print(6 & 3);                 // expect: 2
print(6 | 3);                 // expect: 7
print(6 ^ 3);                 // expect: 5
print(~5);                    // expect: -6
print(~5L);                   // expect: -6
print(null < 0);              // expect: true
print(0 < null);              // expect: false
print(min < 1);               // expect: true
print(1 == 1.0);              // expect: true
print(0.0 == -0.0);           // expect: false
print(3L == 3);               // expect: true
print(1 == true);             // expect: false
print("1" == 1);              // expect: false
local nan = 0.0 * (1.0 / 0.0);
local big = 1.0e30 * 1.0e30;      // infinity
print(big > 1.0e38);            // expect: true
print(nan == nan);            // expect: true
print(1 == big - big);        // expect: false
print(1 < big - big);         // expect: false
print(1 > big - big);         // expect: false
print(1 <= big - big);        // expect: false
print(16777217 == 16777216.0); // expect: false
print(16777216 == 16777216.0); // expect: true
print(2 > 1.5);               // expect: true
print(1 + "x");               // expect: 1x
print("x" + 1);               // expect: x1
print("" + 2.5);              // expect: 2.5
print("" + 1.0e20);             // expect: 1e+20
print("" + true + null);      // expect: true(null : 0x(nil))
print("a" < "b");             // expect: true
print(-(5L));                 // expect: -5
print(!0.0 && !null);         // expect: true
local i = 5; i += 2; i *= 3;
print(i);                     // expect: 21
local t = {n = 1}
t.n += 4; t.n++; ++t.n;
print(t.n);                   // expect: 7
print(t.n--);                 // expect: 7
print(t.n);                   // expect: 6
print("a" < 1);               // error: comparsion between 'a' and '1'
