// Writes the built-in sample frames (run by the build): orv_sample_frames <folder>
// leaves <folder>/mono and <folder>/bayer with the drifting star field.
#include "sample_frames.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        Orvantel::Samples::write_sample_set(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orv_sample_frames: %s\n", e.what());
        return 1;
    }
    return 0;
}
