# kesto_gettext_catalogue(DOMAIN PO): the Spanish catalogue PO of the GNU
# gettext domain DOMAIN, compiled at build time (target DOMAIN_catalogue)
# into share/locale beside share/kesto, where the programs find it relative
# to themselves, and installed there (GNUInstallDirs' locale folder under the
# data folder).
find_program(KESTO_MSGFMT msgfmt REQUIRED)
function(kesto_gettext_catalogue domain po)
  set(dir ${CMAKE_BINARY_DIR}/share/locale/es/LC_MESSAGES)
  set(mo ${dir}/${domain}.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${KESTO_MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "${domain}'s Spanish catalogue"
    VERBATIM)
  add_custom_target(${domain}_catalogue ALL DEPENDS ${mo})
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_DATADIR}/locale/es/LC_MESSAGES)
endfunction()
