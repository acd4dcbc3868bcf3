#version 150
// Glyphs: the atlas holds coverage in its red channel.
in vec4 v_color;
in vec2 v_tc;
uniform sampler2D fontTex_PS0;
out vec4 xlat_oCol0;

void main()
{
  xlat_oCol0 = vec4(v_color.rgb, v_color.a * texture(fontTex_PS0, v_tc).r);
}
