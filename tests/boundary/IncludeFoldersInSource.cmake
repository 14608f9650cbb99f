# Passes only when every include folder is a folder of the source tree, so
# compiler messages and depfiles name the headers' own files: no compile of
# COMMANDS (a compile_commands.json) has an include folder below BUILD_DIR,
# or SOURCE_DIR itself (which holds every layer, the stand-in's internals and
# the tests); no depfile below BUILD_DIR names a header below it; and
# BUILD_DIR holds no symbolic link. A file with no compile fails, so an
# empty list cannot pass.
# Used as: cmake -DCOMMANDS=... -DBUILD_DIR=... -DSOURCE_DIR=... -P IncludeFoldersInSource.cmake
cmake_policy(SET CMP0009 NEW)
file(REAL_PATH ${BUILD_DIR} build)
file(REAL_PATH ${SOURCE_DIR} source)
set(found "")

file(READ ${COMMANDS} json)
string(JSON count LENGTH "${json}")
if(count EQUAL 0)
  message(FATAL_ERROR "${COMMANDS} lists no compile")
endif()
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON command GET "${json}" ${i} command)
  string(JSON file GET "${json}" ${i} file)
  string(REGEX MATCHALL " -(I|isystem |iquote )[^ ]+" flags "${command}")
  foreach(flag IN LISTS flags)
    string(REGEX REPLACE "^ -(I|isystem |iquote )" "" folder "${flag}")
    string(REGEX REPLACE "/$" "" folder "${folder}")
    string(FIND "${folder}/" "${build}/" below_build)
    if(below_build EQUAL 0 OR folder STREQUAL source)
      list(APPEND found "${file}: include folder ${folder}")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE depfiles ${build}/*.o.d)
foreach(depfile IN LISTS depfiles)
  file(READ ${depfile} text)
  string(REGEX MATCHALL "[^ \t\r\n\\\\:]+\\.(h|hpp)" headers "${text}")
  foreach(header IN LISTS headers)
    string(FIND "${header}" "${build}/" below_build)
    if(below_build EQUAL 0)
      list(APPEND found "${depfile}: names ${header}")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE entries LIST_DIRECTORIES true ${build}/*)
foreach(entry IN LISTS entries)
  if(IS_SYMLINK ${entry})
    list(APPEND found "${entry}: a symbolic link")
  endif()
endforeach()

if(found)
  list(REMOVE_DUPLICATES found)
  list(LENGTH found broken)
  list(SUBLIST found 0 20 shown)
  list(JOIN shown "\n  " shown)
  message(FATAL_ERROR "${broken} include folders, headers or links in the build tree, the first:\n  ${shown}")
endif()
list(LENGTH depfiles read)
message(STATUS "${count} compiles, ${read} depfiles: every include folder is in the source tree, the build tree holds no link")
