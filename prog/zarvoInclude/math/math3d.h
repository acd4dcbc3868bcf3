// Matrix routines that need care (4x4 determinant and inverse, plane
// reflection) and the geometric tests built on the value types.
#pragma once

#include <math/mathTypes.h>

// Cofactor expansion along the first row, in double precision.
double det4x4(const TMatrix4 &m);
// Inverse through the adjugate. A matrix whose |determinant| is below 1e-15
// is singular: false, and `out` and `det` stay untouched.
bool inverse44(const TMatrix4 &m, TMatrix4 &out, float &det);
// The same, reporting a singular matrix as a failed assertion and giving the
// identity for it.
TMatrix4 inverse44(const TMatrix4 &m);
// Reflection in the plane, for row vectors.
TMatrix4 matrix_reflect(const Plane3 &plane);

// Whether the nearest point of the triangle lies strictly inside the sphere
// (compared on the sphere's squared radius).
bool test_triangle_sphere_intersection(const Point3 triangle[3], const BSphere3 &sphere);
bool test_triangle_sphere_intersection(const Point3 &a, const Point3 &b, const Point3 &c, const BSphere3 &sphere);

// Whether a screen point lies inside the projection of the box by M (row
// vectors, perspective divide by w where w is non-zero).
bool is_pt_inscreen_box(const Point2 &pt, const BBox3 &box, const TMatrix4 &m);
