# morvik_embed_files(OUTPUT <file.cpp> NAMESPACE <ns> FUNCTION <name> FOLDER <dir> FILES <names...>)
# Writes a source that returns each listed file's bytes by name, so that a program carries
# its fixtures and needs no folder at run time. Reconfigures when a listed file changes.
function(morvik_embed_files)
  cmake_parse_arguments(EMBED "" "OUTPUT;NAMESPACE;FUNCTION;FOLDER" "FILES" ${ARGN})
  set(entries "")
  foreach(name IN LISTS EMBED_FILES)
    set(path "${EMBED_FOLDER}/${name}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" hex HEX)
    file(SIZE "${path}" size)
    string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
    string(APPEND entries "        {\"${name}\", std::string(\"${escaped}\", ${size})},\n")
  endforeach()
  set(content "// Made by cmake/embed-files.cmake from ${EMBED_FOLDER}; do not edit.
#include <map>
#include <stdexcept>
#include <string>

namespace ${EMBED_NAMESPACE} {

const std::string& ${EMBED_FUNCTION}(const std::string& name) {
    static const std::map<std::string, std::string> files = {
${entries}    };
    auto found = files.find(name);
    if (found == files.end()) throw std::out_of_range(\"no embedded file \" + name);
    return found->second;
}

}  // namespace ${EMBED_NAMESPACE}
")
  file(CONFIGURE OUTPUT "${EMBED_OUTPUT}" CONTENT "${content}" @ONLY)
endfunction()
