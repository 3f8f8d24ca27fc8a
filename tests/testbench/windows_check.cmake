# camdrive-bench.exe under Wine against the Linux bench: `check` of the
# example train and of altered copies prints the same (the train folder's
# path and the path separator aside) and exits alike. The train folder is
# given the Windows way (drive letter, backslashes), and one copy lies in a
# folder with a Japanese name. The program must need no DLL of its own.
#
#   cmake -DBENCH=camdrive-bench.exe -DREFERENCE_BENCH=.../build/linux/tools/camdrive-bench
#         -DEXAMPLE_TRAIN=... -DWORK_DIR=... -DOBJDUMP=... -DTIMERSTOP=timerstop.dll
#         -DREFERENCE_TIMERSTOP=.../timerstop.so -P windows_check.cmake
cmake_minimum_required(VERSION 3.25)

# Fully static: only Windows' own DLLs.
execute_process(COMMAND ${OBJDUMP} -p ${BENCH} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${BENCH}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|msvcrt|shell32|user32|ole32|advapi32)\\.dll$")
    message(FATAL_ERROR "${BENCH} imports ${dll}, which a Windows computer does not have: link it statically")
  endif()
endforeach()

if(NOT EXISTS ${REFERENCE_BENCH})
  message(FATAL_ERROR "no Linux bench at ${REFERENCE_BENCH}: build the linux preset first")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# The copies: CASE NAME, folder of the train below WORK_DIR, and what is altered.
function(make_train folder)
  file(COPY ${EXAMPLE_TRAIN}/ DESTINATION ${WORK_DIR}/${folder})
endfunction()

make_train(example)
make_train(試験列車フォルダー/列車)
# A file named in other letter case than the notch index writes it.
make_train(letter_case)
file(RENAME ${WORK_DIR}/letter_case/notch/power_params.csv ${WORK_DIR}/letter_case/notch/Power_Params.csv)
file(RENAME ${WORK_DIR}/letter_case/kamujiku/reset.wav ${WORK_DIR}/letter_case/kamujiku/RESET.wav)
# A configuration file saved as Shift-JIS, an unknown key and a number with a unit.
make_train(faults)
file(APPEND ${WORK_DIR}/faults/BenchHost.txt "Mas = 30\n")
# The motor configuration with a Japanese comment, saved as Shift-JIS.
file(READ ${WORK_DIR}/faults/AtsMotorConfig.txt motor_config)
file(WRITE ${WORK_DIR}/faults/motor_config.utf8 "${motor_config}; 力行の設定\n")
execute_process(COMMAND iconv -f UTF-8 -t CP932 ${WORK_DIR}/faults/motor_config.utf8
  OUTPUT_FILE ${WORK_DIR}/faults/AtsMotorConfig.txt RESULT_VARIABLE result)
file(REMOVE ${WORK_DIR}/faults/motor_config.utf8)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "iconv cannot write Shift-JIS")
endif()
file(READ ${WORK_DIR}/faults/notch/notch.txt notch_index)
file(WRITE ${WORK_DIR}/faults/notch/notch.txt "${notch_index}Curent = x.csv\n")
# A finding in a file with a Japanese name: the Windows bench names it as
# the Linux bench does.
make_train(japanese_names)
file(RENAME ${WORK_DIR}/japanese_names/notch/power_params.csv ${WORK_DIR}/japanese_names/notch/力行パラメーター.csv)
file(APPEND ${WORK_DIR}/japanese_names/notch/力行パラメーター.csv "BreakerDelay = 0.5s\n")
file(READ ${WORK_DIR}/japanese_names/notch/notch.txt notch_index)
string(REPLACE "power_params.csv" "力行パラメーター.csv" notch_index "${notch_index}")
file(WRITE ${WORK_DIR}/japanese_names/notch/notch.txt "${notch_index}")

# A module list naming a Windows and a Linux build of timerstop: each bench
# judges them for its own system, so the two outputs differ on purpose.
make_train(modules)
file(COPY ${TIMERSTOP} ${REFERENCE_TIMERSTOP} DESTINATION ${WORK_DIR}/modules)
get_filename_component(windows_library ${TIMERSTOP} NAME)
get_filename_component(linux_library ${REFERENCE_TIMERSTOP} NAME)
file(WRITE ${WORK_DIR}/modules/detailmodulesx64.txt "${windows_library}\r\n${linux_library}\r\n")

set(failures "")
string(REPLACE "/" "\\" windows_modules "Z:${WORK_DIR}/modules")
execute_process(COMMAND wine ${BENCH} check ${windows_modules} RESULT_VARIABLE windows_result OUTPUT_VARIABLE windows_output)
execute_process(COMMAND ${REFERENCE_BENCH} check ${WORK_DIR}/modules RESULT_VARIABLE linux_result OUTPUT_VARIABLE linux_output)
foreach(wanted "configuration errors: 1\n  ${windows_modules}\\detailmodulesx64.txt(2): names \"${linux_library}\": it is a Linux library or program (ELF), which the simulator on Windows cannot load"
               "\nwarnings: 0\n")
  string(FIND "${windows_output}" "${wanted}" at)
  if(at EQUAL -1 OR NOT windows_result EQUAL 1)
    string(APPEND failures "check modules on Windows (exit ${windows_result}) does not say \"${wanted}\":\n${windows_output}\n")
  endif()
endforeach()
foreach(wanted "configuration errors: 0\n"
               "detailmodulesx64.txt(1): names \"${windows_library}\": it is a Windows library (.dll): the simulator loads it, but the bench on Linux cannot")
  string(FIND "${linux_output}" "${wanted}" at)
  if(at EQUAL -1 OR NOT linux_result EQUAL 0)
    string(APPEND failures "check modules on Linux (exit ${linux_result}) does not say \"${wanted}\":\n${linux_output}\n")
  endif()
endforeach()

foreach(folder example 試験列車フォルダー/列車 letter_case faults japanese_names)
  set(train ${WORK_DIR}/${folder})
  # The Windows way: Wine's drive Z: is the root of this file system.
  string(REPLACE "/" "\\" windows_train "Z:${train}")
  execute_process(COMMAND wine ${BENCH} check ${windows_train}
    RESULT_VARIABLE windows_result OUTPUT_VARIABLE windows_output ERROR_VARIABLE windows_errors)
  execute_process(COMMAND ${REFERENCE_BENCH} check ${train}
    RESULT_VARIABLE linux_result OUTPUT_VARIABLE linux_output ERROR_VARIABLE linux_errors)
  string(REPLACE "${windows_train}" "TRAIN" windows_output "${windows_output}")
  string(REPLACE "${train}" "TRAIN" linux_output "${linux_output}")
  string(REPLACE "\\" "/" windows_output "${windows_output}")
  string(REPLACE "\\" "/" linux_output "${linux_output}")
  string(REPLACE "/" "_" name "${folder}")
  file(WRITE ${WORK_DIR}/${name}.windows.txt "${windows_output}")
  file(WRITE ${WORK_DIR}/${name}.linux.txt "${linux_output}")
  if(NOT windows_output STREQUAL linux_output OR NOT windows_result STREQUAL linux_result)
    execute_process(COMMAND diff -u ${WORK_DIR}/${name}.linux.txt ${WORK_DIR}/${name}.windows.txt OUTPUT_VARIABLE difference)
    string(APPEND failures "check ${folder}: Linux exits ${linux_result}, Windows ${windows_result}\n"
      "${difference}${windows_errors}\n")
  endif()
  # What each case is there for must show.
  foreach(pair "letter_case|the letter case differs" "letter_case|Power_Params.csv" "letter_case|RESET.wav"
               "faults|is saved as Shift-JIS" "faults|nearest known key is Mass" "faults|Curent"
               "japanese_names|/notch/力行パラメーター.csv(9): key \"BreakerDelay = 0.5s\"")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 case)
    list(GET pair 1 wanted)
    if(folder STREQUAL case)
      string(FIND "${windows_output}" "${wanted}" at)
      if(at EQUAL -1)
        string(APPEND failures "check ${folder}: the Windows bench does not print \"${wanted}\"\n")
      endif()
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
