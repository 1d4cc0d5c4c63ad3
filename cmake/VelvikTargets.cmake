# Shared settings for every target of our own: warnings are errors, and the sanitizer
# builds instrument everything they link.

set(VELVIK_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# Qt's Gui target hands the OpenGL libraries it uses itself to every program that links it;
# a program records only the shared libraries it calls.
add_link_options(LINKER:--as-needed)

if(VELVIK_SANITIZE AND VELVIK_SANITIZE_THREAD)
    message(FATAL_ERROR "VELVIK_SANITIZE and VELVIK_SANITIZE_THREAD need separate build trees")
endif()
# A sanitizer's report needs file and line only; full debug information would add a third to
# the time these trees take to build.
if(VELVIK_SANITIZE OR VELVIK_SANITIZE_THREAD)
    add_compile_options(-g1)
endif()
if(VELVIK_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(VELVIK_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# A unity build (CMAKE_UNITY_BUILD, which the test command turns on) compiles a target's
# sources in batches, so shared headers are parsed once a batch. oneTBB's profiling header
# declares a function named emit, which Qt defines away: each batch includes it before any
# source can bring Qt in.
function(velvik_unity_settings target)
    set_target_properties(${target} PROPERTIES
        UNITY_BUILD_CODE_BEFORE_INCLUDE "#include <oneapi/tbb/profiling.h>")
endfunction()

# velvik_library(NAME <name> DEPS <targets...> [PRIVATE <targets...>] [EXCLUDE <regex>])
# A subsystem library from every .cpp in the calling folder (and its subfolders), less the
# files matching EXCLUDE (a program's main, say). DEPS are what its headers include (its users
# get them too); PRIVATE are what only its sources include.
function(velvik_library)
    cmake_parse_arguments(ARG "" "NAME;EXCLUDE" "DEPS;PRIVATE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources)
        # A folder that does not hold code yet still gives a library its users can name.
        set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_placeholder.cpp)
        file(WRITE ${placeholder} "// no sources yet\n")
        set(sources ${placeholder})
    endif()
    add_library(${ARG_NAME} STATIC ${sources} ${headers})
    target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${ARG_NAME} PRIVATE ${VELVIK_WARNINGS})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE})
    velvik_unity_settings(${ARG_NAME})
endfunction()

# velvik_tests(NAME <name> DEPS <targets...> [EXCLUDE <regex>])
# One GoogleTest program from every .cpp in the calling folder, less the files matching EXCLUDE
# (a test harness with its own main, say); each test is a CTest entry.
# Widget tests need no display: they run on Qt's offscreen platform.
function(velvik_tests)
    cmake_parse_arguments(ARG "" "NAME;EXCLUDE" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/test_main\\.cpp$")
    if(NOT sources)
        return()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    # A harness/ folder holds programs of its own (windows to look at), not tests.
    list(FILTER sources EXCLUDE REGEX "/harness/")
    add_executable(${ARG_NAME} ${sources})
    target_compile_options(${ARG_NAME} PRIVATE ${VELVIK_WARNINGS})
    target_include_directories(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    velvik_unity_settings(${ARG_NAME})
    if(VELVIK_SANITIZE_THREAD)
        target_sources(${ARG_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitizer/OneSchedulerThread.cpp
            ${PROJECT_SOURCE_DIR}/tests/sanitizer/TbbTaskMemory.cpp)
        target_link_libraries(${ARG_NAME} PRIVATE TBB::tbb)
    endif()
    # A folder whose tests need a QApplication brings its own test_main.cpp.
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/test_main.cpp)
        target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest_main)
    endif()
    # Each test is labelled with its folder (velvik_gpu_tests: "gpu"), so a tree can run
    # the tests of some folders only (ctest -L).
    string(REGEX REPLACE "^velvik_(.*)_tests$" "\\1" folder ${ARG_NAME})
    gtest_discover_tests(${ARG_NAME}
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${folder}
        DISCOVERY_TIMEOUT 60)
endfunction()
