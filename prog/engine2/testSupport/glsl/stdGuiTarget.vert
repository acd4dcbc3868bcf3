#version 150
// The standard GUI shader's vertices for drawing into a texture target. The
// driver keeps texture targets in GL's bottom-up rows, so y is mirrored
// here, as the driver's own stretch blit does for them; otherwise the same
// as stdGui.vert.
in ivec2 attr_POS;
in vec4 attr_COL0;
in ivec2 attr_TC0;
in ivec2 attr_TC1;
uniform vec4 viewportRect_VF0;
out vec4 v_color;
out vec2 v_tc;
out vec2 v_mode;

void main()
{
  gl_Position = vec4(vec2(attr_POS) * viewportRect_VF0.xy + viewportRect_VF0.zw, 0.0, 1.0);
  gl_Position.y = -gl_Position.y;
  v_color = attr_COL0;
  v_tc = vec2(attr_TC0) / 4096.0;
  v_mode = vec2(attr_TC1);
}
