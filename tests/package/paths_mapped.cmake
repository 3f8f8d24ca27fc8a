# The objects of the path probe (path_probe.cpp, built with the flags of the
# shipped files and with debug information) hold the names of its files
# relative to the source and build folders, and no path of either folder:
# a build in another folder writes the same bytes.
#
#   cmake -DOBJECTS=... -DSOURCE_DIR=... -DBUILD_DIR=... -P paths_mapped.cmake
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND grep -a -o -F -e ${SOURCE_DIR} -e ${BUILD_DIR} ${object} OUTPUT_VARIABLE paths)
  if(paths)
    string(REPLACE "\n" " " paths "${paths}")
    message(FATAL_ERROR "${object} holds the build's own folders (${paths}): their paths are not mapped")
  endif()
  # The file names are there, only relative: the probe does test something.
  foreach(name "tests/package/path_probe.cpp" "path_probe_built.h")
    execute_process(COMMAND grep -a -c -F -e ${name} ${object} OUTPUT_VARIABLE count)
    if(NOT count GREATER 0)
      message(FATAL_ERROR "${object} does not name ${name}: the probe no longer shows what the compiler writes")
    endif()
  endforeach()
endforeach()
