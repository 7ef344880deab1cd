# The libraries of the Windows program, under the names the Linux build finds them by:
# nlohmann-json, fmt and spdlog header-only from Debian's own headers; zlib from
# libz-mingw-w64-dev; OpenSSL, curl, libzip and cpp-httplib's single header cross-built by
# scripts/build-windows-deps. Everything is linked static: no DLL beside the programs.
set(MORVIK_WINDOWS_DEPS_FILE "$ENV{HOME}/.cache/morvik/windows-deps/windows-deps.cmake"
    CACHE FILEPATH "The list of cross-built libraries written by scripts/build-windows-deps")
if(NOT EXISTS ${MORVIK_WINDOWS_DEPS_FILE})
  message(FATAL_ERROR "${MORVIK_WINDOWS_DEPS_FILE} is missing: run scripts/build-windows-deps")
endif()
include(${MORVIK_WINDOWS_DEPS_FILE})

# Debian's header-only libraries, without the rest of the host's /usr/include.
set(MORVIK_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${MORVIK_HOST_HEADERS})
foreach(folder nlohmann fmt spdlog)
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${MORVIK_HOST_HEADERS}/${folder} SYMBOLIC)
endforeach()

add_compile_definitions(NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static)

function(morvik_header_library name)
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${MORVIK_HOST_HEADERS}
                                           INTERFACE_INCLUDE_DIRECTORIES ${MORVIK_HOST_HEADERS})
endfunction()
morvik_header_library(nlohmann_json::nlohmann_json)
morvik_header_library(fmt::fmt)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
morvik_header_library(spdlog::spdlog)
set_target_properties(spdlog::spdlog PROPERTIES INTERFACE_LINK_LIBRARIES fmt::fmt)

function(morvik_static_library name prefix file)
  if(NOT EXISTS ${prefix}/lib/${file})
    message(FATAL_ERROR "${prefix}/lib/${file} is missing: run scripts/build-windows-deps")
  endif()
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${prefix}/lib/${file}
                                           INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
                                           INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
find_library(MORVIK_ZLIB libz.a REQUIRED)
morvik_static_library(OpenSSL::Crypto ${MORVIK_OPENSSL_PREFIX} libcrypto.a ws2_32 gdi32 crypt32 bcrypt advapi32 user32)
morvik_static_library(OpenSSL::SSL ${MORVIK_OPENSSL_PREFIX} libssl.a OpenSSL::Crypto)
morvik_static_library(CURL::libcurl ${MORVIK_CURL_PREFIX} libcurl.a OpenSSL::SSL ${MORVIK_ZLIB} ws2_32 crypt32 bcrypt
                      iphlpapi advapi32)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
morvik_static_library(PkgConfig::LIBZIP ${MORVIK_LIBZIP_PREFIX} libzip.a ${MORVIK_ZLIB} bcrypt advapi32)

add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${MORVIK_HTTPLIB_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS "CPPHTTPLIB_OPENSSL_SUPPORT;CPPHTTPLIB_ZLIB_SUPPORT"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;${MORVIK_ZLIB};ws2_32;crypt32")

find_package(Threads REQUIRED)

# GoogleTest from the sources Debian's googletest package installs, built with the cross compiler.
if(MORVIK_BUILD_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "/usr/src/googletest is missing: run scripts/install-deps")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()

# The application manifest (packaging/windows/morvik.manifest: per-monitor DPI awareness, long
# paths, the UTF-8 code page, common controls 6, Windows 10 and 11) goes into every program of
# this tree; call once every target is defined.
enable_language(RC)
function(morvik_embed_manifest)
  # Resource 1 of type RT_MANIFEST (24).
  set(manifest ${CMAKE_SOURCE_DIR}/packaging/windows/morvik.manifest)
  set(resource ${CMAKE_BINARY_DIR}/morvik_manifest.rc)
  file(WRITE ${resource} "1 24 \"${manifest}\"\n")
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(source_folder ${target} SOURCE_DIR)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source_folder}" ours)
      if(type STREQUAL "EXECUTABLE" AND ours)
        target_sources(${target} PRIVATE ${resource})
        set_source_files_properties(${resource} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${manifest})
      endif()
    endforeach()
  endwhile()
endfunction()
