// Weak object handles: instances of one object share its handle, a dead
// handle answers isValid and isEqual and refuses everything else.
function check(f) { try { f(); print("no error"); } catch (e) { print(e); } }

r <- root();
add(r, "first");
add(r, "second");
x <- r.getChild(0);
y <- r.getChild(0);
print(x.isEqual(y));                 // expect: true
print(handle_count(x));              // expect: 2
y = null;
print(handle_count(x));              // expect: 1
print(r.getChild().isEqual(x));      // expect: true
print(r.getChild(1).isEqual(x));     // expect: false
print(r.getChild(2));                // expect: null
print(r.getChild(-1));               // expect: null
print(r.childrenCount());            // expect: 2
print(x.getParent().isEqual(r));     // expect: true
print(r.getParent());                // expect: null
print(r.getModalCounter());          // expect: 0

x2 <- r.getChild(0);
kill(x);
print(x.isValid());                  // expect: false
print(x2.isValid());                 // expect: false
print(x.isEqual(x2));                // expect: true
print(x.isEqual(5));                 // expect: true
print(x.isEqual(r));                 // expect: false
check(function() { x.getParent(); }); // expect: trying to use deleted gui object
check(function() { x.text = "a"; });  // expect: trying to use deleted gui object
print(r.childrenCount());            // expect: 1

// An instance made by calling the class has no handle.
bare <- ZaGuiObject();
check(function() { bare.getParent(); }); // expect: GetInstance: Invalid argument type
print(bare.isEqual(null));           // expect: true
check(function() { r.getChild("a"); });  // expect: Incorrect function argument

// Dividing by an id finds a descendant, letters in any case.
deep <- add(r.getChild(0), "Name");
print((r / "name").isEqual(deep));   // expect: true
print(r.findObject("NAME").isEqual(deep)); // expect: true
print(r.findObject("nobody"));       // expect: null
