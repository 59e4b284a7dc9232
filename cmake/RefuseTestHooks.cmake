# Run at install time (and by the install tests) with MOLVARA_HELPER set to the administrator
# helper's file: stops when it reads a name of the tests' environment, as a helper built for the
# tests (MOLVARA_ADMIN_OVERRIDES) does. Root runs that helper: it holds no test hook.
file(STRINGS "${MOLVARA_HELPER}" hooks REGEX "MOLVARA_(HOLD_ASIDE|ASIDE_DIR|ELEVATE|ADMIN_HELPER)")
if(hooks)
  message(FATAL_ERROR "${MOLVARA_HELPER} holds test hooks (${hooks}): it is not installed")
endif()
