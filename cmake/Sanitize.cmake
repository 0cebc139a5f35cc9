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

# DODORI_TSAN: the whole tree, RakNet included, with ThreadSanitizer
# (scripts/test --sanitize=thread). It cannot be combined with AddressSanitizer.
option(DODORI_TSAN "Build everything with ThreadSanitizer (scripts/test --sanitize=thread)" OFF)
if(DODORI_TSAN)
  if(DODORI_SANITIZE)
    message(FATAL_ERROR "DODORI_TSAN and DODORI_SANITIZE cannot be combined")
  endif()
  set(DODORI_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${DODORI_TSAN_FLAGS})
  add_link_options(${DODORI_TSAN_FLAGS})
endif()
