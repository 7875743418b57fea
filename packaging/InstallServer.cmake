# Runs at install time, when the prefix is known (cmake --install --prefix P, or /usr inside cpack):
# the unit names the installed tarn-server by its full path, and the settings go to /etc for a
# system prefix but stay inside any other prefix so that a trial install touches nothing outside it.
# TARN_PACKAGING_DIR and TARN_BINARY_DIR are set by the install rule that includes this file.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(etc "/etc")
else()
  set(etc "${prefix}/etc")
endif()
set(TARN_BINDIR "${prefix}/bin")
set(TARN_ETCDIR "${etc}")
set(TARN_DOCDIR "${prefix}/share/doc/tarn-server")
configure_file("${TARN_PACKAGING_DIR}/tarn-server.service.in"
               "${TARN_BINARY_DIR}/tarn-server.service" @ONLY)
file(INSTALL DESTINATION "${prefix}/lib/systemd/system" TYPE FILE
     FILES "${TARN_BINARY_DIR}/tarn-server.service")
file(INSTALL DESTINATION "${etc}/tarn" TYPE FILE FILES "${TARN_PACKAGING_DIR}/server.conf")
