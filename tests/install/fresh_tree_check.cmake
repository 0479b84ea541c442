# Configures a new build tree and builds only the package's files in it, at high parallelism:
# each rule must make the folders it runs in, whatever order the build runs the rules in. In a
# full build other rules often make dist/ first and hide a rule that does not.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DTOOLCHAIN=... -DJOBS=N -P this
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
                        -DBUILD_TESTING=OFF
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring a new tree failed:\n${error}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target z32misc_dist
                        --parallel ${JOBS}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the package's files in a new tree failed:\n${output}\n${error}")
endif()
foreach(file Z32MISC.dll Z32MISC.dll.debug Z32MISC.lib z32Comm.dll z32resize.exe)
  if(NOT EXISTS ${WORK_DIR}/dist/${file})
    message(FATAL_ERROR "a new tree's build made no dist/${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
