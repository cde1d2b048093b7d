// make_hostile_pictures FOLDER [--special]: writes the hostile pictures (and, with --special,
// the FIFO, folder and links named like pictures) into FOLDER and lists them, one a line:
// the file name, a tab, what it holds. Exit status 1 when something could not be written.
#include "hostile_pictures.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--special") != 0)) {
        std::fprintf(stderr, "usage: make_hostile_pictures FOLDER [--special]\n");
        return 2;
    }
    const auto files = hostile::writeHostilePictures(argv[1]);
    if (files.empty()) {
        std::fprintf(stderr, "make_hostile_pictures: could not write into %s\n", argv[1]);
        return 1;
    }
    for (const auto& f : files)
        std::printf("%s\t%s\n", f.name.c_str(), f.what.c_str());
    if (argc == 3) {
        if (!hostile::writeSpecialEntries(argv[1])) {
            std::fprintf(stderr, "make_hostile_pictures: could not make the special entries in %s\n", argv[1]);
            return 1;
        }
        for (const auto& name : hostile::specialEntryNames())
            std::printf("%s\tnot a regular file, or empty\n", name.c_str());
    }
    return 0;
}
