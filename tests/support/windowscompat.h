#pragma once
// Force-included into the tests of the Windows build (see tests/CMakeLists.txt):
// the few POSIX calls the tests use to set up their scratch folders and
// environment, in their Windows form. The code under test never needs them.
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline char* mkdtemp(char* templ) {
  if (_mktemp_s(templ, strlen(templ) + 1) != 0) return nullptr;
  return _mkdir(templ) == 0 ? templ : nullptr;
}
#endif
