// The current view: what the code drawing in world space knows of the
// camera. Whoever sets up a view writes it before drawing; effects read the
// inverse's columns (camera right, up, forward, position) and the position.
#pragma once

#include <math/matrix.h>
#include <math/point3.h>

struct CurViewRecord
{
  TMatrix tm;  // world to view
  TMatrix itm; // view to world
  Point3 pos;  // the camera's position in the world
};

// Identity matrices and the origin until a view is set.
extern CurViewRecord grs_cur_view;
