# What the Windows cross build takes from the build machine: the header-only
# libraries (CLI11, nlohmann/json), linked into the build tree so that no other
# host header is ever searched, and GoogleTest built from Debian's sources.
# find_package() finds them through CMake's package redirects folder.
set(varnel_host_headers "${CMAKE_BINARY_DIR}/hostheaders")
file(MAKE_DIRECTORY "${varnel_host_headers}")
foreach(folder CLI nlohmann)
  if(NOT EXISTS "${varnel_host_headers}/${folder}")
    file(CREATE_LINK "/usr/include/${folder}" "${varnel_host_headers}/${folder}" SYMBOLIC)
  endif()
endforeach()

foreach(package IN ITEMS CLI11 nlohmann_json)
  string(TOLOWER "${package}" lower)
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake" "
if(NOT TARGET ${package}::${package})
  add_library(${package}::${package} INTERFACE IMPORTED)
  set_target_properties(${package}::${package} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${varnel_host_headers}\")
endif()
")
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config-version.cmake" "
set(PACKAGE_VERSION 3.99)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
")
endforeach()

if(VARNEL_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake" "# built from /usr/src/googletest\n")
endif()
