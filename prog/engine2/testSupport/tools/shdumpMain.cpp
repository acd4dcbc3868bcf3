// shdump: a shader dump (or an image holding one) from a BLK description.
#include <testSupport/shaderDumpBuilder.h>

int main(int argc, char **argv)
{
  return testsupport::shdump_main(argc, argv);
}
