// The engine's math types as script classes (Point2, Point3, Color3, Color4,
// TMatrix, BSphere3, BezierSpline, BBox2) and the root table "math" with
// angles, the small random generator and rotation and colour matrices.
#pragma once

namespace bindsquirrel
{
// Once, after init_vm.
void register_math_classes();
} // namespace bindsquirrel
