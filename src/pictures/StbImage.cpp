// stb_image's reader, compiled here where no system library provides it.
// Only TGA is read through it.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb_image.h>
