# Installation test, one STEP per CTest test:
#   install             cmake --install into PREFIX and check what landed
#   cmake_consumer      build a C program with find_package(icv CONFIG)
#   pkgconfig_consumer  build the same program with pkg-config
#   installed_icvconv   run the installed icvconv
# Converted output is compared with glibc's iconv(1), a peer converter.
cmake_minimum_required(VERSION 3.20)

foreach(v MODULE_PAIRS BUILD_DIR PREFIX LIBDIR BINDIR INCLUDEDIR MANDIR CONSUMER_SRC WORK_DIR SAMPLE STEP)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "install_test.cmake needs -D${v}=...")
  endif()
endforeach()

set(MODULE_DIR "${PREFIX}/${LIBDIR}/iconv")
# Every module of the build's list of pairs (FROM%TO, comma-separated).
string(REPLACE "," ";" MODULE_PAIRS "${MODULE_PAIRS}")
set(MODULES "")
list(SORT MODULE_PAIRS)
foreach(pair ${MODULE_PAIRS})
  list(APPEND MODULES "${MODULE_DIR}/${pair}.so")
endforeach()
list(LENGTH MODULE_PAIRS MODULE_COUNT)

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# The peer's conversion of the sample, into a file of the caller's own: the
# steps run in parallel.
function(peer_output name result)
  set(peer "${WORK_DIR}/${name}.peer.ucs4")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  execute_process(COMMAND iconv -f CP949 -t UCS-4LE "${SAMPLE}" OUTPUT_FILE "${peer}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "glibc iconv failed on ${SAMPLE}")
  endif()
  set(${result} "${peer}" PARENT_SCOPE)
endfunction()

# Runs a converter (reading the sample on standard input unless ARGS name it)
# and compares its output with the peer's.
function(expect_converts name)
  cmake_parse_arguments(E "" "" "COMMAND;ENV" ${ARGN})
  peer_output(${name} peer)
  set(got "${WORK_DIR}/${name}.ucs4")
  # Nothing of the caller's environment tells where modules are.
  set(cmd ${CMAKE_COMMAND} -E env --unset=ICV_MODULE_PATH ${E_ENV} ${E_COMMAND})
  execute_process(COMMAND ${cmd} INPUT_FILE "${SAMPLE}" OUTPUT_FILE "${got}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: exit ${rc}: ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${got}" "${peer}" RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${name}: output differs from glibc iconv's")
  endif()
  message(STATUS "${name}: output matches glibc iconv")
endfunction()

# `printf 'café €5' | icvconv -f UTF-8 -t MS-CP949 --translit` (the
# edition without the euro sign)
# prints `want`.
function(expect_translit name icvconv want)
  file(MAKE_DIRECTORY "${WORK_DIR}")
  file(WRITE "${WORK_DIR}/${name}.translit.in" "café €5")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ICV_MODULE_PATH --unset=ICV_TRANSLIT_LIB
                  "${icvconv}" -f UTF-8 -t MS-CP949 --translit
                  INPUT_FILE "${WORK_DIR}/${name}.translit.in"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL want)
    message(FATAL_ERROR "${name}: --translit gave '${out}' (exit ${rc}: ${err}), expected '${want}'")
  endif()
  message(STATUS "${name}: --translit gives '${want}'")
endfunction()

if(SANITIZE)
  set(SAN_FLAGS "-fsanitize=address,undefined")
else()
  set(SAN_FLAGS "")
endif()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run_checked(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
  foreach(f
      ${MODULES}
      "${MODULE_DIR}/icv-translit.so"
      "${PREFIX}/${LIBDIR}/libicvhost.so"
      "${PREFIX}/${LIBDIR}/libicvhost.so.1"
      "${PREFIX}/${INCLUDEDIR}/icv_host.h"
      "${PREFIX}/${INCLUDEDIR}/icv_module.h"
      "${PREFIX}/${BINDIR}/icvconv"
      "${PREFIX}/${MANDIR}/man1/icvconv.1"
      "${PREFIX}/${LIBDIR}/cmake/icv/icvConfig.cmake"
      "${PREFIX}/${LIBDIR}/cmake/icv/icvConfigVersion.cmake"
      "${PREFIX}/${LIBDIR}/cmake/icv/icvTargets.cmake"
      "${PREFIX}/${LIBDIR}/pkgconfig/icv.pc")
    if(NOT EXISTS "${f}")
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
  # Everything went under the prefix.
  file(STRINGS "${BUILD_DIR}/install_manifest.txt" installed)
  foreach(f ${installed})
    string(FIND "${f}" "${PREFIX}/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "installed outside the prefix: ${f}")
    endif()
  endforeach()
  # The development link points at the versioned name consumers run with.
  file(READ_SYMLINK "${PREFIX}/${LIBDIR}/libicvhost.so" dev_link)
  file(READ_SYMLINK "${PREFIX}/${LIBDIR}/libicvhost.so.1" soname_link)
  if(NOT dev_link STREQUAL "libicvhost.so.1" OR NOT soname_link MATCHES "^libicvhost\\.so\\.1\\.")
    message(FATAL_ERROR "library links: ${dev_link} ${soname_link}")
  endif()
  # The man page formats without warnings, where a formatter exists.
  find_program(GROFF groff)
  if(GROFF)
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z "${PREFIX}/${MANDIR}/man1/icvconv.1"
                    RESULT_VARIABLE rc ERROR_VARIABLE warnings)
    if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "icvconv.1: ${warnings}")
    endif()
  endif()

elseif(STEP STREQUAL "cmake_consumer")
  set(dir "${WORK_DIR}/cmake-consumer")
  file(REMOVE_RECURSE "${dir}")
  run_checked(${CMAKE_COMMAND} -S "${CONSUMER_SRC}" -B "${dir}" -G "${GENERATOR}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
    "-DCMAKE_C_FLAGS=${SAN_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SAN_FLAGS}")
  run_checked(${CMAKE_COMMAND} --build "${dir}")
  file(READ "${dir}/module-dir.txt" reported)
  if(NOT reported STREQUAL MODULE_DIR)
    message(FATAL_ERROR "icv_MODULE_DIR is '${reported}', expected '${MODULE_DIR}'")
  endif()
  expect_converts(cmake-consumer-dir COMMAND "${dir}/consumer" "${MODULE_DIR}")
  expect_converts(cmake-consumer-env COMMAND "${dir}/consumer" ENV "ICV_MODULE_PATH=${MODULE_DIR}")
  expect_converts(cmake-consumer-default COMMAND "${dir}/consumer")

elseif(STEP STREQUAL "pkgconfig_consumer")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(dir "${WORK_DIR}/pkgconfig-consumer")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig")
  foreach(q cflags libs moduledir libdir)
    if(q STREQUAL "moduledir" OR q STREQUAL "libdir")
      set(arg "--variable=${q}")
    else()
      set(arg "--${q}")
    endif()
    execute_process(COMMAND ${PKG_CONFIG} ${arg} icv RESULT_VARIABLE rc
                    OUTPUT_VARIABLE ${q} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "pkg-config ${arg} icv: ${err}")
    endif()
  endforeach()
  # icv.pc names its paths from its own place: compared once resolved.
  file(REAL_PATH "${moduledir}" moduledir_real)
  file(REAL_PATH "${MODULE_DIR}" module_dir_real)
  if(NOT moduledir_real STREQUAL module_dir_real)
    message(FATAL_ERROR "moduledir is '${moduledir}', expected '${MODULE_DIR}'")
  endif()
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  separate_arguments(san UNIX_COMMAND "${SAN_FLAGS}")
  run_checked(${C_COMPILER} -std=c11 -Wall -Wextra -Werror -pedantic ${san} ${cflags}
    "${CONSUMER_SRC}/consumer.c" -o "${dir}/consumer" ${libs} "-Wl,-rpath,${libdir}")
  expect_converts(pkgconfig-consumer-dir COMMAND "${dir}/consumer" "${moduledir}")
  expect_converts(pkgconfig-consumer-env COMMAND "${dir}/consumer" ENV "ICV_MODULE_PATH=${moduledir}")
  expect_converts(pkgconfig-consumer-default COMMAND "${dir}/consumer")

elseif(STEP STREQUAL "installed_icvconv")
  set(icvconv "${PREFIX}/${BINDIR}/icvconv")
  expect_converts(icvconv-module-dir
    COMMAND "${icvconv}" --module-dir "${MODULE_DIR}" -f MS-CP949 -t UCS-4LE)
  expect_converts(icvconv-env COMMAND "${icvconv}" -f MS-CP949 -t UCS-4LE
    ENV "ICV_MODULE_PATH=${MODULE_DIR}")
  # Installed under a prefix other than the configured one, it finds its
  # library and its modules by where it is.
  expect_converts(icvconv-default COMMAND "${icvconv}" -f cp949 -t ucs-4le)
  # Every module listed as a pair, and each name with its aliases, whether
  # named by the directory or found by itself.
  foreach(where "--module-dir=${MODULE_DIR}" "--no-progress")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ICV_MODULE_PATH
                    "${icvconv}" -l "${where}" OUTPUT_VARIABLE listed RESULT_VARIABLE rc
                    ERROR_VARIABLE note)
    string(REPLACE "\n" ";" lines "${listed}")
    list(FIND lines "UCS-4LE (UTF-32LE, UCS4LE)" named)
    list(FIND lines "MS-CP949 -> UCS-4LE" at)
    list(FILTER lines INCLUDE REGEX " -> ")
    list(LENGTH lines count)
    # A note names the transliteration library the modules load.
    if(NOT rc EQUAL 0 OR at EQUAL -1 OR named EQUAL -1 OR NOT count EQUAL MODULE_COUNT OR
       NOT note STREQUAL "icvconv: transliteration library: ${MODULE_DIR}/icv-translit.so\n")
      message(FATAL_ERROR "icvconv -l ${where}: '${listed}'")
    endif()
  endforeach()
  # Transliteration works out of the box, with the library installed beside
  # the modules.
  expect_translit(installed "${icvconv}" "cafe EUR5")
  # A copy of the whole prefix elsewhere uses its own library and modules:
  # it works, stops finding its module when the copy's is gone, and stops
  # starting when the copy's library is gone.
  set(moved "${WORK_DIR}/moved-prefix")
  file(REMOVE_RECURSE "${moved}")
  file(COPY "${PREFIX}/" DESTINATION "${moved}")
  expect_converts(icvconv-moved COMMAND "${moved}/${BINDIR}/icvconv" -f MS-CP949 -t UCS-4LE)
  expect_translit(moved "${moved}/${BINDIR}/icvconv" "cafe EUR5")
  # Without its transliteration library the copy writes '?' and says so; the
  # library installed again, the next process finds it (the search is made
  # once per process, not once per installation).
  file(RENAME "${moved}/${LIBDIR}/iconv/icv-translit.so" "${WORK_DIR}/icv-translit.so")
  expect_translit(moved-without "${moved}/${BINDIR}/icvconv" "caf? ?5")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ICV_MODULE_PATH --unset=ICV_TRANSLIT_LIB
                  "${moved}/${BINDIR}/icvconv" -l OUTPUT_QUIET ERROR_VARIABLE note)
  if(NOT note MATCHES "^icvconv: transliteration library: none found [^\n]*\n$")
    message(FATAL_ERROR "icvconv -l without the library: '${note}'")
  endif()
  file(RENAME "${WORK_DIR}/icv-translit.so" "${moved}/${LIBDIR}/iconv/icv-translit.so")
  expect_translit(moved-reinstalled "${moved}/${BINDIR}/icvconv" "cafe EUR5")
  file(REMOVE "${moved}/${LIBDIR}/iconv/MS-CP949%UCS-4LE.so")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ICV_MODULE_PATH
                  "${moved}/${BINDIR}/icvconv" -f MS-CP949 -t UCS-4LE
                  INPUT_FILE "${SAMPLE}" OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "${moved}/${LIBDIR}/iconv")
    message(FATAL_ERROR "moved icvconv without its module: exit ${rc}: ${err}")
  endif()
  file(GLOB moved_libs "${moved}/${LIBDIR}/libicvhost.so*")
  file(REMOVE ${moved_libs})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ICV_MODULE_PATH --unset=LD_LIBRARY_PATH
                  "${moved}/${BINDIR}/icvconv" --version
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    message(FATAL_ERROR "moved icvconv runs without its library: it loads another")
  endif()
  file(REMOVE_RECURSE "${moved}")
  # The installed program uses the installed library, not the build tree's.
  file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${icvconv}" RESOLVED_DEPENDENCIES_VAR deps
       PRE_INCLUDE_REGEXES "icvhost" PRE_EXCLUDE_REGEXES ".*")
  list(FILTER deps INCLUDE REGEX "icvhost")
  list(LENGTH deps count)
  string(FIND "${deps}" "${PREFIX}/" at)
  if(NOT count EQUAL 1 OR NOT at EQUAL 0)
    message(FATAL_ERROR "installed icvconv loads '${deps}'")
  endif()
else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
