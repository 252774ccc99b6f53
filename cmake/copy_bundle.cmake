# Puts the bundled driver directory into the build tree, so that zokps finds
# it beside itself: bundle/ZOKDRV and bundle/FONTS as the sources hold them,
# the prologue copied into ZOKDRV once it exists, and the demo call script
# with the files it prints in bundle/DEMO.
#   cmake -DSOURCE_DIR=<sources> -DBUNDLE_DIR=<build>/bundle -P copy_bundle.cmake
file(MAKE_DIRECTORY ${BUNDLE_DIR}/ZOKDRV ${BUNDLE_DIR}/FONTS ${BUNDLE_DIR}/DEMO)
file(COPY ${SOURCE_DIR}/bundle/ DESTINATION ${BUNDLE_DIR})
if(EXISTS ${SOURCE_DIR}/prologue/PSTZOK.PRE)
  file(COPY ${SOURCE_DIR}/prologue/PSTZOK.PRE DESTINATION ${BUNDLE_DIR}/ZOKDRV)
endif()
file(COPY ${SOURCE_DIR}/examples/demo.zcs ${SOURCE_DIR}/examples/ZOKLOGO.IMG ${SOURCE_DIR}/examples/PICTURE.EPS
     DESTINATION ${BUNDLE_DIR}/DEMO)
