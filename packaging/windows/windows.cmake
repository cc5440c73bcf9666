# The Windows programs. Each .exe stands alone: libstdc++, libgcc, winpthread and wxWidgets are
# linked in statically, so it runs from a plain copy. Each carries the icon and version
# information of packaging/windows/vindrel.rc, and lands at the top of the build folder.
# Included at the end of the top-level CMakeLists.txt when building for Windows.
set(vindrel_pasta_windows "${CMAKE_CURRENT_LIST_DIR}")
set(vindrel_pasta_recursos "${PROJECT_BINARY_DIR}/recursos")
set(vindrel_icone "${vindrel_pasta_recursos}/vindrel.ico")

add_custom_command(
  OUTPUT "${vindrel_icone}"
  COMMAND bash "${vindrel_pasta_windows}/gerar_icone.sh" "${vindrel_icone}"
  DEPENDS "${vindrel_pasta_windows}/gerar_icone.sh"
  COMMENT "Desenhando o ícone"
  VERBATIM)

# Compiles vindrel.rc into an object linked into `alvo`. The object is made by a target of this
# folder and linked by path, as the programs are defined in other folders.
function(vindrel_recursos_windows alvo)
  set(objeto "${vindrel_pasta_recursos}/${alvo}_recursos.o")
  add_custom_command(
    OUTPUT "${objeto}"
    COMMAND ${ARGN} -I "${vindrel_pasta_recursos}"
            -DVINDREL_VERSAO=${VINDREL_VERSAO}
            -DVINDREL_VERSAO_MAIOR=${PROJECT_VERSION_MAJOR}
            -DVINDREL_VERSAO_MENOR=${PROJECT_VERSION_MINOR}
            -DVINDREL_VERSAO_REVISAO=${PROJECT_VERSION_PATCH}
            -O coff -i "${vindrel_pasta_windows}/vindrel.rc" -o "${objeto}"
    DEPENDS "${vindrel_pasta_windows}/vindrel.rc" "${vindrel_icone}"
    COMMENT "Compilando os recursos de ${alvo}"
    VERBATIM)
  add_custom_target(${alvo}_recursos DEPENDS "${objeto}")
  add_dependencies(${alvo} ${alvo}_recursos)
  target_link_libraries(${alvo} PRIVATE "${objeto}")
  set_property(TARGET ${alvo} APPEND PROPERTY LINK_DEPENDS "${objeto}")
endfunction()

foreach(alvo IN ITEMS vindrel vindrel-contar)
  if(TARGET ${alvo})
    # -static takes libstdc++, libgcc and winpthread from their archives; -s drops symbols.
    target_link_options(${alvo} PRIVATE -static -s -Wl,--gc-sections)
    set_target_properties(${alvo} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
  endif()
endforeach()

if(TARGET vindrel-contar)
  vindrel_recursos_windows(vindrel-contar "${CMAKE_RC_COMPILER}" -DVINDREL_LINHA_DE_COMANDO)
endif()

if(TARGET vindrel)
  set_target_properties(vindrel PROPERTIES WIN32_EXECUTABLE ON)
  # wx-config gives windres with the folders of wxWidgets' own resources (wx/msw/wx.rc).
  execute_process(
    COMMAND "${wxWidgets_CONFIG_EXECUTABLE}" --rescomp
    OUTPUT_VARIABLE vindrel_rescomp
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE resultado)
  if(NOT resultado EQUAL 0 OR vindrel_rescomp STREQUAL "")
    message(FATAL_ERROR "wx-config --rescomp falhou (wxWidgets_CONFIG_EXECUTABLE = "
                        "${wxWidgets_CONFIG_EXECUTABLE})")
  endif()
  separate_arguments(vindrel_rescomp UNIX_COMMAND "${vindrel_rescomp}")
  vindrel_recursos_windows(vindrel ${vindrel_rescomp})
endif()
