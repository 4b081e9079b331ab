# Where an installed KESTO puts its files (GNUInstallDirs, relative to the
# prefix), and the run paths that let the same tree work in /usr, in
# /opt/kesto or unpacked anywhere:
#   bin/                 kesto-host, kesto-admin, kesto-scenario
#   lib/kesto/           libkesto.so and every library of ours (private:
#                        their generic names stay out of the system's folder)
#   libexec/kesto/       Tovak.exe, put first on the procedures' PATH
#   share/kesto/icons/   the tree's icon files
#   share/kesto/translations/  the host's Qt catalogue
# The build tree keeps its own layout (bin/, lib/, share/kesto/icons/); the
# programs find either from their own location (platform/install_paths.h).
include(GNUInstallDirs)

set(KESTO_INSTALL_PKGLIBDIR "${CMAKE_INSTALL_LIBDIR}/kesto")
set(KESTO_INSTALL_PKGLIBEXECDIR "${CMAKE_INSTALL_LIBEXECDIR}/kesto")
set(KESTO_INSTALL_PKGDATADIR "${CMAKE_INSTALL_DATADIR}/kesto")

# The installed folders as seen from the programs' folder (bin/).
file(RELATIVE_PATH KESTO_BIN_TO_PKGLIB "/${CMAKE_INSTALL_BINDIR}" "/${KESTO_INSTALL_PKGLIBDIR}")
file(RELATIVE_PATH KESTO_BIN_TO_PKGLIBEXEC "/${CMAKE_INSTALL_BINDIR}"
     "/${KESTO_INSTALL_PKGLIBEXECDIR}")
file(RELATIVE_PATH KESTO_BIN_TO_PKGDATA "/${CMAKE_INSTALL_BINDIR}" "/${KESTO_INSTALL_PKGDATADIR}")
# Our libraries as seen from libexec/kesto/ (Tovak.exe's run path).
file(RELATIVE_PATH KESTO_PKGLIBEXEC_TO_PKGLIB "/${KESTO_INSTALL_PKGLIBEXECDIR}"
     "/${KESTO_INSTALL_PKGLIBDIR}")

# Installed programs find our libraries relative to themselves; the libraries
# find each other in their own folder. Build-tree binaries keep the build
# folder's absolute run path, which installing replaces.
set(CMAKE_INSTALL_RPATH "$ORIGIN/${KESTO_BIN_TO_PKGLIB}")

# kesto_install_library(TARGET...): a library of ours, into lib/kesto/.
function(kesto_install_library)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endforeach()
  install(TARGETS ${ARGN} LIBRARY DESTINATION ${KESTO_INSTALL_PKGLIBDIR})
endfunction()

# kesto_install_program(TARGET...): a program the user runs, into bin/.
function(kesto_install_program)
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
