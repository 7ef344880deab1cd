# The back end's Windows platform files, cross-built with mingw-w64 and tested under Wine.
# Debian has no Windows builds of curl, libzip, cpp-httplib or OpenSSL: the files that need
# them stay out, fmt and spdlog are used header-only, and GoogleTest is built from source.
if(NOT WIN32)
  message(FATAL_ERROR "MORVIK_WINDOWS_PLATFORM_ONLY needs the mingw-w64 toolchain file (preset windows-platform)")
endif()

# Debian's header-only libraries, without the rest of the host's /usr/include.
set(MORVIK_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${MORVIK_HOST_HEADERS})
foreach(folder nlohmann fmt spdlog)
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${MORVIK_HOST_HEADERS}/${folder} SYMBOLIC)
endforeach()

# The platform layer's Windows files and the files layer above it, with the settings store,
# linked into the test program; listed here, from cmake/layers.cmake.
include(${CMAKE_SOURCE_DIR}/cmake/layers.cmake)
set(MORVIK_WINDOWS_SOURCES
  base64.cpp platform/credential_protection.cpp platform/file_attributes.cpp platform/file_names.cpp
  ${MORVIK_LAYER_platform_win32}
  ${MORVIK_LAYER_files}
  settings.cpp)
# Sources only. Left out: the HTTP client and the zip reader (curl and libzip have no Windows
# build here) and the layers above.
list(FILTER MORVIK_WINDOWS_SOURCES INCLUDE REGEX "\\.cpp$")
list(TRANSFORM MORVIK_WINDOWS_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/morvik_core/)

add_library(morvik_core_windows STATIC ${MORVIK_WINDOWS_SOURCES})
target_include_directories(morvik_core_windows PUBLIC ${CMAKE_SOURCE_DIR}/src)
# OpenSSL's Base64 pair, stood in by crypt32 (see openssl_stand_in/openssl/evp.h).
target_include_directories(morvik_core_windows SYSTEM PUBLIC ${MORVIK_HOST_HEADERS}
                           ${CMAKE_SOURCE_DIR}/tests/windows/openssl_stand_in)
target_compile_definitions(morvik_core_windows PUBLIC FMT_HEADER_ONLY NOMINMAX _WIN32_WINNT=0x0A00)
target_compile_options(morvik_core_windows PUBLIC -Wall -Wextra -Wno-missing-field-initializers)
target_link_libraries(morvik_core_windows PUBLIC crypt32 ws2_32)
# One self-contained executable: no mingw DLLs to find at run time under Wine.
target_link_options(morvik_core_windows PUBLIC -static)
target_precompile_headers(morvik_core_windows PUBLIC
  <filesystem> <string> <vector> <nlohmann/json.hpp> <spdlog/spdlog.h>)

enable_testing()
add_subdirectory(tests/windows)
