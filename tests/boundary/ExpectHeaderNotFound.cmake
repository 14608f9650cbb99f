# Builds TARGET in BUILD_DIR and passes only when the build fails because
# the compiler cannot find HEADER (GCC's and clang's wording).
# Used as: cmake -DBUILD_DIR=... -DTARGET=... -DHEADER=... -P ExpectHeaderNotFound.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET} -j 1
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built: a product target reached ${HEADER}")
endif()
string(FIND "${output}" "${HEADER}: No such file or directory" gcc_found)
string(FIND "${output}" "'${HEADER}' file not found" clang_found)
if(gcc_found EQUAL -1 AND clang_found EQUAL -1)
  message(FATAL_ERROR "${TARGET} failed, but not for want of ${HEADER}:\n${output}")
endif()
message(STATUS "${TARGET}: ${HEADER} is out of a product target's reach")
