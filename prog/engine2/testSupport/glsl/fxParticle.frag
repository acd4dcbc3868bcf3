#version 150
// A textured particle tinted by its vertex colour.
in vec4 v_color;
in vec2 v_tc;
uniform sampler2D tex_PS0;
out vec4 xlat_oCol0;

void main()
{
  xlat_oCol0 = texture(tex_PS0, v_tc) * v_color;
}
