# Copies FredPtr's sources into DIR and applies PATCH to the copy; the demo's
# main.cpp comes along, so that it includes the patched header beside it. A patch that no
# longer applies leaves the copy as it was and says why in DIR/not-applied, which
# the gallery's test reports; the build goes on.
file(MAKE_DIRECTORY ${DIR}/src)
file(COPY ${SOURCE_DIR}/src/FredPtr.cpp ${SOURCE_DIR}/src/FredPtr.h ${SOURCE_DIR}/src/main.cpp
    DESTINATION ${DIR}/src)
file(REMOVE ${DIR}/not-applied)
# From the repository's root: from a folder inside it, git apply would skip every
# path outside that folder, and say so only with --verbose.
execute_process(COMMAND ${GIT} apply --verbose --unsafe-paths --directory=${DIR} ${PATCH}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed OR why MATCHES "Skipped")
    file(COPY ${SOURCE_DIR}/src/FredPtr.cpp ${SOURCE_DIR}/src/FredPtr.h DESTINATION ${DIR}/src)
    file(WRITE ${DIR}/not-applied "${why}")
endif()
