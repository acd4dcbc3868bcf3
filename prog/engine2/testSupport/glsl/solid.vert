#version 150
// World geometry with a vertex colour, through the combined matrix (one
// column per register).
in vec3 attr_POS;
in vec4 attr_COL0;
uniform mat4 globtm_VF0;
out vec4 v_color;

void main()
{
  gl_Position = globtm_VF0 * vec4(attr_POS, 1.0);
  v_color = attr_COL0;
}
