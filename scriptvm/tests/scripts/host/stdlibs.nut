// Run by sqHost (the conformance host): every standard library is there and
// print writes exactly what it is given.
local b = blob(2);
b.writen(0x4142, 's');
b.seek(0);
print(format("%s %d %x|", typeof b, b.readn('w'), 255));
print(strip("  text  ") + "|");
print(regexp("[0-9]+").search("ab123").begin + "|");
print(abs(-3) + sqrt(16).tointeger() + "|");
print(typeof date().year + "|");
print(typeof stdout + "\n");
