#version 150
// The lens flares' visibility pattern: points placed by the four
// "box_matrix_line" columns of the row-vector matrix, one per register
// (each register is a column of the uniform).
in vec3 attr_POS;
uniform mat4 boxtm_VF0;

void main()
{
  gl_Position = vec4(attr_POS, 1.0) * boxtm_VF0;
}
