# Installs the "dodori" component into a fresh prefix and lists the dynamic
# symbols its library defines: only the control's own classes (and the
# standard library's template code they instantiate) may be there, so that
# nothing else of ours lands in a host's process under its name.
# Variables: BUILD_DIR, WORK.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix --component dodori
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${err}")
endif()
set(library ${WORK}/prefix/lib/libdodori_control.so)
execute_process(COMMAND nm -DC --defined-only ${library} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed (${rc}):\n${err}")
endif()

string(REPLACE ";" "\\;" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(stray "")
set(count 0)
foreach(line IN LISTS lines)
  # "ADDRESS TYPE NAME"
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  if(name MATCHES "^dodori::(DodoriControl|DodoriModule|DodoriModuleScope)::"
     OR name MATCHES "^(vtable|typeinfo|typeinfo name|non-virtual thunk to) (for )?dodori::(DodoriControl|DodoriModule)"
     OR name MATCHES "^(typeinfo |typeinfo name )?(for )?std::"
     # The standard library's and Qt's own classes, whose type data the compiler may emit here.
     OR name MATCHES "^(vtable|typeinfo|typeinfo name) for (std::|Q[A-Z])"
     # AddressSanitizer's marks of exported globals, in a sanitized build.
     OR name MATCHES "^__odr_asan[._]"
     OR name MATCHES "^(_edata|_end|__bss_start|_init|_fini)$")
    continue()
  endif()
  string(APPEND stray "  ${name}\n")
endforeach()
if(NOT stray STREQUAL "")
  message(FATAL_ERROR "libdodori_control.so exports symbols that are not the control's:\n${stray}")
endif()
# The scripting methods and the meta-object a host calls them through are there.
foreach(needed "dodori::DodoriControl::connect()" "dodori::DodoriControl::staticMetaObject" "dodori::DodoriModule::Startup(")
  string(FIND "${out}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "libdodori_control.so does not export ${needed}")
  endif()
endforeach()
message(STATUS "libdodori_control.so exports ${count} symbols")
