#version 150
// The lens flares' visibility pattern: points placed by the four
// "box_matrix_line" columns (one per register).
in vec3 attr_POS;
uniform mat4 boxtm_VF0;

void main()
{
  gl_Position = boxtm_VF0 * vec4(attr_POS, 1.0);
}
