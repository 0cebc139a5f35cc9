# Installs the "dodori" component into a fresh prefix, builds the example host
# against that prefix alone and runs it; then builds the embedding example of
# README.md (its cmake and cpp blocks under "Embedding the control") the same
# way and starts it, so that the example a reader copies cannot rot.
# Variables: BUILD_DIR, SOURCE_DIR, README, WORK.
file(REMOVE_RECURSE ${WORK})
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ${out}")
endfunction()

# The text of the first fenced block of `language` after `from` in `text`.
function(fenced_block text from language out)
  string(FIND "${text}" "${from}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "README.md has no \"${from}\"")
  endif()
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "```${language}\n" open)
  if(open EQUAL -1)
    message(FATAL_ERROR "README.md has no ${language} block after \"${from}\"")
  endif()
  string(LENGTH "```${language}\n" fence)
  math(EXPR open "${open} + ${fence}")
  string(SUBSTRING "${rest}" ${open} -1 rest)
  string(FIND "${rest}" "```" close)
  string(SUBSTRING "${rest}" 0 ${close} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix --component dodori)
foreach(f lib/libdodori_control.so include/dodori/DodoriControl.h include/dodori/DodoriModule.h
          lib/cmake/dodori/dodoriConfig.cmake bin/dodori bin/dodori-server bin/dodori-cli bin/dodori-load
          share/dodori/screen/main.png)
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The capture skins are data, never beside the library.
if(EXISTS ${WORK}/prefix/lib/screen)
  message(FATAL_ERROR "installed in lib/: screen/")
endif()
set(home HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/home/config DODORI_DATA_DIR=${WORK}/home/data)

run("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/build -DCMAKE_PREFIX_PATH=${WORK}/prefix
    -DCMAKE_BUILD_TYPE=Release)
run("build" ${CMAKE_COMMAND} --build ${WORK}/build -j4)
run("example host" ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${home} ${WORK}/build/example_host)

file(READ ${README} readme)
fenced_block("${readme}" "## Embedding the control" cmake cmake_lists)
fenced_block("${readme}" "## Embedding the control" cpp main_cpp)
file(WRITE ${WORK}/readme_example/CMakeLists.txt "${cmake_lists}")
file(WRITE ${WORK}/readme_example/main.cpp "${main_cpp}")
run("configure the README example" ${CMAKE_COMMAND} -S ${WORK}/readme_example -B ${WORK}/readme_build
    -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_BUILD_TYPE=Release)
run("build the README example" ${CMAKE_COMMAND} --build ${WORK}/readme_build -j4)
string(REGEX MATCH "add_executable\\(([A-Za-z0-9_.-]+)" found "${cmake_lists}")
set(program ${WORK}/readme_build/${CMAKE_MATCH_1})
if(NOT found OR NOT EXISTS ${program})
  message(FATAL_ERROR "the README example built no program")
endif()
# It runs its window until closed: three seconds without a crash is enough here.
# Run directly (not through cmake -E env), so that the time-out ends the program itself.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{HOME} ${WORK}/home)
set(ENV{XDG_CONFIG_HOME} ${WORK}/home/config)
set(ENV{DODORI_DATA_DIR} ${WORK}/home/data)
execute_process(COMMAND ${program} TIMEOUT 3 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 AND NOT rc MATCHES "timeout")
  message(FATAL_ERROR "the README example failed (${rc}):\n${out}\n${err}")
endif()
