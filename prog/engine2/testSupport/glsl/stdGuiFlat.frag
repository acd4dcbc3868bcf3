#version 150
// The standard GUI shader's pixels when "hasTexture" is 0: stdGui.frag with
// its texture block left out, which a software rasteriser would otherwise run
// for every pixel of a plain-colour box. The result must stay the same as
// stdGui.frag's for hasTexture 0. params y is "transparent".
in vec4 v_color;
in vec2 v_tc;
in vec2 v_mode;
uniform sampler2D tex_PS0;
uniform vec4 params_PF0;
out vec4 xlat_oCol0;

void main()
{
  vec4 c = v_color;
  if (params_PF0.y > 0.5 && params_PF0.y < 1.5) c.rgb *= c.a;
  xlat_oCol0 = c;
}
