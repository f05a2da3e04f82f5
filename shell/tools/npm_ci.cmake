# Installs the front end's packages with `npm ci` unless node_modules already matches
# the lock file (npm's own record in node_modules is newer than the lock and manifest).
# Usage: cmake -DNPM=<npm> -DFRONTEND=<frontend dir> -P npm_ci.cmake
set(record ${FRONTEND}/node_modules/.package-lock.json)
set(lock ${FRONTEND}/package-lock.json)
set(manifest ${FRONTEND}/package.json)
if(EXISTS ${record} AND EXISTS ${lock}
   AND NOT ${lock} IS_NEWER_THAN ${record} AND NOT ${manifest} IS_NEWER_THAN ${record})
  message(STATUS "front-end packages are up to date")
  return()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund
  WORKING_DIRECTORY ${FRONTEND} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${FRONTEND} (${rc})")
endif()
