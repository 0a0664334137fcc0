# Lays out build/<preset>/app/ from data/: locale files, data, presets, and an empty Plugins/ tree
# that the plug-in targets build into.
file(GLOB_RECURSE VANDREL_DATA_FILES CONFIGURE_DEPENDS
     RELATIVE "${CMAKE_SOURCE_DIR}/data" "${CMAKE_SOURCE_DIR}/data/*")
set(VANDREL_APP_DATA_OUTPUTS)
foreach(rel IN LISTS VANDREL_DATA_FILES)
  set(dst "${VANDREL_APP_DIR}/${rel}")
  add_custom_command(
    OUTPUT "${dst}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${CMAKE_SOURCE_DIR}/data/${rel}" "${dst}"
    DEPENDS "${CMAKE_SOURCE_DIR}/data/${rel}"
    COMMENT "app/${rel}")
  list(APPEND VANDREL_APP_DATA_OUTPUTS "${dst}")
endforeach()
file(MAKE_DIRECTORY "${VANDREL_APP_DIR}/Locale" "${VANDREL_APP_DIR}/Data"
     "${VANDREL_APP_DIR}/Plugins" "${VANDREL_APP_DIR}/Presets")
add_custom_target(vandrel_app_folder ALL DEPENDS ${VANDREL_APP_DATA_OUTPUTS})
