#version 150
// The vertex colour times a tint from a pixel register.
in vec4 v_color;
uniform vec4 tint_PF2;
out vec4 xlat_oCol0;

void main()
{
  xlat_oCol0 = v_color * tint_PF2;
}
