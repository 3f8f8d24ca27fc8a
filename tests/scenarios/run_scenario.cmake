# Runs one scenario through the test host against a plug-in, as the train
# simulator would load it, and checks the trace.
#
#   cmake -DTESTHOST=... -DPLUGIN_DIR=... -DSCENARIO=... -DWORK_DIR=... -DSOURCE_DIR=...
#         -DBUILD_DIR=... [-DPLUGIN_SUBDIR=...] [-DEMULATOR=wine]
#         [-DREFERENCE_TESTHOST=... -DREFERENCE_PLUGIN_DIR=... -DREFERENCE_BUILD_DIR=...]
#         -P run_scenario.cmake
#
# The plug-in is copied into a fresh folder WORK_DIR/<run>PLUGIN_SUBDIR, which
# is then its module directory. Lines of the scenario that start with "#!" prepare it:
#   #! plugin: NAME        the plug-in to load (default: the scenario's folder name)
#   #! data: DIR           copy the contents of DIR (relative to the source tree) beside it
#   #! built: DIR A B      copy A, B (files or folders) of DIR in the build tree (made by
#                          the build, e.g. sounds) beside it, before the data folders
#   #! audio: on           run with a real audio engine: SDL_AUDIODRIVER=dummy unless set
#                          (under Wine the prefix has a null sound device)
#   #! libraries: A B      copy these built plug-ins beside it as well; DIR/A copies
#                          A into the sub-folder DIR
#   #! modules: A B        write detailmodulesx64.txt naming these libraries (CR LF
#                          lines; DIR/A is written DIR\A, and - gives a blank line)
#   #! listend: open       the last line of detailmodulesx64.txt has no line break
#   #! listend: cr         the last line ends in a carriage return without line feed
#   #! copy: A DIR/B       copy the built plug-in A as DIR/B (the suffix is added)
#   #! list: DIR A B       write DIR/detailmodulesx64.txt naming these libraries, as
#                          modules does (names relative to DIR; .. allowed)
#
# Every "subplugins.log" that the test plug-ins (tests/plugins) write in that
# folder or below is appended to the trace, under a line naming it.
#
# The trace must equal NAME.trace beside the scenario (set UPDATE_TRACES=1 in
# the environment to write it instead). With REFERENCE_TESTHOST, the same
# scenario also runs on the reference build (the Linux one) and both traces
# must be identical.

cmake_minimum_required(VERSION 3.25)

get_filename_component(scenario_name ${SCENARIO} NAME_WE)
get_filename_component(scenario_dir ${SCENARIO} DIRECTORY)
get_filename_component(plugin ${scenario_dir} NAME)
set(expected ${scenario_dir}/${scenario_name}.trace)

file(STRINGS ${SCENARIO} directives REGEX "^#! *[a-z]+:")
set(data "")
set(libraries "")
set(modules "")
set(listend "")
set(built "")
set(audio "")
set(copies "")
set(lists "")
foreach(line IN LISTS directives)
  string(REGEX REPLACE "^#! *([a-z]+): *(.*)$" "\\1" key "${line}")
  string(REGEX REPLACE "^#! *([a-z]+): *(.*)$" "\\2" value "${line}")
  string(STRIP "${value}" value)
  separate_arguments(value UNIX_COMMAND "${value}")
  if(key STREQUAL "plugin")
    set(plugin ${value})
  elseif(key STREQUAL "data")
    list(APPEND data ${value})
  elseif(key STREQUAL "libraries")
    list(APPEND libraries ${value})
  elseif(key STREQUAL "modules")
    list(APPEND modules ${value})
  elseif(key STREQUAL "listend")
    set(listend ${value})
  elseif(key STREQUAL "built")
    string(REPLACE ";" "|" value "${value}")
    list(APPEND built "${value}")
  elseif(key STREQUAL "audio")
    set(audio ${value})
  elseif(key STREQUAL "copy")
    string(REPLACE ";" "|" value "${value}")
    list(APPEND copies "${value}")
  elseif(key STREQUAL "list")
    string(REPLACE ";" "|" value "${value}")
    list(APPEND lists "${value}")
  else()
    message(FATAL_ERROR "${SCENARIO}: unknown directive ${key}")
  endif()
endforeach()

if(audio STREQUAL "on" AND NOT DEFINED ENV{SDL_AUDIODRIVER})
  set(ENV{SDL_AUDIODRIVER} dummy)
endif()

# The text of a module list naming the libraries (CR LF lines, / written \).
function(module_list_text suffix out_var)
  set(list_text "")
  foreach(lib IN LISTS ARGN)
    if(lib STREQUAL "-")
      string(APPEND list_text "\r\n")
    else()
      string(REPLACE "/" "\\" lib "${lib}")
      string(APPEND list_text "${lib}${suffix}\r\n")
    endif()
  endforeach()
  set(${out_var} "${list_text}" PARENT_SCOPE)
endfunction()

# Runs the scenario with one build; the trace lands in out_var.
function(run_with testhost plugin_dir build_dir emulator run_dir out_var)
  file(REMOVE_RECURSE ${run_dir})
  set(folder ${run_dir}${PLUGIN_SUBDIR})
  file(MAKE_DIRECTORY ${folder})
  foreach(entry IN LISTS built)
    string(REPLACE "|" ";" entry "${entry}")
    list(POP_FRONT entry base)
    foreach(item IN LISTS entry)
      get_filename_component(item_dir ${item} DIRECTORY)
      file(COPY ${build_dir}/${base}/${item} DESTINATION ${folder}/${item_dir})
    endforeach()
  endforeach()
  foreach(dir IN LISTS data)
    file(COPY ${SOURCE_DIR}/${dir}/ DESTINATION ${folder})
  endforeach()
  file(GLOB built_plugin ${plugin_dir}/${plugin}.*)
  if(NOT built_plugin)
    message(FATAL_ERROR "no built plug-in ${plugin} in ${plugin_dir}")
  endif()
  get_filename_component(suffix ${built_plugin} LAST_EXT)
  foreach(lib IN LISTS plugin libraries)
    get_filename_component(lib_name ${lib} NAME)
    get_filename_component(lib_dir ${lib} DIRECTORY)
    file(COPY ${plugin_dir}/${lib_name}${suffix} DESTINATION ${folder}/${lib_dir})
  endforeach()
  foreach(entry IN LISTS copies)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 from)
    list(GET entry 1 to)
    get_filename_component(to_dir ${folder}/${to} DIRECTORY)
    file(MAKE_DIRECTORY ${to_dir})
    file(COPY_FILE ${plugin_dir}/${from}${suffix} ${folder}/${to}${suffix})
  endforeach()
  foreach(entry IN LISTS lists)
    string(REPLACE "|" ";" entry "${entry}")
    list(POP_FRONT entry dir)
    module_list_text("${suffix}" list_text ${entry})
    file(WRITE ${folder}/${dir}/detailmodulesx64.txt "${list_text}")
  endforeach()
  if(modules)
    module_list_text("${suffix}" list_text ${modules})
    if(listend STREQUAL "open")
      string(REGEX REPLACE "\r\n$" "" list_text "${list_text}")
    elseif(listend STREQUAL "cr")
      string(REGEX REPLACE "\n$" "" list_text "${list_text}")
    endif()
    file(WRITE ${folder}/detailmodulesx64.txt "${list_text}")
  endif()
  execute_process(
    COMMAND ${emulator} ${testhost} ${folder}/${plugin}${suffix} ${SCENARIO} ${run_dir}/trace.txt
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "test host failed (${result}): ${errors}")
  endif()
  if(NOT EXISTS ${run_dir}/trace.txt)
    message(FATAL_ERROR "test host wrote no trace: ${errors}")
  endif()
  file(READ ${run_dir}/trace.txt trace)
  file(GLOB_RECURSE logs RELATIVE ${folder} ${folder}/*subplugins.log)
  list(SORT logs)
  foreach(log IN LISTS logs)
    file(READ ${folder}/${log} log_text)
    string(APPEND trace "--- ${log} ---\n${log_text}")
  endforeach()
  set(${out_var} "${trace}" PARENT_SCOPE)
endfunction()

run_with("${TESTHOST}" "${PLUGIN_DIR}" "${BUILD_DIR}" "${EMULATOR}" ${WORK_DIR}/run actual)

if(DEFINED ENV{UPDATE_TRACES} AND NOT EMULATOR)
  file(WRITE ${expected} "${actual}")
  message(STATUS "wrote ${expected}")
endif()

if(NOT EXISTS ${expected})
  message(FATAL_ERROR "no expected trace ${expected}; trace was:\n${actual}")
endif()
file(READ ${expected} wanted)
if(NOT actual STREQUAL wanted)
  file(WRITE ${WORK_DIR}/actual.trace "${actual}")
  execute_process(COMMAND diff -u ${expected} ${WORK_DIR}/actual.trace OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "trace differs from ${expected}:\n${difference}")
endif()

if(REFERENCE_TESTHOST)
  run_with("${REFERENCE_TESTHOST}" "${REFERENCE_PLUGIN_DIR}" "${REFERENCE_BUILD_DIR}" "" ${WORK_DIR}/reference
    reference)
  if(NOT actual STREQUAL reference)
    file(WRITE ${WORK_DIR}/actual.trace "${actual}")
    file(WRITE ${WORK_DIR}/reference.trace "${reference}")
    execute_process(COMMAND diff -u ${WORK_DIR}/reference.trace ${WORK_DIR}/actual.trace OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "trace differs from the reference build's:\n${difference}")
  endif()
endif()
