// Build step: orv_catalogue_builder OBJECTS.csv CONSTELLATIONS.csv OUTPUT.db
#include <exception>
#include <iostream>

#include "astro/catalogue_builder.h"

// Exits with 2 for a wrong argument count, 1 for a failed build and 0 on success. The two empty
// paths make load skip the star tables, which are created without rows.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " objects.csv constellations.csv output.db\n";
        return 2;
    }
    try {
        const int rows = Orvantel_ADV::build_catalogue({argv[1], argv[2], "", ""}, argv[3]);
        std::cout << "Object catalogue: " << rows << " objects in " << argv[3] << "\n";
    } catch (const std::exception& e) {
        std::cerr << "Object catalogue not built: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
