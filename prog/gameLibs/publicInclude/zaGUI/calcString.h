// Evaluation of a size or position expression for hosts and bindings, through
// the scene's own calculator and its parse cache.
#pragma once

namespace zagui
{
class ObjScene;
class Object;

// The expression interned in the scene's string table, parsed (cached by its
// text) and evaluated for obj, rounded as floor(v + 0.5); 0 when the table
// has no room or the text does not parse. A null or empty text is the empty
// expression.
int calc_string_rounded(ObjScene &scene, const char *text, Object *obj);
} // namespace zagui
