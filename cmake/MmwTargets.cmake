# The layers are held by the build, not by habit: no target sees the source
# root. Each library publishes its own headers, and only those, under
# <build>/include/<target>/<folder>/, so "db/sqlite/SqliteConnection.h"
# resolves only in a target that links db_sqlite. A header that includes
# what its target does not link fails to build.

# mmw_publish_headers(<target> <PUBLIC|PRIVATE> <files...>)
# Links every header among the files (relative to the current source
# folder) into the target's include tree and puts that tree on its include
# path with the given scope.
function(mmw_publish_headers target scope)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.h$" AND NOT IS_ABSOLUTE "${file}")
      get_filename_component(dir "${folder}/${file}" DIRECTORY)
      file(MAKE_DIRECTORY ${root}/${dir})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${root}/${folder}/${file} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# mmw_library(<name> <files...>): a static library of this folder.
function(mmw_library name)
  add_library(${name} STATIC ${ARGN})
  mmw_publish_headers(${name} PUBLIC ${ARGN})
endfunction()

# mmw_executable(<name> <files...>): a program of this folder; its own
# headers are its alone.
function(mmw_executable name)
  add_executable(${name} ${ARGN})
  mmw_publish_headers(${name} PRIVATE ${ARGN})
endfunction()
