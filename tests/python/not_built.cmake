# The Python tests of a build whose extension could not be built: they fail
# with the reason configure gave.
message(FATAL_ERROR "the Python extension was not built, so its tests cannot run: ${REASON}")
