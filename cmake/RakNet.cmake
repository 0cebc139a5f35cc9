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
