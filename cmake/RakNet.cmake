# RakNet 4.081, unpacked into third_party/ by scripts/setup.
set(RAKNET_ROOT ${CMAKE_SOURCE_DIR}/third_party/raknet)
if(NOT EXISTS ${RAKNET_ROOT}/Source/RakPeer.cpp)
  message(FATAL_ERROR "RakNet is missing: run scripts/setup first")
endif()
file(GLOB RAKNET_SOURCES CONFIGURE_DEPENDS ${RAKNET_ROOT}/Source/*.cpp)
add_library(raknet STATIC ${RAKNET_SOURCES})
target_include_directories(raknet SYSTEM PUBLIC ${RAKNET_ROOT}/Source)
# Same value for the library and for everyone who includes its headers.
target_compile_definitions(raknet PUBLIC RAKNET_SUPPORT_IPV6=0)
target_compile_options(raknet PRIVATE -w)
target_link_libraries(raknet PUBLIC Threads::Threads)
# clang refuses RakNet's C++98 "register" variables (Rand.cpp) under C++17 and later.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(raknet PRIVATE -Wno-register)
endif()

# The same sources built for peers that their user drives (RAKPEER_USER_THREADED):
# no network or receive threads, the user reads the sockets and runs the update
# cycle (dodori-load-crowd). The switch changes RakPeer's code, so no program may
# link both libraries: a program with the two would break the one-definition rule.
add_library(raknet_user_threaded STATIC ${RAKNET_SOURCES})
target_include_directories(raknet_user_threaded SYSTEM PUBLIC ${RAKNET_ROOT}/Source)
target_compile_definitions(raknet_user_threaded PUBLIC RAKNET_SUPPORT_IPV6=0 RAKPEER_USER_THREADED=1)
target_compile_options(raknet_user_threaded PRIVATE -w)
target_link_libraries(raknet_user_threaded PUBLIC Threads::Threads)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(raknet_user_threaded PRIVATE -Wno-register)
endif()
