# Shared compile settings and helpers for the module's subsystem libraries,
# the runtime and the tests.

add_library(tolma_warnings INTERFACE)
target_compile_options(tolma_warnings INTERFACE -Wall -Wextra)
if(TOLMA_WERROR)
  target_compile_options(tolma_warnings INTERFACE -Werror)
endif()

# GCC's "undefined" group leaves out float-cast-overflow: a double that no
# integer of the target type holds, converted all the same, is named here.
if(TOLMA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
# The race checker slows code tenfold at -O0; -O1 keeps its reports exact.
if(TOLMA_THREAD_SANITIZE)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
  # With the race checker's instrumentation at -O1, GCC 12 takes copies
  # inside std::string's own code for copies out of bounds (a false
  # report); the other trees keep the warning.
  target_compile_options(tolma_warnings INTERFACE -Wno-array-bounds)
endif()
if(TOLMA_PLAIN_LOAD OR TOLMA_SANITIZE OR TOLMA_THREAD_SANITIZE)
  add_compile_definitions(TOLMA_PLAIN_LOAD)
endif()

# One static library per module subsystem. Symbols stay hidden so that the
# shared module exports only its two entry points. Every subsystem may call
# the numeric routines below both programs (numeric/).
function(tolma_module_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/module)
  target_link_libraries(${name} PUBLIC tolma_interface tolma_shared_numeric ${ARG_DEPENDS}
                        PRIVATE tolma_warnings)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY TOLMA_MODULE_LIBRARIES ${name})
endfunction()

# The test framework's headers, parsed once (tests/support/CMakeLists.txt).
function(tolma_reuse_test_headers name)
  if(TOLMA_TEST_HEADER_PCH)
    target_precompile_headers(${name} REUSE_FROM tolma_test_support)
  endif()
endfunction()

# A GoogleTest executable registered with CTest. THREADED names the test
# suites of the executable that start threads (a suite, or a suite and a
# test pattern: `SweepTest.Threaded*`), and THREADED_SOURCES the sources
# they need: the race checker's tree builds only executables that have
# some, from those sources alone, and runs only those suites.
function(tolma_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;THREADED;THREADED_SOURCES" ${ARGN})
  set(filter "")
  set(sources ${ARG_SOURCES})
  if(TOLMA_THREAD_SANITIZE)
    if(NOT ARG_THREADED)
      # Kept as a target that later commands may name, but never built.
      add_executable(${name} EXCLUDE_FROM_ALL ${sources})
      return()
    endif()
    if(NOT ARG_THREADED_SOURCES)
      message(FATAL_ERROR "${name}: THREADED suites need their THREADED_SOURCES")
    endif()
    set(sources ${ARG_THREADED_SOURCES})
    foreach(suite IN LISTS ARG_THREADED)
      if(suite MATCHES "\\.")
        list(APPEND filter "${suite}")
      else()
        list(APPEND filter "${suite}.*")
      endif()
    endforeach()
    list(JOIN filter ":" filter)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock
                        GTest::gtest_main tolma_warnings)
  tolma_reuse_test_headers(${name})
  # Each test is a process of its own: OpenBLAS asked for one thread starts
  # no idle threads, which would spin through the start of every one.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                       PROPERTIES ENVIRONMENT "TOLMA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
                                  ENVIRONMENT_MODIFICATION "OPENBLAS_NUM_THREADS=set:1")
endfunction()

# Test support that several test executables link (fixtures, doubles,
# harnesses), compiled once for all of them; built only with one of them.
function(tolma_test_objects name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} GTest::gtest GTest::gmock PRIVATE tolma_warnings)
  tolma_reuse_test_headers(${name})
endfunction()

# The name to load the first shared library among `libraries` (a find
# module's list) by, for a library that is loaded when first needed rather
# than linked: its SONAME, as a linked library would record it, so that
# the loader finds the installed library as it would for a link; the path
# when the library has none.
function(tolma_shared_library_name out_var libraries)
  foreach(library IN LISTS libraries)
    if(library MATCHES "\\.so")
      set(name "${library}")
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${library}" OUTPUT_VARIABLE headers ERROR_QUIET)
      if(headers MATCHES "SONAME +([^\n ]+)")
        set(name "${CMAKE_MATCH_1}")
      endif()
      set(${out_var} "${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no shared library among ${libraries}")
endfunction()
