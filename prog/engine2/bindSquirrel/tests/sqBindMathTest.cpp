// The math classes and the math table as scripts see them.
#include "bindTestEnv.h"

#include <bindSquirrel/sqBindMath.h>
#include <math/mathRandom.h>

namespace
{
// Rows go through the same run-and-compare scheme as the DataBlock tests, with only the math
// classes registered. Scripts flatten vectors and boxes to comma-separated text through helpers in
// the root table, so one string comparison covers every component.
struct MathEnv : ScriptEnv
{
  void SetUp() override
  {
    ScriptEnv::SetUp();
    // This has to follow the base set-up, and it comes before rows that construct any of the
    // classes. The helpers defined next live in the root table because each row is a script of its
    // own and could not see another row's locals.
    bindsquirrel::register_math_classes();
    // Short text forms of the results.
    run("::p2s <- function(p) { return p.x + \",\" + p.y }\n"
        "::p3s <- function(p) { return p.x + \",\" + p.y + \",\" + p.z }\n"
        "::bs <- function(b) { return b.left() + \",\" + b.top() + \",\" + b.right() + \",\" + b.bottom() }\n"
        "::near <- function(a, b) { return fabs(a - b) < 0.00001 }");
  }
  struct Case
  {
    const char *code, *expected;
  };
  void check(std::initializer_list<Case> cases)
  {
    // A failed row prints its script and the loop goes on, so one run shows every mismatch in the
    // batch.
    for (const Case &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
    // Rows that end in a caught error count as well: a failing native call must leave the stack as
    // empty as a successful one.
    EXPECT_EQ(sq_gettop(vm), 0);
  }
};
} // namespace

TEST_F(MathEnv, Vectors)
{
  // The count in "Invalid param count" includes the instance itself, so Point2(1) reports 2. A
  // constructor or member write turns a non-number into 0, but set refuses it. Normalizing a zero
  // or a tiny vector gives 0,0 and does not divide by the length. Between vectors * is the dot
  // product, 1*3 + 2*4 = 11, and % is the cross product; with a number, * scales. A single
  // argument must be an instance of the same class: a table fails the count check and a Point3
  // fails the instance check.
  check({
      {"return p2s(Point2())", "0,0"},
      {"return p2s(Point2(\"a\", 2))", "0,2"},
      {"return p2s(Point2(Point2(3, 4)))", "3,4"},
      {"try { Point2(1) } catch (e) { return e }", "Invalid param count 2"},
      {"try { Point2(1, 2, 3) } catch (e) { return e }", "Invalid param count 4"},
      {"try { Point2({}) } catch (e) { return e }", "Invalid param count 2"},
      {"try { Point2(Point3()) } catch (e) { return e }", "GetInstance: Invalid argument type"},
      {"local p = Point2(); p.x = \"s\"; return p.x", "0"},
      {"local p = Point2(); p.x = 2; return p.x", "2"},
      {"local p = Point2(); p.set(5, 6); return p2s(p)", "5,6"},
      {"local p = Point2(); try { p.set(5, \"y\") } catch (e) { return e }", "Incorrect function argument"},
      {"return p2s(Point2(0, 0).norm())", "0,0"},
      {"local p = Point2(0.00000000000000000001, 0); p.normalize(); return p2s(p)", "0,0"},
      {"return p2s(Point2(3, 4).norm())", "0.6,0.8"},
      {"return Point2(3, 4).length() + \"/\" + Point2(3, 4).lengthSq()", "5/25"},
      {"return Point2(1, 2).eq(Point2(1, 2)) + \"/\" + Point2(1, 2).eq(Point2(1, 3))", "true/false"},
      {"return p2s(Point2(1, 2) + Point2(3, 4)) + \"/\" + p2s(-Point2(1, 2))", "4,6/-1,-2"},
      {"return Point2(1, 2) * Point2(3, 4)", "11"},
      {"try { Point2(1, 2) * \"x\" } catch (e) { return \"refused\" }", "refused"},
      {"return p3s(Point3(1, 0, 0) % Point3(0, 1, 0))", "0,0,1"},
      {"return Point3(1, 2, 3) * Point3(4, 5, 6)", "32"},
      {"return p3s(Point3(1, 2, 3) * 2)", "2,4,6"},
      {"return p3s(Point3(1, 2, 3) - Point3(1, 1, 1))", "0,1,2"},
      // A failed operator metamethod is reported by the machine as the operator's error.
      // A failing operator or member metamethod reports its own error.
      {"try { Point3(1, 2, 3) + Point2() } catch (e) { return e }", "GetInstance: Invalid argument type"},
      {"local p = Point2(); try { return p.w } catch (e) { return \"no w\" }", "no w"},
      {"return Point2.length.call(Point2(3, 4))", "5"},
      // Too few arguments are refused before the native reads past them.
      {"local p = Point2(1, 2); local q = Point2(3, 4); try { return Point2._add.acall([p]) } catch (e) { return \"refused\" }",
       "refused"},
      {"try { return Point2.length.call(Point3(3, 4, 0)) } catch (e) { return e }", "GetInstance: Invalid argument type"},
  });
}

TEST_F(MathEnv, Colours)
{
  // Colours start at 1, not 0, and a Color4 made from three values gets alpha 1. Colour times
  // colour works channel by channel, unlike the points' dot product: r = 1*2 and a = 4*2 add up to
  // 10. Calling set with two values reports 3, since the instance is counted.
  check({
      {"local c = Color3(); return c.r + \",\" + c.g + \",\" + c.b", "1,1,1"},
      {"local c = Color4(0.5, 0.5, 0.5); return c.a", "1"},
      {"local c = Color4(1, 2, 3, 4) * Color4(2, 2, 2, 2); return c.r + c.a", "10"},
      {"local c = Color3(1, 2, 3) * 2; return c.b", "6"},
      {"local c = Color3(1, 2, 3) - Color3(1, 1, 1); return c.g", "1"},
      {"local c = Color3(); try { c.set(1, 2) } catch (e) { return e }", "Invalid param count 3"},
      {"local c = Color4(); c.set(1, 2, 3, 0.5); return c.a", "0.5"},
  });
}

TEST_F(MathEnv, Matrices)
{
  // Column 3 is the translation. The * operator applies it and % leaves it out, so with column 3
  // at 5,0,0 the origin maps to 5,0,0 while the direction 1,0,0 stays as it is. Multiplying the
  // matrix by itself adds the shifts, 1 + 1 = 2. A quarter turn about z carries the x axis to y,
  // compared through near because the float results are not exact. A zero axis gives an unrotated
  // matrix. Columns run from 0 to 3, both for indexing and setcol, and built-in members such as
  // getclass still resolve beside the column index.
  check({
      {"return p3s(TMatrix()[3])", "0,0,0"},
      {"return p3s(TMatrix() * Point3(1, 2, 3))", "1,2,3"},
      {"local m = TMatrix(); m.setcol(3, 5, 0, 0); return p3s(m * Point3(0, 0, 0)) + \"/\" + p3s(m % Point3(1, 0, 0))",
       "5,0,0/1,0,0"},
      {"local m = TMatrix(); m[3] = Point3(1, 2, 3); return p3s(m[3])", "1,2,3"},
      {"local m = TMatrix(); try { m[4] } catch (e) { return e }", "TMatrix column index out of range"},
      {"local m = TMatrix(); try { m.col = 1 } catch (e) { return e }", "the index 'col' does not exist"},
      {"local m = TMatrix(); try { m.col } catch (e) { return e }", "the index 'col' does not exist"},
      {"return typeof TMatrix().getclass()", "class"},
      {"local m = TMatrix(); try { m.setcol(4, Point3()) } catch (e) { return e }", "TMatrix column index out of range"},
      {"local m = TMatrix(); try { m.foo } catch (e) { return \"refused\" }", "refused"},
      {"local m = TMatrix(); m.setcol(3, 1, 2, 3); local i = m.inverse(); return p3s(i * Point3(1, 2, 3))", "0,0,0"},
      {"local m = TMatrix(); m.setcol(3, 1, 0, 0); return p3s((m * m)[3])", "2,0,0"},
      {"local m = TMatrix() * 2; return p3s(m[0])", "2,0,0"},
      {"local m = TMatrix() + TMatrix(); return p3s(m[1])", "0,2,0"},
      {"local p = math.makeTM(Point3(0, 0, 1), PI / 2) * Point3(1, 0, 0); return near(p.x, 0) && near(p.y, 1) && near(p.z, 0)",
       "true"},
      {"return p3s(math.makeTM(Point3(0, 0, 0), 1)[0])", "1,0,0"},
      {"try { return math.makeTM(1, 1) } catch (e) { return e }", "Incorrect function argument"},
      {"return p3s(TMatrix(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(4, 5, 6))[3])", "4,5,6"},
      {"local m = math.make_brightness_color_matrix(Color3(0.5, 1, 2)); return p3s(m[0]) + \"/\" + p3s(m[2])", "0.5,0,0/0,0,2"},
  });
}

TEST_F(MathEnv, BoxesSpheresSplines)
{
  // Box text is left, top, right, bottom. An empty box adds nothing to a union, and an inverted
  // one counts as empty. Adding a number gives null, not an error. The size in a box constructor
  // is the full side, so 2.0 reaches 1 each way; it must be a float there, while makebox takes an
  // integer. Inflating 0,0,2,4 by 1 gives -1,-1,3,5, and scaling by 0.5 about the centre 1,2
  // leaves 0,0.5,2,3.5. Splines with fewer than two points have length 0, and getPoint goes by
  // distance: 5 along a length of 10 gives x = 5.
  check({
      {"return BBox2().isempty()", "true"},
      {"return bs(BBox2() + Point2(1, 2))", "1,2,1,2"},
      {"local b = BBox2(0, 0, 2, 2); return bs(b + BBox2())", "0,0,2,2"},
      {"local b = BBox2(0, 0, 2, 2); return bs(b + BBox2(-1, 1, 1, 3))", "-1,0,2,3"},
      {"local b = BBox2(0, 0, 2, 2); return b + 5", "null"},
      {"return bs(BBox2(Point2(0, 0), 2.0))", "-1,-1,1,1"},
      {"try { BBox2(Point2(0, 0), 2) } catch (e) { return e }", "Incorrect function argument"},
      {"local b = BBox2(Point2(1, 1), Point2(0, 0)); return b.isempty()", "true"},
      {"local b = BBox2(0, 0, 2, 4); return p2s(b.center()) + \"/\" + p2s(b.size()) + \"/\" + p2s(b.rightTop())", "1,2/2,4/2,0"},
      {"local b = BBox2(0, 0, 2, 4); b.inflate(1); b.scale(0.5); return bs(b)", "0,0.5,2,3.5"},
      {"local b = BBox2(); b.makebox(Point2(1, 1), 2); return bs(b)", "0,0,2,2"},
      {"return BSphere3().r", "-1"},
      {"return BSphere3(Point3(1, 2, 3), 2).r2", "4"},
      {"local s = BSphere3(Point3(1, 2, 3), 2); s.c.x = 7; return p3s(s.c)", "7,2,3"},
      {"local s = BSphere3(); s.c = Point3(1, 1, 1); return p3s(s.c)", "1,1,1"},
      {"local s = BSphere3(); try { s.c = 5 } catch (e) { return e }", "INSTANCE type assignment mismatch"},
      {"local s = BSphere3(); try { s.nothere } catch (e) { return e }", "the index 'nothere' does not exist"},
      {"return (\"r\" in BSphere3()) + \" \" + (\"nothere\" in BSphere3()) + \" \" + typeof BSphere3().weakref()",
       "true false weakref"},
      // The centre read from a sphere keeps the sphere alive.
      {"local c = BSphere3(Point3(4, 5, 6), 1).c; ::collectgarbage(); return p3s(c)", "4,5,6"},
      {"local s = BSphere3(); return s.c == s.c", "true"},
      // An alias whose owner went anyway refers to nothing.
      {"local c = BSphere3(Point3(4, 5, 6), 1).c; c.__owner = null; try { return c.x } catch (e) { return \"refused\" }",
       "refused"},
      {"local c = BSphere3(Point3(4, 5, 6), 1).c; c.__owner = null; try { return c.length() } catch (e) { return e }",
       "GetInstance: Invalid argument type"},
      {"return BezierSpline([Point3(0, 0, 0)]).len + \"/\" + BezierSpline([]).len", "0/0"},
      {"local s = BezierSpline([Point3(0, 0, 0), Point3(10, 0, 0)], 1); return near(s.len, 10)", "true"},
      {"local s = BezierSpline([Point3(0, 0, 0), Point3(10, 0, 0)]); local p = s.getPoint(5); return near(p.x, 5)", "true"},
      {"try { BezierSpline([Point3(), 1]) } catch (e) { return e }", "GetInstance: Invalid argument type"},
      {"try { BezierSpline(5) } catch (e) { return e }", "Incorrect function argument"},
      {"return p3s(BezierSpline([]).getPoint(1))", "0,0,0"},
  });
}

// A constructor is a native function that writes into the record of whichever instance it is
// called on, so it has to check the class first. Without that, a matrix constructor run over a
// Point2 would write past the smaller record.
TEST_F(MathEnv, ConstructorsOnlyFillTheirOwnRecords)
{
  // The second row appends m[3].x to the caught message; the 0 shows that the refused call changed
  // nothing in the matrix. Unlike DataBlock, these classes allow a second constructor call on a
  // made instance, and a spline then drops its old points, giving length 0.
  check({
      // Called over an instance of a class with a smaller record: refused.
      {"try { TMatrix.constructor.call(Point2(1, 2)) } catch (e) { return e }", "GetInstance: Invalid argument type"},
      {"local m = TMatrix(); try { Point2.constructor.call(m, 1, 2) } catch (e) { return e + \" \" + m[3].x }",
       "GetInstance: Invalid argument type 0"},
      {"try { BezierSpline.constructor.call(Point2(), []) } catch (e) { return e }", "GetInstance: Invalid argument type"},
      {"try { Point3.constructor.call({}) } catch (e) { return e }", "GetInstance: Invalid argument type"},
      // Called again on its own instance it refills the record it has.
      {"local p = Point2(1, 2); p.constructor(3, 4); return p2s(p)", "3,4"},
      {"local s = BezierSpline([Point3(), Point3(1, 0, 0)]); s.constructor([]); return s.len", "0"},
      // The centre alias of a sphere is its Point3: refilling it moves the sphere.
      {"local s = BSphere3(); s.c.constructor(1, 2, 3); return p3s(s.c)", "1,2,3"},
      // A clone has no record: its constructor gives it one.
      {"local p = clone Point2(1, 2); p.constructor(5, 6); return p2s(p)", "5,6"},
  });
}

// Operator results are made by calling the class until it is locked with its
// own constructor, and directly after; both ways give the same instances.
TEST_F(MathEnv, OperatorResultsAreTheClassInstances)
{
  // The replaced constructor runs twice for p and q, five times in the loop and once for d, which
  // makes 8; p ends at 1+5, 2+5, 3+5. It must be set before the first Point3 exists, because
  // instantiation locks the class. The wrapper handles only calls with no arguments or with three
  // values, and it stays in place for the later rows here. In the second row, changing c and d
  // leaves a and b alone, so no two results share a record. The 1000 rounds each check sqrt(5) =
  // 2.236068 and that p is unchanged.
  check({
      // A constructor replaced before the first instance runs for every result.
      {"::n <- 0; ::orig <- Point3[\"constructor\"]\n"
       "Point3[\"constructor\"] <- function(...) { ::n++; if (vargc == 0) ::orig.call(this); else ::orig.call(this, vargv[0], "
       "vargv[1], vargv[2]) }\n"
       "local p = Point3(1, 2, 3), q = Point3(1, 1, 1)\n"
       "for (local i = 0; i < 5; i++) p = p + q\n"
       "local d = q * 2\n"
       "return n + \"/\" + p3s(p) + \"/\" + p3s(d)",
       "8/6,7,8/2,2,2"},
      // Each result has a record of its own, of its own class, freed with it.
      {"local a = Point2(1, 2), b = a + a, c = b + a, d = -c; c.x = 10; d.y = 0\n"
       "return p2s(a) + \"/\" + p2s(b) + \"/\" + p2s(c) + \"/\" + p2s(d) + \"/\" + (d instanceof Point2)",
       "1,2/2,4/10,6/-3,0/true"},
      {"local k = 0, p = Point3(1, 0, 0)\n"
       "for (local i = 0; i < 1000; i++) { local r = p * 2.0 + Point3(0, 1, 0); if (near(r.length(), 2.236068)) k++ }\n"
       "return k + \"/\" + p3s(p)",
       "1000/1,0,0"},
      {"local c = Color4(1, 2, 3, 4), k = c * 2, s = k - c; s.r = 7\n"
       "return c.r + \",\" + k.r + \",\" + s.r + \",\" + s.a + \",\" + (s instanceof Color4)",
       "1,2,7,4,true"},
      {"local c = Color3(1, 2, 3), d = c + c, e = d + c; return d.g + \",\" + e.b", "4,9"},
  });
}

TEST_F(MathEnv, MathTable)
{
  // Seeding from C++ fixes what the first row reads, so scripts and host draw from one generator.
  // The rows that need a known value after it seed again themselves.
  math_init_rnd(1233453241u);
  // One seed ties the three forms together: 23535 / 32768 = 0.718231 for frnd, and 2 * 0.718231 -
  // 1 = 0.436462 for srnd. Angles are brought into the range around zero, so 4.0 loses a full turn
  // and -3.0 stays. The gauss_rnd result depends on the draw, so only its range is checked, from
  // -1 up to but not including 1.
  check({
      {"return math.rnd()", "23535"},
      {"math.init_rnd(1233453241); return math.frnd()", "0.718231"},
      {"math.init_rnd(1233453241); return math.srnd()", "0.436462"},
      {"math.init_rnd(5); local a = math.rnd(); math.init_rnd(5); return a == math.rnd()", "true"},
      {"return math.norm_s_ang(4.0) == 4.0 - 6.2831855", "true"},
      {"return math.norm_s_ang(-3.0)", "-3"},
      {"local x = math.gauss_rnd(2); return x >= -1 && x < 1", "true"},
      {"try { math.gauss_rnd(3) } catch (e) { return \"refused\" }", "refused"},
      {"try { math.init_rnd(\"x\") } catch (e) { return e }", "Incorrect function argument"},
  });
  // Rows above reseed the generator with other values, so it is put back to the fixed seed for
  // whatever runs next in this process.
  math_init_rnd(1233453241u);
}
