# Turns a build's compile commands into clang syntax checks, for scripts/clang-syntax:
#
#   cmake -DDATABASE=<compile_commands.json> -DFILES=<file;file...> -DCLANG=<clang++>
#         -DOUT=<commands file> -P cmake/clang_syntax_commands.cmake
#
# Writes one line per file, "<directory>\t<command>": the build's own command for that file
# (its defines, include folders, language standard and per-file options such as -mavx2) run by
# CLANG with -fsyntax-only and no object written. A header, which has no command of its own,
# takes the command of a source in its folder and is read as C++ by itself. A file the
# database does not know is an error: the check would otherwise pass without reading it.
cmake_minimum_required(VERSION 3.25)

foreach(var DATABASE FILES CLANG OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "clang_syntax_commands: -D${var}= is missing")
  endif()
endforeach()

file(READ "${DATABASE}" database)
string(JSON count LENGTH "${database}")
math(EXPR last "${count} - 1")
# file → its entry's directory and command; folder → the first source command found there.
foreach(i RANGE ${last})
  # Each entry is taken out once: reading its members from the whole database would parse
  # all of it three times over.
  string(JSON entry GET "${database}" ${i})
  string(JSON file GET "${entry}" file)
  string(JSON dir GET "${entry}" directory)
  string(JSON command GET "${entry}" command)
  file(REAL_PATH "${file}" file)
  string(MD5 key "${file}")
  set(dir_${key} "${dir}")
  set(command_${key} "${command}")
  get_filename_component(folder "${file}" DIRECTORY)
  string(MD5 folder_key "${folder}")
  if(NOT DEFINED folder_file_${folder_key})
    set(folder_file_${folder_key} "${file}")
  endif()
endforeach()

set(lines "")
set(unknown "")
foreach(wanted IN LISTS FILES)
  file(REAL_PATH "${wanted}" wanted)
  string(MD5 key "${wanted}")
  set(header OFF)
  set(source "${wanted}")
  if(NOT DEFINED command_${key} AND wanted MATCHES "\\.(h|hpp)$")
    get_filename_component(folder "${wanted}" DIRECTORY)
    string(MD5 folder_key "${folder}")
    if(DEFINED folder_file_${folder_key})
      set(header ON)
      set(source "${folder_file_${folder_key}}")
      string(MD5 key "${source}")
    endif()
  endif()
  if(NOT DEFINED command_${key})
    list(APPEND unknown "${wanted}")
    continue()
  endif()
  set(command "${command_${key}}")
  # The compiler is the first word; the object and the file compiled are named by -o and -c.
  string(FIND "${command}" " " first_space)
  math(EXPR first_space "${first_space} + 1")
  string(SUBSTRING "${command}" ${first_space} -1 command)
  string(REGEX REPLACE " -o [^ ]+" "" command "${command}")
  string(REGEX REPLACE " -c [^ ]+" "" command "${command}")
  # GCC's own tuning flags: clang refuses some (-fvect-cost-model, -mtune-ctrl) and ignores
  # the rest. A header checked alone has its #pragma once in the main file.
  string(REGEX REPLACE " -fvect-cost-model=[a-z]+" "" command "${command}")
  string(REGEX REPLACE " -mtune-ctrl=[a-z_,^]+" "" command "${command}")
  # A precompiled header is the build compiler's own image (GCC's .gch is no clang PCH), and
  # each file includes what it uses without it: its forced include goes, in either compiler's
  # spelling.
  string(REGEX REPLACE " -Xclang -include-pch -Xclang [^ ]+" "" command "${command}")
  string(REGEX REPLACE " -Xclang -include -Xclang [^ ]*cmake_pch[^ ]*" "" command "${command}")
  string(REGEX REPLACE " -include [^ ]*cmake_pch[^ ]*" "" command "${command}")
  string(REGEX REPLACE " -Winvalid-pch" "" command "${command}")
  set(quiet "-Wno-ignored-optimization-argument -Wno-unknown-warning-option")
  if(header)
    string(APPEND command " ${quiet} -Wno-pragma-once-outside-header -fsyntax-only -x c++ ${wanted}")
  else()
    string(APPEND command " ${quiet} -fsyntax-only ${wanted}")
  endif()
  string(APPEND lines "${dir_${key}}\t${CLANG} ${command}\n")
endforeach()

if(unknown)
  list(JOIN unknown "\n  " unknown)
  message(FATAL_ERROR "clang_syntax_commands: no compile command for\n  ${unknown}")
endif()
file(WRITE "${OUT}" "${lines}")
