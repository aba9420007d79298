# Installed files and the two Debian packages (cd build && cpack -G DEB):
#   pelmora-check  the command line, its manual page, shell completion and the
#                  nightly systemd units (shipped disabled); no Qt
#   pelmora        the window and its manual page, with the Qt it links
# Install components "check" and "window" carry the files of each.

set(PELMORA_MAINTAINER "Pelmora developers <developers@pelmora.org>" CACHE STRING
    "Maintainer field of the Debian packages")
set(PELMORA_DEB_CRYPTO_DEPENDS "libssl3 (>= 3.0.0)" CACHE STRING "The Debian package that holds libcrypto.so.3")
set(PELMORA_SYSTEMD_UNIT_DIR /lib/systemd/system CACHE PATH "Where the systemd units are installed")

# The systemd units and their defaults belong to the package's layout (the
# program in /usr/bin): a plain "cmake --install" leaves them out, the
# package and "cmake --install build --component check" put them in.
set(PELMORA_PACKAGE_PREFIX /usr)
set(PELMORA_PACKAGE_BINDIR ${PELMORA_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR})

set(staged ${CMAKE_BINARY_DIR}/packaging)
set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# Manual pages and the changelog go out compressed, as Debian wants them;
# -n keeps the build time out of the archive.
function(pelmora_gzip target source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

configure_file(doc/pelmora-check.1 ${staged}/pelmora-check.1 @ONLY)
pelmora_gzip(pelmora_check_man ${staged}/pelmora-check.1 ${staged}/pelmora-check.1.gz)
pelmora_gzip(pelmora_changelog ${PROJECT_SOURCE_DIR}/packaging/deb/changelog ${staged}/changelog.gz)
configure_file(packaging/systemd/pelmora-check.service.in ${staged}/pelmora-check.service @ONLY)

install(FILES ${staged}/pelmora-check.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT check)
install(FILES packaging/completion/pelmora-check.bash RENAME pelmora-check
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT check)
install(FILES packaging/completion/_pelmora-check
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions COMPONENT check)
install(FILES packaging/completion/pelmora-check.fish
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d COMPONENT check)
install(FILES ${staged}/pelmora-check.service packaging/systemd/pelmora-check.timer
        DESTINATION ${PELMORA_SYSTEMD_UNIT_DIR} COMPONENT check EXCLUDE_FROM_ALL)
install(FILES packaging/systemd/pelmora-check.default RENAME pelmora-check
        DESTINATION /etc/default COMPONENT check EXCLUDE_FROM_ALL)
install(FILES packaging/deb/copyright ${staged}/changelog.gz DESTINATION ${docdir}/pelmora-check COMPONENT check)

if(PELMORA_BUILD_GUI)
  configure_file(doc/pelmora.1 ${staged}/pelmora.1 @ONLY)
  pelmora_gzip(pelmora_window_man ${staged}/pelmora.1 ${staged}/pelmora.1.gz)
  install(FILES ${staged}/pelmora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
  install(FILES packaging/deb/copyright ${staged}/changelog.gz DESTINATION ${docdir}/pelmora COMPONENT window)
endif()

set(CPACK_PACKAGE_NAME pelmora)
set(CPACK_PACKAGE_VENDOR "Pelmora")
set(CPACK_PACKAGE_CONTACT "${PELMORA_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${PELMORA_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL check)
if(PELMORA_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries each program links, found by dpkg-shlibdeps (from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(about_seeds
  "Pelmora finds the tables of Microsoft Access databases (Jet and ACE, .mdb
and .accdb files, also with a database password) whose AutoNumber seed
would hand out a value already stored, so that every new row fails with a
duplicate key, and sets the seed to the largest stored value plus one.
Nothing else in a database is changed. It reads and writes the file format
itself: no Access or Jet engine is needed.")

set(CPACK_DEBIAN_CHECK_PACKAGE_NAME pelmora-check)
# libcrypto is opened with dlopen, which dpkg-shlibdeps does not see.
set(CPACK_DEBIAN_CHECK_PACKAGE_DEPENDS "${PELMORA_DEB_CRYPTO_DEPENDS}")
set(CPACK_DEBIAN_CHECK_DESCRIPTION
  "repair the AutoNumber seeds of Access databases (command line)
${about_seeds}

This package holds pelmora-check, the command line for many databases,
folder trees and scripts (text or JSON Lines, exit statuses for
monitoring), with its manual page, shell completion for bash, zsh and
fish, and a systemd service and daily timer for a nightly run, shipped
disabled. It needs no graphical libraries.")
set(CPACK_DEBIAN_CHECK_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/deb/check/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/deb/check/prerm
  ${PROJECT_SOURCE_DIR}/packaging/deb/check/postrm)
set(CPACK_DEBIAN_CHECK_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME pelmora)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "${PELMORA_DEB_CRYPTO_DEPENDS}")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "pelmora-check (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
  "repair the AutoNumber seeds of Access databases (window)
${about_seeds}

This package holds pelmora, the window: started in a folder of databases,
it lists them, checks the one selected and shows each repair.")

include(CPack)

if(PELMORA_BUILD_TESTS)
  add_subdirectory(tests/packaging)
endif()
