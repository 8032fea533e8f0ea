# Steps shared by the scripts that build outside projects. The including
# script sets WORK_DIR, its scratch directory.

# Stops the check with `message`, removing the scratch directory first.
function(stop message)
  file(REMOVE_RECURSE ${WORK_DIR})
  message(FATAL_ERROR "${message}")
endfunction()

# Runs a command; stops unless it ends with `expected_status`. Leaves its
# standard output in `out` and the merged output in `all`.
function(run_step expected_status)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL expected_status)
    stop("`${ARGN}` ended with ${status}, expected ${expected_status}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(all "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_contains text part what)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    stop("${what}: expected to find\n${part}\nin\n${text}")
  endif()
endfunction()
