#version 150
// The standard GUI shader's pixels: params x is "hasTexture", y
// "transparent"; a vertex whose mode u is 1 draws plain colour. Premultiplied
// blending multiplies the colour by its alpha here and blends with
// (1, 1 - source alpha).
in vec4 v_color;
in vec2 v_tc;
in vec2 v_mode;
uniform sampler2D tex_PS0;
uniform vec4 params_PF0;
out vec4 xlat_oCol0;

void main()
{
  vec4 c = v_color;
  if (params_PF0.x > 0.5 && v_mode.x < 0.5) c *= texture(tex_PS0, v_tc);
  if (params_PF0.y > 0.5) c.rgb *= c.a;
  xlat_oCol0 = c;
}
