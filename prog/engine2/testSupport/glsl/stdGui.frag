#version 150
// The standard GUI shader's pixels. params x is "hasTexture" (0 none, 1 a
// picture, 2 a colour font texture, 3 a coverage font texture whose red
// channel is the glyph), y is "transparent". The vertex's mode says what a
// quad samples: u 0 a picture, v 0 a font texture, both 1 plain colour.
// Blend mode 1 premultiplies here and blends with (1, 1 - source alpha);
// mode 2 blends the same way a colour that is premultiplied already.
in vec4 v_color;
in vec2 v_tc;
in vec2 v_mode;
uniform sampler2D tex_PS0;
uniform vec4 params_PF0;
out vec4 xlat_oCol0;

void main()
{
  vec4 c = v_color;
  if (params_PF0.x > 0.5)
  {
    vec4 t = texture(tex_PS0, v_tc);
    if (params_PF0.x > 2.5) t = vec4(1.0, 1.0, 1.0, t.r);
    bool sampled = params_PF0.x < 1.5 ? v_mode.x < 0.5 : v_mode.y < 0.5;
    if (sampled) c *= t;
  }
  if (params_PF0.y > 0.5 && params_PF0.y < 1.5) c.rgb *= c.a;
  xlat_oCol0 = c;
}
