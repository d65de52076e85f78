# Splits the embedded scripts with the real runner and parses every statement
# with the T-SQL grammar of tools/sqlcheck (installed there by `npm ci`).
if(NOT NODE OR NOT EXISTS "${CHECK_DIR}/node_modules")
  message(FATAL_ERROR "node or ${CHECK_DIR}/node_modules missing: run `npm ci --ignore-scripts` in ${CHECK_DIR} (./run test does)")
endif()
execute_process(COMMAND "${DUMP}" "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "splitting the embedded scripts failed")
endif()
execute_process(COMMAND "${NODE}" "${CHECK_DIR}/check.js" "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "T-SQL parser check failed")
endif()
