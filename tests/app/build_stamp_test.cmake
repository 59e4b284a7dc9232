# cmake -DSTAMP_SCRIPT=cmake/BuildStamp.cmake -DWORK_DIR=<empty folder> -P build_stamp_test.cmake
# The build's time: SOURCE_DATE_EPOCH first, else the commit's time (not the clock's), and an
# unchanged time leaves the generated header untouched.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/tree)
set(out ${WORK_DIR}/build_stamp.hpp)

function(stamp expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}/tree
                          -DOUTPUT=${out} -P ${STAMP_SCRIPT}
                  RESULT_VARIABLE failed ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "the stamp script failed: ${err}")
  endif()
  file(READ ${out} text)
  if(NOT text MATCHES "#define MOLVARA_BUILD_TS ${expected}\n")
    message(FATAL_ERROR "expected the time ${expected} (${ARGN}), got:\n${text}")
  endif()
endfunction()

# A tree with one commit made at a known time, long ago.
file(WRITE ${WORK_DIR}/tree/CMakeLists.txt "project(x)\n")
set(git git -C ${WORK_DIR}/tree -c user.name=t -c user.email=t@t -c commit.gpgsign=false)
execute_process(COMMAND ${git} init -q RESULT_VARIABLE failed)
execute_process(COMMAND ${git} add CMakeLists.txt)
execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_COMMITTER_DATE=@1600000000+0000
                        GIT_AUTHOR_DATE=@1500000000+0000 ${git} commit -q -m one RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not make the test commit")
endif()

stamp(1600000000 --unset=SOURCE_DATE_EPOCH)
# Dated far back: a rewrite would show as a new modification time.
execute_process(COMMAND touch -d @1000000000 ${out})
stamp(1600000000 --unset=SOURCE_DATE_EPOCH)
file(TIMESTAMP ${out} mtime "%s" UTC)
if(NOT mtime STREQUAL "1000000000")
  message(FATAL_ERROR "an unchanged build time rewrote the header")
endif()
stamp(1234567890 SOURCE_DATE_EPOCH=1234567890)
file(REMOVE_RECURSE ${WORK_DIR})
