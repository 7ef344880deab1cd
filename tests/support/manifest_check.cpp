/*
 * Checks manifest text against a table of regular expressions and returns the names of the
 * settings whose pattern matches nowhere, in table order. An empty result means that nothing is
 * missing.
 */
#include "manifest_check.hpp"

#include <regex>

namespace morvik::test_support {

std::vector<std::string> missing_manifest_settings(std::string_view xml) {
    struct Setting {
        const char* name;
        const char* pattern;
    };
    static const Setting settings[] = {
        {"per-monitor DPI awareness (v2)", R"(<dpiAwareness[^>]*>\s*PerMonitorV2\s*</dpiAwareness>)"},
        {"long paths", R"(<longPathAware[^>]*>\s*true\s*</longPathAware>)"},
        {"the UTF-8 code page", R"(<activeCodePage[^>]*>\s*UTF-8\s*</activeCodePage>)"},
        {"common controls 6",
         R"(<assemblyIdentity[^>]*name="Microsoft\.Windows\.Common-Controls"[^>]*version="6\.0\.0\.0")"},
        {"Windows 10 and 11", R"(<supportedOS\s+Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}")"},
    };
    std::vector<std::string> missing;
    // std::regex_search takes no string_view, so the text is copied once for the whole loop.
    const std::string text(xml);
    for (const Setting& setting : settings) {
        if (!std::regex_search(text, std::regex(setting.pattern))) missing.push_back(setting.name);
    }
    return missing;
}

}  // namespace morvik::test_support
