// Names that render elements read from styles and turn into texts of their
// own, kept apart for the fuzz target that feeds them outside input.
#pragma once

namespace zagui
{
// The frame name of an animated picture: fmt with the frame index put in its
// first integer conversion (d, i, u, x or X with flags and a width); "%%"
// gives "%", any other "%" stays as it is. At most out_size bytes with the
// terminator.
void format_frame_name(const char *fmt, int index, char *out, int out_size);
} // namespace zagui
