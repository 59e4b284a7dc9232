# The interface's package carries the program's version (the project version of CMakeLists.txt):
# the build stops when web/package.json or its lock file says another.
foreach(file package.json package-lock.json)
  set(path ${CMAKE_SOURCE_DIR}/web/${file})
  if(NOT EXISTS ${path})
    continue()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(READ ${path} text)
  string(JSON version GET "${text}" version)
  if(NOT version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "web/${file} has version ${version}, the program ${PROJECT_VERSION}: write "
                        "${PROJECT_VERSION} there (the version is set in CMakeLists.txt)")
  endif()
endforeach()
