# The host library's sources, for the library itself and for the fuzz
# targets that compile it in (an instrumented shared library cannot be
# linked in a fuzzing build).
set(ICV_HOST_LIBRARY_SOURCES icv_host.cpp icv_list.cpp icv_illegal.cpp icv_names.cpp icv_dirs.cpp
  icv_non_identical.cpp icv_elf.cpp icv_translit.cpp)
