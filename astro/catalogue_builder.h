#pragma once
// Turns the catalogue's CSV tables into the read-only catalogue file the object dialogs search.
#include <string>

namespace Orvantel_ADV {

struct Catalogue_Sources {
    std::string objects_csv;         // cat,id,desc,ra,dec,V,n1..n6,search_data
    std::string constellations_csv;  // abbr,constellation
    std::string hd_stars_csv;        // cat,id,desc,ra,dec,V; empty: the table stays empty
    std::string hip_stars_csv;       // likewise
};

// Writes the catalogue to a temporary file beside the output and renames it over the output,
// so that a reader never sees half a file. Returns the number of object rows; throws
// std::runtime_error with the file and line on bad input.
int build_catalogue(const Catalogue_Sources& sources, const std::string& output_path);

}  // namespace Orvantel_ADV
