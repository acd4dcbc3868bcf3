// The running draw statistics.
#include <3d/drawStat.h>

DrawStatSingle Stat3D::g_draw_stat = {};
