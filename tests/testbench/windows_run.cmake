# camdrive-bench.exe run, compare and curves under Wine, against the Linux
# bench. The exe runs from a folder of its own with camdrive.dll beside it,
# as a release ships them, so the run finds its plug-in there.
#  - run --no-audio of a short drive gives the Linux bench's trace.csv byte
#    for byte, and camdrive made no audio engine;
#  - a train folder and an OUT_FOLDER with Japanese names work;
#  - compare finds the Windows and the Linux runs alike and writes its page;
#  - curves lists what the Linux bench lists, and draws no picture;
#  - run --help says that run.wav needs the Linux bench, under WSL;
#  - a run with sound (the default) is paced in real time, plays through
#    Wine's audio and marks camdrive's sounds in trace.csv and the summary;
#  - camdrive's start-up log is read: a train with an empty sound and a
#    module list naming a library that does not load gets the warnings the
#    Linux bench gives, naming the same files, with and without sound, also
#    in a Japanese Windows (code page 932);
#  - a train and an OUT_FOLDER whose paths are over 300 characters long
#    are checked and run as any other (the same trace.csv as on Linux),
#    and check warns of the train's long paths.
#
# Both host timerstop (each its own build) as the train's ATS plug-in, so
# that the brake the drive asks for is returned.
#
#   cmake -DBENCH=camdrive-bench.exe -DPLUGIN=camdrive.dll -DTIMERSTOP=timerstop.dll
#         -DREFERENCE_BENCH=.../build/linux/tools/camdrive-bench -DREFERENCE_TIMERSTOP=.../timerstop.so
#         -DEXAMPLE_TRAIN=... -DSCENARIO=... -DPACED_SCENARIO=... -DWORK_DIR=... -P windows_run.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS ${REFERENCE_BENCH})
  message(FATAL_ERROR "no Linux bench at ${REFERENCE_BENCH}: build the linux preset first")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/release)
file(COPY ${BENCH} ${PLUGIN} DESTINATION ${WORK_DIR}/release)
get_filename_component(exe_name ${BENCH} NAME)
set(exe ${WORK_DIR}/release/${exe_name})
file(COPY ${EXAMPLE_TRAIN}/ DESTINATION ${WORK_DIR}/train)
file(COPY ${EXAMPLE_TRAIN}/ DESTINATION ${WORK_DIR}/試験列車フォルダー/列車)

set(failures "")

# A path the Windows way: Wine's drive Z: is the root of this file system.
function(windows_path out path)
  string(REPLACE "/" "\\" path "Z:${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Runs the exe under Wine with Windows paths; sets <prefix>_result and <prefix>_output.
function(run_windows prefix)
  set(arguments "")
  foreach(argument IN LISTS ARGN)
    if(argument MATCHES "^/")
      windows_path(argument "${argument}")
    endif()
    list(APPEND arguments "${argument}")
  endforeach()
  # windows_lang, when set, is the language Wine gives the program
  # (ja_JP.UTF-8: a Japanese Windows, code page 932), from the locale made
  # below: without it installed, Wine passes no name that is not ASCII.
  set(command wine ${exe} ${arguments})
  if(windows_lang)
    set(command ${CMAKE_COMMAND} -E env LOCPATH=${WORK_DIR}/locale LANG=${windows_lang} LC_ALL=${windows_lang} ${command})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 240)
  set(${prefix}_result "${result}" PARENT_SCOPE)
  set(${prefix}_output "${output}${errors}" PARENT_SCOPE)
endfunction()

function(expect_file file what)
  if(NOT EXISTS "${file}")
    set(failures "${failures}${what}: no ${file}\n" PARENT_SCOPE)
  endif()
endfunction()

# The start-up log of a run below OUT: camdrive made no engine.
function(expect_no_engine out what)
  file(GLOB_RECURSE logs "${out}/run/*/XAudio2初期化ログ.txt")
  set(found FALSE)
  foreach(log IN LISTS logs)
    file(READ "${log}" text)
    string(FIND "${text}" "XAudio2作成失敗" failed)
    string(FIND "${text}" "エラー:0x80004004" refused)
    string(FIND "${text}" "成功" succeeded)
    if(NOT failed EQUAL -1 AND refused GREATER failed AND succeeded EQUAL -1)
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    set(failures "${failures}${what}: camdrive's start-up log does not say the engine was refused (${logs})\n" PARENT_SCOPE)
  endif()
endfunction()

# The Linux bench's run of the same drive.
execute_process(COMMAND ${REFERENCE_BENCH} run --no-audio ${WORK_DIR}/train ${SCENARIO} ${WORK_DIR}/linux
    --sub-plugin ${REFERENCE_TIMERSTOP}
  RESULT_VARIABLE linux_result OUTPUT_VARIABLE linux_output ERROR_VARIABLE linux_errors TIMEOUT 240)
if(NOT linux_result EQUAL 0)
  message(FATAL_ERROR "the Linux bench's run --no-audio failed (${linux_result}):\n${linux_output}${linux_errors}")
endif()

# The Windows bench, once with plain names and once with Japanese ones.
foreach(case "train|windows" "試験列車フォルダー/列車|出力フォルダー・日本語")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 train)
  list(GET case 1 out)
  run_windows(windows run --no-audio ${WORK_DIR}/${train} ${SCENARIO} ${WORK_DIR}/${out} --sub-plugin ${TIMERSTOP})
  if(NOT windows_result EQUAL 0)
    string(APPEND failures "run --no-audio of ${train} into ${out} exits ${windows_result}:\n${windows_output}\n")
    continue()
  endif()
  string(FIND "${windows_output}" "\naudio: none (--no-audio)\n" at)
  if(at EQUAL -1)
    string(APPEND failures "run --no-audio of ${train}: the summary does not say \"audio: none (--no-audio)\":\n${windows_output}\n")
  endif()
  expect_file(${WORK_DIR}/${out}/report.html "run --no-audio of ${train}")
  if(EXISTS ${WORK_DIR}/${out}/run.wav)
    string(APPEND failures "run --no-audio of ${train} wrote run.wav\n")
  endif()
  expect_no_engine(${WORK_DIR}/${out} "run --no-audio of ${train}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/linux/trace.csv ${WORK_DIR}/${out}/trace.csv
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    execute_process(COMMAND diff ${WORK_DIR}/linux/trace.csv ${WORK_DIR}/${out}/trace.csv OUTPUT_VARIABLE difference)
    string(SUBSTRING "${difference}" 0 3000 difference)
    string(APPEND failures "run --no-audio of ${train}: trace.csv differs from the Linux bench's:\n${difference}\n")
  endif()
endforeach()

# compare: the Windows run against the Linux run, on Windows.
run_windows(compare compare ${WORK_DIR}/linux ${WORK_DIR}/出力フォルダー・日本語 ${WORK_DIR}/compared)
if(NOT compare_result EQUAL 0)
  string(APPEND failures "compare of the Linux and the Windows runs exits ${compare_result}:\n${compare_output}\n")
endif()
expect_file(${WORK_DIR}/compared/compare.html "compare")

# curves: the same positions as the Linux bench lists, and no picture.
run_windows(curves curves ${WORK_DIR}/試験列車フォルダー/列車 ${WORK_DIR}/曲線)
execute_process(COMMAND ${REFERENCE_BENCH} curves ${WORK_DIR}/train ${WORK_DIR}/linux_curves
  RESULT_VARIABLE linux_curves_result OUTPUT_VARIABLE linux_curves_output)
string(REGEX REPLACE "plot: [^\n]*\n" "" windows_listing "${curves_output}")
# The Windows bench names the tables with the system's separator.
string(REPLACE "\\" "/" windows_listing "${windows_listing}")
string(REGEX REPLACE "plot: [^\n]*\n" "" linux_listing "${linux_curves_output}")
if(NOT curves_result EQUAL 0 OR NOT windows_listing STREQUAL linux_listing OR linux_listing STREQUAL "")
  string(APPEND failures "curves exits ${curves_result} (Linux ${linux_curves_result}) and lists\n${curves_output}\n"
    "where the Linux bench lists\n${linux_curves_output}\n")
endif()
string(FIND "${curves_output}" "plot:  none, this Windows bench draws no pictures" at)
if(at EQUAL -1 OR EXISTS ${WORK_DIR}/曲線/curves.png)
  string(APPEND failures "curves does not say that it draws no picture:\n${curves_output}\n")
endif()

# run --help says where run.wav comes from.
run_windows(help run --help)
foreach(wanted "run.wav needs the Linux bench's lock-step engine" "under WSL" "/mnt/c/Trains/x" "--no-audio")
  string(FIND "${help_output}" "${wanted}" at)
  if(at EQUAL -1 OR NOT help_result EQUAL 0)
    string(APPEND failures "run --help (exit ${help_result}) does not say \"${wanted}\":\n${help_output}\n")
  endif()
endforeach()

# The paced run: it takes at least the time it drives, and the camshaft's
# step sounds and the motor sound are marked where camdrive started them.
string(TIMESTAMP paced_start "%s" UTC)
run_windows(paced run ${WORK_DIR}/train ${PACED_SCENARIO} ${WORK_DIR}/paced --sub-plugin ${TIMERSTOP})
string(TIMESTAMP paced_end "%s" UTC)
math(EXPR paced_seconds "${paced_end} - ${paced_start}")
if(NOT paced_result EQUAL 0)
  string(APPEND failures "the paced run exits ${paced_result}:\n${paced_output}\n")
elseif(paced_seconds LESS 3)
  string(APPEND failures "the paced run of 4 s took ${paced_seconds} s: it was not paced\n")
else()
  file(STRINGS ${WORK_DIR}/paced/trace.csv rows)
  list(GET rows 0 header)
  string(REPLACE "," ";" header "${header}")
  list(FIND header started started_column)
  set(marked "")
  foreach(row IN LISTS rows)
    string(REPLACE "," ";" fields "${row}")
    list(LENGTH fields count)
    if(count GREATER started_column)
      list(GET fields ${started_column} started)
      if(NOT started STREQUAL "" AND NOT started STREQUAL "started")
        string(APPEND marked "${started}|")
      endif()
    endif()
  endforeach()
  foreach(wanted "kamujiku/" "motor")
    string(FIND "${marked}" "${wanted}" at)
    if(at EQUAL -1)
      string(APPEND failures "the paced run's trace.csv marks no ${wanted} sound (marked: ${marked}):\n${paced_output}\n")
    endif()
  endforeach()
  string(REGEX MATCH "sounds played \\(starts\\):\n(  [^\n]*\n)*  kamujiku/" listed "${paced_output}")
  if(listed STREQUAL "")
    string(APPEND failures "the paced run's summary lists no camshaft sound:\n${paced_output}\n")
  endif()
  string(FIND "${paced_output}" "\nrun speed: paced in real time (" at)
  if(at EQUAL -1)
    string(APPEND failures "the paced run's summary does not say it was paced in real time:\n${paced_output}\n")
  endif()
  if(EXISTS ${WORK_DIR}/paced/run.wav)
    string(APPEND failures "the paced run wrote run.wav, which only the Linux bench renders\n")
  endif()
endif()

# What a run's summary reports of camdrive's start-up log: the sounds it
# could not play (listed under the findings' count) and the run warnings,
# each by the file it names (the system's own error text may differ), the
# train folder as TRAIN, the scenario as SCENARIO and '/' between folders.
function(logged_problems out output train scenario)
  string(REPLACE "\\" "/" output "${output}")
  string(REPLACE "\\" "/" train "${train}")
  string(REPLACE "\\" "/" scenario "${scenario}")
  string(REPLACE "${train}" "TRAIN" output "${output}")
  string(REPLACE "${scenario}" "SCENARIO" output "${output}")
  string(REGEX MATCH "\\(listed before the run\\)\n(  [^\n]*\n)*" unplayable "${output}")
  string(REGEX MATCH "\nrun warnings: [0-9]+\n(  [^\n]*\n)*" warnings "${output}")
  string(REGEX REPLACE "\n  ([^:\n]*):[^\n]*" "\n  \\1" problems "${unplayable}${warnings}")
  string(STRIP "${problems}" problems)
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# A train with an empty sound and a module list naming a library that does
# not load (on either system), in a folder with a Japanese name. camdrive's
# start-up log records both; the benches must report both alike, without
# sound and with it, also in a Japanese Windows (LANG=ja_JP.UTF-8: code
# page 932; the locale made into WORK_DIR, not installed).
file(MAKE_DIRECTORY ${WORK_DIR}/locale)
execute_process(COMMAND localedef -i ja_JP -f UTF-8 ${WORK_DIR}/locale/ja_JP.UTF-8 RESULT_VARIABLE result
  OUTPUT_VARIABLE ignored ERROR_VARIABLE errors)
if(NOT EXISTS ${WORK_DIR}/locale/ja_JP.UTF-8)
  message(FATAL_ERROR "localedef cannot make the ja_JP.UTF-8 locale (${result}): ${errors}")
endif()
set(faulty ${WORK_DIR}/試験列車フォルダー/不具合のある列車)
set(library 壊れたライブラリ.dll)
file(COPY ${EXAMPLE_TRAIN}/ DESTINATION ${faulty})
file(WRITE ${faulty}/kamujiku/reset.wav "")
file(WRITE ${faulty}/${library} "not a library\n")
file(WRITE ${faulty}/detailmodulesx64.txt "${library}\r\n")
windows_path(windows_faulty "${faulty}")
# The Windows bench hosts timerstop under a Japanese name: the summary's
# list of the libraries loaded names it.
file(MAKE_DIRECTORY ${WORK_DIR}/ライブラリ)
file(COPY_FILE ${TIMERSTOP} ${WORK_DIR}/ライブラリ/停止装置.dll)
windows_path(windows_stop "${WORK_DIR}/ライブラリ/停止装置.dll")
foreach(name no-audio sound)
  if(name STREQUAL "no-audio")
    set(option --no-audio)
    set(scenario ${SCENARIO})
  else()
    set(option "")
    set(scenario ${PACED_SCENARIO})
  endif()
  execute_process(COMMAND ${REFERENCE_BENCH} run ${option} ${faulty} ${scenario} ${WORK_DIR}/faulty_linux_${name}
      --sub-plugin ${REFERENCE_TIMERSTOP}
    RESULT_VARIABLE linux_result OUTPUT_VARIABLE linux_output ERROR_VARIABLE linux_errors TIMEOUT 240)
  logged_problems(linux_problems "${linux_output}" "${faulty}" "${scenario}")
  set(wanted "TRAIN/${library}")
  if(name STREQUAL "sound")
    list(APPEND wanted "TRAIN/kamujiku/reset.wav")
  endif()
  foreach(file IN LISTS wanted)
    string(FIND "${linux_problems}" "${file}" at)
    if(NOT linux_result EQUAL 0 OR at EQUAL -1)
      string(APPEND failures "the Linux bench's ${name} run of the faulty train exits ${linux_result} and does not "
        "name ${file}:\n${linux_output}${linux_errors}\n")
    endif()
  endforeach()
  windows_path(windows_scenario "${scenario}")
  foreach(windows_lang "" "ja_JP.UTF-8")
    run_windows(windows run ${option} ${faulty} ${scenario} ${WORK_DIR}/faulty_windows_${name}${windows_lang}
      --sub-plugin ${WORK_DIR}/ライブラリ/停止装置.dll)
    logged_problems(windows_problems "${windows_output}" "${windows_faulty}" "${windows_scenario}")
    string(FIND "${windows_output}" "(their code ran in the bench):\n  ${windows_stop}\n" listed)
    if(NOT windows_result EQUAL 0 OR NOT windows_problems STREQUAL linux_problems OR listed EQUAL -1)
      string(APPEND failures "the ${name} run of the faulty train (LANG=${windows_lang}) exits ${windows_result} and "
        "reports\n${windows_problems}\nwhere the Linux bench reports\n${linux_problems}\n${windows_output}\n")
    endif()
  endforeach()
endforeach()
set(windows_lang "")

# A train and an OUT_FOLDER deeper than 300 characters: check names the
# train's longest path and its length, and the run copies the train (not
# the current folder) and gives the Linux bench's trace.csv.
set(deep ${WORK_DIR})
foreach(i RANGE 1 7)
  string(APPEND deep "/a_folder_of_trains_with_a_long_name_${i}")
endforeach()
set(deep_train ${deep}/train)
file(COPY ${EXAMPLE_TRAIN}/ DESTINATION ${deep_train})
windows_path(windows_deep_train "${deep_train}")
string(LENGTH "${windows_deep_train}\\motor\\neutral_frequency.csv" longest)
if(longest LESS 300)
  message(FATAL_ERROR "the deep train's path is only ${longest} characters long: make it deeper")
endif()
run_windows(deep_check check ${deep_train})
string(FIND "${deep_check_output}"
  "  ${windows_deep_train}\\motor\\neutral_frequency.csv: its path is ${longest} characters long (" at)
string(FIND "${deep_check_output}" "Move the train folder to a shorter path" advice)
if(NOT deep_check_result EQUAL 0 OR at EQUAL -1 OR advice EQUAL -1)
  string(APPEND failures "check of a train ${longest} characters deep exits ${deep_check_result} and does not warn "
    "of motor\\neutral_frequency.csv's path of ${longest} characters:\n${deep_check_output}\n")
endif()
string(FIND "${deep_check_output}" "\\\\?\\" prefixed)
if(NOT prefixed EQUAL -1)
  string(APPEND failures "check of the deep train shows a \\\\?\\ path:\n${deep_check_output}\n")
endif()
run_windows(deep_run run --no-audio ${deep_train} ${SCENARIO} ${deep}/out --sub-plugin ${TIMERSTOP})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/linux/trace.csv ${deep}/out/trace.csv
  RESULT_VARIABLE differs)
file(GLOB_RECURSE copied RELATIVE ${deep}/out/run ${deep}/out/run/*)
list(FILTER copied INCLUDE REGEX "/train/kamujiku/reset.wav$")
string(FIND "${deep_run_output}" "\\\\?\\" prefixed)
if(NOT deep_run_result EQUAL 0 OR NOT differs EQUAL 0 OR copied STREQUAL "" OR NOT prefixed EQUAL -1)
  string(APPEND failures "run --no-audio of the deep train exits ${deep_run_result}, its trace.csv differs "
    "(${differs}; 0: it is the Linux bench's), its copy holds [${copied}] of kamujiku/reset.wav:\n${deep_run_output}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
