# Finds Debian's Python 3 and pybind11 for the `varnel` module; sets
# VARNEL_PYTHON_FOUND. Without either the module is left out with a note.
# Debian's own interpreter first: the module is built for the Python that
# `cmake --install` puts it beside (another python3 on PATH may differ).
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
if(Python3_FOUND AND pybind11_FOUND)
  set(VARNEL_PYTHON_FOUND ON)
  # The core libraries go into a shared object.
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  set(VARNEL_PYTHON_FOUND OFF)
  message(STATUS "varnel Python module: pybind11 or the Python 3 headers not found, not built")
endif()
