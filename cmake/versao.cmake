# The program's version, computed once at configure time and used by vindrel-contar --versao, the
# Windows version resources, the man page, the installers and the packages:
# - the project version (e.g. 0.1.0) when HEAD is at the tag v<project version>, or when the
#   source has no git metadata (an unpacked archive);
# - otherwise the project version followed by "+g" and the commit's short hash (0.1.0+g1a2b3c4),
#   which Debian accepts as a version and orders after 0.1.0.
# Sets VINDREL_VERSAO and VINDREL_DATA (the commit's date, YYYY-MM-DD; empty without git), and
# writes the version to versao.txt in the build folder for the release script.
set(VINDREL_VERSAO "${PROJECT_VERSION}")
set(VINDREL_DATA "")

find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE vindrel_hash
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE vindrel_resultado
    ERROR_QUIET)
  # Only a repository whose top is this source folder counts: a source archive unpacked inside
  # some other repository has no version of its own there.
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE vindrel_topo
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(vindrel_resultado EQUAL 0 AND vindrel_topo)
    file(REAL_PATH "${vindrel_topo}" vindrel_topo)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" vindrel_fonte)
  endif()
  if(vindrel_resultado EQUAL 0 AND vindrel_topo STREQUAL vindrel_fonte)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" tag --points-at HEAD --list "v${PROJECT_VERSION}"
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE vindrel_tag
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    if(NOT vindrel_tag STREQUAL "v${PROJECT_VERSION}")
      set(VINDREL_VERSAO "${PROJECT_VERSION}+g${vindrel_hash}")
    endif()
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cs HEAD
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE VINDREL_DATA
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    # Configure again when HEAD moves (commit, checkout, reset) or the tags change.
    foreach(vindrel_ref IN ITEMS logs/HEAD HEAD packed-refs refs/tags)
      execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute --git-path ${vindrel_ref}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE vindrel_caminho
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
      if(EXISTS "${vindrel_caminho}")
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                                      "${vindrel_caminho}")
      endif()
    endforeach()
  endif()
endif()

# Written only when it changes.
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/versao.txt" CONTENT "${VINDREL_VERSAO}\n")
message(STATUS "Versão do Vindrel: ${VINDREL_VERSAO}")
