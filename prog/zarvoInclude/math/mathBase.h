// Scalars shared by every math header: the large real that empty boxes are
// built from and the squared length below which a vector counts as zero.
#pragma once

// Bits 0x7e7fffff (8.507059e37): comfortably below FLT_MAX so that sums of
// two empty-box limits stay finite.
inline constexpr float MAX_REAL = 0x1.fffffep+125f;
// Bits 0x0259c7dc (1.6e-37): normalising anything shorter yields zero.
inline constexpr float VERY_SMALL_LENGTH_SQ = 0x1.b38fb8p-123f;
