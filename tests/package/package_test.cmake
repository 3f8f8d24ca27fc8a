# The release archive as an author gets it. scripts/package.sh packages the
# build trees as they are (--from-build) into WORK_DIR/dist; the archive is
# unpacked into an empty folder and used from there:
# - its name, checksum file and contents (every file of the example train,
#   the plug-ins beside it and the module list naming timerstop), the same
#   bytes when packaged twice;
# - under Wine: the packaged camdrive-bench.exe's --version, its check of the
#   packaged example train (clean), and a short run --no-audio on it in which
#   timerstop brakes; the packaged camdrive.dll loaded by the test host from
#   the packaged train, braking through the packaged timerstop.dll;
# - both DLLs export exactly the sixteen functions (check_exports.cmake); the
#   DLLs and the exe import only Windows' own DLLs and carry VERSION in their
#   version resources;
# - the HTML pages stand alone and the read-me is fit for Notepad (check_texts.py);
# - what a rebuild elsewhere must give alike: the DLLs and the exe carry no
#   link time and no path of the source or build folder (a whole rebuild from
#   two clones is scripts/check-reproducible.sh), and a version holding
#   characters that mean something to sed, the shell or a file name goes into
#   README.txt as it is.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DLINUX_BUILD=... -DVERSION=... -DTESTHOST=testhost.exe
#         -DOBJDUMP=... -DWINDRES=... -DPYTHON3=... -DWORK_DIR=... -P package_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
function(fail message)
  set(failures "${failures}${message}\n" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Packaged twice from the same builds: the same archive.
foreach(dist dist dist_again)
  execute_process(COMMAND bash ${SOURCE_DIR}/scripts/package.sh --from-build --dist ${WORK_DIR}/${dist}
                          --windows-build ${BUILD_DIR} --linux-build ${LINUX_BUILD}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "package.sh failed (${result}):\n${output}${errors}")
  endif()
endforeach()

set(name camdrive-${VERSION})
set(archive ${WORK_DIR}/dist/${name}-win64.zip)
if(NOT EXISTS ${archive} OR NOT EXISTS ${archive}.sha256)
  file(GLOB made ${WORK_DIR}/dist/*)
  message(FATAL_ERROR "package.sh did not write ${name}-win64.zip and its .sha256 (it wrote: ${made})")
endif()
execute_process(COMMAND sha256sum --check --strict ${name}-win64.zip.sha256 WORKING_DIRECTORY ${WORK_DIR}/dist
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  fail("the checksum file does not check: ${output}${errors}")
endif()
file(SHA256 ${archive} first)
file(SHA256 ${WORK_DIR}/dist_again/${name}-win64.zip second)
if(NOT first STREQUAL second)
  fail("packaging the same builds twice gives different archives")
endif()

# Unpacked into an empty folder: one folder, camdrive-VERSION.
set(unpacked ${WORK_DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND unzip -q ${archive} -d ${unpacked} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "unzip failed: ${errors}")
endif()
file(GLOB top RELATIVE ${unpacked} ${unpacked}/*)
if(NOT top STREQUAL name)
  message(FATAL_ERROR "the archive should hold the one folder ${name}, it holds: ${top}")
endif()
set(release ${unpacked}/${name})
set(train ${release}/examples/train)

set(wanted README.txt camdrive.dll timerstop.dll camdrive-bench.exe authoring.html authoring.ja.html
  scenarios.html examples/sample.scn examples/station_run.scn
  examples/train/camdrive.dll examples/train/timerstop.dll examples/train/detailmodulesx64.txt)
file(GLOB_RECURSE example_files RELATIVE ${BUILD_DIR}/examples/train ${BUILD_DIR}/examples/train/*)
foreach(file IN LISTS example_files)
  list(APPEND wanted examples/train/${file})
endforeach()
foreach(file IN LISTS wanted)
  if(NOT EXISTS ${release}/${file})
    fail("the archive lacks ${name}/${file}")
  endif()
endforeach()
foreach(pair "camdrive.dll|plugins/camdrive.dll" "timerstop.dll|plugins/timerstop.dll"
             "examples/train/camdrive.dll|plugins/camdrive.dll" "examples/train/timerstop.dll|plugins/timerstop.dll"
             "camdrive-bench.exe|tools/camdrive-bench.exe")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 packaged)
  list(GET pair 1 built)
  if(EXISTS ${release}/${packaged})
    file(SHA256 ${release}/${packaged} packaged_hash)
    file(SHA256 ${BUILD_DIR}/${built} built_hash)
    if(NOT packaged_hash STREQUAL built_hash)
      fail("${packaged} in the archive is not the build's ${built}")
    endif()
  endif()
endforeach()
if(EXISTS ${train}/detailmodulesx64.txt)
  file(READ ${train}/detailmodulesx64.txt modules)
  if(NOT modules MATCHES "^timerstop\\.dll\r?\n$")
    fail("the example train's detailmodulesx64.txt should name timerstop.dll alone, it holds: ${modules}")
  endif()
endif()

# Windows paths, as an author types them (Wine's drive Z: is the root).
string(REPLACE "/" "\\" windows_train "Z:${train}")
set(bench ${release}/camdrive-bench.exe)

execute_process(COMMAND wine ${bench} --version RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(STRIP "${output}" output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "camdrive-bench ${VERSION}")
  fail("camdrive-bench.exe --version exits ${result} and prints \"${output}\", not \"camdrive-bench ${VERSION}\" ${errors}")
endif()

execute_process(COMMAND wine ${bench} check ${windows_train}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output MATCHES "timerstop\\.dll" OR NOT output MATCHES "configuration errors: 0\nwarnings: 0\n")
  fail("camdrive-bench.exe check of the packaged example train exits ${result}:\n${output}${errors}")
endif()

# A short run without sound; timerstop, listed by the train, brakes in it.
string(REPLACE "/" "\\" windows_scenario "Z:${SOURCE_DIR}/tests/package/short_run.scn")
string(REPLACE "/" "\\" windows_out "Z:${WORK_DIR}/run")
execute_process(COMMAND wine ${bench} run --no-audio ${windows_train} ${windows_scenario} ${windows_out}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/run/trace.csv)
  fail("camdrive-bench.exe run --no-audio of the packaged example train exits ${result}:\n${output}${errors}")
else()
  file(STRINGS ${WORK_DIR}/run/trace.csv rows)
  list(POP_FRONT rows header)
  string(REPLACE "," ";" header "${header}")
  list(FIND header brake brake_column)
  set(brakes "")
  foreach(row IN LISTS rows)
    string(REPLACE "," ";" row "${row}")
    list(GET row ${brake_column} brake)
    list(APPEND brakes ${brake})
  endforeach()
  list(REMOVE_DUPLICATES brakes)
  if(NOT brakes STREQUAL "0;9")
    fail("in the run, the returned brake should be 0 and then 9 (timerstop tripped), it is: ${brakes}")
  endif()
endif()

# camdrive.dll loaded as the simulator loads it, hosting the packaged timerstop.dll.
execute_process(COMMAND wine ${TESTHOST} ${train}/camdrive.dll ${SOURCE_DIR}/tests/package/timerstop_trip.scn
                        ${WORK_DIR}/testhost.trace
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/testhost.trace)
  fail("the test host cannot run the packaged camdrive.dll (${result}): ${errors}")
else()
  file(READ ${WORK_DIR}/testhost.trace trace)
  if(NOT trace MATCHES "frame 2 time=1100: brake=2 " OR NOT trace MATCHES "frame 3 time=1200: brake=9 ")
    fail("the packaged camdrive.dll does not brake through timerstop (brake 2, then 9 after the beacon):\n${trace}")
  endif()
endif()

# Exports, imports and version resources of what was packaged.
foreach(dll camdrive.dll timerstop.dll)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${release}/${dll}
                          -P ${SOURCE_DIR}/tests/check_exports.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    fail("${dll}: ${errors}")
  endif()
endforeach()
execute_process(COMMAND ${OBJDUMP} -p ${bench} OUTPUT_VARIABLE headers)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|shell32|user32|ole32|advapi32)\\.dll$")
    fail("camdrive-bench.exe imports ${dll}, which a Windows computer does not have")
  endif()
endforeach()
string(REPLACE "." ", " numeric_version "${VERSION}")
foreach(file camdrive.dll timerstop.dll camdrive-bench.exe)
  execute_process(COMMAND ${WINDRES} --input ${release}/${file} --input-format coff --output-format rc
    RESULT_VARIABLE result OUTPUT_VARIABLE resources ERROR_VARIABLE errors)
  foreach(wanted "FILEVERSION ${numeric_version}, 0" "PRODUCTVERSION ${numeric_version}, 0"
                 "VALUE \"FileVersion\", \"${VERSION}\"" "VALUE \"ProductVersion\", \"${VERSION}\""
                 "VALUE \"ProductName\", \"camdrive\"" "VALUE \"OriginalFilename\", \"${file}\"")
    string(FIND "${resources}" "${wanted}" at)
    if(at EQUAL -1)
      fail("the version resource of ${file} lacks ${wanted}:\n${resources}${errors}")
    endif()
  endforeach()
endforeach()

# No time and no folder of this build in the shipped files: every time
# stamp of their PE headers (file header, export table, resources) is 0.
foreach(file camdrive.dll timerstop.dll camdrive-bench.exe)
  execute_process(COMMAND ${OBJDUMP} -p ${release}/${file} OUTPUT_VARIABLE headers)
  string(REGEX MATCHALL "Time/Date[^\n]*" stamps "${headers}")
  if(NOT stamps)
    fail("${file}: objdump -p shows no time stamp to check:\n${headers}")
  endif()
  foreach(stamp IN LISTS stamps)
    if(NOT stamp MATCHES "^Time/Date[ \t]+(Thu Jan  1 00:00:00 1970|stamp[ \t]+0)$")
      fail("${file} carries the time it was built: ${stamp}")
    endif()
  endforeach()
  execute_process(COMMAND grep -a -o -F -e ${SOURCE_DIR} -e ${BUILD_DIR} ${release}/${file} OUTPUT_VARIABLE paths)
  if(paths)
    string(REPLACE "\n" " " paths "${paths}")
    fail("${file} holds the build's own folders (${paths}): a build elsewhere would differ")
  endif()
endforeach()

# A version with characters that sed (& and /), the shell ($) or a file name
# (/ and \\) would take for more than text: README.txt has it as it is; the
# archive's name has _ for each character a Windows file name cannot hold.
set(odd_build ${WORK_DIR}/odd_version_build)
file(MAKE_DIRECTORY ${odd_build})
foreach(folder plugins tools examples)
  file(CREATE_LINK ${BUILD_DIR}/${folder} ${odd_build}/${folder} SYMBOLIC)
endforeach()
set(odd_version "0.1&2/3\\4 $HOME")
file(WRITE ${odd_build}/VERSION "${odd_version}\n")
execute_process(COMMAND bash ${SOURCE_DIR}/scripts/package.sh --from-build --dist ${WORK_DIR}/dist_odd
                        --windows-build ${odd_build} --linux-build ${LINUX_BUILD}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(odd_name "camdrive-0.1&2_3_4 $HOME")
set(odd_archive "${WORK_DIR}/dist_odd/${odd_name}-win64.zip")
if(NOT result EQUAL 0 OR NOT EXISTS "${odd_archive}")
  file(GLOB made ${WORK_DIR}/dist_odd/*)
  fail("package.sh with the version ${odd_version} exits ${result} and writes ${made}:\n${output}${errors}")
else()
  # Its first line after the byte-order mark, compared as bytes (CMake
  # drops the CRs of a text it reads).
  execute_process(COMMAND unzip -q "${odd_archive}" "${odd_name}/README.txt" -d ${WORK_DIR}/unpacked_odd)
  set(title "camdrive ${odd_version} for 64-bit Windows")
  string(HEX "${title}" title_hex)
  string(LENGTH "efbbbf${title_hex}0d0a" length)
  math(EXPR length "${length} / 2")
  file(READ "${WORK_DIR}/unpacked_odd/${odd_name}/README.txt" first_line HEX LIMIT ${length})
  if(NOT first_line STREQUAL "efbbbf${title_hex}0d0a")
    fail("README.txt of the version ${odd_version} should begin with the line \"${title}\" (bytes: ${first_line})")
  endif()
endif()

execute_process(COMMAND ${PYTHON3} ${SOURCE_DIR}/tests/package/check_texts.py ${release}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  fail("${output}${errors}")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
