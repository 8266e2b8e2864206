// Routines the module takes from shared libraries at run time.
#include "numeric/library_routines.h"

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "numeric/blas_library.h"

namespace {

TEST(LibraryRoutinesTest, TheInstalledBlasIsLoadedWithEveryRoutine) {
  ASSERT_TRUE(blas_library_load().loaded) << blas_library_load().failure;
  const BlasRoutines& routines = blas();
  const int n = 3;
  const int one = 1;
  const double x[] = {1.0, -4.0, 2.0};
  double y[] = {1.0, 1.0, 1.0};
  const double a = 0.5;
  routines.daxpy(&n, &a, x, &one, y, &one);
  EXPECT_DOUBLE_EQ(y[0], 1.5);
  EXPECT_DOUBLE_EQ(y[1], -1.0);
  EXPECT_DOUBLE_EQ(y[2], 2.0);
  EXPECT_EQ(routines.idamax(&n, x, &one), 2);
}

// A library that is missing, and one that lacks a routine: the outcome
// names the library and the loader's reason, and no routine is kept.
TEST(LibraryRoutinesTest, AFailedLoadNamesTheLibraryAndKeepsNoRoutine) {
  struct Case {
    const char* library;
    const char* names[2];
    const char* reason;
  };
  const Case cases[] = {
      {"libtolma-no-such-library.so", {"cos", "sin"}, "libtolma-no-such-library.so"},
      {"libm.so.6", {"cos", "tolma_no_such_routine"}, "tolma_no_such_routine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    void* routines[2] = {&routines, &routines};
    const LibraryLoad load = load_library_routines(c.library, RTLD_NOW | RTLD_LOCAL, c.names, routines, 2);
    EXPECT_FALSE(load.loaded);
    const std::string failure = load.failure;
    EXPECT_EQ(failure.rfind(std::string(c.library) + " cannot be loaded: ", 0), 0u) << failure;
    EXPECT_NE(failure.find(c.reason, failure.find(": ")), std::string::npos) << failure;
    EXPECT_EQ(routines[0], nullptr);
    EXPECT_EQ(routines[1], nullptr);
  }
}

}  // namespace
