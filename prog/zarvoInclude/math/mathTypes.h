// All plain math value types in one include.
#pragma once

#include <math/point2.h>
#include <math/point3.h>
#include <math/point4.h>
#include <math/color.h>
#include <math/bbox.h>
#include <math/plane3.h>
#include <math/matrix.h>
