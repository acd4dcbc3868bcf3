#version 150
// Effect particles: position, colour and three texture coordinates through
// the combined world-view-projection matrix.
in vec3 attr_POS;
in vec4 attr_COL0;
in vec3 attr_TC0;
uniform mat4 globtm_VF0;
out vec4 v_color;
out vec2 v_tc;

void main()
{
  gl_Position = globtm_VF0 * vec4(attr_POS, 1.0);
  v_color = attr_COL0;
  v_tc = attr_TC0.xy;
}
