# Libraries of the Windows cross build that Debian ships only as source, and Wine to run
# its programs (the checkers run at build time, the tests under ctest).

if(CMAKE_CROSSCOMPILING)
  find_program(KELVORA_WINE NAMES wine REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env KELVORA_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)
endif()

# simdjson: the single-file source of Debian's own package (scripts/fetch-simdjson-source.sh
# prints its folder), the same version as the Linux build's header.
set(KELVORA_SIMDJSON_SOURCE_DIR "" CACHE PATH "Folder holding simdjson.cpp and simdjson.h")
if(NOT KELVORA_SIMDJSON_SOURCE_DIR)
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fetch-simdjson-source.sh
    OUTPUT_VARIABLE fetched OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE fetch_rc)
  if(NOT fetch_rc EQUAL 0 OR NOT EXISTS "${fetched}/simdjson.cpp")
    message(FATAL_ERROR "simdjson source not found; run scripts/fetch-simdjson-source.sh")
  endif()
  set(KELVORA_SIMDJSON_SOURCE_DIR "${fetched}" CACHE PATH "" FORCE)
endif()
add_library(kelvora_simdjson STATIC ${KELVORA_SIMDJSON_SOURCE_DIR}/simdjson.cpp)
target_include_directories(kelvora_simdjson SYSTEM PUBLIC ${KELVORA_SIMDJSON_SOURCE_DIR})
# Optimised as in Debian's build even in a debug configuration: parsing stays fast.
target_compile_options(kelvora_simdjson PRIVATE -O2)
add_library(simdjson::simdjson ALIAS kelvora_simdjson)

# GoogleTest from /usr/src (libgtest-dev ships its source); it defines GTest::gtest,
# GTest::gtest_main and GTest::gmock itself.
if(KELVORA_BUILD_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
