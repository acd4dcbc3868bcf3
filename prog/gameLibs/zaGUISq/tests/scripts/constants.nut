// Property-id constants and the name functions of zagui_propid.
function check(f) { try { f(); print("no error"); } catch (e) { print(e); } }

print(ZAGUI_PROPID_TAG);              // expect: 0
print(ZAGUI_PROPID_TEXT);             // expect: 33
print(ZAGUI_PROPID_FONT);             // expect: 35
print(ZAGUI_PROPID_3POINT_SIZE);      // expect: 172
print(ZAGUI_PROPID_TEXT_SIZE_Y);      // expect: 178
print(zagui_propid.get_name_id("text"));  // expect: 33
print(zagui_propid.get_name_id("TEXT"));  // expect: 33
print(zagui_propid.get_name_id("centre")); // expect: 9
print(zagui_propid.get_name_id("never-registered-name")); // expect: -1
id <- zagui_propid.add_name_id("never-registered-name");
print(id == zagui_propid.add_name_id("never-registered-name")); // expect: true
print(id == zagui_propid.get_name_id("never-registered-name")); // expect: true
print(id >= 197);                     // expect: true
check(function() { zagui_propid.get_name_id(5); }); // expect: Incorrect function argument
check(function() { zagui_propid.add_name_id(null); }); // expect: Incorrect function argument
