# Run by CPack after staging: strips the sections that CPACK_STRIP_FILES leaves and a Debian
# package does not carry (compiler version comments and notes), as dh_strip does.
find_program(strip_program strip REQUIRED)
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program ${programs})
  execute_process(COMMAND ${strip_program} --remove-section=.comment --remove-section=.note
    ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
