/*
 * Packs mod packages as zip archives in memory with libzip and fills a server with a fixed set of
 * entries. Each row of samples() becomes a CatalogueMod in load_sample_catalogue(); on the way
 * make_mod_package() lays out the package's files and make_zip() turns them into bytes. The server
 * must already be started, since its origin, port included, goes into the absolute links. Failures
 * reported by libzip surface as std::runtime_error.
 */
#include "sample_mods.hpp"

#include <memory>
#include <stdexcept>

#include <zip.h>

#include "morvik_core/json_io.hpp"

namespace morvik::catalogue {
namespace {

[[noreturn]] void zip_failure(const char* step, zip_error_t* error) {
    throw std::runtime_error(std::string("zip: ") + step + ": " + zip_error_strerror(error));
}

// The message is copied first because the text from zip_strerror() belongs to the archive, which
// zip_discard() frees without writing anything.
[[noreturn]] void discard_and_fail(zip_t* archive, const char* step) {
    std::string message = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(std::string("zip: ") + step + ": " + message);
}

struct SampleMod {
    const char* id;
    const char* name;
    const char* description;
    const char* image_field;
    const char* image_url;       // "{origin}" stands for the server's origin
    const char* image_path;      // where the server keeps the image; empty: none
    const char* image_type;      // "png", "gif", "jpeg" or "webp"
    const char* content_type;    // of the image reply
    const char* download_url;    // "" gives the absolute address
    const char* package_path;
    const char* content_disposition;  // "" sends none
    const char* package_name = "";    // the name in the package's descriptor; "": the entry's name
};

// The rows mix absolute, root-relative and relative links. A relative one resolves against the
// folder of /mod/api.php, so "images/red-maple.jpg" has to be served from
// "/mod/images/red-maple.jpg"; link and path of a row must be changed together. Each id also needs
// a PNG known to image_file() for the package preview, even 1006, which serves no image.
const std::vector<SampleMod>& samples() {
    static const std::vector<SampleMod> list = {
        {"1001", "Sky Lanterns 天灯", "夜空中缓缓升起的天灯，替换原版的夜晚天空。", "Image_address",
         "{origin}/images/sky-lanterns.png", "/images/sky-lanterns.png", "png", "image/png", "", "/files/1001.zip",
         "attachment; filename=\"sky-lanterns.zip\""},
        {"1002", "Quiet Harbour", "A calm harbour at dawn for the title screen.", "Image_address",
         "/images/quiet-harbour.gif", "/images/quiet-harbour.gif", "gif", "image/gif", "/files/1002.zip",
         "/files/1002.zip", ""},
        {"1003", "红色枫叶", "秋天的枫叶纹理，颜色更鲜艳。", "Image_address", "images/red-maple.jpg",
         "/mod/images/red-maple.jpg", "jpeg", "image/jpeg", "files/1003.zip", "/mod/files/1003.zip",
         "attachment; filename*=UTF-8''%E7%BA%A2%E8%89%B2%E6%9E%AB%E5%8F%B6.zip"},
        // Renamed in the catalogue after its package was made: the library names it otherwise.
        {"1004", "Snow Patrol Textures", "Crisp snow and ice textures.", "preview", "{origin}/images/snow-patrol.webp",
         "/images/snow-patrol.webp", "webp", "image/webp", "", "/files/1004.zip", "attachment; filename=snow-patrol.zip",
         "Snow Patrol"},
        {"1005", "Retro HUD", "像素风格的界面和字体。", "image", "/images/RETRO-HUD.PNG", "/images/RETRO-HUD.PNG", "png",
         "IMAGE/PNG", "", "/files/1005.zip", "attachment; filename=\"retro-hud.zip\""},
        {"1006", "雾中小镇", "给小镇加上清晨的薄雾。", "", "", "", "", "", "", "/files/1006.zip", ""},
        {"1007", "Night Market 夜市", "灯笼和小吃摊，热闹的夜市。", "preview_url", "/images/night-market",
         "/images/night-market", "png", "image/png", "", "/files/1007.zip", ""},
        {"1008", "Autumn Trail", "Golden leaves along the forest trail.", "Image_address",
         "{origin}/images/autumn-trail.png", "/images/autumn-trail.png", "png", "image/png", "", "/files/1008.zip",
         "attachment; filename=\"autumn-trail.zip\""},
        {"1009", "Mini Map Plus", "更清晰的小地图图标。", "Image_address", "{origin}/images/mini-map.gif",
         "/images/mini-map.gif", "gif", "image/gif", "", "/files/1009.zip", ""},
    };
    return list;
}

// Replaces the first marker only; text without one, such as a relative link or an empty string,
// comes back unchanged.
std::string with_origin(std::string text, const std::string& origin) {
    const std::string marker = "{origin}";
    if (auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), origin);
    return text;
}

// The picture the catalogue serves for a sample; its PNG is also the package's preview.
const std::string& served_image(const SampleMod& sample) {
    // The type becomes the file ending, with jpeg shortened: 1003 gives "1003.jpg" and 1001
    // "1001.png". A row without an image has an empty type and must not get here, since
    // image_file() throws for names it does not know.
    const std::string type = sample.image_type;
    const std::string extension = type == "jpeg" ? ".jpg" : "." + type;
    return image_file(sample.id + extension);
}

}  // namespace

std::string make_zip(const std::vector<PackageFile>& files) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) zip_failure("buffer", &error);
    // The archive takes over one reference when it opens and drops it when it is closed or
    // discarded. This second one, released by `owned`, keeps the buffer alive so that the finished
    // bytes can be read afterwards.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> owned(buffer, &zip_source_free);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) zip_failure("open", &error);
    for (const auto& file : files) {
        bool ok;
        if (!file.name.empty() && file.name.back() == '/') {
            ok = zip_dir_add(archive, file.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
        } else {
            // The final 0 tells libzip not to free the bytes. It does not copy them either and
            // reads them in zip_close(), so `files` must stay unchanged until then.
            zip_source_t* content = zip_source_buffer(archive, file.bytes.data(), file.bytes.size(), 0);
            ok = content && zip_file_add(archive, file.name.c_str(), content, ZIP_FL_ENC_UTF_8) >= 0;
            // A successful add hands the content source to the archive; after a failed one it
            // still belongs to the caller.
            if (content && !ok) zip_source_free(content);
        }
        if (!ok) discard_and_fail(archive, "add");
    }
    // The entries are compressed and written here. When zip_close() fails the archive stays
    // allocated, so it still has to be discarded.
    if (zip_close(archive) < 0) discard_and_fail(archive, "close");
    zip_stat_t stat;
    // The archive no longer exists at this point, so errors are read from the buffer. The size
    // found here is the exact length of the result, and a shorter read counts as a failure.
    if (zip_source_stat(buffer, &stat) < 0 || zip_source_open(buffer) < 0) zip_failure("reopen", zip_source_error(buffer));
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    zip_int64_t read = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    if (read < 0 || static_cast<std::size_t>(read) != bytes.size()) zip_failure("read", zip_source_error(buffer));
    return bytes;
}

std::string make_mod_package(const std::string& name, const std::string& description, const std::string& preview_png) {
    Json descriptor = {{"name", name}, {"txt", description}};
    return make_zip({
        {"mod.json", json_io::dump(descriptor)},
        {"0000/", ""},
        {"0000/textures/", ""},
        {"0000/textures/readme.txt", "textures of " + name + "\n"},
        {"0000/config.ini", "[mod]\nname=" + name + "\n"},
        {"preview.png", preview_png},
    });
}

void load_sample_catalogue(CatalogueServer& server) {
    const std::string origin = server.origin();
    std::vector<CatalogueMod> mods;
    int day = 1;
    for (const auto& sample : samples()) {
        CatalogueMod mod;
        mod.id = sample.id;
        mod.name = sample.name;
        mod.description = sample.description;
        mod.author = "morvik";
        // Padding the day to two digits keeps text order equal to date order, as "02" sorts before
        // "10" but "2" does not. Later rows are newer: the third gets day 03 and version 1.3.0.
        mod.updated_at = "2025-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 10:00:00";
        mod.version = "1." + std::to_string(day) + ".0";
        ++day;
        // An empty cell keeps the member's default field name.
        if (*sample.image_field) mod.image_field = sample.image_field;
        mod.image_url = with_origin(sample.image_url, origin);
        const std::string package_name = *sample.package_name ? sample.package_name : sample.name;
        mod.package = make_mod_package(package_name, sample.description, image_file(std::string(sample.id) + ".png"));
        mod.package_path = sample.package_path;
        // An empty cell leaves the optional unset, which means no header at all, not an empty one.
        if (*sample.content_disposition) mod.content_disposition = sample.content_disposition;
        mod.download_url = sample.download_url;
        mods.push_back(std::move(mod));
        if (*sample.image_path) {
            server.set_image(sample.image_path, {served_image(sample), sample.content_type});
        }
    }
    // Handed over in one call after the images, so the running server lists none of these entries
    // before its image is in place.
    server.set_mods(std::move(mods));
}

}  // namespace morvik::catalogue
