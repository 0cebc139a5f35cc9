# Installs the "dodori" component into a fresh prefix, builds the example host
# against that prefix alone and runs it. Variables: BUILD_DIR, SOURCE_DIR, WORK.
file(REMOVE_RECURSE ${WORK})
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ${out}")
endfunction()
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix --component dodori)
foreach(f lib/libdodori_control.so include/dodori/DodoriControl.h lib/cmake/dodori/dodoriConfig.cmake bin/dodori)
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
run("configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/build -DCMAKE_PREFIX_PATH=${WORK}/prefix
    -DCMAKE_BUILD_TYPE=Release)
run("build" ${CMAKE_COMMAND} --build ${WORK}/build -j4)
run("example host" ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen HOME=${WORK}/home
    XDG_CONFIG_HOME=${WORK}/home/config DODORI_DATA_DIR=${WORK}/home/data ${WORK}/build/example_host)
