#version 150
// GUI vertices: a position in pixels, a colour and a texture coordinate.
// viewportRect holds the scale and offset from pixels to clip space.
in vec4 attr_POS;
in vec4 attr_COL0;
in vec2 attr_TC0;
uniform vec4 viewportRect_VF0;
out vec4 v_color;
out vec2 v_tc;

void main()
{
  gl_Position = vec4(attr_POS.xy * viewportRect_VF0.xy + viewportRect_VF0.zw, 0.0, 1.0);
  v_color = attr_COL0;
  v_tc = attr_TC0;
}
