# Passes only when no file in FILES (libraries and programs that ship,
# separated by "|") defines a test control: a function declared in the
# test controls' headers (CONTROLS_DIR/testing/*.h) or any name with the
# controls' prefix "Test". NM lists each file's defined symbols, demangled;
# a file that shows none fails too, so a tool that reads nothing cannot pass.
# Used as: cmake -DNM=... -DCONTROLS_DIR=... -DFILES=a|b -DSTAMP=... -P ExpectNoTestControls.cmake
file(GLOB headers ${CONTROLS_DIR}/testing/*.h)
set(controls "")
foreach(header IN LISTS headers)
  file(STRINGS ${header} lines REGEX "^[A-Za-z].*[ *&]([A-Za-z_][A-Za-z0-9_]*)\\(")
  foreach(line IN LISTS lines)
    if(line MATCHES "[ *&]([A-Za-z_][A-Za-z0-9_]*)\\(")
      list(APPEND controls ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES controls)
if(NOT controls)
  message(FATAL_ERROR "no test control declared under ${CONTROLS_DIR}/testing")
endif()
list(JOIN controls "|" names)

string(REPLACE "|" ";" files "${FILES}")
set(found "")
foreach(path IN LISTS files)
  execute_process(COMMAND ${NM} --defined-only --demangle ${path}
                  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT listing MATCHES " [TtDdBbRrWw] ")
    message(FATAL_ERROR "${NM} shows no defined symbol in ${path}: ${errors}")
  endif()
  string(REPLACE "\n" ";" symbols "${listing}")
  foreach(symbol IN LISTS symbols)
    # "address type name": a control is the name itself, or a member or an
    # overload of it.
    if(symbol MATCHES " [A-Za-z] (.*::)?((${names})|Test[A-Z][A-Za-z0-9_]*)(\\(|$)")
      list(APPEND found "${path}: ${symbol}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " shown)
  message(FATAL_ERROR "test controls in what ships:\n  ${shown}")
endif()
list(LENGTH files count)
list(LENGTH controls known)
message(STATUS "${count} shipped files define none of ${known} test controls")
if(STAMP)
  file(TOUCH ${STAMP})
endif()
