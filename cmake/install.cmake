# Install layout and the Debian package.
#   cmake --install BUILD [--prefix P]: P/bin/merix, the gzipped manual page
#   in P/share/man/man1, the example configuration and the copyright file in
#   P/share/doc/merix, bash completion in P/share/bash-completion/completions.
#   cpack -G DEB (in BUILD): merix_VERSION_ARCH.deb, installed under /usr.
include(GNUInstallDirs)

# The hardening a Debian binary is expected to carry. Not _FORTIFY_SOURCE:
# it turns open and read into their checking variants, which the tests'
# file-operation preload library does not see.
if(NOT MERIX_SANITIZE)
  foreach(target merix_core merix)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
  endforeach()
  target_link_options(merix PRIVATE -Wl,-z,relro -Wl,-z,now)
endif()

find_program(MERIX_GZIP gzip REQUIRED)
set(MERIX_DOC_BUILD ${CMAKE_BINARY_DIR}/doc)
foreach(doc merix.1 changelog)
  add_custom_command(OUTPUT ${MERIX_DOC_BUILD}/${doc}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MERIX_DOC_BUILD}
    COMMAND ${MERIX_GZIP} -9nc ${CMAKE_SOURCE_DIR}/doc/${doc} > ${MERIX_DOC_BUILD}/${doc}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/doc/${doc} VERBATIM)
endforeach()
add_custom_target(merix_docs ALL DEPENDS ${MERIX_DOC_BUILD}/merix.1.gz ${MERIX_DOC_BUILD}/changelog.gz)

install(TARGETS merix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MERIX_DOC_BUILD}/merix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/copyright ${MERIX_DOC_BUILD}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES doc/examples/merix.cfg DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES doc/bash-completion/merix DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME merix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "MERIX maintainers <maintainers@users.noreply.c-seed-1f01529f.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download counts for the file listings of a PCBoard-style BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "MERIX counts from the BBS download log how often each file still in the\n"
    "download directories was downloaded, writes the counts under the files'\n"
    "entries in the DIR listings, publishes a HOT FILES bulletin in @X colour\n"
    "codes (also as ANSI and HTML), keeps a work database of the counts and\n"
    "reports in the caller log.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completion file is only read where bash-completion is installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
