// The current-view record.
#include <3d/curView.h>

// Both transforms start as identity, and the closing vector as zero.
CurViewRecord grs_cur_view = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}, {0, 0, 0}};
