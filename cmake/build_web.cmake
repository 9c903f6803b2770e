# Builds the web UI's static export (web/out). A missing Node dependency fails
# the build loudly instead of embedding a stale or empty UI.
if(NOT EXISTS ${WEB_DIR}/node_modules/next)
  message(FATAL_ERROR "The web UI's Node packages are missing (${WEB_DIR}/node_modules). Run scripts/bootstrap.")
endif()
set(ENV{NEXT_TELEMETRY_DISABLED} 1)
execute_process(COMMAND npm run --silent build
  WORKING_DIRECTORY ${WEB_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The web UI build failed (npm run build in ${WEB_DIR}).")
endif()
if(NOT EXISTS ${WEB_DIR}/out/index.html)
  message(FATAL_ERROR "The web UI build produced no ${WEB_DIR}/out/index.html.")
endif()
