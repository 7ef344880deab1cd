#pragma once
// Mod packages made in code and the demo catalogue built from them.
#include <string>
#include <vector>

#include "catalogue_server.hpp"
#include "images.hpp"

namespace morvik::catalogue {

struct PackageFile {
    std::string name;  // "/" between folders; a name ending in "/" is a folder
    std::string bytes;
};

// A zip archive of the files, names marked as UTF-8.
std::string make_zip(const std::vector<PackageFile>& files);

// A package the library can import: "mod.json" with "name" and "txt", a "0000" folder
// with two files, and "preview.png".
std::string make_mod_package(const std::string& name, const std::string& description,
                             const std::string& preview_png = image_file("1001.png"));

// Nine mods over two pages with every kind of download link, "Content-Disposition"
// and preview image; links are made absolute with the server's origin.
void load_sample_catalogue(CatalogueServer& server);

}  // namespace morvik::catalogue
