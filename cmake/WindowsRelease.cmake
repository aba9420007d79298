# The archive to hand to a Windows user, built with the programs:
# pelmora-<version>-windows-x64.zip in the build folder, holding the
# programs stripped of their symbols and a README.txt with CR LF line ends.
set(PELMORA_RELEASE_NAME pelmora-${PROJECT_VERSION}-windows-x64)
set(PELMORA_RELEASE_ZIP ${CMAKE_BINARY_DIR}/${PELMORA_RELEASE_NAME}.zip)
set(stage ${CMAKE_BINARY_DIR}/release/${PELMORA_RELEASE_NAME})

configure_file(${PROJECT_SOURCE_DIR}/resources/windows/README.txt.in ${stage}/README.txt @ONLY NEWLINE_STYLE CRLF)

set(programs pelmora-check)
if(TARGET pelmora)
  list(PREPEND programs pelmora)
endif()
set(strip_commands "")
set(members README.txt)
foreach(program IN LISTS programs)
  list(APPEND strip_commands COMMAND ${CMAKE_STRIP} --strip-all -o ${stage}/${program}.exe $<TARGET_FILE:${program}>)
  list(APPEND members ${program}.exe)
endforeach()

add_custom_command(OUTPUT ${PELMORA_RELEASE_ZIP}
  ${strip_commands}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PELMORA_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${PELMORA_RELEASE_ZIP} --format=zip -- ${members}
  WORKING_DIRECTORY ${stage}
  DEPENDS ${programs} ${stage}/README.txt
  COMMENT "Packing ${PELMORA_RELEASE_NAME}.zip"
  VERBATIM)
add_custom_target(windows_release ALL DEPENDS ${PELMORA_RELEASE_ZIP})
