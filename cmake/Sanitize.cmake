# DODORI_SANITIZE: the whole tree, RakNet included, with AddressSanitizer (its
# leak checker too) and UndefinedBehaviorSanitizer. Checks stay recoverable so
# that the suppressions file can name third-party findings; UBSAN_OPTIONS
# halt_on_error=1 (scripts/test --sanitize) still fails a test on any other.
if(DODORI_SANITIZE)
  # float-cast-overflow is not part of gcc's "undefined" group.
  set(DODORI_SANITIZE_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer)
  add_compile_options(${DODORI_SANITIZE_FLAGS})
  # gcc's flow analysis gives false "may be used uninitialized" warnings on
  # instrumented code (libstdc++'s regex among others).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(${DODORI_SANITIZE_FLAGS})
endif()
