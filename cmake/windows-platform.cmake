# The back end's Windows branches, cross-built with mingw-w64 and tested under Wine.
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

# The platform layer and the foundation files it needs, linked into the test program.
set(MORVIK_WINDOWS_SOURCES)
foreach(source base64 constants decorators json_io logging_config paths settings text thread_pool utils workspace
               platform/credential_protection platform/file_attributes platform/recycle_bin)
  list(APPEND MORVIK_WINDOWS_SOURCES ${CMAKE_SOURCE_DIR}/src/morvik_core/${source}.cpp)
endforeach()

# Every other back-end file with a Windows branch is compiled too, so that its branch is
# checked, unless it needs a library with no Windows build here.
file(GLOB_RECURSE MORVIK_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/morvik_core/*.cpp)
set(MORVIK_WINDOWS_CHECKED_SOURCES)
set(MORVIK_WINDOWS_LEFT_OUT)
foreach(source ${MORVIK_CORE_SOURCES})
  if(source IN_LIST MORVIK_WINDOWS_SOURCES)
    continue()
  endif()
  file(STRINGS ${source} windows_branch REGEX "_WIN32")
  file(STRINGS ${source} needs_missing_library
       REGEX "#include *[<\"](curl/|zip\\.h|httplib\\.h|openssl/(pem|ssl|x509|sha)\\.h|.*http_client\\.hpp|.*zip_reader\\.hpp)")
  if(windows_branch AND needs_missing_library)
    list(APPEND MORVIK_WINDOWS_LEFT_OUT ${source})
  elseif(windows_branch)
    list(APPEND MORVIK_WINDOWS_CHECKED_SOURCES ${source})
  endif()
endforeach()
list(TRANSFORM MORVIK_WINDOWS_LEFT_OUT REPLACE "^${CMAKE_SOURCE_DIR}/" "")
message(STATUS "Windows branches left out (no Windows build of their libraries): ${MORVIK_WINDOWS_LEFT_OUT}")

add_library(morvik_core_windows STATIC ${MORVIK_WINDOWS_SOURCES})
target_include_directories(morvik_core_windows PUBLIC ${CMAKE_SOURCE_DIR}/src)
# OpenSSL's Base64 pair, stood in by crypt32 (see openssl_stand_in/openssl/evp.h).
target_include_directories(morvik_core_windows SYSTEM PUBLIC ${MORVIK_HOST_HEADERS}
                           ${CMAKE_SOURCE_DIR}/tests/windows/openssl_stand_in)
target_compile_definitions(morvik_core_windows PUBLIC FMT_HEADER_ONLY NOMINMAX _WIN32_WINNT=0x0A00)
target_compile_options(morvik_core_windows PUBLIC -Wall -Wextra -Wno-missing-field-initializers)
target_link_libraries(morvik_core_windows PUBLIC crypt32)
# One self-contained executable: no mingw DLLs to find at run time under Wine.
target_link_options(morvik_core_windows PUBLIC -static)
target_precompile_headers(morvik_core_windows PUBLIC
  <filesystem> <string> <vector> <nlohmann/json.hpp> <spdlog/spdlog.h>)

add_library(morvik_windows_branches OBJECT ${MORVIK_WINDOWS_CHECKED_SOURCES})
target_link_libraries(morvik_windows_branches PRIVATE morvik_core_windows)
target_precompile_headers(morvik_windows_branches REUSE_FROM morvik_core_windows)

enable_testing()
add_subdirectory(tests/windows)
