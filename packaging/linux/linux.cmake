# Installation on Linux: the rules `cmake --install` follows (to any CMAKE_INSTALL_PREFIX) and
# that CPack turns into the Debian package (packaging/release.sh).
#   bin/vindrel, bin/vindrel-contar
#   share/applications/vindrel.desktop                  the application menu entry
#   share/icons/hicolor/NxN/apps/vindrel.png, scalable  the icon (packaging/windows/gerar_icone.sh
#                                                       draws the PNGs; vindrel.svg is the same)
#   share/metainfo/<id>.metainfo.xml                    AppStream metadata (software centres)
#   share/man/man1/vindrel-contar.1.gz                  the counter's manual page, in Portuguese
# Included at the end of the top-level CMakeLists.txt when building for Linux.
include(GNUInstallDirs)

set(vindrel_pasta_linux "${CMAKE_CURRENT_LIST_DIR}")
set(vindrel_pasta_instalacao "${PROJECT_BINARY_DIR}/instalacao")

# Where the project lives; the AppStream metadata and the package point there.
set(VINDREL_URL "https://github.com/vindrel/vindrel")
set(VINDREL_URL_CAPTURA "https://raw.githubusercontent.com/vindrel/vindrel/main/docs/janela.png")
set(VINDREL_APPSTREAM_ID "io.github.vindrel.Vindrel")

install(TARGETS vindrel-contar RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The manual page, with the version and the commit's date, compressed as Debian expects.
configure_file("${vindrel_pasta_linux}/vindrel-contar.1.in"
               "${vindrel_pasta_instalacao}/man/vindrel-contar.1" @ONLY)
add_custom_command(
  OUTPUT "${vindrel_pasta_instalacao}/vindrel-contar.1.gz"
  COMMAND gzip -9 -n -c "${vindrel_pasta_instalacao}/man/vindrel-contar.1" >
          "${vindrel_pasta_instalacao}/vindrel-contar.1.gz"
  DEPENDS "${vindrel_pasta_instalacao}/man/vindrel-contar.1"
  COMMENT "Comprimindo a página de manual")
add_custom_target(vindrel_manual ALL DEPENDS "${vindrel_pasta_instalacao}/vindrel-contar.1.gz")
install(FILES "${vindrel_pasta_instalacao}/vindrel-contar.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

if(TARGET vindrel)
  install(TARGETS vindrel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES "${vindrel_pasta_linux}/vindrel.desktop"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

  set(vindrel_tamanhos 16 22 24 32 48 64 128 256)
  set(vindrel_pngs)
  foreach(n IN LISTS vindrel_tamanhos)
    list(APPEND vindrel_pngs "${vindrel_pasta_instalacao}/hicolor/${n}x${n}/apps/vindrel.png")
  endforeach()
  add_custom_command(
    OUTPUT ${vindrel_pngs}
    COMMAND bash "${PROJECT_SOURCE_DIR}/packaging/windows/gerar_icone.sh" --hicolor
            "${vindrel_pasta_instalacao}/hicolor"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/windows/gerar_icone.sh"
    COMMENT "Desenhando os ícones"
    VERBATIM)
  add_custom_target(vindrel_icones ALL DEPENDS ${vindrel_pngs})
  foreach(n IN LISTS vindrel_tamanhos)
    install(FILES "${vindrel_pasta_instalacao}/hicolor/${n}x${n}/apps/vindrel.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${n}x${n}/apps")
  endforeach()
  install(FILES "${vindrel_pasta_linux}/vindrel.svg"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

  # AppStream: the version as a release, with the commit's date when there is one.
  set(VINDREL_APPSTREAM_VERSOES "")
  if(VINDREL_DATA)
    string(CONCAT VINDREL_APPSTREAM_VERSOES "  <releases>\n"
                  "    <release version=\"${VINDREL_VERSAO}\" date=\"${VINDREL_DATA}\"/>\n"
                  "  </releases>\n")
  endif()
  configure_file("${vindrel_pasta_linux}/vindrel.metainfo.xml.in"
                 "${vindrel_pasta_instalacao}/${VINDREL_APPSTREAM_ID}.metainfo.xml" @ONLY)
  install(FILES "${vindrel_pasta_instalacao}/${VINDREL_APPSTREAM_ID}.metainfo.xml"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

# The Debian package (cpack -G DEB): /usr, dependencies found by dpkg-shlibdeps from the
# programs' libraries, version as vindrel-contar --versao shows it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vindrel)
set(CPACK_PACKAGE_VERSION "${VINDREL_VERSAO}")
set(CPACK_PACKAGE_VENDOR Vindrel)
set(CPACK_PACKAGE_CONTACT "Vindrel <vindrel@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VINDREL_URL}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 0)  # xz on every core
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "contador de tokens para modelos da OpenAI")
# The summary is the first line of the package's description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vindrel diz quantos tokens um texto ocupa num modelo da OpenAI: escolha o\n"
    "modelo, cole o texto ou escolha um arquivo de texto e veja a contagem, exata\n"
    "como a das codificações publicadas pela OpenAI (r50k_base, p50k_base,\n"
    "cl100k_base, o200k_base e variantes).\n"
    "\n"
    "Traz o programa com janela (vindrel) e o contador de linha de comando\n"
    "(vindrel-contar).")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
include(CPack)
