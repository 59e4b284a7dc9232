# molvara_library(NAME [DEPS lib...] [PKG pkgconfig-module...])
# Builds src/NAME/*.cpp and the .cpp files of its sub-folders into the static library molvara_NAME;
# headers are included by their path from src/ ("NAME/x.hpp", "NAME/sub/y.hpp").
function(molvara_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PKG" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(molvara_${name} STATIC ${srcs})
  target_include_directories(molvara_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(molvara_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  foreach(pkg ${ARG_PKG})
    string(MAKE_C_IDENTIFIER ${pkg} id)
    pkg_check_modules(PKG_${id} REQUIRED IMPORTED_TARGET ${pkg})
    target_link_libraries(molvara_${name} PUBLIC PkgConfig::PKG_${id})
  endforeach()
endfunction()

# molvara_test(NAME SOURCES... [DEPS lib...] [LABELS label...] [LOCKS lock...])
# One GoogleTest executable test_NAME, registered with CTest.
function(molvara_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;LOCKS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  # LOCKS names what the tests share across processes (the Trash of every mounted volume, say):
  # ctest never runs two tests holding one lock at once.
  set(props LABELS "${ARG_LABELS}")
  if(ARG_LOCKS)
    list(APPEND props RESOURCE_LOCK "${ARG_LOCKS}")
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# molvara_install_configured(TEMPLATE DESTINATION)
# Installs TEMPLATE (without its ".in") into DESTINATION, written at install time with the
# installed paths of the program and its helper (cmake/InstallPaths.cmake).
include(GNUInstallDirs)
function(molvara_install_configured template destination)
  get_filename_component(name ${template} NAME_WLE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/installed/${name})
  install(CODE "
    set(MOLVARA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(MOLVARA_LIBEXECDIR \"${CMAKE_INSTALL_LIBEXECDIR}\")
    set(MOLVARA_TEMPLATE \"${template}\")
    set(MOLVARA_OUTPUT \"${output}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/InstallPaths.cmake\")")
  install(FILES ${output} DESTINATION ${destination})
endfunction()
