#version 150
// The inscriptions' blurred copy: each pixel of the quarter-size target
// covers a 4 x 4 block of the atlas; it takes that block and one texel
// around it, with half weight on the outer ring, so that neighbouring
// blocks blend smoothly. Only the red channel (coverage) is read.
in vec4 v_color;
in vec2 v_tc;
in vec2 v_mode;
uniform sampler2D tex_PS0;
out vec4 xlat_oCol0;

void main()
{
  ivec2 size = textureSize(tex_PS0, 0);
  // The pixel's centre lies on the corner between the block's middle texels.
  ivec2 base = ivec2(floor(v_tc * vec2(size) + vec2(0.5))) - ivec2(3);
  float sum = 0.0;
  for (int j = 0; j < 6; j++)
    for (int i = 0; i < 6; i++)
    {
      float w = ((i == 0 || i == 5) ? 1.0 : 2.0) * ((j == 0 || j == 5) ? 1.0 : 2.0);
      ivec2 p = clamp(base + ivec2(i, j), ivec2(0), size - ivec2(1));
      sum += w * texelFetch(tex_PS0, p, 0).r;
    }
  float b = sum / 100.0 * v_color.a;
  xlat_oCol0 = vec4(b, b, b, b);
}
