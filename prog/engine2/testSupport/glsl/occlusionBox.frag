#version 150
// Only the samples that pass the depth test count; the colour is not kept.
out vec4 xlat_oCol0;

void main()
{
  xlat_oCol0 = vec4(1.0);
}
